#include "host/rastool/formats/png_decoder.h"

#include <png.h>
#include <string.h>

// libpng reports an error by calling the error function, which must not
// return: it jumps back to the setjmp of the call that led there. No frame
// between that setjmp and the jump holds an object with a destructor: the
// callbacks below and the members they call keep what they make in the
// decoder.

namespace {
PngDecoder* decoderOf(png_structp png) { return static_cast<PngDecoder*>(png_get_io_ptr(png)); }
PngDecoder* progressiveOf(png_structp png) { return static_cast<PngDecoder*>(png_get_progressive_ptr(png)); }

void readBytes(png_structp png, png_bytep bytes, size_t count) { decoderOf(png)->read(bytes, count); }

void onError(png_structp png, png_const_charp message) {
    static_cast<PngDecoder*>(png_get_error_ptr(png))->fail(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp message) {
    static_cast<PngDecoder*>(png_get_error_ptr(png))->warn(message);
}

void onLayout(png_structp png, png_infop) { progressiveOf(png)->layoutKnown(); }
void onRow(png_structp png, png_bytep row, png_uint_32 y, int pass) { progressiveOf(png)->rowDecoded(row, y, pass); }
void onEnd(png_structp png, png_infop) { progressiveOf(png)->ended(); }

bool says(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// zlib's deflate makes at most about 1032 bytes of one byte of its stream
// (258-byte matches of one bit each).
const uint64_t kDeflateLargestGain = 1032;

// The pass of the last row libpng hands out: with its interlace handling
// every pass but those empty for the width hands out each of the image's
// rows (empty ones without pixels), and the seventh is never empty.
int lastPassOf(const PngLayout& layout) { return layout.interlace == 0 ? 0 : 6; }
}  // namespace

PngDecoder::~PngDecoder() {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    if (png != nullptr)
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
}

void PngDecoder::read(uint8_t* bytes, size_t count) {
    const size_t got = file_.readBlock(bytes, count);
    at_ += got;
    if (got < count) {
        cut_ = true;
        png_error(static_cast<png_structp>(png_), "the file ends");
    }
}

void PngDecoder::fail(const char* message) {
    if (!own_)
        message_ = message;
}

void PngDecoder::warn(const char* message) {
    // What libpng only warns of in the image data is damage for rastool.
    if (strstr(message, "Extra compress") != nullptr || strstr(message, "Too much image data") != nullptr ||
        strstr(message, "Truncated compressed data") != nullptr || strstr(message, "ADLER32") != nullptr)
        png_error(static_cast<png_structp>(png_), message);
}

std::string PngDecoder::rowsText() const {
    return "row " + std::to_string(nextRow_) + (layout_.interlace ? " of pass " + std::to_string(pass_ + 1) : "") +
           " of " + std::to_string(layout_.height);
}

std::string PngDecoder::failure() const {
    const std::string where = " (found by byte " + std::to_string(at_) + ")";
    std::string readError;  // a failed read ends the data as the end of the file would: it is the cause
    if (file_.readFailed(&readError))
        return readError;
    if (own_)
        return message_;
    if (cut_)
        return "the file is cut: it ends at byte " + std::to_string(at_) +
               (rowsBegun_ && !lastRowSeen_ ? ", in its image data at " + rowsText() : ", before the IEND chunk") +
               ", and a PNG ends with IEND";
    if (says(message_, "Extra compress") || says(message_, "Too much image data"))
        return "the image data are damaged: their zlib stream holds more bytes than the image's rows" + where;
    // libpng names any damage of the deflate data inside the rows an
    // Adler-32 mismatch, and a damaged end after them a truncation.
    if (says(message_, "Truncated compressed data") || says(message_, "ADLER32"))
        return "the image data are damaged: their zlib stream is not valid (its deflate data or its Adler-32 check "
               "value)" +
               where;
    if (says(message_, "Not enough compressed data") || says(message_, "Not enough image data"))
        return lastRowSeen_ ? "the image data are cut: their zlib stream ends before its end mark" + where
                            : "the image data stop early: " + rowsText() + " is not in them" + where;
    if (says(message_, "Decompression error") || says(message_, "IDAT: "))
        return "the image data are damaged: their zlib stream is not valid (" + message_ + ")" + where;
    if (says(message_, "Not a PNG file") || says(message_, "PNG file corrupted by ASCII"))
        return "not a PNG file rastool can read (it does not begin with the PNG signature)";
    if (says(message_, "ut of memory") || says(message_, "Insufficient memory"))
        return "not enough memory to read the file" + where;
    return "the file is damaged: " + message_ + where;
}

bool PngDecoder::create(const std::string& path, std::string* error) {
    if (!file_.open(path, error))
        return false;
    fileSize_ = regularFileSize(path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    png_ = png;
    info_ = info;
    if (info == nullptr) {
        *error = "not enough memory to read the file";
        return false;
    }
    // Handled as unknown chunks, libpng keeps their bytes as they are (a
    // known one it would parse, and write back changed, or drop when it
    // finds fault with it).
    png_byte types[sizeof kKeptChunkTypes / sizeof kKeptChunkTypes[0] * 5];
    for (size_t i = 0; i < sizeof kKeptChunkTypes / sizeof kKeptChunkTypes[0]; ++i)
        memcpy(types + 5 * i, kKeptChunkTypes[i], 5);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, types,
                                static_cast<int>(sizeof kKeptChunkTypes / sizeof kKeptChunkTypes[0]));
    return true;
}

void PngDecoder::takeLayout() {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    PngLayout& layout = layout_;
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.bitDepth = png_get_bit_depth(png, info);
    layout.colourType = png_get_color_type(png, info);
    layout.interlace = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7 ? 1 : 0;
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            layout.palette.push_back(Rgb{colours[i].red, colours[i].green, colours[i].blue});
    png_bytep alphas = nullptr;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &count, &key) != 0) {
        layout.transparency = true;
        if (layout.colourType == PNG_COLOUR_PALETTE && alphas != nullptr) {
            layout.transparencyBytes.assign(alphas, alphas + count);
        } else if (key != nullptr) {
            const int samples = layout.colourType == PNG_COLOUR_GREY ? 1 : 3;
            const uint16_t values[3] = {samples == 1 ? key->gray : key->red, key->green, key->blue};
            for (int c = 0; c < samples; ++c) {
                layout.transparencyBytes.push_back(static_cast<uint8_t>(values[c] >> 8));
                layout.transparencyBytes.push_back(static_cast<uint8_t>(values[c]));
            }
        }
    }
}

bool PngDecoder::readLayout(const std::string& path, PngLayout* layout, std::string* error) {
    if (!create(path, error))
        return false;
    png_structp png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) {
        *error = failure();
        return false;
    }
    png_set_read_fn(png, this, readBytes);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, static_cast<png_infop>(info_));
    takeLayout();
    takeKeptChunks();
    *layout = layout_;
    return true;
}

void PngDecoder::layoutKnown() {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    takeLayout();
    // Rows the file cannot hold are refused before room is made for them.
    const uint64_t rows = pngImageDataBytes(layout_);
    if (fileSize_ >= 0 && rows > kDeflateLargestGain * (static_cast<uint64_t>(fileSize_) + 1)) {
        message_ = "the file is damaged: its IHDR gives " + std::to_string(layout_.width) + " x " +
                   std::to_string(layout_.height) + " pixels, whose rows take " + std::to_string(rows) +
                   " bytes, more than a file of " + std::to_string(fileSize_) + " bytes can hold compressed";
        own_ = true;
        png_error(png, "rows past the file");
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    lastPass_ = lastPassOf(layout_);
    rowsBegun_ = true;
    if (!taker_->begin(layout_, png_get_rowbytes(png, info), &message_)) {
        own_ = true;
        png_error(png, "rows not taken");
    }
}

void PngDecoder::rowDecoded(uint8_t* row, uint32_t y, int pass) {
    pass_ = pass;
    nextRow_ = y + 1;
    if (pass == lastPass_ && y + 1 == layout_.height)
        lastRowSeen_ = true;
    if (row == nullptr)
        return;
    if (layout_.interlace == 0)
        taker_->takeRow(y, row);
    else
        png_progressive_combine_row(static_cast<png_structp>(png_), taker_->combinedRow(y), row);
}

bool PngDecoder::decode(const std::string& path, PngRowTaker* taker, std::string* error) {
    taker_ = taker;
    if (!create(path, error))
        return false;
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    if (setjmp(png_jmpbuf(png))) {
        *error = failure();
        takeKeptChunks();
        return false;
    }
    // Every CRC is checked, as for critical chunks; PNG allows 2^31 - 1
    // pixels each way (libpng's own limit is a million); indices past the
    // palette are the taker's to handle.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_check_for_invalid_index(png, 0);
    png_set_progressive_read_fn(png, this, onLayout, onRow, onEnd);
    while (!ended_) {
        const size_t got = file_.readBlock(block_, sizeof block_);
        at_ += got;
        if (got > 0)
            png_process_data(png, info, block_, got);
        if (got < sizeof block_ && !ended_) {
            cut_ = true;
            *error = failure();
            takeKeptChunks();
            return false;
        }
    }
    takeKeptChunks();
    if (!lastRowSeen_) {
        *error =
            "the image data stop early: " + rowsText() + " is not in them (found by byte " + std::to_string(at_) + ")";
        return false;
    }
    return true;
}

void PngDecoder::takeKeptChunks() {
    kept_.clear();
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(static_cast<png_structp>(png_), static_cast<png_infop>(info_), &chunks);
    for (int i = 0; i < count; ++i) {
        KeptChunk chunk;
        memcpy(chunk.type, chunks[i].name, 4);
        chunk.data.assign(chunks[i].data, chunks[i].data + chunks[i].size);
        chunk.afterImage = (chunks[i].location & PNG_AFTER_IDAT) != 0;
        chunk.ofGrey = layout_.colourType == PNG_COLOUR_GREY || layout_.colourType == PNG_COLOUR_GREY_ALPHA;
        kept_.push_back(chunk);
    }
}
