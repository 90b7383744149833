/*
 * Answers questions about a PNG from its signature, chunk names and header fields alone, keeping
 * no state. The size of the image data is built up from samples a pixel to packed bytes a row to
 * rows a pass.
 */
#include "host/rastool/formats/png_chunks.h"

#include <string.h>

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The order matters: isColourChunk looks only at the first four.
const char* const kKeptChunkTypes[7] = {"iCCP", "sRGB", "gAMA", "cHRM", "tEXt", "zTXt", "iTXt"};

bool isColourChunk(const char* type) {
    for (int i = 0; i < 4; ++i)
        if (strcmp(type, kKeptChunkTypes[i]) == 0)
            return true;
    return false;
}

std::string pngTextKeyword(const char* type, const std::vector<uint8_t>& data) {
    std::string keyword;
    if (strcmp(type, "tEXt") != 0 && strcmp(type, "zTXt") != 0 && strcmp(type, "iTXt") != 0)
        return keyword;
    for (size_t i = 0; i < data.size() && i < 79 && data[i] != 0; ++i) {
        const uint8_t c = data[i];
        if (c < 0x20 || (c >= 0x7F && c < 0xA1)) {
            keyword += '?';
        } else if (c < 0x80) {
            keyword += static_cast<char>(c);
        } else {
            // Two UTF-8 bytes, the top two bits in the first: 0xE9 becomes 0xC3 0xA9.
            keyword += static_cast<char>(0xC0 | c >> 6);
            keyword += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return keyword;
}

bool hasPngSignature(const uint8_t* bytes, size_t count) {
    return count >= sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

uint32_t pngChannelsOf(uint8_t colourType) {
    switch (colourType) {
        case PNG_COLOUR_RGB: return 3;
        case PNG_COLOUR_GREY_ALPHA: return 2;
        case PNG_COLOUR_RGB_ALPHA: return 4;
        default: return 1;
    }
}

namespace {
uint64_t packedRowBytes(uint64_t width, const PngLayout& layout) {
    // Rounds up to whole bytes: 5 grey pixels of 2 bits are 10 bits, so 2 bytes.
    return (width * pngChannelsOf(layout.colourType) * layout.bitDepth + 7) / 8;
}
}  // namespace

uint64_t pngImageDataBytes(const PngLayout& layout) {
    if (layout.interlace == 0)
        return (1 + packedRowBytes(layout.width, layout)) * static_cast<uint64_t>(layout.height);
    static const uint32_t startX[7] = {0, 4, 0, 2, 0, 1, 0}, startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Rounds up, so a partial step still counts: width 5 gives the second pass (start 4, step
        // 8) one column. The comparison keeps the unsigned subtraction from wrapping.
        const uint64_t w = layout.width > startX[p] ? (layout.width - startX[p] + stepX[p] - 1) / stepX[p] : 0;
        const uint64_t h = layout.height > startY[p] ? (layout.height - startY[p] + stepY[p] - 1) / stepY[p] : 0;
        // A pass without pixels has no filter bytes either.
        if (w > 0 && h > 0)
            total += (1 + packedRowBytes(w, layout)) * h;
    }
    return total;
}
