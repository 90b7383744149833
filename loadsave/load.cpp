// fltLoad's work: read a Sun Raster file into the host's bitmap, top row first.
//
//   check the request           nothing opened yet
//   open, take the file size
//   read bytes 22-31            ras_type, ras_maptype, ras_maplength (low 16 bits)
//   read the colour map         RMT_EQUAL_RGB with a length only
//   fix the row layout          every size checked; the bitmap still untouched
//   palette, row and colour order
//   read buffer, first fill     one hostRead of readBufferSize bytes
//   decode buffer, decode       RT_BYTE_ENCODED only, the whole image at once
//   row buffer, rows            rowCallback per row; an answer other than HOST_CONTINUE stops
//                               (a failed read whose bytes the rows take: -7)
//   free decode, row, read buffer; close
//
// Width, height and depth come from the FileInfo that fltInfo filled, not from
// the file. Rows go out in the file's own layout, padding byte included.
#include <string.h>

#include "loadsave/operations.h"
#include "loadsave/read_buffer.h"
#include "raster/byte_source.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/rle.h"
#include "raster/row_layout.h"
#include "sunras.h"

namespace {
// The loader reads the header again from byte 22 on: the last two bytes of
// ras_type, then ras_maptype and ras_maplength.
const uint32_t kHeaderTailOffset = RAS_TYPE_OFFSET + 2;
const uint32_t kHeaderTailSize = RASTER_HEADER_SIZE - kHeaderTailOffset;

// Everything the checks settle before the bitmap is touched.
struct Layout {
    bool runLength;         // RT_BYTE_ENCODED
    uint32_t rowLength;     // bytes of every row delivered, below 2^31
    int32_t rows;           // FileInfo.height, or 0 when that is negative
    uint32_t streamLength;  // the bytes from the data start to the end of the file
    int64_t decodeSize;     // run-length files: (BitmapDesc.height + 1) * rowLength
};

// Blocks of one load; null until allocated.
struct Buffers {
    uint8_t* read;
    uint8_t* decode;
    uint8_t* row;
};

// The depths of host bitmaps the loader fills: the file depths and 16. The
// bitmap's depth is only tested, never used: rows go out in the file's own
// depth and the host converts each one (it gets the FileInfo with every row),
// so a host may keep a 16-bit bitmap although no file has 16-bit rows.
bool isLoadableBitmapDepth(int32_t depth) { return hasRowLayout(depth) || depth == 16; }

int32_t checkRequest(const LoadRequest& request) {
    // Outside the host's contract, refused rather than followed: a null bitmap
    // or row function would be called through, and a read buffer of 0 bytes
    // can hand out no byte at all.
    if (request.bitmap == nullptr || request.rowCallback == nullptr || request.readBufferSize == 0)
        return RESULT_NULL_ARGUMENT;
    if (!isLoadableBitmapDepth(request.bitmap->bitsPerPixel))
        return RESULT_BAD_DEPTH;
    if (request.info == nullptr || request.info->format != FORMAT_RASTER)
        return RESULT_BAD_FORMAT;
    return RESULT_OK;
}

int32_t readHeaderAndMap(int32_t file, RasterHeader* header, uint8_t* map) {
    // The bytes read go to their places in a header block, so that the one
    // header parser reads them; bytes 0 to 21 stay unread zeros and the
    // fields they hold (magic, width, height, depth) are not used.
    uint8_t headerBytes[RASTER_HEADER_SIZE] = {};
    hostSeek(file, static_cast<int32_t>(kHeaderTailOffset), SEEK_FROM_START);
    if (hostRead(file, headerBytes + kHeaderTailOffset, kHeaderTailSize) != static_cast<int32_t>(kHeaderTailSize))
        return RESULT_READ_FAILED;
    *header = parseRasterHeader(headerBytes, sizeof headerBytes);

    if (colourMapBytesRead(header->mapType, header->mapLength) == 0)
        return RESULT_OK;
    // More than 256 entries have no place in the bitmap's palette: such a file
    // is refused, not cut down, and its map is not read.
    if (header->mapLength > RASTER_MAX_MAP_LENGTH)
        return RESULT_BAD_FORMAT;
    if (hostRead(file, map, header->mapLength) != static_cast<int32_t>(header->mapLength))
        return RESULT_READ_FAILED;
    return RESULT_OK;
}

int32_t planLayout(const FileInfo& info, int32_t bitmapHeight, const RasterHeader& header, int32_t fileSize,
                   Layout* layout) {
    if (!hasRowLayout(info.bitsPerPixel))
        return RESULT_BAD_FORMAT;
    // The host's record, not a 16-bit header field: a negative width gives no
    // row length at all. A negative height is a load of no row, as height 0.
    if (info.width < 0)
        return RESULT_BAD_FORMAT;
    const int32_t rows = info.height > 0 ? info.height : 0;
    const int64_t unpadded = unpaddedRowLength(info.width, info.bitsPerPixel);
    // Row lengths travel as 32-bit values; checked here once so that the
    // products below stay far inside 64 bits.
    if (unpadded > INT32_MAX)
        return RESULT_BAD_FORMAT;

    // Only the colour map that is read moves the pixel data.
    const int64_t dataStart = RASTER_HEADER_SIZE + colourMapBytesRead(header.mapType, header.mapLength);
    const bool runLength = header.type == RT_BYTE_ENCODED;
    const bool unpaddedRows = !runLength && plainRowsUnpadded(dataStart, unpadded, rows, fileSize);
    const int64_t rowLength = unpaddedRows ? unpadded : paddedRowLength(unpadded);
    if (rowLength > INT32_MAX)
        return RESULT_BAD_FORMAT;
    // The decode buffer holds BitmapDesc.height + 1 rows, one more than the
    // bitmap: the format's loading rules size it so, and a file of one row
    // more than the bitmap, or a stream whose last run goes on past the image,
    // still fits. A file with more rows than the buffer would take them from
    // past its end.
    if (runLength && (bitmapHeight < -1 || rows > static_cast<int64_t>(bitmapHeight) + 1))
        return RESULT_BAD_FORMAT;

    layout->runLength = runLength;
    layout->rowLength = static_cast<uint32_t>(rowLength);
    layout->rows = rows;
    // A file size below the data start (a size seek that failed) leaves
    // nothing to decode, not a wrapped-around count.
    layout->streamLength = fileSize > dataStart ? static_cast<uint32_t>(fileSize - dataStart) : 0;
    layout->decodeSize = runLength ? (static_cast<int64_t>(bitmapHeight) + 1) * rowLength : 0;
    return RESULT_OK;
}

void setUpBitmap(BitmapDesc* bitmap, const MapColour* colours, uint32_t count, uint16_t rasterType) {
    // Without a palette the bitmap keeps the colour count it had.
    if (count > 0) {
        PaletteEntry palette[RASTER_MAX_MAP_ENTRIES] = {};
        for (uint32_t i = 0; i < count; ++i)
            palette[i] = PaletteEntry{colours[i].blue, colours[i].green, colours[i].red, 0};
        bitmap->colorCount = static_cast<int32_t>(count);
        hostSetPalette(bitmap, palette, static_cast<int32_t>(count));
    }
    bitmap->rowOrder = ROW_ORDER_TOP_DOWN;
    bitmap->colorOrder = rasterType == RT_FORMAT_RGB ? COLOR_ORDER_RGB : COLOR_ORDER_BGR;
}

// Row bytes the stream does not reach come out as 0, not as what the block
// held: the decoder zeroes the block past what it wrote.
void decodeImage(ByteSource& source, const Layout& layout, uint8_t* decoded) {
    decodeRunLength(source, layout.streamLength, decoded, static_cast<uint32_t>(layout.decodeSize));
}

int32_t rowFlags(int32_t rowIndex, int32_t bitmapHeight) {
    int32_t flags = ROW_FLAGS_BASE;
    if (rowIndex == 0)
        flags += ROW_FLAG_FIRST;
    if (rowIndex == static_cast<int64_t>(bitmapHeight) - 1)
        flags += ROW_FLAG_LAST;
    return flags;
}

// Rows come from the read buffer (plain files) or from consecutive slices of
// the decode buffer (decoded not null). A plain row that took bytes of a failed
// read ends the load before it goes out.
int32_t deliverRows(const LoadRequest& request, const Layout& layout, ByteSource& source, const ReadBufferState& reads,
                    const uint8_t* decoded, uint8_t* row) {
    int32_t result = RESULT_OK;
    for (int32_t index = 0; index < layout.rows && result == RESULT_OK; ++index) {
        if (decoded != nullptr) {
            memcpy(row, decoded + static_cast<uint32_t>(index) * layout.rowLength, layout.rowLength);
        } else {
            source.take(row, layout.rowLength);
            if (readFailureReached(reads, source, layout.streamLength))
                return RESULT_READ_FAILED;
        }
        // The last-row flag follows the bitmap's height as it is now.
        const int32_t flags = rowFlags(index, request.bitmap->height);
        const int32_t answer =
            request.rowCallback(request.info, request.bitmap, row, flags, index, 1, request.userData);
        // The host's HOST_CONTINUE equals RESULT_OK, so the loop goes on;
        // anything else stops it and is passed on unchanged.
        if (answer != HOST_CONTINUE)
            result = answer;
    }
    return result;
}

// Allocates into buffers as it goes; the caller frees what it got.
int32_t readAndDeliver(const LoadRequest& request, int32_t file, const Layout& layout, Buffers* buffers) {
    buffers->read = static_cast<uint8_t*>(hostAlloc(request.readBufferSize));
    if (buffers->read == nullptr)
        return RESULT_NO_MEMORY;
    ReadBufferState reads = startReadBuffer(file, request.readBufferSize);
    fillReadBuffer(&reads, buffers->read, request.readBufferSize);
    ByteSource source(buffers->read, request.readBufferSize, fillReadBuffer, &reads);

    if (layout.runLength) {
        // A block beyond 32 bits is one the host cannot give: the same as a
        // failed allocation.
        if (layout.decodeSize > UINT32_MAX)
            return RESULT_NO_MEMORY;
        buffers->decode = static_cast<uint8_t*>(hostAlloc(static_cast<uint32_t>(layout.decodeSize)));
        if (buffers->decode == nullptr)
            return RESULT_NO_MEMORY;
        decodeImage(source, layout, buffers->decode);
        // The whole stream is decoded before the first row goes out, so a
        // failed read anywhere in it sends out no row.
        if (readFailureReached(reads, source, layout.streamLength))
            return RESULT_READ_FAILED;
    }

    buffers->row = static_cast<uint8_t*>(hostAlloc(layout.rowLength));
    if (buffers->row == nullptr)
        return RESULT_NO_MEMORY;
    return deliverRows(request, layout, source, reads, buffers->decode, buffers->row);
}

int32_t loadPixels(const LoadRequest& request, int32_t file, const Layout& layout) {
    Buffers buffers = {nullptr, nullptr, nullptr};
    const int32_t result = readAndDeliver(request, file, layout, &buffers);
    // The host's order of release: decode buffer, row buffer, read buffer.
    if (buffers.decode != nullptr)
        hostFree(buffers.decode);
    if (buffers.row != nullptr)
        hostFree(buffers.row);
    if (buffers.read != nullptr)
        hostFree(buffers.read);
    return result;
}

int32_t loadOpenFile(const LoadRequest& request, int32_t bitmapHeight, int32_t file) {
    const int32_t fileSize = hostSeek(file, 0, SEEK_FROM_END);
    RasterHeader header = {0, 0, 0, 0, 0, 0, 0};
    uint8_t map[RASTER_MAX_MAP_LENGTH];  // only the bytes read are used
    Layout layout = {false, 0, 0, 0, 0};
    int32_t result = readHeaderAndMap(file, &header, map);
    if (result == RESULT_OK)
        result = planLayout(*request.info, bitmapHeight, header, fileSize, &layout);
    if (result == RESULT_OK) {
        MapColour colours[RASTER_MAX_MAP_ENTRIES];
        const uint32_t count =
            loadedPalette(header.mapType, header.mapLength, request.info->bitsPerPixel, map, colours);
        setUpBitmap(request.bitmap, colours, count, header.type);
        result = loadPixels(request, file, layout);
    }
    return result;
}

int32_t openAndLoad(const LoadRequest& request) {
    // Taken before anything else happens: it sizes the decode buffer whatever
    // the host does to the bitmap afterwards.
    const int32_t bitmapHeight = request.bitmap->height;
    const int32_t file = hostOpen(request.fileName, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    if (file < 0)
        return RESULT_OPEN_FAILED;
    const int32_t result = loadOpenFile(request, bitmapHeight, file);
    hostClose(file);
    return result;
}
}  // namespace

int32_t loadFile(LoadRequest& request) {
    int32_t result = checkRequest(request);
    if (result == RESULT_OK)
        result = openAndLoad(request);
    return result;
}
