// Rows of one layout (picture.h) turned into the bytes of another, through
// tables built once per image: no pixel looks anything up but one table
// entry, and 1-bit and 4-bit rows go a whole byte (8 or 2 pixels) at a time.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/rastool/image/picture.h"

// Swaps the first and third byte of every 3-byte pixel (red-green-blue to
// blue-green-red and back). in and out may be the same row.
void swapRedAndBlue(const uint8_t* in, uint32_t pixels, uint8_t* out);

// The colour bytes of 4-byte pixels whose first byte is padding, as 3-byte
// red-green-blue pixels (redFirst: the colour bytes are red green blue, else
// blue green red).
void colourBytesOfPadded(const uint8_t* in, uint32_t pixels, bool redFirst, uint8_t* out);

// What a row expands into, per pixel.
enum class PixelBytes {
    Grey,       // 1 byte: the grey level (the red byte; callers know the image is grey)
    Rgb,        // 3 bytes red green blue (PPM)
    Bgr,        // 3 bytes blue green red (Sun Raster 24 bits)
    PaddedBgr,  // 4 bytes: padding, blue, green, red (Sun Raster 32 bits)
};

// Expands whole rows of one layout into one byte form.
class RowExpander {
public:
    // padding: the first byte of each PaddedBgr pixel.
    void setUp(const ImageShape& shape, PixelBytes target, uint8_t padding = 0);
    // The rows of an indexed layout of bitsPerPixel bits become one byte a
    // pixel, entries[index] (a map from one set of indices to another).
    void setUpIndices(int32_t bitsPerPixel, const uint8_t entries[256]);
    // width pixels of row into bytesPerPixel() * width bytes at out.
    void expand(const uint8_t* row, uint32_t width, uint8_t* out) const;
    uint32_t bytesPerPixel() const { return size_; }

private:
    void buildTables(const uint8_t* entries);  // 256 entries of size_ bytes

    int32_t bits_ = 24;
    uint32_t size_ = 3;
    bool swap_ = false;  // 24 bits: red and blue change places
    uint8_t padding_ = 0;
    PixelBytes target_ = PixelBytes::Rgb;
    // Indexed layouts: the bytes of each whole source byte (8 pixels at 1
    // bit, 2 at 4 bits, 1 at 8 bits), 256 of them.
    std::vector<uint8_t> byteTable_;
    uint32_t bytesPerSourceByte_ = 0;
    uint32_t slot_ = 0;  // bytes of each entry of byteTable_, bytesPerSourceByte_ or more
    // 4 bits to 3-byte pixels: byte k of each of the 16 colours, for the vector path.
    uint8_t nibblePlanes_[3][16] = {};
};

// 8-bit indices packed into a row of bitsPerPixel (1, 4 or 8) bits, most
// significant first, with the bits past the last pixel and the padding 0.
void packIndices(const uint8_t* indices, uint32_t width, int32_t bitsPerPixel, uint8_t* row);

// Applies the same index map to every pixel of a whole byte of an indexed
// layout: table[b] is byte b with each of its pixels mapped.
void indexByteTable(int32_t bitsPerPixel, const uint8_t map[256], uint8_t table[256]);
