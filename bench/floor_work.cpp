// The least a whole-process job does with its memory, timed by
// bench/compare.sh (less a run with no block) as part of a job's floor.
//
//   floor_work [--rows LENGTH] BYTES...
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
//
//   floor_work --copies COUNT LENGTH BYTES
//
// Copies BYTES bytes COUNT times, LENGTH bytes at a time, between two
// buffers of LENGTH bytes that stay in the cache: the passes over the image
// that a conversion a row at a time cannot leave out (the loader's copy of
// each row out of its read buffer, the output's bytes made from the row), at
// the speed of memcpy.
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

// Each copy reads the row the last one wrote, so none can be left out.
int copyRows(uint32_t count, uint32_t rowLength, uint32_t bytes) {
    uint8_t* first = static_cast<uint8_t*>(hostAlloc(rowLength));
    uint8_t* second = first != nullptr ? static_cast<uint8_t*>(hostAlloc(rowLength)) : nullptr;
    int status = 1;
    if (second != nullptr) {
        memset(first, 1, rowLength);
        for (uint32_t pass = 0; pass < count; ++pass)
            for (uint32_t at = 0; bytes - at >= rowLength; at += rowLength) {
                memcpy(second, first, rowLength);
                uint8_t* swapped = first;
                first = second;
                second = swapped;
            }
        sink = first[rowLength - 1];
        status = 0;
    } else {
        fprintf(stderr, "floor_work: no memory for two rows of %u bytes\n", rowLength);
    }
    if (second != nullptr)
        hostFree(second);
    if (first != nullptr)
        hostFree(first);
    return status;
}

// Takes the blocks of sizes[0..count), touching each; with rowLength > 0
// fills each and reads it out a row at a time. All are held to the end.
int touchBlocks(char** sizes, int count, uint32_t rowLength) {
    enum { kMostBlocks = 8 };
    void* blocks[kMostBlocks] = {};
    int taken = 0;
    int status = 0;
    uint8_t* row = rowLength > 0 ? static_cast<uint8_t*>(hostAlloc(rowLength)) : nullptr;
    if (rowLength > 0 && row == nullptr) {
        fprintf(stderr, "floor_work: no memory for a row of %u bytes\n", rowLength);
        status = 1;
    }
    for (int i = 0; i < count && status == 0; ++i) {
        uint32_t size = 0;
        uint8_t* block = nullptr;
        if (!sizeOf(sizes[i], &size) || taken == kMostBlocks) {
            fprintf(stderr, "floor_work: not a size in bytes, or more than %d blocks: %s\n", kMostBlocks, sizes[i]);
            status = 2;
        } else if ((block = static_cast<uint8_t*>(hostAlloc(size))) == nullptr) {
            fprintf(stderr, "floor_work: no memory for %s bytes\n", sizes[i]);
            status = 1;
        } else {
            blocks[taken++] = block;
            volatile uint8_t* pages = block;
            for (uint64_t at = 0; at < size; at += 4096) pages[at] = 1;
            if (rowLength > 0) {
                memset(block, i + 1, size);
                for (uint32_t at = 0; size - at >= rowLength; at += rowLength) {
                    memcpy(row, block + at, rowLength);
                    sink = row[rowLength - 1];
                }
            }
        }
    }
    while (taken > 0) hostFree(blocks[--taken]);
    if (row != nullptr)
        hostFree(row);
    return status;
}
}  // namespace

int main(int argc, char** argv) {
    uint32_t count = 0, rowLength = 0, bytes = 0;
    if (argc > 1 && strcmp(argv[1], "--copies") == 0) {
        if (argc != 5 || !sizeOf(argv[2], &count) || !sizeOf(argv[3], &rowLength) || rowLength == 0 ||
            !sizeOf(argv[4], &bytes)) {
            fprintf(stderr, "floor_work: --copies COUNT LENGTH BYTES\n");
            return 2;
        }
        return copyRows(count, rowLength, bytes);
    }
    if (argc > 2 && strcmp(argv[1], "--rows") == 0) {
        if (!sizeOf(argv[2], &rowLength) || rowLength == 0) {
            fprintf(stderr, "floor_work: not a row length: %s\n", argv[2]);
            return 2;
        }
        return touchBlocks(argv + 3, argc - 3, rowLength);
    }
    return touchBlocks(argv + 1, argc - 1, 0);
}
