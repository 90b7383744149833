/*
 * Reads a PNG file into a picture, or just its chunk layout. The streaming reader gets each
 * picture first, and its result decides the path: only an interlaced file goes on to be loaded
 * whole and decoded by stb_image. The layout from that first pass then supplies the bit depth,
 * colour type and palette, which the decoded pixels no longer show. Samples come out as 8 bits,
 * and alpha is dropped with a note.
 */
#include "host/rastool/formats/png_io.h"

#include <string.h>

#include <vector>

// The one translation unit that holds stb's code.
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/png_read.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/sample_scale.h"
#include "host/rastool/sys/file_io.h"

namespace {
// The whole file: stb_image decodes from memory, and the palette is read from
// the same bytes.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    const size_t kLimit = 0x7FFFFFFF;  // stb takes an int length
    size_t filled = 0;
    for (;;) {
        // Growing whenever less than one block is free keeps room for the full block that the read
        // below may store.
        if (bytes->size() - filled < FILE_TRANSFER_SIZE) {
            if (bytes->size() >= kLimit) {
                *error = "the file is larger than 2 GiB, more than rastool reads as PNG";
                return false;
            }
            bytes->resize(bytes->size() + FILE_TRANSFER_SIZE * 8);
        }
        const size_t got = in.readBlock(bytes->data() + filled, FILE_TRANSFER_SIZE);
        filled += got;
        // A short block ends the loop for a read failure as well as for the end of the file;
        // readFailed tells them apart after the loop.
        if (got < FILE_TRANSFER_SIZE)
            break;
    }
    bytes->resize(filled);
    return !in.readFailed(error);
}

// Grey becomes 8-bit rows of grey levels, colour 24-bit red-green-blue rows.
template <typename Sample>
void copyPixels(const Sample* in, int channels, Picture* picture, ReadNotes* notes) {
    // The complement is computed as an int, so the cast back is what gives 255 or 65535.
    const Sample opaque = static_cast<Sample>(~Sample(0));
    auto eight = [](Sample v) { return sizeof(Sample) == 1 ? static_cast<uint8_t>(v) : sampleTo8(v, 65535); };
    const ImageShape& shape = picture->shape;
    for (uint32_t y = 0; y < shape.height; ++y) {
        uint8_t* out = picture->row(y);
        for (uint32_t x = 0; x < shape.width; ++x, in += channels) {
            if (channels <= 2) {
                *out++ = eight(in[0]);
            } else {
                *out++ = eight(in[0]);
                *out++ = eight(in[1]);
                *out++ = eight(in[2]);
            }
            // With 2 or 4 channels the last one is alpha. The colour is copied as it stands, not
            // blended, and a single sample below full opacity sets the note.
            if ((channels == 2 || channels == 4) && in[channels - 1] != opaque)
                notes->alphaDropped = true;
        }
        clearRowTail(picture->row(y), shape.width, shape.bitsPerPixel);
    }
}
}  // namespace

bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes, error))
        return false;
    if (!readPngLayout(bytes.data(), bytes.size(), layout)) {
        *error = "not a PNG file rastool can read (its chunks are not laid out as PNG's)";
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes) {
    PngLayout layout;
    const PngReadResult streamed = readPngStream(path, picture, &layout, error, notes);
    // The error message of a failed read is the streaming reader's; nothing is tried again here.
    if (streamed != PngReadResult::Interlaced)
        return streamed == PngReadResult::Decoded;
    // An interlaced file, checked whole: stb_image decodes it.
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes, error))
        return false;
    const int length = static_cast<int>(bytes.size());
    // 16-bit files are decoded at full depth, so that copyPixels does the scaling to 8 bits. The
    // final 0 in either load call keeps the file's own channel count, which copyPixels needs to
    // step through the samples.
    const bool deep = stbi_is_16_bit_from_memory(bytes.data(), length) != 0;
    int width = 0, height = 0, channels = 0;
    void* pixels =
        deep ? static_cast<void*>(stbi_load_16_from_memory(bytes.data(), length, &width, &height, &channels, 0))
             : static_cast<void*>(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0));
    if (pixels == nullptr) {
        *error = std::string("not a PNG file rastool can read (") + stbi_failure_reason() + ")";
        return false;
    }
    picture->shape.width = static_cast<uint32_t>(width);
    picture->shape.height = static_cast<uint32_t>(height);
    picture->shape.grey = channels <= 2;
    picture->shape.naturalDepth = channels <= 2 ? (layout.bitDepth == 1 && layout.colourType == 0 ? 1 : 8) : 24;
    if (channels <= 2)
        useGreyLevels(&picture->shape);
    else
        picture->shape.bitsPerPixel = 24;
    // A palette file keeps its colour map, in its order, and its 8 bits.
    if (layout.colourType == PNG_COLOUR_PALETTE && !layout.palette.empty()) {
        // stb_image has already expanded the indices to colours, so the pixels stay 24-bit even
        // when every entry is grey: bitsPerPixel is left alone, and copyPixels goes by channels,
        // not by shape.grey.
        picture->shape.palette = layout.palette;
        picture->shape.naturalDepth = 8;
        bool grey = true;
        for (const Rgb& c : layout.palette) grey = grey && c.isGrey();
        picture->shape.grey = grey;
    }
    // The shape must be complete before this call. A failure doesn't return at once, because
    // stb_image's pixels still have to be freed below.
    const bool fits = allocatePicture(picture, error);
    if (fits && deep)
        copyPixels(static_cast<const uint16_t*>(pixels), channels, picture, notes);
    else if (fits)
        copyPixels(static_cast<const uint8_t*>(pixels), channels, picture, notes);
    notes->deepSamples = deep;
    stbi_image_free(pixels);
    return fits;
}
