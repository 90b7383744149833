#include "host/rastool/formats/png_read.h"

#include <string.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "host/rastool/formats/row_filter.h"
#include "host/rastool/image/sample_scale.h"
#include "host/rastool/sys/file_io.h"

namespace {
enum : uint8_t { GREY = 0, RGB = 2, PALETTE = 3, GREY_ALPHA = 4, RGB_ALPHA = 6 };

std::string typeText(const uint8_t* type) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (type[i] >= 0x20 && type[i] < 0x7F) ? static_cast<char>(type[i]) : '?';
    return text;
}

uint32_t channelsOf(uint8_t colourType) {
    switch (colourType) {
        case GREY: return 1;
        case RGB: return 3;
        case PALETTE: return 1;
        case GREY_ALPHA: return 2;
        case RGB_ALPHA: return 4;
        default: return 0;
    }
}

bool validDepth(uint8_t colourType, uint8_t depth) {
    switch (colourType) {
        case GREY: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case RGB:
        case GREY_ALPHA:
        case RGB_ALPHA: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Bytes of a row of width pixels without its filter byte.
uint64_t packedRowBytes(uint64_t width, const PngLayout& layout) {
    return (width * channelsOf(layout.colourType) * layout.bitDepth + 7) / 8;
}

// Bytes of the filtered rows: one image, or Adam7's seven.
uint64_t imageDataBytes(const PngLayout& layout) {
    if (layout.interlace == 0)
        return (1 + packedRowBytes(layout.width, layout)) * static_cast<uint64_t>(layout.height);
    static const uint32_t startX[7] = {0, 4, 0, 2, 0, 1, 0}, startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        const uint64_t w = layout.width > startX[p] ? (layout.width - startX[p] + stepX[p] - 1) / stepX[p] : 0;
        const uint64_t h = layout.height > startY[p] ? (layout.height - startY[p] + stepY[p] - 1) / stepY[p] : 0;
        if (w > 0 && h > 0)
            total += (1 + packedRowBytes(w, layout)) * h;
    }
    return total;
}

// The image data: inflated as they come, each whole row unfiltered and put
// into the picture; without a picture (an interlaced file) only counted.
class ImageData {
public:
    ImageData() { memset(&z_, 0, sizeof z_); }
    ~ImageData() {
        if (ready_)
            inflateEnd(&z_);
    }
    bool setUp(const PngLayout& layout, Picture* picture, ReadNotes* notes, std::string* error);
    // False with a message when the stream is damaged.
    bool take(const uint8_t* data, size_t count, std::string* error);
    // After IEND: the stream ended, with every row.
    bool finish(std::string* error);

private:
    bool pump(bool draining, std::string* error);
    bool putRow(std::string* error);
    void convertRow(const uint8_t* in, uint8_t* out);
    uint32_t sample(const uint8_t* in, uint32_t index) const;

    z_stream z_;
    bool ready_ = false;
    bool ended_ = false;
    PngLayout layout_;
    Picture* picture_ = nullptr;
    ReadNotes* notes_ = nullptr;
    uint64_t expected_ = 0, produced_ = 0;
    uint32_t rowBytes_ = 0, bpp_ = 1, channels_ = 1, y_ = 0;
    size_t filled_ = 0;
    std::vector<uint8_t> current_, prior_;  // the filter byte, then the row
    uint8_t opaque_[256];                   // palette: 1 where the index is opaque
    bool anyTransparent_ = false;
    bool key_ = false;  // grey and RGB: tRNS gives one transparent colour
    uint32_t keyValue_[3] = {};
    uint8_t spare_[64 * 1024];
};

bool ImageData::setUp(const PngLayout& layout, Picture* picture, ReadNotes* notes, std::string* error) {
    layout_ = layout;
    picture_ = picture;
    notes_ = notes;
    expected_ = imageDataBytes(layout);
    channels_ = channelsOf(layout.colourType);
    const uint64_t rowBytes = packedRowBytes(layout.width, layout);
    bpp_ = (channels_ * layout.bitDepth + 7) / 8;
    if (rowBytes >= 0x7FFFFFFF) {
        *error = "the image is too wide for rastool (" + std::to_string(layout.width) + " pixels)";
        return false;
    }
    rowBytes_ = static_cast<uint32_t>(rowBytes);
    ready_ = inflateInit(&z_) == Z_OK;
    if (!ready_) {
        *error = "not enough memory to read the image data";
        return false;
    }
    if (picture_ == nullptr)
        return true;
    current_.assign(rowBytes_ + 1, 0);
    prior_.assign(rowBytes_ + 1, 0);
    ImageShape& shape = picture_->shape;
    shape = ImageShape();
    shape.width = layout.width;
    shape.height = layout.height;
    const uint8_t type = layout.colourType;
    if (type == GREY && layout.bitDepth == 1) {
        shape.bitsPerPixel = 1;
        shape.colours[1] = Rgb{255, 255, 255};
        shape.naturalDepth = 1;
        shape.grey = true;
    } else if (type == GREY || type == GREY_ALPHA) {
        useGreyLevels(&shape);
        shape.naturalDepth = 8;
        shape.grey = true;
    } else if (type == PALETTE) {
        shape.bitsPerPixel = 8;
        shape.naturalDepth = 8;
        shape.palette = layout.palette;
        shape.grey = true;
        for (size_t i = 0; i < layout.palette.size(); ++i) {
            shape.colours[i] = layout.palette[i];
            shape.grey = shape.grey && layout.palette[i].isGrey();
        }
    } else {
        shape.bitsPerPixel = 24;
        shape.naturalDepth = 24;
    }
    memset(opaque_, 1, sizeof opaque_);
    if (type == PALETTE)
        for (size_t i = 0; i < layout.transparencyBytes.size() && i < 256; ++i)
            if (layout.transparencyBytes[i] != 255) {
                opaque_[i] = 0;
                anyTransparent_ = true;
            }
    const size_t keyBytes = type == GREY ? 2 : type == RGB ? 6 : 0;
    if (keyBytes != 0 && layout.transparencyBytes.size() >= keyBytes) {
        key_ = true;
        for (size_t c = 0; c < keyBytes / 2; ++c)
            keyValue_[c] =
                static_cast<uint32_t>(layout.transparencyBytes[2 * c]) << 8 | layout.transparencyBytes[2 * c + 1];
    }
    notes_->deepSamples = layout.bitDepth == 16;
    return allocatePicture(picture_, error);
}

bool ImageData::take(const uint8_t* data, size_t count, std::string* error) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(count);
    return pump(false, error);
}

bool ImageData::pump(bool draining, std::string* error) {
    while (!ended_ && (draining || z_.avail_in > 0)) {
        const bool toRow = picture_ != nullptr && y_ < layout_.height;
        uint8_t* out = toRow ? current_.data() + filled_ : spare_;
        const size_t room = toRow ? current_.size() - filled_ : sizeof spare_;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
        const int result = inflate(&z_, Z_NO_FLUSH);
        const size_t made = room - z_.avail_out;
        produced_ += made;
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            *error = std::string("the image data are damaged: their zlib stream is not valid (") +
                     (z_.msg != nullptr ? z_.msg : "zlib error") + ")";
            return false;
        }
        if (toRow) {
            filled_ += made;
            if (filled_ == current_.size() && !putRow(error))
                return false;
        }
        if (produced_ > expected_) {
            *error = "the image data are damaged: they hold more than the " + std::to_string(expected_) +
                     " bytes of the image's rows";
            return false;
        }
        if (draining && made == 0)
            break;
    }
    return true;
}

bool ImageData::putRow(std::string* error) {
    uint8_t* row = current_.data() + 1;
    if (!unfilterRow(current_[0], row, prior_.data() + 1, rowBytes_, bpp_)) {
        *error = "the image data are damaged: row " + std::to_string(y_) + " has filter type " +
                 std::to_string(current_[0]) + ", which PNG does not have";
        return false;
    }
    uint8_t* out = picture_->row(y_);
    convertRow(row, out);
    clearRowTail(out, layout_.width, picture_->shape.bitsPerPixel);
    current_.swap(prior_);
    filled_ = 0;
    ++y_;
    return true;
}

uint32_t ImageData::sample(const uint8_t* in, uint32_t index) const {
    switch (layout_.bitDepth) {
        case 16: return static_cast<uint32_t>(in[2 * index]) << 8 | in[2 * index + 1];
        case 8: return in[index];
        default: {
            const uint32_t bit = index * layout_.bitDepth;
            return (in[bit / 8] >> (8 - layout_.bitDepth - bit % 8)) & ((1u << layout_.bitDepth) - 1);
        }
    }
}

void ImageData::convertRow(const uint8_t* in, uint8_t* out) {
    const uint8_t type = layout_.colourType, depth = layout_.bitDepth;
    const uint32_t width = layout_.width;
    if (type == GREY && depth == 1) {
        memcpy(out, in, rowBytes_);
        return;
    }
    if (depth == 8 && !key_ && (type == GREY || type == RGB || (type == PALETTE && !anyTransparent_))) {
        memcpy(out, in, rowBytes_);
        return;
    }
    const uint32_t maximum = (1u << depth) - 1;
    const bool alpha = type == GREY_ALPHA || type == RGB_ALPHA;
    const uint32_t colours = alpha ? channels_ - 1 : channels_;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t s[4];
        for (uint32_t c = 0; c < channels_; ++c) s[c] = sample(in, x * channels_ + c);
        if (alpha && s[channels_ - 1] != maximum)
            notes_->alphaDropped = true;
        if (key_ && s[0] == keyValue_[0] && (colours == 1 || (s[1] == keyValue_[1] && s[2] == keyValue_[2])))
            notes_->alphaDropped = true;
        if (type == PALETTE) {
            if (!opaque_[s[0]])
                notes_->alphaDropped = true;
            *out++ = static_cast<uint8_t>(s[0]);
            continue;
        }
        for (uint32_t c = 0; c < colours; ++c) *out++ = sampleTo8(s[c], maximum);
    }
}

bool ImageData::finish(std::string* error) {
    if (!pump(true, error))
        return false;
    if (!ended_) {
        *error = "the image data are cut: their zlib stream ends before its end mark";
        return false;
    }
    if (produced_ != expected_) {
        *error = "the image data are damaged: they hold " + std::to_string(produced_) +
                 " bytes and the image's rows take " + std::to_string(expected_);
        return false;
    }
    return true;
}

// IHDR's fields, checked.
bool readHeader(const uint8_t* data, uint32_t length, PngLayout* layout, std::string* error) {
    if (length != 13) {
        *error = "the file is damaged: its IHDR chunk holds " + std::to_string(length) + " bytes, not 13";
        return false;
    }
    readPngHeaderFields(data, layout);
    if (layout->width == 0 || layout->height == 0 || layout->width > 0x7FFFFFFF || layout->height > 0x7FFFFFFF) {
        *error = "the file is damaged: its size " + std::to_string(layout->width) + " x " +
                 std::to_string(layout->height) + " is not one PNG allows";
        return false;
    }
    if (!validDepth(layout->colourType, layout->bitDepth) || data[10] != 0 || data[11] != 0 || layout->interlace > 1) {
        *error = "the file is damaged: its IHDR chunk gives colour type " + std::to_string(layout->colourType) +
                 ", bit depth " + std::to_string(layout->bitDepth) + ", compression " + std::to_string(data[10]) +
                 ", filter " + std::to_string(data[11]) + " and interlace " + std::to_string(layout->interlace) +
                 ", not a combination PNG has";
        return false;
    }
    return true;
}
}  // namespace

namespace {
PngReadResult readChunks(InputFile& in, Picture* picture, PngLayout* layout, std::string* error, ReadNotes* notes) {
    uint8_t signature[8];
    if (in.readBlock(signature, 8) != 8 || memcmp(signature, kPngSignature, 8) != 0) {
        *error = "not a PNG file rastool can read (it does not begin with the PNG signature)";
        return PngReadResult::Failed;
    }
    std::unique_ptr<ImageData> image(new ImageData);
    uint64_t at = 8;
    bool headerSeen = false, dataSeen = false;
    std::vector<uint8_t> kept;  // IHDR, PLTE, tRNS
    std::vector<uint8_t> block(64 * 1024);
    for (;;) {
        uint8_t head[8];
        const size_t got = in.readBlock(head, 8);
        if (got < 8) {
            *error = "the file is cut: it ends at byte " + std::to_string(at + got) +
                     ", before the IEND chunk that ends a PNG";
            return PngReadResult::Failed;
        }
        const uint32_t length = readPngField32(head);
        const uint8_t* type = head + 4;
        const std::string name = typeText(type);
        const std::string where = "chunk " + name + " at byte " + std::to_string(at);
        if (length > 0x7FFFFFFF) {
            *error = "the file is damaged: " + where + " has a length above 2^31 - 1";
            return PngReadResult::Failed;
        }
        const bool isHeader = memcmp(type, "IHDR", 4) == 0, isData = memcmp(type, "IDAT", 4) == 0;
        const bool isPalette = memcmp(type, "PLTE", 4) == 0, isTransparency = memcmp(type, "tRNS", 4) == 0;
        if (!headerSeen && !isHeader) {
            *error = "not a PNG file rastool can read (its first chunk is " + name + ", not IHDR)";
            return PngReadResult::Failed;
        }
        if (isData && !dataSeen) {
            if (layout->colourType == PALETTE && layout->palette.empty()) {
                *error = "the file is damaged: a palette image without a PLTE chunk before its data";
                return PngReadResult::Failed;
            }
            const bool decode = layout->interlace == 0;
            if (!image->setUp(*layout, decode ? picture : nullptr, notes, error))
                return PngReadResult::Failed;
            dataSeen = true;
        }
        // Data: kept for the chunks rastool reads (of bounded size), fed to
        // the stream for IDAT, else only checked. A damaged stream is told
        // after the CRC, which names a damaged chunk better.
        const bool keep = isHeader || isPalette || isTransparency;
        if (keep && length > 768) {
            *error = "the file is damaged: " + where + " holds " + std::to_string(length) + " bytes, more than " +
                     name + " can";
            return PngReadResult::Failed;
        }
        kept.clear();
        uLong crc = crc32(crc32(0, nullptr, 0), type, 4);
        std::string streamError;
        for (uint32_t left = length; left > 0;) {
            const size_t want = left < block.size() ? left : block.size();
            const size_t read = in.readBlock(block.data(), want);
            crc = crc32(crc, block.data(), static_cast<uInt>(read));
            if (read < want) {
                *error = "the file is cut: " + where + " needs " + std::to_string(length) + " bytes of data and " +
                         std::to_string(length - left + read) + " are there";
                return PngReadResult::Failed;
            }
            if (keep)
                kept.insert(kept.end(), block.data(), block.data() + read);
            if (isData && streamError.empty())
                image->take(block.data(), read, &streamError);
            left -= static_cast<uint32_t>(read);
        }
        uint8_t stored[4];
        if (in.readBlock(stored, 4) != 4) {
            *error = "the file is cut: it ends inside the CRC of " + where;
            return PngReadResult::Failed;
        }
        if (readPngField32(stored) != static_cast<uint32_t>(crc)) {
            *error = "the file is damaged: " + where + " fails its CRC check";
            return PngReadResult::Failed;
        }
        if (!streamError.empty()) {
            *error = streamError;
            return PngReadResult::Failed;
        }
        if (isHeader) {
            if (headerSeen) {
                *error = "the file is damaged: a second IHDR chunk at byte " + std::to_string(at);
                return PngReadResult::Failed;
            }
            if (!readHeader(kept.data(), length, layout, error))
                return PngReadResult::Failed;
            headerSeen = true;
        } else if (isPalette && !dataSeen) {
            if (length == 0 || length % 3 != 0) {
                *error = "the file is damaged: its PLTE chunk holds " + std::to_string(length) +
                         " bytes, not 3 for each of 1 to 256 colours";
                return PngReadResult::Failed;
            }
            layout->palette.clear();
            for (uint32_t i = 0; i < length; i += 3) layout->palette.push_back(Rgb{kept[i], kept[i + 1], kept[i + 2]});
        } else if (isTransparency && !dataSeen) {
            layout->transparency = true;
            layout->transparencyBytes = kept;
        } else if (memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + static_cast<uint64_t>(length);
    }
    if (!dataSeen) {
        *error = "the file has no image data (no IDAT chunk)";
        return PngReadResult::Failed;
    }
    if (!image->finish(error))
        return PngReadResult::Failed;
    return layout->interlace == 0 ? PngReadResult::Decoded : PngReadResult::Interlaced;
}
}  // namespace

PngReadResult readPngStream(const std::string& path, Picture* picture, PngLayout* layout, std::string* error,
                            ReadNotes* notes) {
    *layout = PngLayout();
    InputFile in;
    if (!in.open(path, error))
        return PngReadResult::Failed;
    // A failed read ends the data as the end of the file would: it is the cause.
    const PngReadResult result = readChunks(in, picture, layout, error, notes);
    return in.readFailed(error) ? PngReadResult::Failed : result;
}
