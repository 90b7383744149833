// The rows of a Sun Raster file: which depths have a row layout, how long a
// row is, and the image sizes derived from that.
//
//   depth D   unpadded row length L for width W
//   1         (W + 7) / 8
//   4         (W + 1) / 2
//   8         W
//   24        3 * W
//   32        4 * W
//
// No other depth, 16 included, has a row layout: the loader refuses such a
// file and the writer such a depth. Rows run from the top of the image down,
// each padded to a multiple of 16 bits; the module moves row bytes unchanged
// and neither packs nor unpacks pixels.
#pragma once

#include <stdint.h>

// Bytes of one row without padding, for a width of 0 or more; -1 for a depth
// without a row layout. 64-bit, since a host-supplied width times four does
// not fit in 32 bits. This is the one list of the format's depths; inline, so
// that rastool uses it without linking the module's code.
inline int64_t unpaddedRowLength(int64_t width, int32_t depth) {
    switch (depth) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 24: return 3 * width;
        case 32: return 4 * width;
        default: return -1;
    }
}

// True for the depths that have a row layout: 1, 4, 8, 24 and 32.
inline bool hasRowLayout(int32_t depth) { return unpaddedRowLength(0, depth) >= 0; }

// Rows are padded to a multiple of 16 bits.
inline int64_t paddedRowLength(int64_t unpaddedLength) { return (unpaddedLength + 1) / 2 * 2; }

// Whether the plain rows of a file are stored without their padding. The
// format pads every row, and this module's writer, netpbm, ImageMagick and
// GraphicsMagick all do; but the loading rules also take files from writers
// that skip the padding, recognised by their size alone: exactly the data
// start plus L * rows bytes. Any other size means padded rows. For an even L
// both agree, so only odd row lengths (odd widths at 8 bits, say) depend on
// it. Run-length streams always decode to padded rows and never ask this.
inline bool plainRowsUnpadded(int64_t dataStart, int64_t unpadded, int64_t rows, int64_t fileSize) {
    return dataStart + unpadded * rows == fileSize;
}

// ras_length as the writer stores it: the unpadded, unencoded pixel size,
// (D/8)*H*W for D >= 8, H*W/2 for D = 4, H*W/8 for D = 1, kept to its low
// 32 bits. Computed in 64 bits so no 16-bit width and height can overflow.
uint32_t rasterLength(uint32_t width, uint32_t height, int32_t depth);

// FileInfo.sizeInBytes as fltInfo reports it: rows of (D * W + 31) / 32 * 4
// bytes, times H, in unsigned 32-bit arithmetic (a larger size keeps its low
// 32 bits). The stride is 32-bit although the file's rows are padded to 16:
// the record defines this field as the image with rows aligned to 32 bits, as
// the host's bitmaps store them, not as the file does. Any width, height or
// depth is taken, even one without a row layout.
uint32_t hostImageSize(uint32_t width, uint32_t height, uint32_t depth);
