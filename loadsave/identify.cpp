// fltInfo's work: recognise a Sun Raster file by its magic number and
// describe it. Width, height, depth and type are reported whatever they are;
// only the read count and the magic number are tested.
#include <string.h>

#include "loadsave/operations.h"
#include "raster/header.h"
#include "raster/row_layout.h"
#include "sunras.h"

int32_t identifyFile(InfoRequest& request) {
    if (request.info == nullptr)
        return RESULT_NULL_ARGUMENT;

    uint8_t bytes[RASTER_IDENTIFY_SIZE];
    hostSeek(request.file, 0, SEEK_FROM_START);
    if (hostRead(request.file, bytes, sizeof bytes) != static_cast<int32_t>(sizeof bytes))
        return RESULT_READ_FAILED;

    const RasterHeader header = parseRasterHeader(bytes, sizeof bytes);
    if (header.magic != RAS_MAGIC)
        return RESULT_BAD_FORMAT;

    FileInfo* info = request.info;
    info->format = FORMAT_RASTER;
    info->width = header.width;
    info->height = header.height;
    info->bitsPerPixel = header.depth;
    info->sizeInBytes = hostImageSize(header.width, header.height, header.depth);
    const uint16_t* name = compressionName(header.type);
    uint32_t units = 0;
    while (name[units] != 0) ++units;
    memcpy(info->compression, name, (units + 1) * sizeof(uint16_t));
    info->trueColor = header.depth > 8 ? 1 : 0;
    return RESULT_OK;
}
