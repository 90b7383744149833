// What fltLoad must do with a file and a request, worked out from the format's
// rules and this module's decisions for hostile input, without the module's
// code: the result, whether the file is opened, the palette and orders, the
// row length and every byte of every row.
//
// Decisions modelled here (beside the rules of the format):
//   - a null bitmap or rowCallback, or a readBufferSize of 0: -13, nothing opened;
//   - RMT_EQUAL_RGB with a map longer than 768 bytes: -9, the map not read;
//   - a FileInfo width below 0, or a row length above INT32_MAX: -9;
//   - a FileInfo height below 0: no row, as height 0;
//   - run-length files: a BitmapDesc.height below -1, or a FileInfo.height
//     above BitmapDesc.height + 1: -9;
//   - a decode buffer above 32 bits: -1, as a failed allocation;
//   - the decoder clips a run at the end of its buffer and stops;
//   - bytes past the end of the file, and row bytes past the decoded data, are 0;
//   - RMT_RAW at depth 1: white then black, as every other map type.
#pragma once

#include <stdint.h>

#include <vector>

#include "fuzz/reference_rle.h"
#include "sunras.h"

namespace model {

struct LoadCase {
    const uint8_t* file;
    uint32_t fileSize;
    const FileInfo* info;  // may be null
    bool bitmapNull;
    bool callbackNull;
    int32_t bitmapHeight;
    int32_t bitmapDepth;
    uint32_t readBufferSize;
    uint32_t allocLimit;  // the kernel refuses larger blocks
};

struct LoadExpectation {
    int32_t result;  // with every row accepted by the host
    bool opens;
    bool touchesBitmap;  // palette, colorCount, rowOrder, colorOrder set
    std::vector<PaletteEntry> palette;
    int32_t colorOrder;
    int64_t rowLength;
    int32_t rows;
    bool runLength;
    uint32_t dataStart;
    std::vector<uint8_t> decoded;  // run-length files: the decode buffer's meaningful bytes
};

inline uint16_t be16(const uint8_t* file, uint32_t size, uint32_t at) {
    return static_cast<uint16_t>((at < size ? file[at] : 0) << 8 | (at + 1 < size ? file[at + 1] : 0));
}

inline PaletteEntry rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return PaletteEntry{static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red), 0};
}

inline std::vector<PaletteEntry> loadPalette(const uint8_t* map, uint32_t mapType, uint32_t mapLength, int32_t depth) {
    std::vector<PaletteEntry> entries;
    if (mapType == 1 && mapLength > 0) {
        const uint32_t k = mapLength / 3;
        for (uint32_t i = 0; i < k; ++i) entries.push_back(rgb(map[i], map[k + i], map[2 * k + i]));
    } else if (depth == 1) {
        entries = {rgb(255, 255, 255), rgb(0, 0, 0)};
    } else if (depth == 8 && mapType == 2) {
        for (uint32_t j = 0; j < 16; ++j) entries.push_back(rgb(17 * j, 17 * j, 17 * j));
    } else if (depth == 8) {
        for (uint32_t j = 0; j < 256; ++j) entries.push_back(rgb(j, j, j));
    }
    return entries;
}

inline int64_t unpaddedLength(int64_t width, int32_t depth) {
    switch (depth) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 24: return 3 * width;
        case 32: return 4 * width;
    }
    return -1;
}

inline LoadExpectation expectLoad(const LoadCase& c) {
    LoadExpectation e{};
    e.result = 1;
    const int32_t d = c.bitmapDepth;
    if (c.bitmapNull || c.callbackNull || c.readBufferSize == 0) {
        e.result = -13;
        return e;
    }
    if (!(d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32)) {
        e.result = -27;
        return e;
    }
    if (c.info == nullptr || c.info->format != 55) {
        e.result = -9;
        return e;
    }
    e.opens = true;
    const uint32_t n = c.fileSize;
    if (n < 32) {  // bytes 22 to 31 are read
        e.result = -7;
        return e;
    }
    const uint32_t type = be16(c.file, n, 22);
    const uint32_t mapType = be16(c.file, n, 26);
    const uint32_t mapLength = be16(c.file, n, 30);
    const bool mapRead = mapType == 1 && mapLength > 0;
    if (mapRead && mapLength > 768) {
        e.result = -9;
        return e;
    }
    if (mapRead && 32 + mapLength > n) {
        e.result = -7;
        return e;
    }
    const FileInfo& info = *c.info;
    const int64_t unpadded = unpaddedLength(info.width, info.bitsPerPixel);
    if (unpadded < 0 || info.width < 0 || unpadded > INT32_MAX) {
        e.result = -9;
        return e;
    }
    e.dataStart = 32 + (mapRead ? mapLength : 0);
    e.runLength = type == 2;
    const int32_t rows = info.height > 0 ? info.height : 0;
    const bool exact = !e.runLength && e.dataStart + unpadded * rows == n;
    e.rowLength = exact ? unpadded : (unpadded + 1) / 2 * 2;
    e.rows = rows;
    if (e.rowLength > INT32_MAX ||
        (e.runLength && (c.bitmapHeight < -1 || rows > static_cast<int64_t>(c.bitmapHeight) + 1))) {
        e.result = -9;
        return e;
    }

    e.touchesBitmap = true;
    e.palette = loadPalette(c.file + 32, mapType, mapLength, info.bitsPerPixel);
    e.colorOrder = type == 3 ? COLOR_ORDER_RGB : COLOR_ORDER_BGR;
    if (c.readBufferSize > c.allocLimit) {
        e.result = -1;
        return e;
    }
    if (e.runLength) {
        const int64_t decodeSize = (static_cast<int64_t>(c.bitmapHeight) + 1) * e.rowLength;
        if (decodeSize > c.allocLimit) {  // above 32 bits included
            e.result = -1;
            return e;
        }
        const uint32_t streamSize = n - e.dataStart;
        e.decoded =
            reference::decode(c.file + e.dataStart, streamSize, streamSize, static_cast<uint64_t>(decodeSize)).bytes;
        const uint64_t rowsEnd = static_cast<uint64_t>(e.rows) * static_cast<uint64_t>(e.rowLength);
        if (e.decoded.size() < rowsEnd)
            e.decoded.resize(rowsEnd, 0);
    }
    if (e.rowLength > c.allocLimit)
        e.result = -1;
    return e;
}

// Byte i of row r as the host must receive it.
inline uint8_t rowByte(const LoadCase& c, const LoadExpectation& e, int32_t r, uint32_t i) {
    const uint64_t at = static_cast<uint64_t>(r) * static_cast<uint64_t>(e.rowLength) + i;
    if (e.runLength)
        return e.decoded[at];
    return reference::streamByte(c.file, c.fileSize, e.dataStart + at);
}

}  // namespace model
