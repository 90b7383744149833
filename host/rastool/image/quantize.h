// Colour reduction: a picture of more colours than asked for becomes one of
// at most that many, chosen for the picture, each pixel the nearest of them
// or (dithered) the pixels' errors spread to their neighbours.
//
// The colours are chosen in three steps:
//   1. a histogram of the pixels in cells of 4 x 4 x 4 colour values, each
//      cell with its pixel count and the mean of its pixels;
//   2. the cells cut into boxes as median cut does, but each time the box
//      with the largest squared error, along its widest channel, where the
//      two halves' squared error is smallest (not at the median);
//   3. a few rounds of k-means on the cells from the boxes' means, which
//      moves each colour to the mean of the cells nearest it.
// Dithering is Floyd-Steinberg, in serpentine order (each row the other way
// round), errors clamped to the picture's colour range.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/image/picture.h"

// The most colours a map holds, and the fewest a reduction may ask for.
enum : uint32_t { MOST_REDUCED_COLOURS = 256, FEWEST_REDUCED_COLOURS = 2 };

// Makes picture one of at most limit (2 to 256) colours: 8-bit indices, its
// colours in shape.colours and shape.palette. A picture of limit colours or
// fewer keeps its colours exactly (and a 24-bit one becomes indexed). False
// with a message when memory runs out; the picture is then as it was.
bool reduceColours(Picture* picture, uint32_t limit, bool dither, std::string* error);
