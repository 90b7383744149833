#include "host/rastool/sys/huge_pages.h"

#if RASTOOL_HAS_HUGE_PAGES
#include <sys/mman.h>

namespace {
const size_t kHugePage = 2u << 20;
}  // namespace

bool mapHugePageBlock(size_t size, HugePageBlock* block) {
    if (size > SIZE_MAX - kHugePage)
        return false;
    // A huge page more than asked for, so that the block can start on a
    // huge-page boundary.
    const size_t length = size + kHugePage;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    const uintptr_t data = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
    // Only advice: without huge pages the block is an ordinary mapping.
    madvise(reinterpret_cast<void*>(data), size & ~(kHugePage - 1), MADV_HUGEPAGE);
    block->data = reinterpret_cast<uint8_t*>(data);
    block->base = base;
    block->length = length;
    return true;
}

void unmapHugePageBlock(const HugePageBlock& block) { munmap(block.base, block.length); }
#endif
