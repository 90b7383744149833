// Large blocks mapped with transparent huge pages, where the system has them
// (Linux; elsewhere the callers keep to their ordinary allocator).
//
// The first touch of a fresh 48 MiB buffer costs some 12,000 page faults of
// 4 KiB, about as long as decoding the picture it holds; with 2 MiB pages it
// costs a few dozen. Used by rastool's pixel buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#define HOST_HAS_HUGE_PAGES 1
#endif

// Blocks from this size on are worth a mapping of their own.
const size_t kHugePageWorthy = 4u << 20;
const size_t kHugePage = 2u << 20;

struct MappedBlock {
    uint8_t* data;  // size bytes, on a huge-page boundary, headroom bytes after the mapping's start at least
    void* base;     // the mapping, for unmapBlock
    size_t length;
};

#if HOST_HAS_HUGE_PAGES
// Maps size bytes with at least headroom bytes before them inside the same
// mapping (for a header of the caller's). False when there is no memory.
inline bool mapWithHugePages(size_t size, size_t headroom, MappedBlock* block) {
    if (size > SIZE_MAX - headroom - kHugePage)
        return false;
    const size_t length = size + headroom + kHugePage;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t data = (start + headroom + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
    madvise(reinterpret_cast<void*>(data), size & ~(kHugePage - 1), MADV_HUGEPAGE);
    *block = MappedBlock{reinterpret_cast<uint8_t*>(data), base, length};
    return true;
}

inline void unmapBlock(void* base, size_t length) { munmap(base, length); }
#endif
