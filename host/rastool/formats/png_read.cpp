/*
 * Turns a PNG file into a Picture, or only checks it, by handing a row taker to PngDecoder. The
 * decoder calls begin() with the layout and then delivers raw rows; RowConverter brings them into
 * the picture's layout, records in ReadNotes what is lost and remembers the largest palette index.
 * PictureTaker keeps the rows and replaces indices past the palette in finish(), while CheckTaker
 * reuses one row and reports such indices in indicesFit(). Both build their converter in begin(),
 * so these closing steps run only after decode() has succeeded.
 */
#include "host/rastool/formats/png_read.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "host/rastool/formats/png_decoder.h"
#include "host/rastool/image/palette_indices.h"
#include "host/rastool/image/sample_scale.h"
#include "host/rastool/sys/big_endian.h"
#include "raster/row_layout.h"

namespace {
// Raw rows of the file (png_decoder.h) into the picture's layout.
class RowConverter {
public:
    RowConverter(const PngLayout& layout, size_t rawBytes, ReadNotes* notes);
    // The picture's shape for the file.
    void shapePicture(ImageShape* shape) const;
    void convert(const uint8_t* in, uint8_t* out, uint32_t bitsPerPixel);
    // Palette files: the largest index when some index is past the PLTE's
    // entries; else less than their count.
    int largestIndex() const { return largestIndex_; }

private:
    uint32_t sample(const uint8_t* in, uint32_t index) const;

    PngLayout layout_;
    size_t rawBytes_;
    ReadNotes* notes_;
    uint32_t channels_;
    bool direct_ = false;  // a raw row is the picture's row
    uint8_t opaque_[256];  // palette: 1 where the index is opaque
    bool anyTransparent_ = false;
    bool key_ = false;  // grey and RGB: tRNS gives one transparent colour
    uint32_t keyValue_[3] = {};
    int largestIndex_ = -1;
};

RowConverter::RowConverter(const PngLayout& layout, size_t rawBytes, ReadNotes* notes)
    : layout_(layout), rawBytes_(rawBytes), notes_(notes), channels_(pngChannelsOf(layout.colourType)) {
    const uint8_t type = layout.colourType;
    // A palette's tRNS chunk may hold fewer alpha bytes than there are colours, and the rest are
    // opaque, so every index starts as 1. The bytes 255, 128 then mark index 1 alone.
    memset(opaque_, 1, sizeof opaque_);
    if (type == PNG_COLOUR_PALETTE)
        for (size_t i = 0; i < layout.transparencyBytes.size() && i < 256; ++i)
            if (layout.transparencyBytes[i] != 255) {
                opaque_[i] = 0;
                anyTransparent_ = true;
            }
    // For grey and RGB, tRNS holds one 16-bit big-endian value per channel whatever the file's
    // depth. In an 8-bit RGB file the bytes 0 255 0 0 0 0 give the key 255, 0, 0, which convert()
    // compares with samples not yet scaled.
    const size_t keyBytes = type == PNG_COLOUR_GREY ? 2 : type == PNG_COLOUR_RGB ? 6 : 0;
    if (keyBytes != 0 && layout.transparencyBytes.size() >= keyBytes) {
        key_ = true;
        for (size_t c = 0; c < keyBytes / 2; ++c) keyValue_[c] = bigEndian16(&layout.transparencyBytes[2 * c]);
    }
    direct_ = (type == PNG_COLOUR_GREY && layout.bitDepth == 1) ||
              (layout.bitDepth == 8 && !key_ && (type == PNG_COLOUR_GREY || type == PNG_COLOUR_RGB));
}

void RowConverter::shapePicture(ImageShape* shape) const {
    *shape = ImageShape();
    shape->width = layout_.width;
    shape->height = layout_.height;
    const uint8_t type = layout_.colourType;
    if (type == PNG_COLOUR_GREY && layout_.bitDepth == 1) {
        shape->bitsPerPixel = 1;
        // Only entry 1 is set here: entry 0 keeps the value of the fresh ImageShape.
        shape->colours[1] = Rgb{255, 255, 255};
        shape->naturalDepth = 1;
        shape->grey = true;
    } else if (type == PNG_COLOUR_GREY || type == PNG_COLOUR_GREY_ALPHA) {
        useGreyLevels(shape);
        shape->naturalDepth = 8;
        shape->grey = true;
    } else if (type == PNG_COLOUR_PALETTE) {
        shape->bitsPerPixel = 8;
        shape->naturalDepth = 8;
        // palette keeps the file's own number of entries, against which finish() measures the
        // indices; colours is the table looked up by index. A single coloured entry is enough to
        // clear grey.
        shape->palette = layout_.palette;
        shape->grey = true;
        for (size_t i = 0; i < layout_.palette.size(); ++i) {
            shape->colours[i] = layout_.palette[i];
            shape->grey = shape->grey && layout_.palette[i].isGrey();
        }
    } else {
        shape->bitsPerPixel = 24;
        shape->naturalDepth = 24;
    }
}

// Returns one sample unscaled, counting samples and not pixels. Below 8 bits they are packed from
// the high bit down: at depth 2, index 5 starts at bit 10, so byte 1 is shifted right by 8 - 2 - 2
// = 4 and masked with 3.
uint32_t RowConverter::sample(const uint8_t* in, uint32_t index) const {
    switch (layout_.bitDepth) {
        case 16: return bigEndian16(in + 2 * index);
        case 8: return in[index];
        default: {
            const uint32_t bit = index * layout_.bitDepth;
            return (in[bit / 8] >> (8 - layout_.bitDepth - bit % 8)) & ((1u << layout_.bitDepth) - 1);
        }
    }
}

// Takes the cheapest of three ways: a plain copy when the layouts agree, a copy plus an index
// check for 8-bit palette rows that are fully opaque, and otherwise sample by sample.
// largestIndex_ only grows, so it speaks for all rows converted so far.
void RowConverter::convert(const uint8_t* in, uint8_t* out, uint32_t bitsPerPixel) {
    const uint8_t type = layout_.colourType, depth = layout_.bitDepth;
    const uint32_t width = layout_.width;
    if (direct_) {
        memcpy(out, in, rawBytes_);
    } else if (type == PNG_COLOUR_PALETTE && depth == 8 && !anyTransparent_) {
        memcpy(out, in, width);
        const int32_t past = largestIndexPast(in, width, static_cast<uint32_t>(layout_.palette.size()));
        largestIndex_ = past > largestIndex_ ? past : largestIndex_;
    } else {
        // The largest value at this depth, 15 for 4 bits and 65535 for 16. It is both full opacity
        // for an alpha sample and the top of the scale for sampleTo8().
        const uint32_t maximum = (1u << depth) - 1;
        const bool alpha = type == PNG_COLOUR_GREY_ALPHA || type == PNG_COLOUR_RGB_ALPHA;
        const uint32_t colours = alpha ? channels_ - 1 : channels_;
        uint8_t* put = out;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t s[4];
            for (uint32_t c = 0; c < channels_; ++c) s[c] = sample(in, x * channels_ + c);
            if (alpha && s[channels_ - 1] != maximum)
                notes_->alphaDropped = true;
            // Grey has one sample to match; RGB is transparent only where all three match. The
            // pixel keeps its colour and only the note is set.
            if (key_ && s[0] == keyValue_[0] && (colours == 1 || (s[1] == keyValue_[1] && s[2] == keyValue_[2])))
                notes_->alphaDropped = true;
            if (type == PNG_COLOUR_PALETTE) {
                if (!opaque_[s[0]])
                    notes_->alphaDropped = true;
                largestIndex_ = static_cast<int>(s[0]) > largestIndex_ ? static_cast<int>(s[0]) : largestIndex_;
                *put++ = static_cast<uint8_t>(s[0]);
                // An index is a number and not a brightness, so it must not reach the scaling
                // below.
                continue;
            }
            for (uint32_t c = 0; c < colours; ++c) *put++ = sampleTo8(s[c], maximum);
        }
    }
    clearRowTail(out, width, static_cast<int32_t>(bitsPerPixel));
}

// The rows into a Picture: a file not interlaced row by row as the stream
// inflates; an Adam7 file into rows of its own, converted after the last pass.
class PictureTaker : public PngRowTaker {
public:
    PictureTaker(Picture* picture, ReadNotes* notes) : picture_(picture), notes_(notes) {}
    bool begin(const PngLayout& layout, size_t rowBytes, std::string* error) override;
    void takeRow(uint32_t y, const uint8_t* row) override {
        converter_->convert(row, picture_->row(y), static_cast<uint32_t>(picture_->shape.bitsPerPixel));
    }
    // One Adam7 pass brings only some pixels of a row, so each row needs a place of its own until
    // the last pass. The offset cannot overflow, since begin() has checked the size of the whole
    // buffer.
    uint8_t* combinedRow(uint32_t y) override { return combined_.data() + rowBytes_ * y; }
    // After the last row.
    void finish();

private:
    Picture* picture_;
    ReadNotes* notes_;
    std::unique_ptr<RowConverter> converter_;
    PixelBuffer combined_;
    size_t rowBytes_ = 0;
    uint32_t height_ = 0;
};

// Prepares picture and converter before the first row. The shape has to be set before
// allocatePicture(), which is given nothing but the picture to work from. Only an interlaced file
// gets the second buffer, and finish() tells the two kinds apart by whether it exists.
bool PictureTaker::begin(const PngLayout& layout, size_t rowBytes, std::string* error) {
    if (layout.colourType == PNG_COLOUR_PALETTE && layout.palette.empty()) {
        *error = "the file is damaged: a palette image without a PLTE chunk before its data";
        return false;
    }
    converter_.reset(new RowConverter(layout, rowBytes, notes_));
    converter_->shapePicture(&picture_->shape);
    notes_->deepSamples = layout.bitDepth == 16;
    if (!allocatePicture(picture_, error))
        return false;
    rowBytes_ = rowBytes;
    height_ = layout.height;
    if (layout.interlace == 0)
        return true;
    // Cleared, so that no byte of the picture is ever unset.
    const uint64_t total = static_cast<uint64_t>(rowBytes) * layout.height;
    // The product is made in 64 bits and compared with SIZE_MAX, so that a 32-bit size_t cannot
    // cut it down to a small allocation.
    if (total > SIZE_MAX || !combined_.allocate(static_cast<size_t>(total))) {
        *error = "not enough memory for the " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                 " pixels of an interlaced file";
        return false;
    }
    memset(combined_.data(), 0, combined_.size());
    return true;
}

void PictureTaker::finish() {
    if (combined_.data() != nullptr)
        for (uint32_t y = 0; y < height_; ++y)
            converter_->convert(combined_.data() + rowBytes_ * y, picture_->row(y),
                                static_cast<uint32_t>(picture_->shape.bitsPerPixel));
    // Indices past the PLTE's entries show black, the same on every run:
    // they become the palette's black, which is added when it has none.
    std::vector<Rgb>& palette = picture_->shape.palette;
    const int largest = converter_->largestIndex();
    // largest stays -1 for files without a palette, so everything below deals with rows of one
    // index a byte.
    if (largest < 0 || static_cast<size_t>(largest) < palette.size())
        return;
    // Taken before black may be added, as the loop below needs the file's count. With 4 entries
    // and none black, black becomes entry 4 and each index from 4 up is set to 4. An index past
    // the end exists, so entries is at most 255 and the new one still fits a byte.
    const size_t entries = palette.size();
    notes_->indicesPastPalette = true;
    notes_->paletteEntries = static_cast<uint32_t>(entries);
    size_t black = 0;
    while (black < entries && palette[black] != Rgb{0, 0, 0}) ++black;
    if (black == entries) {
        palette.push_back(Rgb{0, 0, 0});
        picture_->shape.colours[black] = Rgb{0, 0, 0};
    }
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = picture_->row(y);
        for (uint32_t x = 0; x < picture_->shape.width; ++x)
            if (row[x] >= entries)
                row[x] = static_cast<uint8_t>(black);
    }
}

// The rows only checked, palette indices too: one row to combine an
// interlaced file's passes into, looked at before each pass's row lands in
// it and once at the end.
class CheckTaker : public PngRowTaker {
public:
    explicit CheckTaker(ReadNotes* notes) : notes_(notes) {}
    bool begin(const PngLayout& layout, size_t rowBytes, std::string*) override {
        palette_ = layout.colourType == PNG_COLOUR_PALETTE;
        entries_ = layout.palette.size();
        converter_.reset(new RowConverter(layout, rowBytes, notes_));
        row_.assign(rowBytes, 0);
        // Sized as a padded picture row, because convert() treats its output as one.
        indices_.assign(static_cast<size_t>(paddedRowLength(layout.width)), 0);
        return true;
    }
    // Other colour types have no indices to check, so for them decoding alone is the test.
    void takeRow(uint32_t, const uint8_t* row) override {
        if (palette_)
            converter_->convert(row, indices_.data(), 8);
    }
    // The same buffer serves every row of every pass, so what it holds is looked at before the
    // decoder writes over it.
    uint8_t* combinedRow(uint32_t) override {
        takeRow(0, row_.data());
        return row_.data();
    }
    // A message when some index lies past the palette.
    bool indicesFit(std::string* error) {
        // Looks at the last interlaced row, which no further combinedRow() call would show. For a
        // file that is not interlaced the buffer is still zero and adds only index 0.
        takeRow(0, row_.data());
        if (!palette_ || converter_->largestIndex() < static_cast<int>(entries_))
            return true;
        *error = "pixel indices past the palette's " + std::to_string(entries_) + " entries (up to " +
                 std::to_string(converter_->largestIndex()) + ")";
        return false;
    }

private:
    ReadNotes* notes_;
    bool palette_ = false;
    size_t entries_ = 0;
    std::unique_ptr<RowConverter> converter_;
    std::vector<uint8_t> row_, indices_;
};
}  // namespace

bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error, std::vector<KeptChunk>* chunks) {
    PngDecoder decoder;
    const bool read = decoder.readLayout(path, layout, error);
    if (chunks != nullptr)
        *chunks = decoder.keptChunks();
    return read;
}

bool checkPng(const std::string& path, std::string* error, std::vector<KeptChunk>* chunks) {
    PngDecoder decoder;
    ReadNotes notes;
    CheckTaker taker(&notes);
    // The indices are judged only when decoding succeeded, so a decoding error keeps its own
    // message. The chunks are handed over either way.
    const bool sound = decoder.decode(path, &taker, error) && taker.indicesFit(error);
    if (chunks != nullptr)
        *chunks = decoder.keptChunks();
    return sound;
}

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes) {
    PngDecoder decoder;
    PictureTaker taker(picture, notes);
    if (!decoder.decode(path, &taker, error))
        return false;
    taker.finish();
    // Fetched after decoding, because text chunks may also follow the image data.
    picture->keptChunks = decoder.keptChunks();
    for (const KeptChunk& chunk : picture->keptChunks) notes->addChunk(chunk.type);
    return true;
}
