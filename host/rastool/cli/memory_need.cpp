#include "host/rastool/cli/memory_need.h"

#include "host/rastool/cli/colour_steps.h"
#include "host/rastool/cli/convert_file.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/formats/netpbm.h"
#include "host/rastool/formats/png_read.h"
#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/stdin_spool.h"

namespace {
const uint64_t kMiB = 1ull << 20;

// Sums and products that stop at UINT64_MAX: a header may ask for anything.
uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// What the header says of the picture, in the terms of the rule.
struct PictureShape {
    uint64_t width = 0, height = 0;
    uint64_t heldRow = 0;     // a row of P (memory_need.h)
    bool colour = false;      // 24 or 32 bits
    uint64_t rleRows = 0;     // run-length Sun Raster: the padded rows the module decodes
    uint64_t storedRows = 0;  // interlaced PNG: the rows as stored
};

// A row of P of width pixels: a bit, three bytes (colour) or a byte each.
uint64_t heldRowOf(uint64_t width, bool bits, bool colour) {
    return bits ? (width + 7) / 8 : colour ? 3 * width : width;
}

// The format named, else the one the first bytes show, else the name's.
FileFormat formatOf(FileFormat named, const std::string& path) {
    if (named != FileFormat::Unknown)
        return named;
    InputFile in;
    std::string ignored;
    if (in.open(path, &ignored)) {
        uint8_t bytes[8];
        const size_t count = in.readBlock(bytes, sizeof bytes);
        const FileFormat bySignature = formatOfSignature(bytes, count);
        if (bySignature != FileFormat::Unknown)
            return bySignature;
        if (startsAsSunRaster(bytes, count))
            return FileFormat::SunRaster;
    }
    return formatOfPath(path);
}

bool rasterShape(const std::string& path, PictureShape* shape) {
    RasterFacts facts;
    std::string ignored;
    if (!readRasterFacts(path, &facts, &ignored, false) || !facts.laidOut)
        return false;
    const uint32_t depth = facts.read.depth;
    shape->width = facts.read.width;
    shape->height = facts.read.height;
    shape->colour = depth >= 24;
    shape->heldRow = depth == 32 ? 4 * shape->width : heldRowOf(shape->width, depth == 1, shape->colour);
    if (facts.runLength)
        shape->rleRows = times(facts.padded, shape->height);
    return true;
}

bool pngShape(const std::string& path, PictureShape* shape) {
    PngLayout png;
    std::string ignored;
    if (!readPngLayoutOf(path, &png, &ignored))
        return false;
    shape->width = png.width;
    shape->height = png.height;
    shape->colour = png.colourType == 2 || png.colourType == 6;
    shape->heldRow = heldRowOf(shape->width, png.colourType == 0 && png.bitDepth == 1, shape->colour);
    if (png.interlace != 0) {
        const uint64_t channels = png.colourType == 2 ? 3 : png.colourType == 6 ? 4 : png.colourType == 4 ? 2 : 1;
        shape->storedRows = times((times(times(shape->width, channels), png.bitDepth) + 7) / 8, shape->height);
    }
    return true;
}

bool netpbmShape(const std::string& path, PictureShape* shape) {
    NetpbmHeader header;
    std::string ignored;
    if (!readNetpbmHeader(path, &header, &ignored))
        return false;
    shape->width = header.width;
    shape->height = header.height;
    shape->colour = header.depth >= 3;
    shape->heldRow = heldRowOf(shape->width, header.bits(), shape->colour);
    return true;
}

// A row of a Sun Raster OUT of depth bits, padded to 16 bits.
uint64_t rasterRow(uint64_t width, uint64_t depth) { return (times(width, depth) + 15) / 16 * 2; }
}  // namespace

uint64_t conversionNeed(const std::string& inArgument, const Options& options) {
    std::string path;
    const FileFormat named = formatOfPrefix(inArgument, &path);
    // A pipe or a device gives its bytes once: they are the conversion's.
    if (isReadOnce(path))
        return kUnknownNeed;
    const FileFormat inFormat = formatOf(named, path);
    PictureShape shape;
    const bool read = inFormat == FileFormat::SunRaster ? rasterShape(path, &shape)
                      : inFormat == FileFormat::Png     ? pngShape(path, &shape)
                      : isNetpbm(inFormat)              ? netpbmShape(path, &shape)
                                                        : false;
    if (!read)
        return kUnknownNeed;
    const FileFormat outFormat = formatOfPath("." + options.batchFormat);
    const ColourSteps steps = colourStepsFor(options, outFormat);
    const bool streamed = streamsRows(inFormat, outFormat, steps);
    const uint64_t held = times(shape.heldRow, shape.height);
    uint64_t need = 6 * kMiB;
    if (!streamed)
        need = plus(need, held);
    else if (shape.colour && outFormat == FileFormat::Png)
        need = plus(need, times(shape.width, shape.height));  // a byte a pixel while the colours are counted
    if (shape.rleRows != 0)
        need = plus(need, plus(shape.rleRows, 12 * kMiB));
    need = plus(need, shape.storedRows);
    if (!streamed && (steps.colours != 0 || steps.tone()))
        need = plus(need, times(shape.width, shape.height));
    if (outFormat == FileFormat::SunRaster && options.runLength) {
        const uint64_t row = options.depth != 0 ? rasterRow(shape.width, static_cast<uint32_t>(options.depth))
                                                : plus(shape.heldRow, 1) / 2 * 2;
        need = plus(need, times(3, times(row, shape.height)));
    }
    if (outFormat == FileFormat::Png)
        need = plus(need, times(options.jobs != 0 ? options.jobs : 1, kMiB));
    return plus(need, need / 8);
}
