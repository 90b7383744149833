#include "raster/header.h"

#include <string.h>

int64_t unpaddedRowLength(int64_t width, int32_t depth) {
    switch (depth) {
    case 1:
        return (width + 7) / 8;
    case 4:
        return (width + 1) / 2;
    case 8:
        return width;
    case 24:
        return 3 * width;
    case 32:
        return 4 * width;
    default:
        return -1;
    }
}

uint32_t rasterLength(uint32_t width, uint32_t height, int32_t depth) {
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    uint64_t length = 0;
    if (depth >= 8)
        length = static_cast<uint64_t>(depth / 8) * pixels;
    else if (depth == 4)
        length = pixels / 2;
    else if (depth == 1)
        length = pixels / 8;
    return static_cast<uint32_t>(length);
}

namespace {
const uint16_t kNone[] = {'N', 'o', 'n', 'e', 0};
const uint16_t kRunLength[] = {'R', 'u', 'n', ' ', 'L', 'e', 'n', 'g', 't', 'h', 0};
const uint16_t kEmbeddedTiff[] = {'E', 'm', 'b', 'e', 'd', 'd', 'e', 'd', ' ', 'T', 'I', 'F', 'F', 0};
const uint16_t kEmbeddedIff[] = {'E', 'm', 'b', 'e', 'd', 'd', 'e', 'd', ' ', 'I', 'F', 'F', 0};
static_assert(sizeof(kEmbeddedTiff) / sizeof(kEmbeddedTiff[0]) <= 14, "FileInfo.compression holds 14 units");

void storeField16(uint8_t* header, uint32_t fieldOffset, uint32_t value) {
    header[fieldOffset + 2] = static_cast<uint8_t>(value >> 8);
    header[fieldOffset + 3] = static_cast<uint8_t>(value);
}

void storeField32(uint8_t* header, uint32_t fieldOffset, uint32_t value) {
    header[fieldOffset] = static_cast<uint8_t>(value >> 24);
    header[fieldOffset + 1] = static_cast<uint8_t>(value >> 16);
    header[fieldOffset + 2] = static_cast<uint8_t>(value >> 8);
    header[fieldOffset + 3] = static_cast<uint8_t>(value);
}
}  // namespace

const uint16_t* compressionName(uint16_t rasterType) {
    switch (rasterType) {
    case RT_BYTE_ENCODED:
        return kRunLength;
    case RT_FORMAT_TIFF:
        return kEmbeddedTiff;
    case RT_FORMAT_IFF:
        return kEmbeddedIff;
    default:
        return kNone;
    }
}

uint32_t headerBlockLength(const HeaderFields& fields) {
    return fields.depth <= 8 ? RASTER_HEADER_SIZE + 3 * fields.colorCount : RASTER_HEADER_SIZE;
}

uint32_t composeHeader(const HeaderFields& fields, const PaletteBlock* palette, uint8_t* block) {
    memset(block, 0, RASTER_HEADER_SIZE);
    storeField32(block, RAS_MAGIC_OFFSET, RAS_MAGIC);
    storeField16(block, RAS_WIDTH_OFFSET, fields.width);
    storeField16(block, RAS_HEIGHT_OFFSET, fields.height);
    storeField16(block, RAS_DEPTH_OFFSET, static_cast<uint32_t>(fields.depth));
    storeField32(block, RAS_LENGTH_OFFSET, rasterLength(fields.width, fields.height, fields.depth));
    storeField16(block, RAS_TYPE_OFFSET, fields.rasterType);
    if (fields.depth > 8)
        return RASTER_HEADER_SIZE;

    // A map type of 1 even for an empty map.
    const uint32_t count = fields.colorCount;
    storeField16(block, RAS_MAPTYPE_OFFSET, RMT_EQUAL_RGB);
    storeField16(block, RAS_MAPLENGTH_OFFSET, 3 * count);
    uint8_t* reds = block + RASTER_HEADER_SIZE;
    uint8_t* greens = reds + count;
    uint8_t* blues = greens + count;
    for (uint32_t i = 0; i < count; ++i) {
        reds[i] = palette->entries[i].red;
        greens[i] = palette->entries[i].green;
        blues[i] = palette->entries[i].blue;
    }
    return RASTER_HEADER_SIZE + 3 * count;
}
