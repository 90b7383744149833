// The host's decoded image: its rows from the top in one of the layouts below
// (indices with their colours, or three colour bytes a pixel), plus what the
// source told about itself.
//
// Every format rastool reads becomes a Picture in the layout closest to its
// own (PBM 1 bit, PGM 8 bits, a Sun Raster file its depth's, PPM 24 bits), or
// is streamed row by row in that layout; every writer takes any layout from
// there (row_convert.h turns rows into colour bytes).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/rastool/sys/huge_pages.h"
#include "raster/row_layout.h"

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
    bool isGrey() const { return red == green && green == blue; }
};

// Pixel storage that is not cleared when it is made: every byte is written by
// the decoder, and clearing a 48 MiB block first would touch every page twice.
// Large buffers are mapped with transparent huge pages where the system has
// them (sys/huge_pages.h), so that their first touch costs a few dozen page
// faults, not thousands.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer() { release(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    PixelBuffer(PixelBuffer&& other) noexcept { take(other); }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // False when the memory is not there.
    bool allocate(size_t size);
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    void release();
    void take(PixelBuffer& other) {
        bytes_ = other.bytes_;
        size_ = other.size_;
        mapping_ = other.mapping_;
        other.bytes_ = nullptr;
        other.size_ = 0;
        other.mapping_ = HugePageBlock();
    }
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    HugePageBlock mapping_;  // base set when bytes_ lies in a mapping of its own
};

// How the bytes of one row lie: the rows of a Picture and the rows a RowSink
// is given. The layouts are Sun Raster's own row layouts, so that a Sun
// Raster file's rows go in and out unchanged, and PBM's and PGM's rows are
// two of them:
//
//   1 bit    8 pixels a byte, most significant bit first; each bit an index
//            (PBM's bits, with white as index 0 and black as 1)
//   4 bits   2 pixels a byte, high nibble first; indices
//   8 bits   one index a byte (PGM's bytes, with the 256 grey levels)
//   24 bits  three colour bytes a pixel: red green blue (PPM's order, redFirst)
//            or blue green red (Sun Raster's)
//
// A row holds the bytes of a Sun Raster row (raster/row_layout.h): padded to
// an even number. The bits past the last pixel and the
// padding byte are 0, so that rows can be written out as they are.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    // The layout of the rows: 1, 4, 8 (indices into `colours`) or 24.
    int32_t bitsPerPixel = 24;
    bool redFirst = true;  // 24 bits: red green blue, else blue green red
    // 1, 4 and 8 bits: the colour of each index; indices the source has no
    // colour for are black.
    Rgb colours[256] = {};
    // n > 0: the rows use exactly the indices 0 to n - 1, and these first
    // appear in that order (indexInPlace makes such rows); 0: not known.
    uint32_t indicesInOrder = 0;

    // The Sun Raster depth that keeps the source as it is: the file's depth
    // for Sun Raster, 1 for black-and-white, 8 for grey, 24 for colour.
    int32_t naturalDepth = 24;
    // The source holds grey levels only (PGM, PBM, grey PNG, an indexed Sun
    // Raster file with a grey palette); grey writers then write one channel.
    bool grey = false;
    // The colour map of a source that has one of its own (an indexed Sun
    // Raster file), in its order; empty otherwise. Writing at a depth of 8 or
    // less keeps it when it still fits.
    std::vector<Rgb> palette;

    bool indexed() const { return bitsPerPixel <= 8; }
};

// Sets an 8-bit layout whose index i is grey level i (PGM's bytes).
void useGreyLevels(ImageShape* shape);
// Sets a 1-bit layout whose 0 is white and 1 black (PBM's bits).
void useWhiteThenBlack(ImageShape* shape);
// 8 bits and index i is grey level i: the rows are PGM's.
bool indicesAreGreyLevels(const ImageShape& shape);

// Clears the bits past the last pixel and the padding of a row.
void clearRowTail(uint8_t* row, uint32_t width, int32_t bitsPerPixel);

// A chunk of a PNG source that tells how its colours are meant (gAMA, cHRM,
// sRGB, iCCP) or carries its text (tEXt, zTXt, iTXt), its data bytes kept as
// they were for a PNG writer; no other format rastool writes holds them.
struct KeptChunk {
    char type[5] = {};
    std::vector<uint8_t> data;
    bool afterImage = false;  // it came after the image data (text only may)
    bool ofGrey = false;      // it came from a grey file (an iCCP's profile is then for grey)
};

struct Picture {
    ImageShape shape;
    PixelBuffer pixels;                 // shape.height rows of rowBytes() bytes
    std::vector<KeptChunk> keptChunks;  // in the source's order

    // Within 32 bits: allocatePicture refuses widths whose rows would not fit.
    uint32_t rowBytes() const {
        return static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(shape.width, shape.bitsPerPixel)));
    }
    const uint8_t* row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes(); }
    uint8_t* row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * rowBytes(); }
    // The shape and rows of other: the same picture in another layout, what
    // its source said besides (keptChunks) kept.
    void takeRowsOf(Picture&& other) {
        shape = std::move(other.shape);
        pixels = std::move(other.pixels);
    }
};

// Room for the rows of picture->shape (width, height and bitsPerPixel set
// first); false with a message when they do not fit in memory (size_t is 32
// bits here).
bool allocatePicture(Picture* picture, std::string* error);

// Bytes of height rows in a layout, or 0 when they do not fit in a block this
// process can ask for.
size_t imageBytes(uint32_t width, uint32_t height, int32_t bitsPerPixel);
