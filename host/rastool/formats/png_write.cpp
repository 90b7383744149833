/*
 * Writes a picture as a PNG, choosing the smallest fitting type from its shape and colours.
 * writePng() sends the rows through PngColourProbe first and then through PngWriter, which borrows
 * the probe's colour numbering. start() picks the mode and writes everything that precedes the
 * image data; putRow() lays each row into the deflater's buffer. Compressed bytes come back
 * through takeData(), which gathers them into IDAT chunks, and finish() writes what remains. The
 * order of these calls is the order of the chunks in the file.
 */
#include "host/rastool/formats/png_write.h"

#include <string.h>
#include <zlib.h>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/sys/big_endian.h"

namespace {
const size_t kChunkData = 256 * 1024;  // compressed bytes in one IDAT at most

bool isBlack(const Rgb& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }
bool isWhite(const Rgb& c) { return c.red == 255 && c.green == 255 && c.blue == 255; }

// 4-bit indices whose colours are the 16 grey levels of 4-bit grey PNG.
bool sixteenGreySteps(const ImageShape& shape) {
    // The step is 17 because 15 * 17 = 255: index 5 must be grey 85. Then the packed indices
    // already are 4-bit grey samples and the rows can be copied.
    for (int i = 0; i < 16; ++i)
        if (!shape.colours[i].isGrey() || shape.colours[i].red != 17 * i)
            return false;
    return true;
}

enum : uint8_t { COLOUR_GREY = 0, COLOUR_RGB = 2, COLOUR_PALETTE = 3 };
}  // namespace

bool PngColourProbe::start(const ImageShape& shape, std::string* error) {
    if (shape.bitsPerPixel != 24) {
        *error = "no colours to count";
        return false;
    }
    indexer_.reset(new ColourIndexer(256, shape.redFirst));
    width_ = shape.width;
    indices_.resize(width_);
    return true;
}

bool PngColourProbe::putRow(uint32_t, const uint8_t* row, std::string* error) {
    // Fewer pixels numbered than the row has means that a colour found no room among the 256.
    if (indexer_->indexRow(row, width_, indices_.data()) < width_) {
        *error = "more than 256 colours";
        return false;
    }
    return true;
}

bool PngWriter::start(const ImageShape& shape, std::string* error) {
    width_ = shape.width;
    if (shape.width == 0 || shape.height == 0) {
        *error = "a PNG cannot hold an image without pixels";
        return false;
    }
    // A third of the PNG limit of 2^31 - 1, so that three bytes a pixel still fit: 715827882 * 3 =
    // 2147483646.
    if (shape.width > 0x7FFFFFFF / 3 || shape.height > 0x7FFFFFFF) {
        *error = "the image is too large for PNG";
        return false;
    }
    uint8_t bitDepth = 8, colourType = COLOUR_RGB;
    std::vector<Rgb> palette;
    uint32_t bpp = 3;
    const int32_t bits = shape.bitsPerPixel;
    // The first case that fits wins. A given index form comes before the others, except when it
    // would be 8-bit grey and the indices already are the levels: that picture falls through to
    // the plain copy further down.
    if (bits == 8 && form_ != nullptr && !(form_->grey && form_->bitDepth == 8 && indicesAreGreyLevels(shape))) {
        mode_ = Mode::MapIndices;
        bitDepth = form_->bitDepth;
        colourType = form_->grey ? COLOUR_GREY : COLOUR_PALETTE;
        palette = form_->palette;
        scratch_.resize(width_);
    } else if (bits == 1 && isBlack(shape.colours[0]) && isWhite(shape.colours[1])) {
        mode_ = Mode::Copy;
        bitDepth = 1, colourType = COLOUR_GREY;
    } else if (bits == 1 && isWhite(shape.colours[0]) && isBlack(shape.colours[1])) {
        // In 1-bit grey PNG 0 is black, so a map with white first needs its bits flipped.
        mode_ = Mode::InvertBits;
        bitDepth = 1, colourType = COLOUR_GREY;
    } else if (bits == 4 && sixteenGreySteps(shape)) {
        mode_ = Mode::Copy;
        bitDepth = 4, colourType = COLOUR_GREY;
    } else if (bits == 8 && indicesAreGreyLevels(shape)) {
        mode_ = Mode::Copy;
        colourType = COLOUR_GREY;
    } else if (shape.indexed() && shape.grey) {
        // Every colour is grey but the indices are not the levels themselves, so each index is
        // replaced by its 8-bit level.
        mode_ = Mode::Expand;
        expander_.setUp(shape, PixelBytes::Grey);
        colourType = COLOUR_GREY;
    } else if (shape.indexed()) {
        mode_ = Mode::Copy;
        bitDepth = static_cast<uint8_t>(bits);
        colourType = COLOUR_PALETTE;
        palette.assign(shape.colours, shape.colours + (1u << bits));
    } else if (colours_ != nullptr) {
        bool grey = true;
        // The probe numbered all the colours, so this short list answers for the whole picture.
        for (uint32_t i = 0; i < colours_->count(); ++i) grey = grey && colours_->colours()[i].isGrey();
        if (grey) {
            mode_ = Mode::Expand;
            expander_.setUp(shape, PixelBytes::Grey);
            colourType = COLOUR_GREY;
        } else {
            mode_ = Mode::IndexColours;
            packBits_ = pngPaletteDepthFor(colours_->count());
            bitDepth = static_cast<uint8_t>(packBits_);
            colourType = COLOUR_PALETTE;
            palette.assign(colours_->colours(), colours_->colours() + colours_->count());
            scratch_.resize(2 * static_cast<size_t>(width_) + 2);
        }
    } else if (shape.redFirst) {
        mode_ = Mode::Copy;
    } else {
        mode_ = Mode::Expand;
        expander_.setUp(shape, PixelBytes::Rgb);
    }
    if (colourType != COLOUR_RGB)
        bpp = 1;
    // Set before the kept chunks are written below, as writeKeptChunks() compares an iCCP with it.
    writtenGrey_ = colourType == COLOUR_GREY;
    // PNG's rows are not padded (and 2 bits are no layout of a picture).
    rowBytes_ = colourType == COLOUR_RGB ? width_ * 3 : static_cast<uint32_t>((uint64_t{width_} * bitDepth + 7) / 8);
    // Ten 1-bit pixels take 2 bytes and leave lastBits at 2, so tailMask_ is 0xC0. The product may
    // wrap for a very wide row, but 2^32 is a multiple of 8 and the remainder stays right.
    const uint32_t lastBits = (width_ * bitDepth) % 8;
    tailMask_ = lastBits == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - lastBits));

    PngDeflateSettings deflate;
    deflate.level = settings_.level;
    deflate.threads = settings_.threads;
    deflate.filterRows = colourType != COLOUR_PALETTE && bitDepth == 8;
    if (bitDepth < 8)
        deflate.pieceBytes = PNG_PACKED_PIECE_BYTES;
    // The callback holds this writer's address, so the writer must not move until finish().
    const auto output = [this](const uint8_t* bytes, size_t count, std::string* failure) {
        return takeData(bytes, count, failure);
    };
    if (!file_.create(path_, error) || !deflater_.start(rowBytes_, shape.height, bpp, deflate, output, error))
        return false;
    file_.write(kPngSignature, sizeof kPngSignature);
    uint8_t header[13];
    putBigEndian32(shape.width, header);
    putBigEndian32(shape.height, header + 4);
    header[8] = bitDepth;
    header[9] = colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    if (!writeChunk("IHDR", header, sizeof header, error) || !writeKeptChunks(true, false, error) ||
        !writeKeptChunks(false, false, error))
        return false;
    // palette is filled only for palette files and index forms that bring one; grey and RGB files
    // otherwise get no PLTE. Each entry takes three bytes, so 4 colours make 12.
    if (!palette.empty()) {
        std::vector<uint8_t> entries;
        for (const Rgb& c : palette) entries.insert(entries.end(), {c.red, c.green, c.blue});
        if (!writeChunk("PLTE", entries.data(), entries.size(), error))
            return false;
    }
    return true;
}

// Builds the row directly in the buffer that nextRow() hands out, without the filter byte. The
// mode was fixed by start(), which must have succeeded.
bool PngWriter::putRow(uint32_t, const uint8_t* row, std::string* error) {
    uint8_t* out = deflater_.nextRow(error);
    if (out == nullptr)
        return false;
    switch (mode_) {
        // rowBytes_ is the length of the PNG row, so the padding of the picture's row is left
        // behind.
        case Mode::Copy: memcpy(out, row, rowBytes_); break;
        case Mode::InvertBits:
            for (uint32_t i = 0; i < rowBytes_; ++i) out[i] = static_cast<uint8_t>(~row[i]);
            break;
        case Mode::Expand: expander_.expand(row, width_, out); break;
        case Mode::IndexColours:
            // Every colour was numbered by the probe: the row indexes whole.
            colours_->indexRow(row, width_, scratch_.data());
            packPngSamples(scratch_.data(), width_, static_cast<uint8_t>(packBits_), out);
            break;
        case Mode::MapIndices:
            for (uint32_t x = 0; x < width_; ++x) scratch_[x] = form_->valueOf[row[x]];
            packPngSamples(scratch_.data(), width_, form_->bitDepth, out);
            break;
    }
    // Clears the bits after the last pixel, which inverting would otherwise leave as ones and
    // copying would take from the source.
    out[rowBytes_ - 1] &= tailMask_;
    return true;
}

// The deflater goes first, since finishing it can still send bytes to takeData(). Only then is the
// remainder in idat_ the end of the stream.
bool PngWriter::finish(std::string* error) {
    if (!deflater_.finish(error))
        return false;
    if (!idat_.empty() && !writeChunk("IDAT", idat_.data(), idat_.size(), error))
        return false;
    return writeKeptChunks(false, true, error) && writeChunk("IEND", nullptr, 0, error) && file_.finish(error);
}

// afterImage counts for text only: colour chunks go before the image data wherever they stood.
// Earlier chunks of the same type are looked for among colour chunks alone, so two tEXt chunks are
// both written.
bool PngWriter::writeKeptChunks(bool colour, bool afterImage, std::string* error) {
    if (chunks_ == nullptr)
        return true;
    for (size_t i = 0; i < chunks_->size(); ++i) {
        const KeptChunk& chunk = (*chunks_)[i];
        if (isColourChunk(chunk.type) != colour || (!colour && chunk.afterImage != afterImage))
            continue;
        if (strcmp(chunk.type, "iCCP") == 0 && chunk.ofGrey != writtenGrey_) {
            profileLeftOut_ = true;
            continue;
        }
        bool first = true;
        for (size_t j = 0; j < i && colour; ++j) first = first && strcmp((*chunks_)[j].type, chunk.type) != 0;
        if (first && !writeChunk(chunk.type, chunk.data.data(), chunk.data.size(), error))
            return false;
    }
    return true;
}

// Bytes must leave in the order they came, because the IDAT chunks together form one zlib stream.
// With 200 KiB held, a piece of 100 KiB would pass 256 KiB, so the held bytes are written first. A
// piece of kChunkData or more becomes a chunk by itself without being copied, and by then idat_ is
// empty.
bool PngWriter::takeData(const uint8_t* bytes, size_t count, std::string* error) {
    if (idat_.size() + count > kChunkData && !idat_.empty()) {
        if (!writeChunk("IDAT", idat_.data(), idat_.size(), error))
            return false;
        idat_.clear();
    }
    if (count >= kChunkData)
        return writeChunk("IDAT", bytes, count, error);
    idat_.insert(idat_.end(), bytes, bytes + count);
    return true;
}

// The length counts the data alone, while the CRC covers type and data. IEND has no data: zlib's
// crc32 returns its starting value for a null buffer, which would lose the CRC of the type, hence
// the test of count.
bool PngWriter::writeChunk(const char* type, const uint8_t* data, size_t count, std::string* error) {
    uint8_t head[8];
    putBigEndian32(static_cast<uint32_t>(count), head);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, head + 4, 4);
    if (count > 0)
        crc = crc32(crc, data, static_cast<uInt>(count));
    uint8_t tail[4];
    putBigEndian32(static_cast<uint32_t>(crc), tail);
    if (file_.write(head, 8) && (count == 0 || file_.write(data, count)) && file_.write(tail, 4))
        return true;
    // The file keeps the cause of a failed write, and finish() tells it.
    file_.finish(error);
    return false;
}

bool writePng(const std::string& path, const Picture& picture, const PngWriteSettings& settings, std::string* error,
              bool* profileLeftOut) {
    PngColourProbe probe;
    std::string ignored;
    // A failure here is no error of the writing: it only leaves probe.colours() null, and the
    // 24-bit rows are written as RGB.
    copyRows(picture, probe, &ignored);
    PngWriter writer(path, settings, probe.colours());
    writer.keepChunks(&picture.keptChunks);
    PngIndexForm form;
    // Needs the whole picture, as one rare index can decide the depth. form and probe must outlive
    // the copying, since the writer keeps only pointers to them.
    if (picture.shape.bitsPerPixel == 8) {
        bool used[256];
        indicesUsed(picture, used);
        form = pngIndexFormOf(picture.shape, used);
        writer.useIndexForm(&form);
    }
    const bool written = copyRows(picture, writer, error);
    if (profileLeftOut != nullptr)
        *profileLeftOut = writer.profileLeftOut();
    return written;
}
