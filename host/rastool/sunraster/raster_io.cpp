#include "host/rastool/sunraster/raster_io.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "host/bitmap_store.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/palette_indices.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_rows.h"
#include "host/rastool/sunraster/readers_header.h"
#include "host/rastool/sunraster/result_text.h"
#include "host/rastool/sys/file_io.h"
#include "raster/header.h"
#include "raster/row_layout.h"
#include "sunras.h"

namespace {

// userData and convParamA carry a pointer: the boundary is 32-bit.
template <typename T>
T* fromUserData(uint32_t value) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}
uint32_t toUserData(void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// ---- loading -------------------------------------------------------------------

struct LoadContext {
    RowSink* sink = nullptr;
    BitmapDesc bitmap;
    BitmapStore store;
    ImageShape shape;
    std::vector<uint8_t> wideRow;    // 32 bits: the row as 24-bit pixels
    uint32_t handedBytes = 0;        // bytes of a row the module hands over
    std::vector<uint8_t> paddedRow;  // rows handed without their padding, padded for the sink
    LoadFindings findings;
    bool started = false;
    uint32_t nextRow = 0;
    std::string error;
};

// The shape of the image as the module described it: palette and colour
// order are set on the bitmap before the first row. The rows keep the file's
// layout (32-bit rows become 24-bit ones).
void describeImage(const FileInfo& info, LoadContext* context) {
    ImageShape& shape = context->shape;
    shape.width = static_cast<uint32_t>(info.width);
    shape.height = static_cast<uint32_t>(info.height);
    shape.naturalDepth = info.bitsPerPixel;
    setFileLayout(&shape, info.bitsPerPixel, context->bitmap.colorOrder, context->store.palette,
                  context->store.paletteCount);
    if (info.bitsPerPixel <= 8) {
        const int32_t given = context->store.paletteCount;
        const int32_t count = given > 0 ? given : 1 << info.bitsPerPixel;
        shape.grey = true;
        for (int32_t i = 0; i < count; ++i) {
            shape.palette.push_back(shape.colours[i]);
            shape.grey = shape.grey && shape.colours[i].isGrey();
        }
        if (count < 1 << info.bitsPerPixel)
            context->findings.mapEntries = static_cast<uint32_t>(count);
    }
    // The module delivers rows of a depth with a row layout only, and a
    // header's width has 16 bits: the row fits in 32 bits.
    const uint32_t rowBytes = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(shape.width, info.bitsPerPixel)));
    if (context->handedBytes < rowBytes)
        context->paddedRow.assign(rowBytes, 0);
    if (info.bitsPerPixel == 32)
        context->wideRow.resize(static_cast<size_t>(shape.width) * 3 + 2);
}

// Pixels of a row whose index is limit or more.
uint64_t indicesFrom(const uint8_t* row, uint32_t width, int32_t depth, uint32_t limit) {
    uint64_t count = 0;
    if (depth == 8) {
        // Whether any index is past the map first (image/palette_indices.h:
        // a map of fewer than 256 colours makes every row of the file pass
        // here): most rows have none, and are not counted.
        if (largestIndexPast(row, width, limit) < 0)
            return 0;
        for (uint32_t x = 0; x < width; ++x) count += row[x] >= limit;
        return count;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t byte = depth == 4 ? row[x / 2] : row[x / 8];
        const uint32_t index = depth == 4 ? (byte >> (x % 2 == 0 ? 4u : 0u)) & 15u : (byte >> (7u - x % 8)) & 1u;
        count += index >= limit;
    }
    return count;
}

bool startSink(const FileInfo& info, LoadContext* context) {
    describeImage(info, context);
    context->started = true;
    return context->sink->start(context->shape, &context->error);
}

// Rows arrive top first in the file's layout, padding included, and go to
// the sink as they are.
int32_t SUNRAS_CALL deliverRow(FileInfo* info, BitmapDesc*, const uint8_t* row, int32_t, int32_t rowIndex, int32_t,
                               uint32_t userData) {
    LoadContext* context = fromUserData<LoadContext>(userData);
    if (!context->started && !startSink(*info, context))
        return 0;
    if (rowIndex != static_cast<int32_t>(context->nextRow) || rowIndex >= info->height) {
        context->error = "the module delivered row " + std::to_string(rowIndex) + " where row " +
                         std::to_string(context->nextRow) + " was due";
        return 0;
    }
    const uint32_t y = context->nextRow++;
    if (!context->paddedRow.empty()) {
        memcpy(context->paddedRow.data(), row, context->handedBytes);
        row = context->paddedRow.data();
    }
    if (context->findings.mapEntries != 0)
        context->findings.indicesPastMap +=
            indicesFrom(row, context->shape.width, info->bitsPerPixel, context->findings.mapEntries);
    if (!context->wideRow.empty()) {
        thirtyTwoToTwentyFour(row, context->shape.width, context->bitmap.colorOrder == COLOR_ORDER_RGB,
                              context->wideRow.data());
        clearRowTail(context->wideRow.data(), context->shape.width, 24);
        row = context->wideRow.data();
    }
    return context->sink->putRow(y, row, &context->error) ? 1 : 0;
}

// ---- saving --------------------------------------------------------------------

enum : uint32_t { CONVERSION_TAG = 0x56435253 };  // "SRCV": a converted bitmap of rastool's

struct SaveJob {
    Picture* picture = nullptr;
    int32_t depth = 0;
    uint8_t padding = 0;  // 32 bits: each pixel's first byte
    WritePalette palette;
    RowEncoder encoder;
    uint32_t rowBytes = 0;  // padded row length of the file
    BitmapDesc source;
    BitmapStore sourceStore;
    BitmapDesc converted;
    PaletteBlock paletteBlock;
    std::vector<uint8_t> rowData;
    int starts = 0, ends = 0;
};

void tagConversion(SaveJob* job) {
    const uint32_t tag = CONVERSION_TAG;
    memcpy(job->converted.hostReserved0, &tag, 4);
    memcpy(job->converted.hostReserved0 + 4, &job, 4);
}

SaveJob* jobOfConversion(const BitmapDesc* converted) {
    uint32_t tag = 0;
    SaveJob* job = nullptr;
    if (converted != nullptr) {
        memcpy(&tag, converted->hostReserved0, 4);
        memcpy(&job, converted->hostReserved0 + 4, 4);
    }
    return tag == CONVERSION_TAG ? job : nullptr;
}

// The conversion was done before fltSave: convertStart hands out the bitmap
// at the requested depth, its palette and the row buffer.
int32_t SUNRAS_CALL startConversion(BitmapDesc*, BitmapDesc** convBitmap, int32_t bitsPerPixel, uint32_t*,
                                    uint8_t** rowData, int32_t, uint32_t convParamA, uint32_t, PaletteBlock** palette) {
    SaveJob* job = fromUserData<SaveJob>(convParamA);
    ++job->starts;
    *convBitmap = &job->converted;
    *rowData = job->rowData.data();
    *palette = &job->paletteBlock;
    return bitsPerPixel == job->depth ? 1 : 0;
}

int32_t SUNRAS_CALL convertOneRow(BitmapDesc*, BitmapDesc*, uint8_t* rowData, int32_t rowIndex, int32_t, uint32_t,
                                  uint32_t convParamA, uint32_t, PaletteBlock*) {
    SaveJob* job = fromUserData<SaveJob>(convParamA);
    if (rowIndex < 0 || static_cast<uint32_t>(rowIndex) >= job->picture->shape.height)
        return 0;
    job->encoder.encode(job->picture->row(static_cast<uint32_t>(rowIndex)), rowData);
    return 1;
}

int32_t SUNRAS_CALL endConversion(BitmapDesc*, BitmapDesc** convBitmap, uint32_t*, uint8_t**, PaletteBlock**) {
    SaveJob* job = jobOfConversion(*convBitmap);
    if (job != nullptr)
        ++job->ends;
    return 1;
}

std::string tooManyColours(uint32_t found, int32_t depth) {
    const std::string count = found > 256 ? "more than 256" : std::to_string(found);
    const int32_t fits = depthForColours(found);
    return "the image has " + count + " colours, more than " + std::to_string(depth) +
           (depth == 1 ? " bit holds (" : " bits hold (") + std::to_string(1 << depth) + "): use --depth " +
           std::to_string(fits) + (fits == 24 ? " or 32" : "") + " to keep them, or --colors " +
           std::to_string(1 << depth) + (depth == 1 ? " or --mono" : "") + " to reduce them";
}

// A black-and-white picture at 1 bit: white 0 and black 1 with no colour map,
// the form every reader takes (readers_header.h). False, with the palette as
// it was, when the picture has another colour.
bool withoutColourMap(const Picture& picture, WritePalette* palette) {
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    uint8_t fileIndex[2] = {0, 0};
    for (size_t i = 0; i < palette->colours.size(); ++i) {
        const Rgb& c = palette->colours[i];
        if ((c != white && c != black) || i >= 2)
            return false;
        fileIndex[i] = c == black ? 1 : 0;
    }
    if (!picture.shape.indexed())
        return false;
    for (uint8_t& index : palette->indexOf) index = fileIndex[index & 1];
    palette->sameIndices =
        palette->sameIndices && fileIndex[0] == 0 && (palette->colours.size() < 2 || fileIndex[1] == 1);
    palette->colours = {white, black};
    return true;
}

bool prepareJob(Picture* picture, int32_t depth, bool runLength, bool forEveryReader, SaveJob* job,
                std::string* error) {
    const ImageShape& shape = picture->shape;
    job->picture = picture;
    job->depth = depth;
    job->rowBytes = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(shape.width, depth)));
    if (depth <= 8) {
        // One look-up a pixel in all: after this the colour map is chosen,
        // and the rows encoded, from indices. (Too many colours: the picture
        // is as it was, and choosePalette counts them for the message.)
        indexInPlace(picture, 1u << depth);
        uint32_t found = 0;
        if (!choosePalette(*picture, depth, &job->palette, &found)) {
            *error = tooManyColours(found, depth);
            return false;
        }
    }
    const bool noMap = forEveryReader && depth == 1 && withoutColourMap(*picture, &job->palette);
    // A map of one entry is refused by most readers: a picture of one colour
    // gets a second entry that no pixel uses.
    if (!noMap && job->palette.colours.size() == 1)
        job->palette.colours.push_back(job->palette.colours[0] == Rgb{0, 0, 0} ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    job->encoder.setUp(shape, depth, job->palette, job->padding);
    memset(&job->paletteBlock, 0, sizeof job->paletteBlock);
    for (size_t i = 0; i < job->palette.colours.size(); ++i) {
        const Rgb& c = job->palette.colours[i];
        job->paletteBlock.entries[i] = PaletteEntry{c.blue, c.green, c.red, 0};
    }
    memset(&job->converted, 0, sizeof job->converted);
    job->converted.width = static_cast<int32_t>(shape.width);
    job->converted.height = static_cast<int32_t>(shape.height);
    job->converted.bitsPerPixel = depth;
    job->converted.colorCount = noMap ? 0 : static_cast<int32_t>(job->palette.colours.size());
    job->converted.rowOrder = ROW_ORDER_TOP_DOWN;
    job->converted.colorOrder = COLOR_ORDER_BGR;
    tagConversion(job);
    job->rowData.assign(job->rowBytes > 0 ? job->rowBytes : 1, 0);

    // The source bitmap is the picture as it is: the module takes its rows
    // with hostGetRow (run-length variant) only when it has the file's depth,
    // and then they must be the file's rows. Those of the picture's depth
    // become so in place (indices renumbered, red and blue swapped; a PPM
    // read for this comes blue first already), so that no second copy of the
    // image is made; rows of another depth come one by one from convertRow,
    // as in the plain variant.
    job->source = job->converted;
    job->source.bitsPerPixel = shape.bitsPerPixel;
    job->source.colorCount = 0;
    memset(&job->sourceStore, 0, sizeof job->sourceStore);
    if (runLength && shape.bitsPerPixel == depth && job->encoder.inPlace()) {
        if (!job->encoder.rowsAsTheyAre()) {
            for (uint32_t y = 0; y < shape.height; ++y) job->encoder.convertInPlace(picture->row(y));
            job->encoder.rowsNowTheFiles(&picture->shape, job->palette);
        }
        job->sourceStore.pixels = picture->pixels.data();
        job->sourceStore.rowBytes = job->rowBytes;
        job->sourceStore.rows = static_cast<int32_t>(shape.height);
    }
    attachStore(&job->source, &job->sourceStore);
    return true;
}
}  // namespace

bool identifyRaster(const ModuleEntries& module, const std::string& path, FileInfo* info, std::string* error,
                    int* systemError) {
    int unused = 0;
    int& failure = systemError != nullptr ? *systemError : unused;
    failure = 0;
    const int32_t handle = module.hostOpen(path.c_str(), OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    if (handle < 0) {
        failure = errno;
        *error = "cannot open the file (" + systemErrorText(errno) + ")";
        return false;
    }
    memset(info, 0, sizeof *info);
    InfoRequest request;
    memset(&request, 0, sizeof request);
    request.file = handle;
    request.info = info;
    errno = 0;  // what a failed service of the kernel leaves is the reason
    const int32_t result = module.fltInfo(&request);
    const int reason = errno;
    module.hostClose(handle);
    if (result != RESULT_OK) {
        failure = reason;
        *error = resultText(result, ModuleCall::Info, reason);
        return false;
    }
    return true;
}

std::string compressionOf(const FileInfo& info) {
    std::string text;
    for (size_t i = 0; i < sizeof info.compression / sizeof info.compression[0] && info.compression[i] != 0; ++i)
        text += info.compression[i] < 0x80 ? static_cast<char>(info.compression[i]) : '?';
    return text;
}

std::string indicesPastMapText(const LoadFindings& findings) {
    if (findings.indicesPastMap == 0)
        return "";
    const uint64_t count = findings.indicesPastMap;
    return std::to_string(count) + (count == 1 ? " pixel has an index" : " pixels have indices") +
           " past the colour map's " + std::to_string(findings.mapEntries) +
           (findings.mapEntries == 1 ? " entry" : " entries") + ", shown black";
}

bool loadRaster(const ModuleEntries& module, const std::string& path, const RasterFacts& facts, RowSink& sink,
                LoadFindings* findings, std::string* error) {
    FileInfo info;
    if (!identifyRaster(module, path, &info, error))
        return false;
    LoadContext context;
    context.sink = &sink;
    // The module hands each row as the file lays it out: plain rows stored
    // unpadded come without their padding byte.
    // A header's width has 16 bits, so a row fits in 32 bits; a depth without
    // a row layout (0 bytes here) is the module's to refuse before any row.
    const int64_t rowLength = unpaddedRowLength(info.width, info.bitsPerPixel);
    const uint32_t rowBytes = rowLength >= 0 ? static_cast<uint32_t>(paddedRowLength(rowLength)) : 0;
    context.handedBytes = facts.laidOut && !facts.runLength && facts.unpaddedRows ? facts.unpadded : rowBytes;
    memset(&context.bitmap, 0, sizeof context.bitmap);
    memset(&context.store, 0, sizeof context.store);
    context.bitmap.width = info.width;
    context.bitmap.height = info.height;
    // A depth without a row layout is the module's to refuse, on a bitmap
    // depth that it takes.
    context.bitmap.bitsPerPixel = hasRowLayout(info.bitsPerPixel) ? info.bitsPerPixel : 24;
    attachStore(&context.bitmap, &context.store);

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &context.bitmap;
    request.rowCallback = deliverRow;
    request.userData = toUserData(&context);
    request.readBufferSize = LOAD_READ_BUFFER_SIZE;
    request.info = &info;
    errno = 0;  // what a failed service of the kernel leaves is the reason
    const int32_t result = module.fltLoad(&request);
    const int reason = errno;
    if (result != RESULT_OK) {
        if (!context.error.empty())
            *error = context.error;
        else if (result == RESULT_BAD_FORMAT)
            *error = explainBadFormat(path);
        else
            *error = resultText(result, ModuleCall::Load, reason);
        return false;
    }
    if (!context.started && !startSink(info, &context)) {
        *error = context.error;
        return false;
    }
    if (context.nextRow != static_cast<uint32_t>(info.height)) {
        *error =
            "the module delivered " + std::to_string(context.nextRow) + " of " + std::to_string(info.height) + " rows";
        return false;
    }
    *findings = context.findings;
    return sink.finish(error);
}

bool saveRaster(const ModuleEntries& module, const std::string& path, Picture* picture, int32_t depth, bool runLength,
                bool forEveryReader, std::string* error, uint8_t padding) {
    const ImageShape& shape = picture->shape;
    if (!hasRowLayout(depth)) {
        *error = "Sun Raster depths are 1, 4, 8, 24 and 32, not " + std::to_string(depth);
        return false;
    }
    if (shape.width > RASTER_MAX_FIELD16 || shape.height > RASTER_MAX_FIELD16) {
        *error = "Sun Raster holds at most 65535 pixels a side; this image is " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height);
        return false;
    }
    std::unique_ptr<SaveJob> job(new SaveJob);
    job->padding = padding;
    if (!prepareJob(picture, depth, runLength, forEveryReader, job.get(), error))
        return false;

    std::unique_ptr<SaveRequest> request(new SaveRequest);
    memset(request.get(), 0, sizeof *request);
    request->fileName = path.c_str();
    request->bitmap = &job->source;
    request->bitsPerPixel = depth;
    request->format = runLength ? FORMAT_RASTER_RLE : FORMAT_RASTER;
    request->convParamA = toUserData(job.get());
    request->convertStart = startConversion;
    request->convertEnd = endConversion;
    request->convertRow = convertOneRow;
    errno = 0;  // what a failed service of the kernel leaves is the reason
    const int32_t result = module.fltSave(request.get());
    const int reason = errno;
    if (result != RESULT_OK) {
        // What the module created is the caller's temporary file
        // (OutputTarget): rastool removes nothing here.
        *error = resultText(result, ModuleCall::Save, reason);
        return false;
    }
    if (job->starts != 1 || job->ends != 1) {
        *error = "the module started the conversion " + std::to_string(job->starts) + " times and ended it " +
                 std::to_string(job->ends) + " times";
        return false;
    }
    return !forEveryReader || setReadersHeader(path, error);
}
