// Sun Raster rows in the file's byte layout, to and from a Picture's rows.
//
//   depth 1    8 pixels a byte, most significant bit first; the bit is the
//              palette index
//   depth 4    2 pixels a byte, high nibble first; palette indices
//   depth 8    one palette index a byte
//   depth 24   3 bytes a pixel, blue green red (red green blue for ras_type 3)
//   depth 32   4 bytes a pixel: one padding byte, then the colour bytes as
//              for 24. This is how netpbm, GIMP, FFmpeg, OpenCV and KDE read
//              it (ImageMagick takes the first byte as alpha, Pillow puts the
//              padding last); rastool writes the padding byte as 0 unless
//              asked for another value.
//
// Each row is padded to an even number of bytes; the padding is ignored on
// reading and written as 0. Depths 1, 4, 8 and 24 are also Picture layouts
// (picture.h), so a file's rows are a Picture's rows as they are; 32-bit rows
// become 24-bit ones.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"
#include "sunras.h"

// Bytes of a row without and with the padding.
uint32_t rasterRowBytes(uint32_t width, int32_t depth);
uint32_t paddedRasterRowBytes(uint32_t width, int32_t depth);

// The colour of each index of a file of this depth (1, 4 or 8) with the
// palette the module gave the bitmap (count 0: none). Without a palette the
// indices are grey levels: white then black for 1 bit (Sun's convention), 16
// steps of 17 for 4 bits, 0 to 255 for 8 bits. With one, an index past its
// end is black.
void fileColours(int32_t depth, const PaletteEntry* palette, int32_t count, Rgb colours[256]);

// The layout a file's rows take in a Picture: its own for 1, 4, 8 and 24
// bits, 24 bits for 32 (colorOrder: the bitmap's, COLOR_ORDER_RGB for
// ras_type 3).
void setFileLayout(ImageShape* shape, int32_t depth, int32_t colorOrder, const PaletteEntry* palette, int32_t count);

// A 32-bit file row as a 24-bit row of the layout setFileLayout gives.
void thirtyTwoToTwentyFour(const uint8_t* row, uint32_t width, bool redFirst, uint8_t* out);

// Turns rows of a Picture into padded rows of a file of depth (1, 4, 8, 24
// or 32; blue-green-red) with the colour map chosen for it (choosePalette;
// unused above 8 bits).
class RowEncoder {
public:
    // padding: the first byte of each 32-bit pixel.
    void setUp(const ImageShape& source, int32_t depth, const WritePalette& palette, uint8_t padding = 0);
    // One padded row of the file.
    void encode(const uint8_t* row, uint8_t* out);
    // The Picture's rows are already the file's.
    bool rowsAsTheyAre() const { return mode_ == Mode::Copy; }
    // Same depth as the Picture's layout: its rows can become the file's in
    // place. convertInPlace each row, then rowsNowTheFiles: the shape then
    // describes the rows in their new bytes, and rowsAsTheyAre().
    bool inPlace() const { return mode_ == Mode::Copy || mode_ == Mode::ByteTable || mode_ == Mode::Swap; }
    void convertInPlace(uint8_t* row) const;
    void rowsNowTheFiles(ImageShape* shape, const WritePalette& palette);

private:
    enum class Mode {
        Copy,       // the same layout
        ByteTable,  // indices to indices of the same depth, a whole byte at a time
        Swap,       // 24 bits red-green-blue to blue-green-red
        Expand,     // indices or 24 bits to 24 or 32 bits
        Remap,      // indices to indices of another depth
        Lookup,     // 24 bits to indices
    };
    void remapAndPack(const uint8_t* row, uint8_t* out) const;

    Mode mode_ = Mode::Copy;
    int32_t sourceBits_ = 24;
    uint32_t width_ = 0;
    int32_t depth_ = 24;
    uint32_t rowBytes_ = 0;  // padded, of the file
    bool redFirst_ = true;
    const WritePalette* palette_ = nullptr;
    uint8_t byteTable_[256] = {};
    RowExpander expander_;
    std::vector<uint8_t> indices_;  // one index a pixel, before packing
};
