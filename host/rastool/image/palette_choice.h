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

#include "host/rastool/image/picture.h"

// The index of each of at most 257 colours, looked up directly: the red and
// green bytes of a colour pick a block of 256 entries, one per blue byte,
// which is made when the first colour with those bytes comes in (until then
// they pick a shared block of empty entries, so that a look-up is two loads
// and no branch). No hashing and no probing; 256 KiB of block offsets and
// 512 bytes a block.
class ColourTable {
public:
    ColourTable() : blockOf_(65536, 0), entries_(256, -1) {}
    // The index of the colour, -1 when it is not there.
    int32_t find(uint32_t rgb) const { return entries_[blockOf_[rgb >> 8] + (rgb & 0xFF)]; }
    // Keeps the first index given to a colour.
    void insert(uint32_t rgb, uint8_t index);

    // The table as it is until the next insert, for loops that look up a
    // pixel at a time: as plain pointers the compiler keeps them in
    // registers across the stores of the loop.
    struct View {
        const uint32_t* blockOf;
        const int16_t* entries;
        int32_t find(uint32_t rgb) const { return entries[blockOf[rgb >> 8] + (rgb & 0xFF)]; }
    };
    View view() const { return View{blockOf_.data(), entries_.data()}; }

private:
    std::vector<uint32_t> blockOf_;  // offset of each block in entries_; 0: the empty block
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

// Gives the pixels of 24-bit rows 8-bit indices: their colours numbered in
// the order they first appear, at most limit (up to 256) of them. One
// look-up a pixel, in a ColourTable keyed by the pixel's bytes as they lie.
class ColourIndexer {
public:
    ColourIndexer(uint32_t limit, bool redFirst)
        : limit_(limit < 256 ? limit : 256), red_(redFirst ? 0 : 2), blue_(redFirst ? 2 : 0) {}
    // Indexes the width pixels of row into out, which may be the row itself:
    // index x is written after pixel x is read, and lands before it. The
    // pixels indexed: width, or x when pixel x has a colour past the limit
    // (out then holds the indices of the pixels before it).
    uint32_t indexRow(const uint8_t* row, uint32_t width, uint8_t* out);
    uint32_t count() const { return count_; }
    const Rgb* colours() const { return colours_; }
    // Sets shape to 8-bit rows of these indices (indicesInOrder).
    void describe(ImageShape* shape) const;

private:
    template <bool withRuns>
    uint32_t indexPixels(const uint8_t* row, uint32_t width, uint8_t* out, uint32_t* runPixels);

    ColourTable table_;
    Rgb colours_[256] = {};
    uint32_t count_ = 0;
    uint32_t rowsIndexed_ = 0;
    bool runsPaid_ = false;  // the last row looked at for runs was mostly runs
    uint32_t limit_, red_, blue_;
};

// A 24-bit picture of at most limit (up to 256) colours becomes, in place,
// a picture of 8-bit indices into its colours in order of appearance; its
// rows then start at the start of its pixels. Writing it at 8 bits or less
// then looks each pixel up once, here, rather than once to count the colours
// and once more to index them. False, with the picture as it was, when it
// has more colours.
bool indexInPlace(Picture* picture, uint32_t limit);

// The smallest depth that holds count colours exactly: 1, 4, 8 or 24.
int32_t depthForColours(uint32_t count);

// The Sun Raster depth of a picture reduced to these count colours (at most
// 256) that every reader takes, as pnmtorast writes it: 1 bit when they are
// black and white (written without a map), else 8 bits with a map. 4 bits,
// and 1 bit with a map, are refused by some readers (netpbm, ImageMagick and
// GraphicsMagick refuse 4-bit files; ImageMagick and GraphicsMagick swap a
// 1-bit map's two colours; a map of one entry is refused by three of four).
int32_t everyReaderDepth(const Rgb* colours, uint32_t count);
