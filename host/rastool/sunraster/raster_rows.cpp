/*
 * Gives a Sun Raster file's rows and indices the form a Picture holds, and encodes a Picture's
 * rows back into file rows. On loading, setFileLayout describes the rows and takes its colours
 * from fileColours, while 32-bit rows also lose their padding bytes. On saving, RowEncoder::setUp
 * picks one mode from the source layout, the depth and the palette, and encode follows that mode
 * for each row. Where the depths match, a caller may instead run convertInPlace over the rows and
 * finish with rowsNowTheFiles.
 */
#include "host/rastool/sunraster/raster_rows.h"

#include <string.h>

#include "raster/row_layout.h"

void fileColours(int32_t depth, const PaletteEntry* palette, int32_t count, Rgb colours[256]) {
    // Clearing first makes unset entries black: with a map of 200 colours, indices 200 to 255 stay
    // black.
    memset(colours, 0, 256 * sizeof colours[0]);
    if (count > 0) {
        const int32_t kept = count < 256 ? count : 256;
        for (int32_t i = 0; i < kept; ++i) colours[i] = Rgb{palette[i].red, palette[i].green, palette[i].blue};
        return;
    }
    if (depth == 1) {
        colours[0] = Rgb{255, 255, 255};
        return;  // entry 1 stays black
    }
    const int32_t levels = depth == 4 ? 16 : 256;
    // For 4 bits the top index 15 gives 15 * 17 = 255, so the 16 levels span the full range from
    // black to white.
    const int32_t step = depth == 4 ? 17 : 1;
    for (int32_t i = 0; i < levels; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * step);
        colours[i] = Rgb{v, v, v};
    }
}

void setFileLayout(ImageShape* shape, int32_t depth, int32_t colorOrder, const PaletteEntry* palette, int32_t count) {
    shape->bitsPerPixel = depth <= 8 ? depth : 24;
    // A 32-bit file is described as red first whatever its colour order, because its rows are
    // rewritten as 24-bit ones rather than used as they lie.
    shape->redFirst = depth == 32 || colorOrder == COLOR_ORDER_RGB;
    if (depth <= 8)
        fileColours(depth, palette, count, shape->colours);
}

void thirtyTwoToTwentyFour(const uint8_t* row, uint32_t width, bool redFirst, uint8_t* out) {
    colourBytesOfPadded(row, width, redFirst, out);
}

// Must run before any other method. Only a pointer to palette is kept, and encode reads through it
// later, so the palette must outlive the encoder's use.
void RowEncoder::setUp(const ImageShape& source, int32_t depth, const WritePalette& palette, uint8_t padding) {
    width_ = source.width;
    depth_ = depth;
    // A depth with a row layout and at most 65535 pixels a row (saveRaster
    // checks both): the row fits in 32 bits.
    rowBytes_ = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(source.width, depth)));
    redFirst_ = source.redFirst;
    palette_ = &palette;
    if (depth > 8) {
        // The file wants blue first, so a 24-bit source either matches already or needs only its
        // red and blue exchanged.
        if (depth == 24 && !source.indexed())
            mode_ = source.redFirst ? Mode::Swap : Mode::Copy;
        else
            mode_ = Mode::Expand;
        if (mode_ == Mode::Expand)
            expander_.setUp(source, depth == 24 ? PixelBytes::Bgr : PixelBytes::PaddedBgr, padding);
        return;
    }
    if (!source.indexed()) {
        mode_ = Mode::Lookup;
    } else if (source.bitsPerPixel == depth) {
        // Equal depths allow whole bytes to be translated: at 4 bits one table lookup changes two
        // pixels.
        mode_ = palette.sameIndices ? Mode::Copy : Mode::ByteTable;
        indexByteTable(depth, palette.indexOf, byteTable_);
    } else {
        mode_ = Mode::Remap;
        expander_.setUpIndices(source.bitsPerPixel, palette.indexOf);
    }
    sourceBits_ = source.bitsPerPixel;
    // Lookup at depth 8 needs no buffer, since its indices go straight into the output row.
    if (mode_ == Mode::Remap || (mode_ == Mode::Lookup && depth != 8))
        indices_.resize(width_ + 1);
}

// 8-bit indices to 4 or 1-bit ones through the index map, a whole output
// byte at a time.
void RowEncoder::remapAndPack(const uint8_t* row, uint8_t* out) const {
    const uint8_t* map = palette_->indexOf;
    uint32_t x = 0;
    if (depth_ == 4) {
        // Mapped indices 1 and 2 become the byte 0x12.
        for (; x + 2 <= width_; x += 2) out[x / 2] = static_cast<uint8_t>(map[row[x]] << 4 | (map[row[x + 1]] & 15));
        if (x < width_)
            out[x / 2] = static_cast<uint8_t>(map[row[x]] << 4);
    } else {
        for (; x + 8 <= width_; x += 8) {
            const uint8_t* p = row + x;
            out[x / 8] = static_cast<uint8_t>((map[p[0]] & 1) << 7 | (map[p[1]] & 1) << 6 | (map[p[2]] & 1) << 5 |
                                              (map[p[3]] & 1) << 4 | (map[p[4]] & 1) << 3 | (map[p[5]] & 1) << 2 |
                                              (map[p[6]] & 1) << 1 | (map[p[7]] & 1));
        }
        if (x < width_) {
            uint32_t b = 0;
            // The last pixels are shifted up to the high bits: at width 10, two pixels fill bits 7
            // and 6 and six zeros follow. The width test comes before the read, so nothing past
            // the row's last pixel is touched.
            for (uint32_t i = 0; i < 8; ++i) b = b << 1 | (x + i < width_ ? map[row[x + i]] & 1u : 0u);
            out[x / 8] = static_cast<uint8_t>(b);
        }
    }
    clearRowTail(out, width_, depth_);
}

// Call it once for each row: a second pass would map the indices again or swap the colours back.
// Copy needs no work, and modes for which inPlace() is false leave the row unchanged.
void RowEncoder::convertInPlace(uint8_t* row) const {
    if (mode_ == Mode::ByteTable) {
        const uint32_t used = static_cast<uint32_t>(unpaddedRowLength(width_, depth_));
        for (uint32_t x = 0; x < used; ++x) row[x] = byteTable_[row[x]];
        clearRowTail(row, width_, depth_);
    } else if (mode_ == Mode::Swap) {
        swapRedAndBlue(row, width_, row);
    }
}

// Call it after the last row is converted. Switching to Copy turns further convertInPlace calls
// into no-ops and makes encode copy the bytes.
void RowEncoder::rowsNowTheFiles(ImageShape* shape, const WritePalette& palette) {
    if (mode_ == Mode::Swap) {
        shape->redFirst = false;
    } else if (mode_ == Mode::ByteTable) {
        shape->indicesInOrder = 0;
        memset(shape->colours, 0, sizeof shape->colours);
        for (size_t i = 0; i < palette.colours.size() && i < 256; ++i) shape->colours[i] = palette.colours[i];
    }
    mode_ = Mode::Copy;
}

void RowEncoder::encode(const uint8_t* row, uint8_t* out) {
    switch (mode_) {
        // Copies the padded length, so the source row must hold its padding byte as well.
        case Mode::Copy: memcpy(out, row, rowBytes_); return;
        case Mode::ByteTable: {
            const uint32_t used = static_cast<uint32_t>(unpaddedRowLength(width_, depth_));
            for (uint32_t x = 0; x < used; ++x) out[x] = byteTable_[row[x]];
            clearRowTail(out, width_, depth_);
            return;
        }
        // Swap and Expand break instead of returning, to reach the padding step at the end: 3
        // pixels of 24 bits take 9 bytes, and the tenth is set to 0.
        case Mode::Swap: swapRedAndBlue(row, width_, out); break;
        case Mode::Expand: expander_.expand(row, width_, out); break;
        case Mode::Remap:
            if (sourceBits_ == 8) {
                remapAndPack(row, out);
                return;
            }
            // Sources of 1 or 4 bits are first spread to one mapped index a byte, then packed at
            // the file's depth.
            expander_.expand(row, width_, indices_.data());
            packIndices(indices_.data(), width_, depth_, out);
            return;
        case Mode::Lookup: {
            uint8_t* indices = depth_ == 8 ? out : indices_.data();
            const WritePalette& palette = *palette_;
            // The byte positions let either source order form the same key: red 255, green 128,
            // blue 0 gives 0xFF8000.
            const uint32_t red = redFirst_ ? 0 : 2, blue = redFirst_ ? 2 : 0;
            if (palette.greyRamp) {
                for (uint32_t x = 0; x < width_; ++x) indices[x] = row[3 * x + 1];  // a grey pixel's level
            } else {
                // Every colour is in the palette (choosePalette counted them).
                for (uint32_t x = 0; x < width_; ++x, row += 3)
                    indices[x] = static_cast<uint8_t>(palette.index.find(
                        static_cast<uint32_t>(row[red]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[blue]));
            }
            packIndices(indices, width_, depth_, out);
            return;
        }
    }
    // 24 and 32 bits: the padding byte of an odd row.
    if (rowBytes_ > unpaddedRowLength(width_, depth_))
        out[rowBytes_ - 1] = 0;
}
