// first_touch BYTES...: takes a block of each size from the substitute
// kernel's hostAlloc, writes one byte of every 4 KiB page of each, and frees
// them, the last first.
//
// bench/compare.sh times it to measure a floor of the whole-process jobs: in
// a new process every block the module or rastool fills is fresh memory,
// whose pages the system maps and clears at their first touch (on these
// virtual machines several times slower than writing them afterwards). The
// job's own writes are not counted, only what the system does before them.
// All the blocks are held at once, as the job holds them: a block taken after
// another is freed may get the same pages back, already mapped by the host,
// and cost much less.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "sunras.h"

int main(int argc, char** argv) {
    enum { kMostBlocks = 8 };
    void* blocks[kMostBlocks] = {};
    int taken = 0;
    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        char* end = nullptr;
        const unsigned long long size = strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size > UINT32_MAX || taken == kMostBlocks) {
            fprintf(stderr, "first_touch: not a size in bytes, or more than %d blocks: %s\n", kMostBlocks, argv[i]);
            status = 2;
            break;
        }
        volatile uint8_t* block = static_cast<volatile uint8_t*>(hostAlloc(static_cast<uint32_t>(size)));
        if (block == nullptr) {
            fprintf(stderr, "first_touch: no memory for %s bytes\n", argv[i]);
            status = 1;
            break;
        }
        blocks[taken++] = const_cast<uint8_t*>(block);
        for (uint64_t at = 0; at < size; at += 4096) block[at] = 1;
    }
    while (taken > 0) hostFree(blocks[--taken]);
    return status;
}
