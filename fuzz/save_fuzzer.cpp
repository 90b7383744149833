// fltSave with a scripted conversion.
//
// Trailing parameters (taken from the end, see takeScript) give the requested
// depth, the format, the source bitmap (width, height, row order, depth), what
// convertStart hands out (its result, the converted width, height and colour
// count, null out-values) and the event that fails and how; the bytes in
// front of them are the palette and the pixels. The conversion's blocks
// (converted bitmap, palette, row data) are allocated to their exact sizes,
// so AddressSanitizer sees any read past them.
//
// Each input runs without a fault, and then, when the chosen fault lies
// within the run, twice with it, with two poison bytes that must not change
// anything. Checked every time: convertStart and convertEnd with the right
// arguments, convertEnd exactly once and last, with every block freed and the
// file closed before it; the rows asked for in the row order; the result
// among those the fault can cause. Checked without a fault: the result the
// module's rules give (refusals before the file is created), and for a file
// written, every byte: header, colour map and the rows, plain or as the
// run-length stream of the reference encoder; the file then loads back with
// fltInfo and fltLoad to the same rows.
//
// With SUNRAS_SAVE_SEEDS=DIR in the environment, every file written without a
// fault is also stored in DIR with the load target's parameters behind it:
// seeds of the load target made by our own encoder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_kernel.h"
#include "fuzz/reference_rle.h"
#include "plugin/entry.h"

namespace {
const uint32_t kAllocLimit = 256u << 10;
// Row bytes converted before the host stops the save: half the largest block,
// so only plain saves reach it (a run-length image fits in the encoded buffer).
const uint64_t kRowBudget = kAllocLimit / 2;
const int32_t kBudgetStop = 0x5A7E;
const uint32_t kConvertStartEvent = 30;
const uint32_t kConvertRowEvent = 31;
const uint32_t kHostFlag = 0x40000;  // a bit of the host's own, toggled by convertRow

struct Script {
    int32_t depth;
    int32_t format;
    int32_t sourceWidth, sourceHeight, sourceDepth, sourceRowOrder;
    int32_t convWidth, convHeight, colorCount;
    int32_t startResult;
    bool nullRowData, nullPalette, nullConverted;
    uint8_t nullRequestPart;  // 0 none, 1 bitmap, 2 convertStart, 3 convertEnd, 4 convertRow
    uint32_t failEvent;
    FailMode failMode;
    uint32_t flags;
    const uint8_t* bytes;  // palette, then pixels
    uint32_t byteCount;
};

Script takeScript(FuzzInput& in) {
    Script s;
    const uint16_t fault = in.take16();
    const uint8_t how = in.take8();
    s.failEvent = fault < 0x8000 ? fault : UINT32_MAX;
    s.failMode = static_cast<FailMode>(how % 3);
    const uint8_t depth = in.take8();
    static const int32_t depths[] = {1, 4, 8, 24, 32};
    s.depth = depth < 200 ? depths[depth % 5] : depth - 200;
    const uint8_t format = in.take8();
    s.format = format % 3 == 0 ? FORMAT_RASTER_RLE : format % 3 == 1 ? FORMAT_RASTER : format;
    s.sourceWidth = in.take16();
    s.sourceHeight = in.take16();
    const uint8_t shape = in.take8();
    static const int32_t orders[] = {ROW_ORDER_TOP_DOWN, ROW_ORDER_BOTTOM_UP, 0, 7};
    s.sourceRowOrder = orders[shape & 3];
    s.sourceDepth = shape & 4 ? 16 : s.depth;
    if (shape & 8)
        s.sourceHeight = -1;
    const uint8_t conv = in.take8();
    const uint8_t count = in.take8();
    const uint8_t flags = in.take8();
    const uint32_t extra = in.take32();
    switch (conv & 3) {
        case 0: s.convWidth = s.sourceWidth; break;
        case 1: s.convWidth = s.sourceWidth + 1; break;  // rows then come from convertRow
        case 2: s.convWidth = static_cast<int32_t>(extra); break;
        default: s.convWidth = 65536; break;
    }
    switch (conv >> 2 & 3) {
        case 0: s.convHeight = s.sourceHeight; break;
        case 1: s.convHeight = s.sourceHeight + 1; break;
        case 2: s.convHeight = static_cast<int32_t>(extra ^ 0x80000000u); break;
        default: s.convHeight = 65536; break;
    }
    const int32_t full = s.depth >= 1 && s.depth <= 8 ? 1 << s.depth : 256;
    static const int32_t fixed[] = {0, 0, 0, -1, 257, 2, 0, 1};
    s.colorCount = (count & 7) == 0   ? full
                   : (count & 7) == 1 ? full + 1
                   : (count & 7) == 6 ? static_cast<int32_t>(extra & 0x1FF)
                                      : fixed[count & 7];
    static const int32_t starts[] = {1, 2, 1, 1};
    s.startResult = starts[flags & 3];
    s.nullRowData = (flags & 0x1C) == 0x04;
    s.nullPalette = (flags & 0x1C) == 0x08;
    s.nullConverted = (flags & 0x1C) == 0x0C;
    s.nullRequestPart = (flags & 0xE0) == 0xE0 ? 1 + extra % 4 : 0;
    s.flags = 0x21;
    s.bytes = in.rest();
    s.byteCount = static_cast<uint32_t>(in.restSize());
    return s;
}

// A deliberate copy of the row rule (raster/row_layout.h): the target checks the module against its own model.
int64_t paddedRowLength(int64_t width, int32_t depth) {
    int64_t unpadded = -1;
    switch (depth) {
        case 1: unpadded = (width + 7) / 8; break;
        case 4: unpadded = (width + 1) / 2; break;
        case 8: unpadded = width; break;
        case 24: unpadded = 3 * width; break;
        case 32: unpadded = 4 * width; break;
    }
    return (unpadded + 1) / 2 * 2;
}

// Byte i of source row r, as the host's bitmap and conversion give it.
uint8_t pixel(const Script& s, int32_t r, uint32_t i) {
    const uint32_t at = static_cast<uint32_t>(r) * 131u + i;
    return s.byteCount > 0 ? static_cast<uint8_t>(s.bytes[at % s.byteCount] + (at / s.byteCount)) : at & 0xFF;
}

// Source row of the n-th row of the file, the file's top row first.
int32_t sourceRow(const Script& s, int32_t n) {
    return s.sourceRowOrder == ROW_ORDER_BOTTOM_UP ? s.sourceHeight - 1 - n : n;
}

struct Conversion {
    const Script* script;
    FuzzKernel* kernel;
    SaveRequest* request;
    BitmapDesc* source;
    BitmapDesc* converted;
    uint8_t* rowData;
    uint32_t rowLength;  // what rowData holds
    PaletteBlock* palette;
    BitmapDesc** convertedAt;
    uint8_t** rowDataAt;
    PaletteBlock** paletteAt;
    uint32_t starts, ends, rowsConverted, rowsCopied;
    uint64_t rowBytes;
    int32_t nextRow;  // n of the next row the file needs
    uint32_t expectedFlags;
};

Conversion* g_conversion = nullptr;  // the host functions carry no user data

void expectRowIndex(Conversion& c, int32_t rowIndex, const char* who) {
    FUZZ_CHECK(rowIndex == sourceRow(*c.script, c.nextRow), "%s: row index %d for file row %d", who, rowIndex,
               c.nextRow);
    FUZZ_CHECK(c.nextRow < c.script->sourceHeight, "%s: more rows than the source has", who);
    ++c.nextRow;
}

int32_t SUNRAS_CALL convertStart(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel, uint32_t* flags,
                                 uint8_t** rowData, int32_t rowCount, uint32_t paramA, uint32_t paramB,
                                 PaletteBlock** palette) {
    Conversion& c = *g_conversion;
    const Script& s = *c.script;
    FUZZ_CHECK(c.starts++ == 0, "convertStart called twice");
    FUZZ_CHECK(bitmap == c.source && bitsPerPixel == s.depth && flags == &c.request->flags && rowCount == 1 &&
                   paramA == 0xA1A2A3A4 && paramB == 0xB1B2B3B4,
               "convertStart arguments");
    FUZZ_CHECK(*flags == (s.depth > 8 ? s.flags | FLAG_DEEP_COLOR : s.flags), "convertStart sees flags %x", *flags);
    c.convertedAt = convBitmap;
    c.rowDataAt = rowData;
    c.paletteAt = palette;
    if (c.kernel->event(kConvertStartEvent))
        return c.kernel->failMode() == FailMode::Zero ? 0 : -3;
    if (!s.nullConverted)
        *convBitmap = c.converted;
    if (!s.nullRowData)
        *rowData = c.rowData;
    if (!s.nullPalette)
        *palette = c.palette;
    return s.startResult;
}

int32_t SUNRAS_CALL convertRow(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                               int32_t rowCount, uint32_t flags, uint32_t paramA, uint32_t paramB,
                               PaletteBlock* palette) {
    Conversion& c = *g_conversion;
    FUZZ_CHECK(c.starts == 1 && c.ends == 0, "convertRow outside the conversion");
    FUZZ_CHECK(bitmap == c.source && convBitmap == c.converted && rowData == c.rowData && rowCount == 1 &&
                   paramA == 0xA1A2A3A4 && paramB == 0xB1B2B3B4 && palette == *c.paletteAt,
               "convertRow arguments");
    FUZZ_CHECK(rowData != nullptr, "convertRow with no row data");
    FUZZ_CHECK(flags == c.request->flags, "convertRow sees flags %x, the request holds %x", flags, c.request->flags);
    expectRowIndex(c, rowIndex, "convertRow");
    // The module must read the flags again for the next row.
    c.request->flags ^= kHostFlag;
    c.expectedFlags ^= kHostFlag;
    if (c.kernel->event(kConvertRowEvent, static_cast<uint32_t>(rowIndex)))
        return c.kernel->failMode() == FailMode::Hard ? 0 : c.kernel->failMode() == FailMode::Short ? 2 : -3;
    c.rowBytes += c.rowLength;
    if (c.rowBytes > kRowBudget)
        return kBudgetStop;
    for (uint32_t i = 0; i < c.rowLength; ++i) rowData[i] = pixel(*c.script, rowIndex, i);
    ++c.rowsConverted;
    return 1;
}

int32_t SUNRAS_CALL convertEnd(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags, uint8_t** rowData,
                               PaletteBlock** palette) {
    Conversion& c = *g_conversion;
    FUZZ_CHECK(c.starts == 1, "convertEnd without convertStart");
    FUZZ_CHECK(c.ends++ == 0, "convertEnd called twice");
    FUZZ_CHECK(bitmap == c.source && convBitmap == c.convertedAt && flags == &c.request->flags &&
                   rowData == c.rowDataAt && palette == c.paletteAt,
               "convertEnd arguments");
    c.kernel->conversionEnded();
    return 12345;  // not used
}

int32_t getRow(Conversion& c, uint8_t* buffer, int32_t rowIndex, int32_t count) {
    expectRowIndex(c, rowIndex, "hostGetRow");
    FUZZ_CHECK(static_cast<uint32_t>(count) == c.rowLength, "hostGetRow for %d bytes, rows have %u", count,
               c.rowLength);
    for (int32_t i = 0; i < count; ++i) buffer[i] = pixel(*c.script, rowIndex, static_cast<uint32_t>(i));
    ++c.rowsCopied;
    return count;
}

struct Outcome {
    int32_t result;
    uint64_t digest;
    uint32_t events;
    bool faultHit;
    bool created;
    std::vector<uint8_t> file;
    uint32_t rowsConverted, rowsCopied;
};

Outcome runSave(const Script& s, uint8_t poison, bool fault) {
    FuzzKernel kernel(poison, kAllocLimit);
    if (fault)
        kernel.failEvent(s.failEvent, s.failMode);

    BitmapDesc* source = static_cast<BitmapDesc*>(calloc(1, sizeof(BitmapDesc)));
    source->width = s.sourceWidth;
    source->height = s.sourceHeight;
    source->bitsPerPixel = s.sourceDepth;
    source->rowOrder = s.sourceRowOrder;
    source->colorCount = 9;
    BitmapDesc* converted = static_cast<BitmapDesc*>(calloc(1, sizeof(BitmapDesc)));
    converted->width = s.convWidth;
    converted->height = s.convHeight;
    converted->bitsPerPixel = s.depth;
    converted->colorCount = s.colorCount;
    // Exactly the entries the count names, so a read past them is seen.
    const uint32_t entries = s.colorCount > 0 && s.colorCount <= 256 ? static_cast<uint32_t>(s.colorCount) : 0;
    PaletteBlock* palette = static_cast<PaletteBlock*>(malloc(8 + 4 * entries));
    memset(palette, 0xEE, 8);
    for (uint32_t i = 0; i < 4 * entries; ++i)
        reinterpret_cast<uint8_t*>(palette)[8 + i] = i < s.byteCount ? s.bytes[i] : static_cast<uint8_t>(i * 29);
    const int64_t length = s.convWidth >= 0 && s.convWidth <= 65535 ? paddedRowLength(s.convWidth, s.depth) : 0;
    const uint32_t rowLength = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint8_t* rowData = static_cast<uint8_t*>(malloc(rowLength > 0 ? rowLength : 1));
    memset(rowData, 0x77, rowLength);

    SaveRequest* request = static_cast<SaveRequest*>(malloc(sizeof(SaveRequest)));
    memset(request, 0x4D, sizeof(SaveRequest));
    request->fileName = kFuzzOutputName;
    request->bitmap = s.nullRequestPart == 1 ? nullptr : source;
    request->bitsPerPixel = s.depth;
    request->format = s.format;
    request->flags = s.flags;
    request->convParamA = 0xA1A2A3A4;
    request->convParamB = 0xB1B2B3B4;
    request->convertStart = s.nullRequestPart == 2 ? nullptr : convertStart;
    request->convertEnd = s.nullRequestPart == 3 ? nullptr : convertEnd;
    request->convertRow = s.nullRequestPart == 4 ? nullptr : convertRow;

    Conversion c{};
    c.script = &s;
    c.kernel = &kernel;
    c.request = request;
    c.source = source;
    c.converted = converted;
    c.rowData = rowData;
    c.rowLength = rowLength;
    c.palette = palette;
    c.expectedFlags = s.depth == 24 || s.depth == 32 ? s.flags | FLAG_DEEP_COLOR : s.flags;
    g_conversion = &c;
    kernel.expectedBitmap = source;
    kernel.getRow = [&c](uint8_t* buffer, int32_t rowIndex, int32_t count) {
        return getRow(c, buffer, rowIndex, count);
    };

    const int32_t result = fltSave(request);
    kernel.checkReleased("fltSave");
    FUZZ_CHECK(c.ends == c.starts, "convertStart called %u times, convertEnd %u", c.starts, c.ends);
    FUZZ_CHECK(kernel.opens() <= 1, "fltSave opened %u files", kernel.opens());
    FUZZ_CHECK(request->flags == (c.starts > 0 ? c.expectedFlags : s.flags), "flags %x after the save", request->flags);
    FUZZ_CHECK(source->width == s.sourceWidth && source->height == s.sourceHeight && source->colorCount == 9,
               "fltSave changed the source bitmap");
    g_conversion = nullptr;

    kernel.mix(static_cast<uint32_t>(result));
    Outcome o{result,          kernel.digest(), kernel.events(), kernel.faultHit(), kernel.outputCreated(),
              kernel.output(), c.rowsConverted, c.rowsCopied};
    if (c.starts == 0)
        FUZZ_CHECK(kernel.events() == 0, "fltSave called a service without starting the conversion");
    free(request);
    free(rowData);
    free(palette);
    free(converted);
    free(source);
    return o;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The header block a save of this script must write.
std::vector<uint8_t> expectedHeader(const Script& s) {
    const uint32_t w = static_cast<uint32_t>(s.convWidth), h = static_cast<uint32_t>(s.convHeight);
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    const uint64_t length = s.depth >= 8 ? s.depth / 8 * pixels : s.depth == 4 ? pixels / 2 : pixels / 8;
    const uint32_t n = s.depth <= 8 ? static_cast<uint32_t>(s.colorCount) : 0;
    std::vector<uint8_t> out;
    put32(out, 0x59A66A95);
    put32(out, w);
    put32(out, h);
    put32(out, static_cast<uint32_t>(s.depth));
    put32(out, static_cast<uint32_t>(length));
    put32(out, s.format == FORMAT_RASTER_RLE ? 2 : 1);
    put32(out, s.depth <= 8 ? 1 : 0);
    put32(out, 3 * n);
    for (int plane = 2; plane >= 0; --plane)  // red, green, blue: bytes 2, 1, 0 of an entry
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(4 * i + plane < s.byteCount ? s.bytes[4 * i + plane]
                                                      : static_cast<uint8_t>((4 * i + plane) * 29));
    return out;
}

// The result without a fault, by the module's rules; 1 when the file is to
// be written whole. A conversion without row data is handled by the caller.
int32_t expectedResult(const Script& s, bool* creates) {
    *creates = false;
    if (s.nullRequestPart != 0)
        return RESULT_NULL_ARGUMENT;
    if (!(s.depth == 1 || s.depth == 4 || s.depth == 8 || s.depth == 24 || s.depth == 32))
        return RESULT_BAD_DEPTH;
    // convertStart succeeds without a fault (1 or 2). Then, before the file
    // is created: what the conversion handed out.
    if (s.nullConverted || s.convWidth < 0 || s.convWidth > 65535 || s.convHeight < 0 || s.convHeight > 65535 ||
        s.convHeight != s.sourceHeight)
        return RESULT_BAD_FORMAT;
    if (s.depth <= 8 && (s.colorCount < 0 || s.colorCount > 1 << s.depth || (s.colorCount > 0 && s.nullPalette)))
        return RESULT_BAD_FORMAT;
    const uint64_t image = static_cast<uint64_t>(s.sourceHeight) * paddedRowLength(s.convWidth, s.depth);
    if (s.format == FORMAT_RASTER_RLE && 2 * image > INT32_MAX)
        return RESULT_NO_MEMORY;
    *creates = true;
    if (s.format == FORMAT_RASTER_RLE && 2 * image > kAllocLimit)
        return RESULT_NO_MEMORY;
    if (s.format != FORMAT_RASTER_RLE && image > kRowBudget)
        return kBudgetStop;
    return RESULT_OK;
}

void storeSeed(const std::vector<uint8_t>& file) {
    const char* dir = getenv("SUNRAS_SAVE_SEEDS");
    if (dir == nullptr)
        return;
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : file) hash = (hash ^ b) * 1099511628211ull;
    char name[512];
    snprintf(name, sizeof name, "%s/ours-%016llx", dir, static_cast<unsigned long long>(hash));
    FILE* out = fopen(name, "wb");
    FUZZ_CHECK(out != nullptr, "cannot write %s", name);
    // The load target's parameters: no fault, the file's own bitmap, a
    // readBufferSize of 64 (see make_corpus.sh).
    static const uint8_t trailer[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 64, 0, 0xFF, 0xFF};
    fwrite(file.data(), 1, file.size(), out);
    fwrite(trailer, 1, sizeof trailer, out);
    fclose(out);
}

// Loads the written file back: the rows must be the ones saved.
void loadBack(const Script& s, const std::vector<uint8_t>& file, const std::vector<uint8_t>& image, uint32_t P);

void checkClean(const Script& s, const Outcome& o) {
    // Without row data the module may refuse the conversion before the file
    // is created, unless it takes the rows from hostGetRow.
    if (s.nullRowData && o.result == RESULT_BAD_FORMAT && !o.created && s.nullRequestPart == 0)
        return;
    bool creates = false;
    const int32_t want = expectedResult(s, &creates);
    FUZZ_CHECK(o.result == want, "fltSave returned %d, want %d", o.result, want);
    FUZZ_CHECK(o.created == creates, "file created: %d, want %d", o.created, creates);
    if (o.result != RESULT_OK)
        return;

    const uint32_t P = static_cast<uint32_t>(paddedRowLength(s.convWidth, s.depth));
    std::vector<uint8_t> image;
    for (int32_t n = 0; n < s.sourceHeight; ++n)
        for (uint32_t i = 0; i < P; ++i) image.push_back(pixel(s, sourceRow(s, n), i));
    std::vector<uint8_t> want_file = expectedHeader(s);
    if (s.format == FORMAT_RASTER_RLE) {
        const std::vector<uint8_t> stream = reference::encode(image.data(), static_cast<uint32_t>(image.size()));
        want_file.insert(want_file.end(), stream.begin(), stream.end());
    } else {
        want_file.insert(want_file.end(), image.begin(), image.end());
    }
    FUZZ_CHECK(o.file.size() == want_file.size(), "file of %zu bytes, want %zu", o.file.size(), want_file.size());
    for (size_t i = 0; i < want_file.size(); ++i)
        FUZZ_CHECK(o.file[i] == want_file[i], "file byte %zu is %02X, want %02X", i, o.file[i], want_file[i]);
    storeSeed(o.file);
    loadBack(s, o.file, image, P);
}

struct LoadBack {
    const std::vector<uint8_t>* image;
    uint32_t rowLength;
    int32_t rows;
};

int32_t SUNRAS_CALL loadBackRow(FileInfo*, BitmapDesc*, const uint8_t* row, int32_t, int32_t rowIndex, int32_t,
                                uint32_t userData) {
    LoadBack& back = *reinterpret_cast<LoadBack*>(static_cast<uintptr_t>(userData));
    FUZZ_CHECK(rowIndex == back.rows, "loaded row %d, want %d", rowIndex, back.rows);
    FUZZ_CHECK(back.rowLength == 0 || memcmp(row, back.image->data() + static_cast<size_t>(rowIndex) * back.rowLength,
                                             back.rowLength) == 0,
               "loaded row %d differs from the row saved", rowIndex);
    ++back.rows;
    return 1;
}

void loadBack(const Script& s, const std::vector<uint8_t>& file, const std::vector<uint8_t>& image, uint32_t P) {
    FuzzKernel kernel(0xCD, kAllocLimit);
    kernel.setInput(file.data(), static_cast<uint32_t>(file.size()));
    FileInfo info;
    memset(&info, 0, sizeof info);
    const int32_t handle = kernel.openInputForHost();
    InfoRequest identify{0, handle, &info};
    FUZZ_CHECK(fltInfo(&identify) == RESULT_OK, "fltInfo refuses the file written");
    kernel.closeForHost(handle);
    FUZZ_CHECK(info.width == s.convWidth && info.height == s.convHeight && info.bitsPerPixel == s.depth,
               "fltInfo: %dx%d at %d", info.width, info.height, info.bitsPerPixel);

    BitmapDesc bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.height = s.sourceHeight;
    bitmap.bitsPerPixel = s.depth;
    kernel.expectedBitmap = &bitmap;
    LoadBack back{&image, P, 0};
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = kFuzzInputName;
    request.bitmap = &bitmap;
    request.rowCallback = loadBackRow;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&back));
    request.readBufferSize = 61;
    request.info = &info;
    const int32_t result = fltLoad(&request);
    kernel.checkReleased("fltLoad of the file written");
    if (s.format == FORMAT_RASTER_RLE && (static_cast<uint64_t>(s.sourceHeight) + 1) * P > kAllocLimit)
        return;  // the decode buffer is beyond this kernel
    FUZZ_CHECK(result == RESULT_OK && back.rows == s.sourceHeight, "loading the file written: %d after %d rows", result,
               back.rows);
    const uint32_t n = s.depth <= 8 ? static_cast<uint32_t>(s.colorCount) : 0;
    if (n > 0) {
        FUZZ_CHECK(kernel.palette.size() == n, "loaded palette of %zu entries, want %u", kernel.palette.size(), n);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t at = 4 * i + k;
                const uint8_t want = at < s.byteCount ? s.bytes[at] : static_cast<uint8_t>(at * 29);
                FUZZ_CHECK(reinterpret_cast<const uint8_t*>(&kernel.palette[i])[k] == want,
                           "loaded palette entry %u differs", i);
            }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const Script s = takeScript(in);

    const Outcome clean = runSave(s, 0xCD, false);
    FUZZ_CHECK(!clean.faultHit, "a fault in the clean run");
    checkClean(s, clean);

    if (s.failEvent < clean.events) {
        const Outcome a = runSave(s, 0xCD, true);
        const Outcome b = runSave(s, 0x33, true);
        FUZZ_CHECK(a.faultHit, "the fault was not reached");
        FUZZ_CHECK(a.result == b.result && a.digest == b.digest && a.events == b.events && a.file == b.file,
                   "two runs that differ only in the poison byte differ (results %d, %d)", a.result, b.result);
        static const int32_t allowed[] = {1, -1, -5, -9, -14, 0, 2, -3, kBudgetStop};
        bool known = false;
        for (int32_t value : allowed) known = known || a.result == value;
        FUZZ_CHECK(known, "fltSave with a failing host returned %d", a.result);
        if (a.result == -14)
            FUZZ_CHECK(!a.created, "-14, yet the file was created");
    }
    return 0;
}
