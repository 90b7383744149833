// Sun Raster rows in the file's byte layout, to and from RGB pixels.
//
//   depth 1    8 pixels a byte, most significant bit first; the bit is the
//              palette index
//   depth 4    2 pixels a byte, high nibble first; palette indices
//   depth 8    one palette index a byte
//   depth 24   3 bytes a pixel, blue green red (red green blue for ras_type 3)
//   depth 32   4 bytes a pixel: one padding byte, then the colour bytes as
//              for 24. This is how netpbm, GIMP, FFmpeg, OpenCV and KDE read
//              it (ImageMagick takes the first byte as alpha, Pillow puts the
//              padding last); rastool writes the padding byte as 0.
//
// Each row is padded to an even number of bytes; the padding is ignored on
// reading and written as 0.
#pragma once

#include <stdint.h>

#include "host/rastool/palette_choice.h"
#include "host/rastool/picture.h"
#include "sunras.h"

// Bytes of a row without and with the padding.
uint32_t rasterRowBytes(uint32_t width, int32_t depth);
uint32_t paddedRasterRowBytes(uint32_t width, int32_t depth);

// How the rows of one file turn into colours.
struct RowDecoder {
    int32_t depth = 8;
    bool redFirst = false;  // 24 and 32 bits: colour bytes red, green, blue
    Rgb colours[256];       // 1, 4 and 8 bits: the colour of each index
};

// Sets up the decoder for a file of this depth and colour order with the
// palette the module gave the bitmap (count 0: none). Without a palette the
// indices are grey levels: white then black for 1 bit (Sun's convention), 16
// steps of 17 for 4 bits, 0 to 255 for 8 bits. With one, an index past its
// end is black.
void setUpDecoder(RowDecoder* decoder, int32_t depth, int32_t colorOrder, const PaletteEntry* palette, int32_t count);

// width pixels of a row in the file's layout to 3 * width RGB bytes.
void decodeRasterRow(const RowDecoder& decoder, const uint8_t* row, uint32_t width, uint8_t* rgb);

// width RGB pixels to one padded row of depth bits in blue-green-red order.
// For depths up to 8 every colour must be in the palette (choosePalette has
// checked that).
void encodeRasterRow(const uint8_t* rgb, uint32_t width, int32_t depth, const WritePalette& palette, uint8_t* row);
