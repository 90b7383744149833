// Small helpers shared by the module tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Bytes from a list of values; a value above 255 is a mistake in the test.
inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes prefix(const Bytes& data, size_t count) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count < data.size() ? count : data.size()));
}

inline std::string hex(const Bytes& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// A 32-byte Sun Raster header; each field written as a full 32-bit big-endian
// value.
inline Bytes rasterHeader(uint32_t width, uint32_t height, uint32_t depth, uint32_t length, uint32_t type,
                          uint32_t mapType, uint32_t mapLength) {
    Bytes out;
    for (uint32_t field : {0x59A66A95u, width, height, depth, length, type, mapType, mapLength})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(field >> shift));
    return out;
}

// Bytes first, first + 1 ... (count of them), distinct so that a row shows
// where it began.
inline Bytes counting(size_t count, uint8_t first = 0) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

// A file: the header (ras_length 0, which the loader never reads), then the
// colour map and pixel bytes given.
inline Bytes raster(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapType,
                    uint32_t mapLength, std::initializer_list<Bytes> rest = {}) {
    return concat({rasterHeader(width, height, depth, 0, type, mapType, mapLength), concat(rest)});
}
