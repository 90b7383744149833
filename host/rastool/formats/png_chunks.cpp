/*
 * Walks a PNG's chunks only as far as the first IDAT or IEND, collecting the header fields, the
 * palette and whether transparency is present. It tests chunk bounds and order but neither CRCs
 * nor field values.
 */
#include "host/rastool/formats/png_chunks.h"

#include <string.h>

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t readPngField32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Reads as far as data[12], so the caller must make sure of 13 bytes first.
void readPngHeaderFields(const uint8_t* data, PngLayout* layout) {
    layout->width = readPngField32(data);
    layout->height = readPngField32(data + 4);
    layout->bitDepth = data[8];
    layout->colourType = data[9];
    layout->interlace = data[12];
}

bool hasPngSignature(const uint8_t* bytes, size_t count) {
    return count >= sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
}

bool readPngLayout(const uint8_t* bytes, size_t count, PngLayout* layout) {
    *layout = PngLayout();
    if (!hasPngSignature(bytes, count))
        return false;
    size_t at = sizeof kPngSignature;
    bool headerSeen = false;
    // Each step needs the 8 bytes of length and type; the data and the CRC
    // are checked against what is left before they are used.
    while (count - at >= 8) {
        const uint32_t length = readPngField32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        const uint8_t* data = bytes + at + 8;
        if (length > count - at - 8)
            return false;
        if (memcmp(type, "IHDR", 4) == 0) {
            if (length < 13)
                return false;
            readPngHeaderFields(data, layout);
            headerSeen = true;
        } else if (!headerSeen) {
            return false;  // IHDR comes first
        } else if (memcmp(type, "PLTE", 4) == 0) {
            if (length % 3 != 0 || length / 3 > 256 || length == 0)
                return false;
            // A repeated PLTE replaces the earlier one, so the palette never exceeds 256 entries.
            layout->palette.clear();
            for (uint32_t i = 0; i < length; i += 3) layout->palette.push_back(Rgb{data[i], data[i + 1], data[i + 2]});
        } else if (memcmp(type, "tRNS", 4) == 0) {
            layout->transparency = true;
        } else if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) {
            return true;
        }
        // The CRC after the data; a file cut inside it is stb's to refuse.
        const size_t rest = count - at - 8 - length;
        // Stepping over at most what is left keeps at within count, or the loop's unsigned count -
        // at would wrap: with 2 bytes after the data, at lands on count and the loop ends.
        at += 8 + length + (rest < 4 ? rest : 4);
    }
    // Bytes that run out before any IDAT still count as a layout once IHDR has been read.
    return headerSeen;
}
