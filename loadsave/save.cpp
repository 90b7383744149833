// fltSave: writes a host bitmap as a plain or run-length Sun Raster file.
//
// The host converts the pixels; this module checks what the conversion hands
// out, then writes header, colour map and rows. The resources nest, and each
// step below owns one of them and releases it on its single way out:
//
//   fltSave             the conversion     convertStart .. convertEnd
//   saveToNewFile       the file           hostOpen     .. hostClose
//   writeThroughBuffer  the output buffer  hostAlloc    .. hostFree
//   writeRunLengthImage the image buffers  (save_run_length.cpp)
//
// so on every way out the buffers are freed, then the file is closed, and
// convertEnd comes last.
#include "loadsave/save_job.h"
#include "plugin/entry.h"
#include "raster/header.h"
#include "sunras.h"

namespace {
bool isSavedDepth(int32_t depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32; }

bool fitsHeader(int32_t dimension) { return dimension >= 0 && dimension <= static_cast<int32_t>(RASTER_MAX_DIMENSION); }

HeaderFields headerFields(const SaveJob& job) {
    HeaderFields fields;
    fields.width = job.width;
    fields.height = job.height;
    fields.depth = job.depth;
    fields.rasterType = job.rasterType;
    fields.colorCount = job.colorCount;
    return fields;
}

// Checks what convertStart handed out before any file is created, so that a
// refused conversion leaves an existing file untouched, and fills the job.
// Every refusal keeps a header from disagreeing with the data behind it.
int32_t prepareJob(SaveRequest* request, BitmapDesc* converted, uint8_t* rowData, PaletteBlock* palette, SaveJob* job) {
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
        job->request = request;
        job->source = source;
        job->converted = converted;
        job->rowData = rowData;
        job->palette = palette;
        job->width = static_cast<uint32_t>(width);
        job->height = static_cast<uint32_t>(height);
        job->colorCount = static_cast<uint32_t>(colorCount);
        job->depth = depth;
        job->rasterType = rasterType;
        job->rowLength = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(width, depth)));
        job->rows = sourceHeight;
        job->bottomUp = source->rowOrder == ROW_ORDER_BOTTOM_UP;
        job->rowsFromSource = rasterType == RT_BYTE_ENCODED && source->bitsPerPixel == depth && source->width == width;
        job->file = -1;
        job->output = nullptr;
        job->headerLength = 0;

        // At most 65535 rows of at most 262140 bytes: 64 bits hold the
        // encoded buffer's size, which must be a signed 32-bit value.
        const int64_t encodedSize = 2 * static_cast<int64_t>(job->rows) * job->rowLength;
        if (!job->rowsFromSource && rowData == nullptr)
            result = RESULT_BAD_FORMAT;  // rows are to come from convertRow
        else if (rasterType == RT_BYTE_ENCODED && encodedSize > INT32_MAX)
            result = RESULT_NO_MEMORY;
    }
    return result;
}

int32_t writeThroughBuffer(SaveJob& job) {
    int32_t result = RESULT_NO_MEMORY;
    job.output = static_cast<uint8_t*>(hostAlloc(SAVE_OUTPUT_BUFFER_SIZE));
    if (job.output != nullptr) {
        // At most 32 + 3 * 256 bytes: the colour count was checked.
        job.headerLength = composeHeader(headerFields(job), job.palette, job.output);
        result = job.rasterType == RT_BYTE_ENCODED ? writeRunLengthImage(job) : writePlainRows(job);
        hostFree(job.output);
        job.output = nullptr;
    }
    return result;
}

int32_t saveToNewFile(SaveJob& job) {
    int32_t result = RESULT_CREATE_FAILED;
    job.file = hostOpen(job.request->fileName, OPEN_CREATE_TRUNCATE_BINARY, PERMISSION_WRITE);
    if (job.file >= 0) {
        result = writeThroughBuffer(job);
        hostClose(job.file);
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
    // 1 or more lets the save go on; 2 and above count as 1.
    if (result >= RESULT_OK) {
        SaveJob job;
        result = prepareJob(request, converted, rowData, palette, &job);
        if (result == RESULT_OK)
            result = saveToNewFile(job);
    }
    request->convertEnd(request->bitmap, &converted, &request->flags, &rowData, &palette);
    return result;
}
}  // namespace

int32_t writeExactly(int32_t file, const uint8_t* bytes, uint32_t count) {
    return hostWrite(file, bytes, count) == static_cast<int32_t>(count) ? RESULT_OK : RESULT_WRITE_FAILED;
}

int32_t SUNRAS_CALL fltSave(SaveRequest* request) {
    // Without the source bitmap or any of the three conversion functions
    // the save cannot work: refused before anything is called.
    const bool complete = request != nullptr && request->bitmap != nullptr && request->convertStart != nullptr &&
                          request->convertRow != nullptr && request->convertEnd != nullptr;
    int32_t result = RESULT_NULL_ARGUMENT;
    if (complete)  // a depth without a row layout leaves the flags as they were
        result = isSavedDepth(request->bitsPerPixel) ? convertAndSave(request) : RESULT_BAD_DEPTH;
    return result;
}
