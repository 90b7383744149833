/*
 * Turns incoming rows into 8-bit grey or 1-bit black and white and hands them to the inner sink.
 * start builds the tables and describes the new layout to that sink; putRow then makes each row
 * grey and, for black and white, thresholds or dithers the result. Dithering carries errors from
 * row to row, so rows must come in order from the top. Rows whose palette fits already pass
 * through untouched.
 */
#include "host/rastool/image/grey_rows.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "raster/row_layout.h"

namespace {
bool isBlackOrWhite(const Rgb& c) { return c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}; }

// Every colour an index of the layout can have fits the tone already.
bool fits(const ImageShape& shape, Tone tone) {
    if (!shape.indexed())
        return false;
    // Looks at the palette, not the pixels, so a coloured entry that no pixel uses still forces a
    // conversion.
    for (uint32_t i = 0; i < (1u << shape.bitsPerPixel); ++i)
        if (tone == Tone::Grey ? !shape.colours[i].isGrey() : !isBlackOrWhite(shape.colours[i]))
            return false;
    return true;
}
}  // namespace

bool ToneRows::start(const ImageShape& shape, std::string* error) {
    source_ = shape;
    asTheyAre_ = fits(shape, tone_);
    if (asTheyAre_)
        return inner_.start(shape, error);
    if (shape.indexed()) {
        for (uint32_t i = 0; i < 256; ++i) {
            const Rgb& c = shape.colours[i];
            levelOf_[i] = lumaOf(c.red, c.green, c.blue);
        }
        levels_.setUpIndices(shape.bitsPerPixel, levelOf_);
    }
    ImageShape toned = shape;
    toned.redFirst = true;
    // Indices may now share a level, so the old order of appearance no longer holds; 0 makes the
    // palette choice scan the pixels.
    toned.indicesInOrder = 0;
    toned.palette.clear();
    toned.grey = true;
    const size_t width = shape.width;
    grey_.assign(width + 1, 0);
    if (tone_ == Tone::Grey) {
        useGreyLevels(&toned);
        toned.naturalDepth = 8;
    } else {
        useWhiteThenBlack(&toned);
        toned.naturalDepth = 1;
        out_.assign(static_cast<size_t>(paddedRowLength(unpaddedRowLength(shape.width, 1))), 0);
        // BT.709: a straight line near black, a power of 1 / 0.45 above it.
        for (uint32_t level = 0; level < 256; ++level) {
            // Level 128 is v = 0.502 and gives a light of about 0.26; level 20 is the last on the
            // straight line.
            const double v = level / 255.0;
            lightOf_[level] = static_cast<float>(v < 0.081 ? v / 4.5 : pow((v + 0.099) / 1.099, 1 / 0.45));
        }
        // Pixel x has slot x + 1, so errors pushed past either edge land in a margin slot that is
        // not read.
        here_.assign(width + 2, 0.0f);
        below_.assign(width + 2, 0.0f);
    }
    return inner_.start(toned, error);
}

void ToneRows::greyRow(const uint8_t* row, uint8_t* grey) const {
    const uint32_t width = source_.width;
    if (source_.indexed()) {
        levels_.expand(row, width, grey);
        return;
    }
    const uint32_t red = source_.redFirst ? 0 : 2, blue = source_.redFirst ? 2 : 0;
    for (uint32_t x = 0; x < width; ++x, row += 3) grey[x] = lumaOf(row[red], row[1], row[blue]);
}

// Serpentine: even rows left to right, odd rows right to left, each pixel's
// error spread 7/16 ahead, 3/16, 5/16 and 1/16 below behind, under and ahead.
void ToneRows::blackAndWhiteRow(uint32_t y, const uint8_t* grey, uint8_t* out) {
    const uint32_t width = source_.width;
    // White is 0, so only black pixels need a bit set.
    memset(out, 0, out_.size());
    if (!dither_) {
        for (uint32_t x = 0; x < width; ++x)
            if (grey[x] < 128)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return;
    }
    const bool forward = y % 2 == 0;
    for (uint32_t n = 0; n < width; ++n) {
        const uint32_t x = forward ? n : width - 1 - n;
        const float wanted = lightOf_[grey[x]] + here_[x + 1];
        const bool white = wanted >= 0.5f;
        if (!white)
            out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        // A lone pixel of level 128 wants 0.26 and turns black; its error of 0.26 passes about
        // 0.11 to the pixel ahead.
        const float error = wanted - (white ? 1.0f : 0.0f);
        // The pixel after x in this row's direction, and the one before it.
        const uint32_t ahead = forward ? x + 2 : x, behind = forward ? x : x + 2;
        here_[ahead] += error * (7.0f / 16);
        below_[behind] += error * (3.0f / 16);
        below_[x + 1] += error * (5.0f / 16);
        below_[ahead] += error * (1.0f / 16);
    }
    // The errors below become those of the next row; the spent ones must be zeroed or they would
    // count again.
    here_.swap(below_);
    std::fill(below_.begin(), below_.end(), 0.0f);
}

bool ToneRows::putRow(uint32_t y, const uint8_t* row, std::string* error) {
    if (asTheyAre_)
        return inner_.putRow(y, row, error);
    greyRow(row, grey_.data());
    if (tone_ == Tone::Grey) {
        clearRowTail(grey_.data(), source_.width, 8);
        return inner_.putRow(y, grey_.data(), error);
    }
    blackAndWhiteRow(y, grey_.data(), out_.data());
    return inner_.putRow(y, out_.data(), error);
}

bool toneInPlace(Picture* picture, Tone tone, bool dither, std::string* error) {
    if (fits(picture->shape, tone))
        return true;
    // Built apart and taken over only on success, so a failed copy leaves the picture's rows in
    // place.
    Picture toned;
    PictureSink sink(&toned);
    ToneRows rows(sink, tone, dither);
    if (!copyRows(*picture, rows, error))
        return false;
    picture->takeRowsOf(std::move(toned));
    return true;
}
