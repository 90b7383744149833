// The nine kernel services over files held in memory, for benchmarks that
// measure the module alone: reads and writes are memcpy, blocks come from
// malloc, rows are copied out of images the benchmark registers.
//
// Written files keep their storage from one save to the next, so that a
// benchmark does not time the first touches of the memory a save writes.
//
// Why not the fake or fuzz kernel: those record, check and poison every call,
// which would be timed with the module. This one does nothing a host would
// not; the benchmarks check one call of each kind before timing instead. What
// a seek, read or write does to a file is shared with the other two
// (tests/memory_file.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sunras.h"

namespace memory_kernel {
typedef std::vector<uint8_t> Bytes;

void putFile(const std::string& name, Bytes bytes);
// The bytes of a file as the last save left them.
Bytes fileBytes(const std::string& name);
uint32_t fileSize(const std::string& name);

// Rows that hostGetRow copies for bitmap: row r starts at rows + r * rowLength.
void putBitmapRows(const BitmapDesc* bitmap, const uint8_t* rows, uint32_t rowLength);

// Large blocks (1 MiB and more) that the module frees are kept and handed out
// again for a request they can hold, as a host with its own block pool does;
// without it every large block is a fresh malloc, whose pages the system
// faults in on first touch. Turning it off releases the blocks kept.
void reuseLargeBlocks(bool reuse);

// Services called since the last reset, and handles or blocks still held.
struct Counts {
    uint32_t reads, writes, allocs, liveBlocks, openHandles;
};
Counts counts();
void resetCounts();
}  // namespace memory_kernel
