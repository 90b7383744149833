// Sun Raster file layout: the header, and where the colour map and the rows
// sit behind it (colour map: raster/colour_map.h; rows: raster/row_layout.h).
//
//   offset  field          stored big-endian, 32 bits each
//   0       ras_magic      59 A6 6A 95
//   4       ras_width      pixels per row
//   8       ras_height     rows
//   12      ras_depth      bits per pixel: 1, 4, 8, 24 or 32
//   16      ras_length     bytes of pixel data, unpadded and unencoded
//   20      ras_type       RT_* below
//   24      ras_maptype    RMT_* below
//   28      ras_maplength  bytes of colour map
//   32      colour map     (RMT_EQUAL_RGB) three planes of maplength/3 bytes:
//                          all reds, then all greens, then all blues
//   32+maplength           pixel data to the end of the file
//
// Readers take every field from its last two bytes only, as an unsigned
// 16-bit value (a stored 65536 reads as 0); the writer stores 16-bit values
// with zero in the first two bytes (ras_length, a full 32-bit value, is the
// exception). Hosts and files written by this module rely on both halves.
#pragma once

#include <stdint.h>

enum : uint32_t {
    RAS_MAGIC = 0x59A66A95,
    RASTER_HEADER_SIZE = 32,
    RASTER_IDENTIFY_SIZE = 30,  // fltInfo never needs bytes 30 and 31
    // Width, height, depth and map length are 16-bit wherever the module
    // meets them in a header: the largest value a header field carries.
    RASTER_MAX_FIELD16 = 0xFFFF,
};

// Byte offsets of the header fields.
enum : uint32_t {
    RAS_MAGIC_OFFSET = 0,
    RAS_WIDTH_OFFSET = 4,
    RAS_HEIGHT_OFFSET = 8,
    RAS_DEPTH_OFFSET = 12,
    RAS_LENGTH_OFFSET = 16,
    RAS_TYPE_OFFSET = 20,
    RAS_MAPTYPE_OFFSET = 24,
    RAS_MAPLENGTH_OFFSET = 28,
};

// ras_type
enum : uint16_t {
    RT_OLD = 0,
    RT_STANDARD = 1,
    RT_BYTE_ENCODED = 2,
    RT_FORMAT_RGB = 3,
    RT_FORMAT_TIFF = 4,
    RT_FORMAT_IFF = 5,
    RT_EXPERIMENTAL = 0xFFFF,
};

// ras_maptype
enum : uint16_t {
    RMT_NONE = 0,
    RMT_EQUAL_RGB = 1,
    RMT_RAW = 2,
};

// Reads file bytes that the caller holds in a block of known size. Every
// access is checked against that size; a field outside it reads as 0.
class BoundedReader {
public:
    BoundedReader(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

    uint8_t byteAt(uint32_t offset) const { return offset < size_ ? bytes_[offset] : 0; }

    // The last two bytes of the 32-bit field at fieldOffset, big-endian.
    uint16_t fieldLow16(uint32_t fieldOffset) const {
        return static_cast<uint16_t>(byteAt(fieldOffset + 2) << 8 | byteAt(fieldOffset + 3));
    }

    uint32_t field32(uint32_t fieldOffset) const {
        return static_cast<uint32_t>(byteAt(fieldOffset)) << 24 | static_cast<uint32_t>(byteAt(fieldOffset + 1)) << 16 |
               static_cast<uint32_t>(byteAt(fieldOffset + 2)) << 8 | byteAt(fieldOffset + 3);
    }

private:
    const uint8_t* bytes_;
    uint32_t size_;
};

// The header as the readers see it: the magic number whole, every other field
// from its last two bytes. ras_length is read by no one.
struct RasterHeader {
    uint32_t magic;
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t type;       // ras_type
    uint16_t mapType;    // ras_maptype
    uint16_t mapLength;  // ras_maplength, bytes
};

// The one parser of header bytes, for fltInfo and the loader alike. bytes
// holds the file's first size bytes; a field they do not reach reads as 0
// (fltInfo has bytes 0-29 only, so its map length is 0; the loader reads
// bytes 22-31 into a zeroed block of 32). Inline, so that rastool's checks
// of a file read its header the way the module does without linking the
// module's code.
inline RasterHeader parseRasterHeader(const uint8_t* bytes, uint32_t size) {
    const BoundedReader reader(bytes, size);
    RasterHeader header;
    header.magic = reader.field32(RAS_MAGIC_OFFSET);
    header.width = reader.fieldLow16(RAS_WIDTH_OFFSET);
    header.height = reader.fieldLow16(RAS_HEIGHT_OFFSET);
    header.depth = reader.fieldLow16(RAS_DEPTH_OFFSET);
    header.type = reader.fieldLow16(RAS_TYPE_OFFSET);
    header.mapType = reader.fieldLow16(RAS_MAPTYPE_OFFSET);
    header.mapLength = reader.fieldLow16(RAS_MAPLENGTH_OFFSET);
    return header;
}

// UTF-16 name of a ras_type for FileInfo.compression, zero-terminated, at
// most 14 code units with the terminator.
const uint16_t* compressionName(uint16_t rasterType);

// What the writer puts into a header block.
struct HeaderFields {
    uint32_t width;       // 0..RASTER_MAX_FIELD16
    uint32_t height;      // 0..RASTER_MAX_FIELD16
    int32_t depth;        // a depth with a row layout
    uint16_t rasterType;  // RT_STANDARD or RT_BYTE_ENCODED
    uint32_t colorCount;  // entries of the colour map, 0..256; used for depths up to 8
};

// Bytes the header block of these fields takes: 32 + 3*N for depths up to 8,
// else 32.
uint32_t headerBlockLength(const HeaderFields& fields);

struct MapColour;

// Writes the header and, for depths up to 8, the planar colour map of colours
// 0..N-1 (colours may be null when N is 0 or the depth is above 8). block
// must hold headerBlockLength() bytes. Returns that length.
uint32_t composeHeader(const HeaderFields& fields, const MapColour* colours, uint8_t* block);
