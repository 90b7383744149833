/*
 * Judges a decoded picture and gives the fuzz targets one way to compare pixels across layouts.
 * The checks run from depth to size to block to rows, each relying on those before it, and the
 * first that fails ends the process through fuzzFailure. colourAt checks nothing itself, so a
 * picture should pass checkPicture first.
 */
#include "fuzz/picture_checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "raster/row_layout.h"

void fuzzFailure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fputc('\n', stderr);
    abort();
}

void checkPicture(const Picture& picture) {
    const ImageShape& shape = picture.shape;
    const int32_t bits = shape.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        fuzzFailure("a picture of %d bits a pixel", bits);
    if (shape.width == 0 || shape.height == 0)
        fuzzFailure("a picture of %u x %u pixels: no pixels", shape.width, shape.height);
    const size_t rowBytes = picture.rowBytes();
    // Dividing avoids the overflow that height times rowBytes could meet; the height is known not
    // to be 0 here.
    if (picture.pixels.size() / shape.height < rowBytes)
        fuzzFailure("%u rows of %zu bytes in a block of %zu", shape.height, rowBytes, picture.pixels.size());
    const uint32_t used = static_cast<uint32_t>(unpaddedRowLength(shape.width, bits));
    // A 1-bit row of width 10 gives tailBits 2 and mask 0x3F, the six unused low bits. The product
    // may wrap at 32 bits without changing its remainder by 8.
    const uint32_t tailBits = shape.width * static_cast<uint32_t>(bits) % 8;
    const uint8_t tailMask = tailBits == 0 ? 0 : static_cast<uint8_t>(0xFF >> tailBits);
    unsigned sum = 0;
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (size_t i = 0; i < rowBytes; ++i) sum += row[i];
        if ((row[used - 1] & tailMask) != 0)
            fuzzFailure("row %u: bits past its last pixel are set (0x%02x)", y, row[used - 1]);
        if (rowBytes > used && row[used] != 0)
            fuzzFailure("row %u: its padding byte is 0x%02x", y, row[used]);
    }
    // Keeps the reads.
    volatile unsigned kept = sum;
    (void)kept;
}

Rgb colourAt(const Picture& picture, uint32_t x, uint32_t y) {
    const ImageShape& shape = picture.shape;
    const uint8_t* row = picture.row(y);
    switch (shape.bitsPerPixel) {
        case 1: return shape.colours[(row[x / 8] >> (7 - x % 8)) & 1];
        // The even pixel of a pair sits in the high four bits.
        case 4: return shape.colours[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15];
        case 8: return shape.colours[row[x]];
        default: {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            return shape.redFirst ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
        }
    }
}
