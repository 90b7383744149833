// What rastool takes from a PNG file's chunks before its image data, as the
// decoder (png_decoder.h) reads them:
//   IHDR  width, height, bit depth, colour type (0 grey, 2 RGB, 3 palette,
//         4 grey + alpha, 6 RGB + alpha), interlace (0 none, 1 Adam7)
//   PLTE  1 to 256 entries of red, green, blue
//   tRNS  transparency of palette entries or of one colour
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/rastool/image/picture.h"

enum : uint8_t {
    PNG_COLOUR_GREY = 0,
    PNG_COLOUR_RGB = 2,
    PNG_COLOUR_PALETTE = 3,
    PNG_COLOUR_GREY_ALPHA = 4,
    PNG_COLOUR_RGB_ALPHA = 6
};

struct PngLayout {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
    uint8_t interlace = 0;                   // 0 none, 1 Adam7
    bool transparency = false;               // a tRNS chunk
    std::vector<uint8_t> transparencyBytes;  // palette: an alpha a entry; grey, RGB: the 16-bit key samples
    std::vector<Rgb> palette;                // PLTE in its order; empty when there is none
};

// The ancillary chunks rastool keeps from a PNG file and writes again into a
// PNG: how its colours are meant (iCCP, sRGB, gAMA, cHRM: before PLTE and the
// image data), and its text (tEXt, zTXt, iTXt: anywhere after IHDR).
extern const char* const kKeptChunkTypes[7];
// One of the four that must come before PLTE.
bool isColourChunk(const char* type);

// The keyword of a tEXt, zTXt or iTXt chunk's data (the bytes before its
// first 0, at most 79), from PNG's Latin-1 into UTF-8, a byte that is no
// printable Latin-1 as '?'; empty for the other types.
std::string pngTextKeyword(const char* type, const std::vector<uint8_t>& data);

// The 8 bytes every PNG file begins with.
extern const uint8_t kPngSignature[8];

// True when bytes begin with the PNG signature.
bool hasPngSignature(const uint8_t* bytes, size_t count);

// Samples a pixel (1 to 4) of a colour type.
uint32_t pngChannelsOf(uint8_t colourType);

// Bytes of the filtered rows (each with its filter byte) of the image: one
// image, or Adam7's seven passes.
uint64_t pngImageDataBytes(const PngLayout& layout);
