// Large blocks mapped with transparent huge pages, where the system has them
// (Linux; elsewhere the callers keep to their ordinary allocator).
//
// The first touch of a fresh 48 MiB picture costs some 12,000 page faults of
// 4 KiB, each clearing its page; with 2 MiB pages it costs a few dozen. What
// that saves a conversion is in docs/benchmarks.md.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN32)
#define RASTOOL_HAS_HUGE_PAGES 1
#endif

// Blocks from this size on are worth a mapping of their own.
const size_t kHugePageWorthy = 4u << 20;

struct HugePageBlock {
    uint8_t* data = nullptr;  // size bytes, on a huge-page boundary
    void* base = nullptr;     // the mapping, for unmapHugePageBlock
    size_t length = 0;
};

#if RASTOOL_HAS_HUGE_PAGES
// Maps size bytes; false when there is no memory.
bool mapHugePageBlock(size_t size, HugePageBlock* block);
void unmapHugePageBlock(const HugePageBlock& block);
#endif
