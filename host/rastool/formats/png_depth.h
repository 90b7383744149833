// The smallest PNG form for rows of 8-bit indices, from the indices they use:
//   grey of 1, 2, 4 or 8 bits   every colour used is grey, and each level is
//                               a step of that depth (a multiple of 255 / (2^d - 1))
//   a palette of 1, 2, 4 or 8   the entries up to the largest index used, in
//   bits                        their order, at the fewest bits that hold them
// whichever has fewer bits a pixel (grey when they tie: it needs no PLTE).
// A PNG palette file thus keeps its depth, 16 grey steps become 4-bit grey,
// and the colours --colors leaves take the fewest bits that hold them.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/rastool/image/picture.h"

struct PngIndexForm {
    bool grey = false;
    uint8_t bitDepth = 8;
    std::vector<Rgb> palette;   // the palette form's entries
    uint8_t valueOf[256] = {};  // each index's grey sample, or its palette index
};

// used[i]: some pixel of the rows has index i.
PngIndexForm pngIndexFormOf(const ImageShape& shape, const bool used[256]);

// The fewest of PNG's palette depths (1, 2, 4, 8) that index so many entries.
uint8_t pngPaletteDepthFor(uint32_t entries);

// Which indices the rows of an 8-bit picture use.
void indicesUsed(const Picture& picture, bool used[256]);

// width values of bitDepth (1, 2, 4 or 8) bits packed most significant
// first into ceil(width * bitDepth / 8) bytes, the last byte's spare bits 0.
void packPngSamples(const uint8_t* values, uint32_t width, uint8_t bitDepth, uint8_t* out);
