// The colour map of a Sun Raster file written at 1, 4 or 8 bits.
//
// The colours are kept exactly: an image with more than 2^D colours is not
// reduced, the writer stops and says which depth holds it.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/rastool/picture.h"

// Index of each colour of a palette of at most 256 entries, by open
// addressing over twice as many slots as can be used.
class ColourIndex {
public:
    ColourIndex();
    // The index of the colour, -1 when it is not there.
    int32_t find(uint32_t rgb) const;
    // Keeps the first index given to a colour.
    void insert(uint32_t rgb, uint8_t index);

private:
    static const uint32_t kSlots = 1024;
    uint32_t slotOf(uint32_t rgb) const;

    uint32_t keys_[kSlots];
    int16_t values_[kSlots];  // -1: empty slot
};

inline uint32_t packRgb(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

struct WritePalette {
    std::vector<Rgb> colours;  // entry i of the colour map
    bool greyRamp = false;     // entry i is grey level i, so a pixel's index is its grey level
    ColourIndex index;         // colour to entry, when not a grey ramp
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
