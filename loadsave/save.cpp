// fltSave's work: write a host bitmap as a plain or run-length Sun Raster file.
//
// The host converts the pixels; this module checks what the conversion hands
// out, then writes header, colour map and rows. The resources nest, and each
// step below owns one of them and releases it on its single way out:
//
//   convertAndSave      the conversion     convertStart .. convertEnd
//   saveToNewFile       the file           hostOpen     .. hostClose
//   writeThroughBuffer  the output buffer  hostAlloc    .. hostFree
//   writeRunLengthImage the image buffers  (save_run_length.cpp)
//
// so on every way out the buffers are freed, then the file is closed, and
// convertEnd comes last.
#include "loadsave/operations.h"
#include "loadsave/save_session.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/row_layout.h"
#include "sunras.h"

// The largest header block, with a map of 256 entries, fits the first piece.
static_assert(RASTER_HEADER_SIZE + RASTER_MAX_MAP_LENGTH <= SAVE_OUTPUT_BUFFER_SIZE,
              "header block in the output buffer");

namespace {
bool fitsHeader(int32_t dimension) { return dimension >= 0 && dimension <= static_cast<int32_t>(RASTER_MAX_FIELD16); }

HeaderFields headerFields(const SaveSession& session) {
    HeaderFields fields;
    fields.width = session.width;
    fields.height = session.height;
    fields.depth = session.depth;
    fields.rasterType = session.rasterType;
    fields.colorCount = session.colorCount;
    return fields;
}

// Checks what convertStart handed out before any file is created, so that a
// refused conversion leaves an existing file untouched, and fills the session.
// Every refusal keeps a header from disagreeing with the data behind it.
int32_t checkConversion(SaveRequest* request, BitmapDesc* converted, uint8_t* rowData, PaletteBlock* palette,
                        SaveSession* session) {
    BitmapDesc* source = request->bitmap;
    const int32_t depth = request->bitsPerPixel;
    const uint16_t rasterType = request->format == FORMAT_RASTER_RLE ? RT_BYTE_ENCODED : RT_STANDARD;
    const int32_t sourceHeight = source->height;
    const int32_t width = converted != nullptr ? converted->width : -1;
    const int32_t height = converted != nullptr ? converted->height : -1;
    // Deep images have no colour map: their count is not read.
    const int32_t colorCount = converted != nullptr && depth <= 8 ? converted->colorCount : 0;
    const int32_t mostColors = depth <= 8 ? 1 << depth : 0;

    int32_t result = RESULT_OK;
    // The header's width and height are 16-bit. The rows written follow the
    // source height, so a conversion that changes it would get a header that
    // lies about its rows (this also refuses a negative source height).
    if (!fitsHeader(width) || !fitsHeader(height) || sourceHeight != height)
        result = RESULT_BAD_FORMAT;
    // A colour map holds at most 2^D entries; a larger or negative count
    // would also let the header block overrun the output buffer.
    else if (colorCount < 0 || colorCount > mostColors || (colorCount > 0 && palette == nullptr))
        result = RESULT_BAD_FORMAT;

    if (result == RESULT_OK) {
        session->request = request;
        session->source = source;
        session->converted = converted;
        session->rowData = rowData;
        session->palette = palette;
        session->width = static_cast<uint32_t>(width);
        session->height = static_cast<uint32_t>(height);
        session->colorCount = static_cast<uint32_t>(colorCount);
        session->depth = depth;
        session->rasterType = rasterType;
        session->rowLength = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(width, depth)));
        session->rows = sourceHeight;
        session->bottomUp = source->rowOrder == ROW_ORDER_BOTTOM_UP;
        session->rowsFromSource =
            rasterType == RT_BYTE_ENCODED && source->bitsPerPixel == depth && source->width == width;
        session->file = -1;
        session->output = nullptr;
        session->headerLength = 0;

        // At most RASTER_MAX_FIELD16 rows of at most 4 * RASTER_MAX_FIELD16
        // bytes, padded: 64 bits hold the encoded buffer's size, which must be
        // a signed 32-bit value.
        const int64_t encodedSize = 2 * static_cast<int64_t>(session->rows) * session->rowLength;
        if (!session->rowsFromSource && rowData == nullptr)
            result = RESULT_BAD_FORMAT;  // rows are to come from convertRow
        else if (rasterType == RT_BYTE_ENCODED && encodedSize > INT32_MAX)
            result = RESULT_NO_MEMORY;
    }
    return result;
}

// The host's palette entries (blue, green, red, reserved) as the colours of
// the map. The count is at most 256, and 0 for deep images, whose palette is
// not read.
void takeMapColours(const SaveSession& session, MapColour* colours) {
    for (uint32_t i = 0; i < session.colorCount; ++i) {
        const PaletteEntry& entry = session.palette->entries[i];
        colours[i] = MapColour{entry.red, entry.green, entry.blue};
    }
}

int32_t writeThroughBuffer(SaveSession& session) {
    int32_t result = RESULT_NO_MEMORY;
    session.output = static_cast<uint8_t*>(hostAlloc(SAVE_OUTPUT_BUFFER_SIZE));
    if (session.output != nullptr) {
        MapColour colours[RASTER_MAX_MAP_ENTRIES];
        takeMapColours(session, colours);
        // At most 32 + 3 * 256 bytes: the colour count was checked.
        session.headerLength = composeHeader(headerFields(session), colours, session.output);
        result = session.rasterType == RT_BYTE_ENCODED ? writeRunLengthImage(session) : writePlainRows(session);
        hostFree(session.output);
        session.output = nullptr;
    }
    return result;
}

int32_t saveToNewFile(SaveSession& session) {
    int32_t result = RESULT_CREATE_FAILED;
    session.file = hostOpen(session.request->fileName, OPEN_CREATE_TRUNCATE_BINARY, PERMISSION_WRITE);
    if (session.file >= 0) {
        result = writeThroughBuffer(session);
        hostClose(session.file);
    }
    return result;
}

int32_t convertAndSave(SaveRequest* request) {
    if (request->bitsPerPixel > 8)
        request->flags |= FLAG_DEEP_COLOR;  // seen by the conversion, and left set

    // Null until convertStart stores them: a conversion that hands out no
    // bitmap or row buffer is refused rather than followed.
    BitmapDesc* converted = nullptr;
    uint8_t* rowData = nullptr;
    PaletteBlock* palette = nullptr;
    int32_t result = request->convertStart(request->bitmap, &converted, request->bitsPerPixel, &request->flags,
                                           &rowData, 1, request->convParamA, request->convParamB, &palette);
    // HOST_CONTINUE or more lets the save go on; 2 and above count as 1.
    if (result >= HOST_CONTINUE) {
        SaveSession session;
        result = checkConversion(request, converted, rowData, palette, &session);
        if (result == RESULT_OK)
            result = saveToNewFile(session);
    }
    request->convertEnd(request->bitmap, &converted, &request->flags, &rowData, &palette);
    return result;
}
}  // namespace

int32_t writeExactly(int32_t file, const uint8_t* bytes, uint32_t count) {
    return hostWrite(file, bytes, count) == static_cast<int32_t>(count) ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t saveFile(SaveRequest& request) {
    // Without the source bitmap or any of the three conversion functions
    // the save cannot work: refused before anything is called.
    const bool complete = request.bitmap != nullptr && request.convertStart != nullptr &&
                          request.convertRow != nullptr && request.convertEnd != nullptr;
    int32_t result = RESULT_NULL_ARGUMENT;
    if (complete)  // a depth without a row layout leaves the flags as they were
        result = hasRowLayout(request.bitsPerPixel) ? convertAndSave(&request) : RESULT_BAD_DEPTH;
    return result;
}
