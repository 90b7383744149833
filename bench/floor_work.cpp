// floor_work [--rows LENGTH] BYTES...: the least a whole-process job does
// with the memory it cannot do without, timed by bench/compare.sh (less a
// run with no block) as part of a job's floor.
//
// Takes a block of each size from the substitute kernel's hostAlloc and
// writes one byte of every 4 KiB page of each: the first touch. In a new
// process every block the module or rastool fills is fresh memory, whose
// pages the system maps and clears at their first touch (on these virtual
// machines several times slower than writing them afterwards). All the
// blocks are held at once, as the job holds them: a block taken after
// another is freed may get the same pages back, already mapped by the host,
// and cost much less. The blocks are freed last first.
//
// --rows LENGTH: then each block is filled and read back out LENGTH bytes at
// a time into one small buffer, at the speed of memset and memcpy: the two
// passes a run-length load makes over its decode buffer (the whole image is
// decoded into it before the first row is delivered, then each row is
// copied out into the row buffer), with no decoding at all.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sunras.h"

namespace {
bool sizeOf(const char* text, uint32_t* size) {
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    *size = static_cast<uint32_t>(value);
    return end != text && *end == '\0' && value <= UINT32_MAX;
}

// Keeps the copies from being left out as unused.
volatile uint8_t sink;
}  // namespace

int main(int argc, char** argv) {
    enum { kMostBlocks = 8 };
    void* blocks[kMostBlocks] = {};
    int taken = 0;
    int status = 0;
    uint32_t rowLength = 0;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--rows") == 0) {
        if (!sizeOf(argv[2], &rowLength) || rowLength == 0) {
            fprintf(stderr, "floor_work: not a row length: %s\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    void* row = rowLength > 0 ? hostAlloc(rowLength) : nullptr;
    if (rowLength > 0 && row == nullptr) {
        fprintf(stderr, "floor_work: no memory for a row of %u bytes\n", rowLength);
        return 1;
    }
    for (int i = first; i < argc && status == 0; ++i) {
        uint32_t size = 0;
        if (!sizeOf(argv[i], &size) || taken == kMostBlocks) {
            fprintf(stderr, "floor_work: not a size in bytes, or more than %d blocks: %s\n", kMostBlocks, argv[i]);
            status = 2;
            break;
        }
        uint8_t* block = static_cast<uint8_t*>(hostAlloc(size));
        if (block == nullptr) {
            fprintf(stderr, "floor_work: no memory for %s bytes\n", argv[i]);
            status = 1;
            break;
        }
        blocks[taken++] = block;
        volatile uint8_t* pages = block;
        for (uint64_t at = 0; at < size; at += 4096) pages[at] = 1;
        if (rowLength > 0) {
            memset(block, i, size);
            for (uint32_t at = 0; size - at >= rowLength; at += rowLength) {
                memcpy(row, block + at, rowLength);
                sink = static_cast<uint8_t*>(row)[rowLength - 1];
            }
        }
    }
    while (taken > 0) hostFree(blocks[--taken]);
    if (row != nullptr)
        hostFree(row);
    return status;
}
