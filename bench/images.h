// Inputs the benchmarks generate, the same on every run: images as rows of
// the file's own layout (8-bit indices or 24-bit pixels, rows padded to even
// length), and a byte stream made to be as hard as possible for the codec.
#pragma once

#include <stdint.h>

#include <vector>

typedef std::vector<uint8_t> Bytes;

struct Image {
    int32_t width;
    int32_t height;
    int32_t depth;  // 8 or 24
    uint32_t rowLength;
    Bytes rows;  // height * rowLength bytes, top row first
};

// Smooth gradients with a little noise, as a photograph has: almost no runs,
// some 0x80 bytes.
Image photoImage(int32_t width, int32_t height, int32_t depth);

// A desktop with windows, title bars and lines of text: long runs, many of
// them going on from one row into the next.
Image flatImage(int32_t width, int32_t height, int32_t depth);

// A strip of photograph, then one grey to the row's end, another grey each
// row: every row ends in a long run that the next row does not go on with.
Image runEndedImage(int32_t width, int32_t height, int32_t depth);

// Single bytes, pairs and 0x80 bytes, alone and in pairs, in random order:
// the codec's slowest input, where no stretch of literals is long.
Bytes adversarialBytes(uint32_t length);
