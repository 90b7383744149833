#include "loadsave/read_buffer.h"

#include <string.h>

#include "sunras.h"

void fillReadBuffer(void* context, uint8_t* buffer, uint32_t size) {
    const int32_t file = *static_cast<const int32_t*>(context);
    const int32_t got = hostRead(file, buffer, size);
    // A failed read (negative) fills nothing; a host reporting more than it
    // was asked for fills no more than the buffer.
    uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (filled > size)
        filled = size;
    memset(buffer + filled, 0, size - filled);
}
