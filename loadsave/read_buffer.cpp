#include "loadsave/read_buffer.h"

#include <string.h>

#include "sunras.h"

ReadBufferState startReadBuffer(int32_t file, uint32_t size) { return ReadBufferState{file, size, 0, -1}; }

void fillReadBuffer(void* context, uint8_t* buffer, uint32_t size) {
    ReadBufferState* state = static_cast<ReadBufferState*>(context);
    const int64_t offset = static_cast<int64_t>(state->fills) * size;
    ++state->fills;
    const int32_t got = hostRead(state->file, buffer, size);
    if (got < 0 && state->firstFailedOffset < 0)
        state->firstFailedOffset = offset;
    // A failed read fills nothing; a host reporting more than it was asked
    // for fills no more than the buffer.
    uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (filled > size)
        filled = size;
    memset(buffer + filled, 0, size - filled);
}
