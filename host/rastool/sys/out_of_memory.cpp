#include "host/rastool/sys/out_of_memory.h"

#include <stdlib.h>

// The replaceable allocation function (every other form of new and delete
// comes down to it, or to free): the same as the standard library's, but the
// failure names its size.
void* operator new(size_t size) {
    for (;;) {
        if (void* block = malloc(size != 0 ? size : 1))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw OutOfMemory(size);
        handler();
    }
}

void* operator new[](size_t size) { return operator new(size); }

std::string outOfMemoryText(const std::bad_alloc& failure) {
    const OutOfMemory* sized = dynamic_cast<const OutOfMemory*>(&failure);
    if (sized == nullptr)
        return "out of memory";
    return outOfMemoryText(sized->bytes());
}

std::string outOfMemoryText(size_t bytes) {
    const size_t mebibyte = size_t(1) << 20;
    const size_t needs = bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0);
    return "out of memory (needs " + std::to_string(needs) + " MiB)";
}
