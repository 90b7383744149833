// Rows of any layout made grey or black and white on their way to another
// sink, one row at a time (a Sun Raster file streamed to PGM or PBM never
// sits in memory whole).
//
// Grey is the luma netpbm's ppmtopgm gives an 8-bit pixel,
// (77 R + 150 G + 29 B + 128) / 256 rounded down: 0.299, 0.587 and 0.114
// in steps of 1/256, byte for byte as ppmtopgm writes it. A grey pixel keeps
// its level.
//
// Black and white is the grey level against 128 (from 128 up white, as
// pamditherbw -threshold), or Floyd-Steinberg dithered as pamditherbw's
// default: on the light the levels stand for (ITU-R BT.709's transfer
// undone, as netpbm does), against half of white, so that the dots give
// the light of the grey they replace (level 128 is 26% white dots, not 50%).
// Serpentine order; pamditherbw starts each run from random errors (its
// output differs from run to run), rastool from none.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/row_sink.h"

inline uint8_t lumaOf(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

enum class Tone {
    Grey,           // 8-bit grey levels
    BlackAndWhite,  // 1 bit, white 0 and black 1 (PBM's bits)
};

class ToneRows : public RowSink {
public:
    // dither: black and white by Floyd-Steinberg, else by the threshold.
    ToneRows(RowSink& inner, Tone tone, bool dither) : inner_(inner), tone_(tone), dither_(dither) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string* error) override { return inner_.finish(error); }

private:
    void greyRow(const uint8_t* row, uint8_t* grey) const;
    void blackAndWhiteRow(uint32_t y, const uint8_t* grey, uint8_t* out);

    RowSink& inner_;
    Tone tone_;
    bool dither_;
    bool asTheyAre_ = false;  // the rows fit already
    ImageShape source_;
    uint8_t levelOf_[256] = {};  // indexed rows: each index's grey level
    float lightOf_[256] = {};    // each grey level's light, 0 to 1
    RowExpander levels_;
    std::vector<uint8_t> grey_, out_;
    std::vector<float> here_, below_;  // dithering errors, one pixel of margin each side
};

// The picture made grey or black and white, in place of the old one.
bool toneInPlace(Picture* picture, Tone tone, bool dither, std::string* error);
