// The colour map of a Sun Raster file written at 1, 4 or 8 bits, and the
// file's index of every pixel.
//
// The colours are kept exactly: an image with more than 2^D colours is not
// reduced, the writer stops and says which depth holds it. Counting stops as
// soon as the depth cannot hold the colours (a message then counts on, to
// 257, to name the depth that would).
#pragma once

#include <stdint.h>

#include <vector>

#include "host/rastool/picture.h"

// The index of each of at most 257 colours, looked up directly: the red and
// green bytes of a colour pick a block of 256 entries, one per blue byte,
// which is made when the first colour with those bytes comes in. No hashing
// and no probing; 128 KiB of block numbers and 512 bytes a block.
class ColourTable {
public:
    ColourTable() : blockOf_(65536, 0) {}
    // The index of the colour, -1 when it is not there.
    int32_t find(uint32_t rgb) const {
        const uint32_t block = blockOf_[rgb >> 8];
        return block == 0 ? -1 : entries_[(block - 1) * 256 + (rgb & 0xFF)];
    }
    // Keeps the first index given to a colour.
    void insert(uint32_t rgb, uint8_t index);

private:
    std::vector<uint16_t> blockOf_;  // 0: no block yet, else block number + 1
    std::vector<int16_t> entries_;   // -1: no colour
};

inline uint32_t packRgb(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
inline uint32_t packRgb(const Rgb& c) {
    return static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
}

struct WritePalette {
    std::vector<Rgb> colours;  // entry i of the colour map
    bool greyRamp = false;     // entry i is grey level i, so a pixel's index is its grey level
    // An indexed picture: the file's index for each of the picture's indices
    // (those the picture does not use map to 0).
    uint8_t indexOf[256] = {};
    // An indexed picture whose every index used is the file's index of the
    // same colour: its rows at the same depth are the file's as they are.
    bool sameIndices = false;
    // A 24-bit picture: the file's index of each colour (unless greyRamp).
    ColourTable index;
};

// Chooses the colour map for writing picture at depth (1, 4 or 8), in this
// order of preference:
//   1. the source's own colour map, when it has at most 2^D entries and holds
//      every colour of the image (an indexed file keeps its map);
//   2. depth 8 and only grey pixels: the 256 grey levels, index = level;
//   3. depth 1 and only black and white: white then black, as Sun's 1-bit
//      images without a map are shown;
//   4. the image's colours in the order they first appear.
// False when the image has more than 2^D colours; coloursFound then tells how
// many it has, counted up to 257.
bool choosePalette(const Picture& picture, int32_t depth, WritePalette* palette, uint32_t* coloursFound);

// The smallest depth that holds count colours exactly: 1, 4, 8 or 24.
int32_t depthForColours(uint32_t count);
