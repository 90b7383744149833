/*
 * Builds the 32-byte header and planar colour map that precede the pixel data, and gives fltInfo
 * the UTF-16 name of a ras_type. The caller sizes its block with headerBlockLength, then hands the
 * same fields to composeHeader, which clears the header before storing fields into it. Both
 * functions test depth against 8, and those tests must stay alike for the promised length to match
 * the bytes written.
 */
#include "raster/header.h"

#include <string.h>

#include "raster/colour_map.h"
#include "raster/row_layout.h"

namespace {
const uint16_t kNone[] = {'N', 'o', 'n', 'e', 0};
const uint16_t kRunLength[] = {'R', 'u', 'n', ' ', 'L', 'e', 'n', 'g', 't', 'h', 0};
const uint16_t kEmbeddedTiff[] = {'E', 'm', 'b', 'e', 'd', 'd', 'e', 'd', ' ', 'T', 'I', 'F', 'F', 0};
const uint16_t kEmbeddedIff[] = {'E', 'm', 'b', 'e', 'd', 'd', 'e', 'd', ' ', 'I', 'F', 'F', 0};
// "Embedded TIFF" fills the limit exactly: 13 letters and the terminator.
static_assert(sizeof(kEmbeddedTiff) / sizeof(kEmbeddedTiff[0]) <= 14, "FileInfo.compression holds 14 units");

// Leaves the field's first two bytes alone; they are zero because composeHeader clears the header
// first. Bits above the low 16 are dropped.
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
        case RT_BYTE_ENCODED: return kRunLength;
        case RT_FORMAT_TIFF: return kEmbeddedTiff;
        case RT_FORMAT_IFF: return kEmbeddedIff;
        default: return kNone;
    }
}

uint32_t headerBlockLength(const HeaderFields& fields) {
    return RASTER_HEADER_SIZE + (fields.depth <= 8 ? colourMapLength(fields.colorCount) : 0);
}

uint32_t composeHeader(const HeaderFields& fields, const MapColour* colours, uint8_t* block) {
    memset(block, 0, RASTER_HEADER_SIZE);
    storeField32(block, RAS_MAGIC_OFFSET, RAS_MAGIC);
    storeField16(block, RAS_WIDTH_OFFSET, fields.width);
    storeField16(block, RAS_HEIGHT_OFFSET, fields.height);
    storeField16(block, RAS_DEPTH_OFFSET, static_cast<uint32_t>(fields.depth));
    // Stored whole, since pixel data soon outgrows 16 bits: 1000 by 1000 pixels at depth 8 already
    // hold 1,000,000 bytes.
    storeField32(block, RAS_LENGTH_OFFSET, rasterLength(fields.width, fields.height, fields.depth));
    storeField16(block, RAS_TYPE_OFFSET, fields.rasterType);
    if (fields.depth > 8)
        return RASTER_HEADER_SIZE;

    // A map type of 1 even for an empty map.
    storeField16(block, RAS_MAPTYPE_OFFSET, RMT_EQUAL_RGB);
    storeField16(block, RAS_MAPLENGTH_OFFSET, colourMapLength(fields.colorCount));
    return RASTER_HEADER_SIZE + writeColourMap(colours, fields.colorCount, block + RASTER_HEADER_SIZE);
}
