// The chunks of a PNG file that stb_image does not hand out: the colour type
// and the palette.
//
//   signature  89 50 4E 47 0D 0A 1A 0A
//   chunk      length (4 bytes, big-endian), type (4 ASCII letters), data
//              (length bytes), CRC (4 bytes)
//   IHDR       first: width (4), height (4), bit depth (1), colour type (1:
//              0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha), ...
//              compression (1), filter (1), interlace (1: 0 none, 1 Adam7)
//   PLTE       1 to 256 entries of red, green, blue; before the first IDAT
//   tRNS       transparency of palette entries or of one colour
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/rastool/image/picture.h"

enum : uint8_t { PNG_COLOUR_PALETTE = 3 };

struct PngLayout {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
    uint8_t interlace = 0;                   // 0 none, 1 Adam7
    bool transparency = false;               // a tRNS chunk
    std::vector<uint8_t> transparencyBytes;  // its data (read by png_read.h)
    std::vector<Rgb> palette;                // PLTE in its order; empty when there is none
};

// The 8 bytes every PNG file begins with.
extern const uint8_t kPngSignature[8];

// A chunk's 4-byte big-endian field (lengths, IHDR's width and height).
uint32_t readPngField32(const uint8_t* p);

// IHDR's fields from its 13 data bytes, unchecked.
void readPngHeaderFields(const uint8_t* data, PngLayout* layout);

// True when bytes begin with the PNG signature.
bool hasPngSignature(const uint8_t* bytes, size_t count);

// Reads IHDR and PLTE from the chunks before the first IDAT. False when the
// bytes are not laid out as PNG chunks (stb_image then says what is wrong).
bool readPngLayout(const uint8_t* bytes, size_t count, PngLayout* layout);
