// A file held in memory, as the in-memory kernels see it: the fake kernel of
// the module tests (tests/fake_kernel.*), the fuzz kernel (fuzz/fuzz_kernel.*)
// and the benchmarks' kernel (bench/memory_kernel.*). They differ in what they
// record, check and fail, and say why at their tops; what a seek, a read and a
// write do to a file's bytes is the same for all three, and defined here. (The
// substitute kernel of host/ works on real files through the C runtime.)
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace memory_file {

// The position hostSeek(offset, origin) moves to in a file of size bytes read
// at position (origin 0 the start, 1 the position, 2 the end), or -1 when that
// falls before the start or beyond what a 32-bit result can report.
inline int64_t seekTarget(uint32_t position, uint32_t size, int32_t offset, int32_t origin) {
    const int64_t base = origin == 2 ? static_cast<int64_t>(size) : origin == 1 ? static_cast<int64_t>(position) : 0;
    const int64_t target = base + offset;
    return target < 0 || target > INT32_MAX ? -1 : target;
}

// Bytes a read of count bytes at position takes from a file of size bytes:
// fewer than count at the end, none past it.
inline uint32_t readSpan(uint32_t position, uint32_t size, uint32_t count) {
    const uint32_t left = position < size ? size - position : 0;
    return count < left ? count : left;
}

// Writes count bytes at position, growing bytes to hold them.
inline void writeAt(std::vector<uint8_t>& bytes, uint32_t position, const void* data, uint32_t count) {
    if (bytes.size() < static_cast<size_t>(position) + count)
        bytes.resize(static_cast<size_t>(position) + count);
    if (count > 0)
        memcpy(bytes.data() + position, data, count);
}

}  // namespace memory_file
