#include "host/rastool/sunraster/raster_check.h"

#include <stdio.h>
#include <sys/stat.h>

#include "host/rastool/sunraster/raster_rows.h"
#include "host/rastool/sys/file_io.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/row_layout.h"

namespace {

// The header as read, and the file's size (-1 when it is not a regular file).
struct HeaderBytes {
    uint8_t bytes[RASTER_HEADER_SIZE] = {0};
    uint32_t count = 0;
    int64_t fileSize = -1;
};

bool readHeader(const std::string& path, HeaderBytes* header, std::string* error) {
    InputFile file;
    if (!file.open(path, error))
        return false;
    header->count = static_cast<uint32_t>(file.readBlock(header->bytes, RASTER_HEADER_SIZE));
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        header->fileSize = static_cast<int64_t>(status.st_size);
    return true;
}

std::string hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%02X %02X %02X %02X", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
             value & 0xFF);
    return text;
}

std::string plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Fields the module reads from their last two bytes only.
bool checkSixteenBitFields(const BoundedReader& header, std::string* error) {
    struct Field {
        const char* name;
        uint32_t offset;
    };
    const Field fields[] = {{"ras_width", RAS_WIDTH_OFFSET},
                            {"ras_height", RAS_HEIGHT_OFFSET},
                            {"ras_depth", RAS_DEPTH_OFFSET},
                            {"ras_maptype", RAS_MAPTYPE_OFFSET},
                            {"ras_maplength", RAS_MAPLENGTH_OFFSET}};
    for (const Field& field : fields) {
        const uint32_t value = header.field32(field.offset);
        if (value > RASTER_MAX_FIELD16) {
            *error = std::string("the header's ") + field.name + " is " + std::to_string(value) + " (" + hex32(value) +
                     "), more than the 16 bits Sun Raster keeps (at most 65535); the module would read " +
                     std::to_string(value & RASTER_MAX_FIELD16);
            return false;
        }
    }
    return true;
}

bool checkType(uint32_t type, std::string* error) {
    if (type <= RT_FORMAT_RGB)
        return true;
    if (type == RT_FORMAT_TIFF || type == RT_FORMAT_IFF)
        *error = std::string("ras_type ") + std::to_string(type) + " (RT_FORMAT_" +
                 (type == RT_FORMAT_TIFF ? "TIFF: an embedded TIFF image" : "IFF: an embedded IFF image") +
                 ") is not made of Sun Raster rows; rastool reads types 0 to 3 only (the module would decode "
                 "those bytes as pixels)";
    else
        *error = "ras_type " + std::to_string(type) +
                 " is not a Sun Raster type rastool reads (0 old, 1 standard, 2 run-length, 3 RGB); the module "
                 "would decode the data as plain rows";
    return false;
}

std::string mapTypeWarning(uint32_t mapType, uint32_t mapLength, uint32_t depth) {
    if (mapType == RMT_NONE || mapType == RMT_EQUAL_RGB)
        return "";
    std::string text = "ras_maptype " + std::to_string(mapType) +
                       (mapType == RMT_RAW ? " (RMT_RAW, a raw colour map)" : " is not a map type of the format") +
                       ": the module does not read the map";
    if (mapLength > 0)
        text += ", takes its " + plural(mapLength, "byte", "bytes") + " as the first pixel bytes";
    if (mapType == RMT_RAW && depth == 8)
        text += " and gives the pixels 16 grey levels (0, 17 ... 255)";
    else if (depth == 1)
        text += " and gives the pixels white (0) and black (1)";
    else if (depth == 8)
        text += " and gives the pixels the 256 grey levels";
    else
        text += " and uses no colour map";
    return text;
}

// Bytes that the rows' pixels need, and how many rows a number of bytes
// holds whole; the padding byte of the last row is not needed.
struct RowSpan {
    uint64_t rowLength;   // bytes from one row's start to the next
    uint64_t pixelBytes;  // bytes of pixels in a row
    uint64_t rows;
    uint64_t needed() const { return rows == 0 ? 0 : rowLength * (rows - 1) + pixelBytes; }
    uint64_t wholeRowsIn(uint64_t bytes) const {
        if (rows == 0 || bytes < pixelBytes)
            return 0;
        const uint64_t whole = (bytes - pixelBytes) / rowLength + 1;
        return whole < rows ? whole : rows;
    }
};

// Writers fill ras_length of a run-length file in one of two ways: with the
// stream's length (Sun's own library, netpbm, zigimg), or with the size of
// the image unencoded (this module, GIMP, Pillow): its rows padded or not, or
// its pixels' bits divided by 8, rounded down (as this module does) or up,
// in a field of 32 bits. Only a length of the first kind says how long the
// stream is; one that equals a size of the second kind says nothing about it.
bool isUnencodedSize(uint32_t declared, uint32_t width, uint32_t height, uint32_t depth, uint64_t unpadded,
                     uint64_t padded) {
    const uint64_t bits = static_cast<uint64_t>(width) * height * depth;
    const uint64_t sizes[] = {padded * height, unpadded * height, bits / 8, (bits + 7) / 8};
    for (uint64_t size : sizes)
        if (declared == static_cast<uint32_t>(size))
            return true;
    return false;
}

// "rows 62 to 119 (58 of 120) are missing"
std::string rowsText(const RowSpan& span, uint64_t whole) {
    const uint64_t missing = span.rows - whole;
    if (missing == 1)
        return "row " + std::to_string(whole) + " (1 of " + std::to_string(span.rows) + ") is missing";
    return "rows " + std::to_string(whole) + " to " + std::to_string(span.rows - 1) + " (" + std::to_string(missing) +
           " of " + std::to_string(span.rows) + ") are missing";
}
}  // namespace

bool checkRasterFile(const std::string& path, bool partial, std::string* error, std::string* warning) {
    warning->clear();
    HeaderBytes bytes;
    if (!readHeader(path, &bytes, error))
        return false;
    const BoundedReader header(bytes.bytes, bytes.count);
    if (bytes.count < RASTER_HEADER_SIZE || header.field32(RAS_MAGIC_OFFSET) != RAS_MAGIC)
        return true;  // the module says what is wrong
    if (!checkSixteenBitFields(header, error) || !checkType(header.field32(RAS_TYPE_OFFSET), error))
        return false;
    const RasterHeader fields = parseRasterHeader(bytes.bytes, bytes.count);
    const uint32_t width = fields.width, height = fields.height, depth = fields.depth, type = fields.type;
    const uint32_t mapType = fields.mapType, mapLength = fields.mapLength;
    *warning = mapTypeWarning(mapType, mapLength, depth);

    const uint32_t mapRead = colourMapBytesRead(static_cast<uint16_t>(mapType), static_cast<uint16_t>(mapLength));
    const int64_t dataStart = RASTER_HEADER_SIZE + mapRead;
    const int32_t bitsPerPixel = static_cast<int32_t>(depth);
    // The module refuses these itself (explainBadFormat), or reports a file
    // that ends inside its colour map.
    if (bytes.fileSize < 0 || mapRead > RASTER_MAX_MAP_LENGTH || !isRasterDepth(bitsPerPixel) ||
        bytes.fileSize < dataStart)
        return true;

    const uint64_t unpadded = rasterRowBytes(width, bitsPerPixel);
    const uint64_t padded = paddedRasterRowBytes(width, bitsPerPixel);
    const uint64_t data = static_cast<uint64_t>(bytes.fileSize - dataStart);
    std::string damage;
    if (type == RT_BYTE_ENCODED) {
        // A run token of three bytes yields at most 256; a token cut by the end
        // of the file is completed from beyond it, so the last one or two
        // bytes may yield 256 too.
        const RowSpan span{padded, unpadded, height};
        const uint64_t most = (data + 2) / 3 * 256;
        const uint32_t declared = header.field32(RAS_LENGTH_OFFSET);
        if (most < span.needed())
            damage = "the run-length data are " + plural(data, "byte", "bytes") + ", which decode to at most " +
                     std::to_string(most) + " bytes (a 3-byte token yields at most 256), but its " +
                     plural(height, "row", "rows") + " of " + std::to_string(padded) + " bytes need " +
                     std::to_string(span.needed()) + ": at least " + rowsText(span, span.wholeRowsIn(most));
        else if (declared > data && !isUnencodedSize(declared, width, height, depth, unpadded, padded))
            damage = "the header's ras_length gives the run-length data as " + plural(declared, "byte", "bytes") +
                     ", but the file holds " + std::to_string(data) + " after its header" +
                     (mapRead > 0 ? " and colour map" : "") + ": " + plural(declared - data, "byte is", "bytes are") +
                     " missing";
    } else {
        // The loader's own choice between unpadded and padded rows.
        const uint64_t rowLength =
            plainRowsUnpadded(dataStart, static_cast<int64_t>(unpadded), height, bytes.fileSize) ? unpadded : padded;
        const RowSpan span{rowLength, unpadded, height};
        if (data < span.needed())
            damage = "the file is " + plural(bytes.fileSize, "byte", "bytes") + " long, but its " +
                     plural(height, "row", "rows") + " of " + std::to_string(rowLength) + " bytes from byte " +
                     std::to_string(dataStart) + " need " + std::to_string(dataStart + span.needed()) + ": " +
                     plural(span.needed() - data, "byte is", "bytes are") + " missing, " +
                     rowsText(span, span.wholeRowsIn(data));
    }
    if (damage.empty())
        return true;
    if (!partial) {
        *error = damage + " (--partial converts it anyway, the missing rows as 0)";
        return false;
    }
    *warning += std::string(warning->empty() ? "" : "; ") + damage + "; converted anyway (--partial), the missing " +
                "rows as 0";
    return true;
}

std::string explainBadFormat(const std::string& path) {
    HeaderBytes bytes;
    std::string error;
    if (!readHeader(path, &bytes, &error))
        return error;
    const BoundedReader header(bytes.bytes, bytes.count);
    const uint32_t width = header.fieldLow16(RAS_WIDTH_OFFSET), height = header.fieldLow16(RAS_HEIGHT_OFFSET);
    const int32_t depth = header.fieldLow16(RAS_DEPTH_OFFSET);
    const uint32_t mapLength = header.fieldLow16(RAS_MAPLENGTH_OFFSET);
    std::string causes;
    if (header.fieldLow16(RAS_MAPTYPE_OFFSET) == RMT_EQUAL_RGB && mapLength > RASTER_MAX_MAP_LENGTH)
        causes = "the colour map is " + std::to_string(mapLength) +
                 " bytes, more than the 768 (256 colours) the module reads";
    if (!isRasterDepth(depth))
        causes += std::string(causes.empty() ? "" : "; ") + "depth " + std::to_string(depth) +
                  " has no Sun Raster row layout (rows are 1, 4, 8, 24 or 32 bits a pixel)";
    if (causes.empty())
        causes = "the module refused the image's size (" + std::to_string(width) + " x " + std::to_string(height) +
                 ", " + std::to_string(depth) + " bits a pixel)";
    return causes;
}
