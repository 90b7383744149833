// fltInfo: recognise a Sun Raster file by its magic number and describe it.
#include <string.h>

#include "plugin/entry.h"
#include "raster/header.h"
#include "sunras.h"

// Nothing is written to info until the read and the magic number have both passed, so a failed
// call leaves it as it was.
int32_t SUNRAS_CALL fltInfo(InfoRequest* request) {
    if (request == nullptr || request->info == nullptr)
        return RESULT_NULL_ARGUMENT;

    uint8_t bytes[RASTER_IDENTIFY_SIZE];
    hostSeek(request->file, 0, SEEK_FROM_START);
    // A short read counts as a failure, so a file under 30 bytes ends here even if its magic
    // number is right.
    if (hostRead(request->file, bytes, sizeof bytes) != static_cast<int32_t>(sizeof bytes))
        return RESULT_READ_FAILED;

    const BoundedReader header(bytes, sizeof bytes);
    if (header.field32(RAS_MAGIC_OFFSET) != RAS_MAGIC)
        return RESULT_BAD_FORMAT;

    // Held unsigned for the row size below: 10 pixels at 24 bits are 240 bits, (240 + 31) / 8 is
    // 33, and the mask gives 32 bytes.
    const uint32_t width = header.fieldLow16(RAS_WIDTH_OFFSET);
    const uint32_t height = header.fieldLow16(RAS_HEIGHT_OFFSET);
    const uint32_t depth = header.fieldLow16(RAS_DEPTH_OFFSET);
    const uint16_t type = header.fieldLow16(RAS_TYPE_OFFSET);

    FileInfo* info = request->info;
    info->format = FORMAT_RASTER;
    info->width = static_cast<int32_t>(width);
    info->height = static_cast<int32_t>(height);
    info->bitsPerPixel = static_cast<int32_t>(depth);
    // Rows padded to 32 bits; unsigned arithmetic keeps the low 32 bits.
    info->sizeInBytes = ((depth * width + 31u) / 8u & ~3u) * height;
    const uint16_t* name = compressionName(type);
    uint32_t units = 0;
    // Stops at the terminator, which the copy then includes: "None" is 4 units, so 5 are copied.
    while (name[units] != 0)
        ++units;
    memcpy(info->compression, name, (units + 1) * sizeof(uint16_t));
    info->trueColor = depth > 8 ? 1 : 0;
    return RESULT_OK;
}
