#include "host/rastool/sys/out_of_memory.h"

#include <stdlib.h>

// The replaceable allocation functions: the same as the standard library's,
// but a failure names its size.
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

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }

// Their partners, so that every block goes back to the allocator it came from
// (AddressSanitizer tells its own new from malloc).
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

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
