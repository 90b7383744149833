/*
 * Turns image dimensions and depth into byte counts, one from the pixel total, one from aligned
 * rows.
 */
#include "raster/row_layout.h"

uint32_t rasterLength(uint32_t width, uint32_t height, int32_t depth) {
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    uint64_t length = 0;
    // Sub-byte depths divide the whole pixel total, so 10x5 at depth 1 gives 50 / 8 = 6.
    if (depth >= 8)
        length = static_cast<uint64_t>(depth / 8) * pixels;
    else if (depth == 4)
        length = pixels / 2;
    else if (depth == 1)
        length = pixels / 8;
    return static_cast<uint32_t>(length);
}

uint32_t hostImageSize(uint32_t width, uint32_t height, uint32_t depth) {
    // Width 10 at depth 1: 41 / 8 = 5, masked down to 4 bytes a row.
    return ((depth * width + 31u) / 8u & ~3u) * height;
}
