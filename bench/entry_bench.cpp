// fltLoad and fltSave through the entry points, with the in-memory kernel:
// 4096 x 4096 images of depth 8 and 24, photo-like and flat, plain and
// run-length, against memcpy of the same pixel bytes. Loads run with a read
// buffer of 32 KiB and of 1 MiB.
//
// The host's part is kept small and is the same for every variant: the row
// function only counts rows, the conversion copies a row, reads and writes
// are memcpy. Before a benchmark is timed, one call of it is checked: a load
// must deliver the image's rows, a save must write the expected file, and
// either must leave no block or handle behind.
#include <stdio.h>
#include <string.h>

#include <memory>

#include "bench/images.h"
#include "bench/memory_kernel.h"
#include "bench/ratio_reporter.h"
#include "loadsave/save_session.h"
#include "plugin/entry.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/rle.h"
#include "sunras.h"

namespace {
const int32_t kSide = 4096;

// A bitmap of the host: the descriptor the module sees first, so that the
// host's functions find the rest from the pointer they are given.
struct HostBitmap {
    BitmapDesc desc;
    const Image* image;
    Bytes rowData;  // the conversion's row buffer
    PaletteBlock palette;
    // Loads: rows delivered, and where they go when a load is checked.
    uint32_t rowsDelivered;
    uint8_t* store;
};
static_assert(offsetof(HostBitmap, desc) == 0, "the descriptor comes first");

HostBitmap* hostBitmap(BitmapDesc* desc) { return reinterpret_cast<HostBitmap*>(desc); }

void grayPalette(PaletteBlock& palette) {
    memset(&palette, 0, sizeof palette);
    for (int i = 0; i < 256; ++i)
        palette.entries[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
}

void describe(HostBitmap& bitmap, const Image& image) {
    memset(&bitmap.desc, 0, sizeof bitmap.desc);
    bitmap.desc.width = image.width;
    bitmap.desc.height = image.height;
    bitmap.desc.bitsPerPixel = image.depth;
    bitmap.desc.colorCount = image.depth <= 8 ? 256 : 0;
    bitmap.desc.rowOrder = ROW_ORDER_TOP_DOWN;
    bitmap.image = &image;
    bitmap.rowData.assign(image.rowLength, 0);
    grayPalette(bitmap.palette);
    bitmap.rowsDelivered = 0;
    bitmap.store = nullptr;
}

// ---- the host's functions
int32_t SUNRAS_CALL takeRow(FileInfo*, BitmapDesc* bitmap, const uint8_t* row, int32_t, int32_t rowIndex, int32_t,
                            uint32_t) {
    HostBitmap* host = hostBitmap(bitmap);
    ++host->rowsDelivered;
    if (host->store != nullptr)
        memcpy(host->store + static_cast<uint32_t>(rowIndex) * host->image->rowLength, row, host->image->rowLength);
    return 1;
}

int32_t SUNRAS_CALL startConversion(BitmapDesc* bitmap, BitmapDesc** converted, int32_t, uint32_t*, uint8_t** rowData,
                                    int32_t, uint32_t, uint32_t, PaletteBlock** palette) {
    *converted = bitmap;
    *rowData = hostBitmap(bitmap)->rowData.data();
    *palette = &hostBitmap(bitmap)->palette;
    return 1;
}

int32_t SUNRAS_CALL convertOneRow(BitmapDesc* bitmap, BitmapDesc*, uint8_t* rowData, int32_t rowIndex, int32_t,
                                  uint32_t, uint32_t, uint32_t, PaletteBlock*) {
    const Image& image = *hostBitmap(bitmap)->image;
    memcpy(rowData, image.rows.data() + static_cast<uint32_t>(rowIndex) * image.rowLength, image.rowLength);
    return 1;
}

int32_t SUNRAS_CALL endConversion(BitmapDesc*, BitmapDesc**, uint32_t*, uint8_t**, PaletteBlock**) { return 1; }

// ---- inputs
struct Subject {
    std::string kind;  // photo or flat
    Image image;
    std::string plainFile, runLengthFile;
    Bytes plainBytes, runLengthBytes;  // the files a save must write
};

Bytes rasterFile(const Image& image, uint16_t rasterType) {
    MapColour greys[256];
    for (int i = 0; i < 256; ++i)
        greys[i] = MapColour{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    HeaderFields fields = {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), image.depth,
                           rasterType, image.depth <= 8 ? 256u : 0u};
    Bytes file(headerBlockLength(fields));
    composeHeader(fields, greys, file.data());
    const size_t header = file.size();
    if (rasterType == RT_STANDARD) {
        file.insert(file.end(), image.rows.begin(), image.rows.end());
    } else {
        file.resize(header + 2 * image.rows.size());
        const uint32_t length =
            encodeRunLength(image.rows.data(), static_cast<uint32_t>(image.rows.size()), file.data() + header);
        file.resize(header + length);
    }
    return file;
}

Subject* makeSubject(const std::string& kind, int32_t depth) {
    Subject* s = new Subject;
    s->kind = kind;
    s->image = kind == "photo" ? photoImage(kSide, kSide, depth) : flatImage(kSide, kSide, depth);
    const std::string stem = kind + std::to_string(depth);
    s->plainFile = stem + ".ras";
    s->runLengthFile = stem + "-rle.ras";
    s->plainBytes = rasterFile(s->image, RT_STANDARD);
    s->runLengthBytes = rasterFile(s->image, RT_BYTE_ENCODED);
    memory_kernel::putFile(s->plainFile, s->plainBytes);
    memory_kernel::putFile(s->runLengthFile, s->runLengthBytes);
    return s;
}

struct LoadCase {
    const Subject* subject;
    bool runLength;
    uint32_t readBufferSize;
    bool pooled;  // the host keeps and reuses large blocks
};

struct SaveCase {
    const Subject* subject;
    bool runLength;
    std::string outputFile;
    bool pooled;
};

bool leftNothingBehind() {
    const memory_kernel::Counts counts = memory_kernel::counts();
    return counts.liveBlocks == 0 && counts.openHandles == 0;
}

// ---- benchmarks
void copyPixels(benchmark::State& state, const void* argument) {
    const Image& image = static_cast<const Subject*>(argument)->image;
    Bytes target(image.rows.size(), 1);
    for (auto _ : state) {
        memcpy(target.data(), image.rows.data(), image.rows.size());
        benchmark::ClobberMemory();
    }
}

void load(benchmark::State& state, const void* argument) {
    const LoadCase& c = *static_cast<const LoadCase*>(argument);
    const Image& image = c.subject->image;
    const std::string& fileName = c.runLength ? c.subject->runLengthFile : c.subject->plainFile;

    FileInfo info;
    memset(&info, 0, sizeof info);
    InfoRequest infoRequest = {0, hostOpen(fileName.c_str(), OPEN_READ_ONLY_BINARY, PERMISSION_READ), &info};
    const int32_t identified = fltInfo(&infoRequest);
    hostClose(infoRequest.file);

    std::unique_ptr<HostBitmap> bitmap(new HostBitmap);
    describe(*bitmap, image);
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = fileName.c_str();
    request.bitmap = &bitmap->desc;
    request.rowCallback = takeRow;
    request.readBufferSize = c.readBufferSize;
    request.info = &info;

    // The check: every row delivered, byte for byte. It also leaves the
    // pool, when there is one, holding the blocks a load takes.
    memory_kernel::reuseLargeBlocks(c.pooled);
    Bytes stored(image.rows.size(), 0);
    bitmap->store = stored.data();
    const int32_t result = identified == RESULT_OK ? fltLoad(&request) : identified;
    bitmap->store = nullptr;
    char problem[96] = "";
    if (result != RESULT_OK)
        snprintf(problem, sizeof problem, "fltLoad returned %d", result);
    else if (bitmap->rowsDelivered != static_cast<uint32_t>(image.height) || stored != image.rows)
        snprintf(problem, sizeof problem, "rows delivered differ from the image");
    else if (!leftNothingBehind())
        snprintf(problem, sizeof problem, "a block or the file is still held");
    stored = Bytes();
    if (problem[0] == 0) {
        memory_kernel::resetCounts();
        for (auto _ : state) benchmark::DoNotOptimize(fltLoad(&request));
        state.counters["reads"] = memory_kernel::counts().reads / static_cast<double>(state.iterations());
    } else {
        state.SkipWithError(problem);
    }
    memory_kernel::reuseLargeBlocks(false);
}

void save(benchmark::State& state, const void* argument) {
    const SaveCase& c = *static_cast<const SaveCase*>(argument);
    const Image& image = c.subject->image;
    std::unique_ptr<HostBitmap> bitmap(new HostBitmap);
    describe(*bitmap, image);
    memory_kernel::putBitmapRows(&bitmap->desc, image.rows.data(), image.rowLength);

    SaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = c.outputFile.c_str();
    request.bitmap = &bitmap->desc;
    request.bitsPerPixel = image.depth;
    request.format = c.runLength ? FORMAT_RASTER_RLE : FORMAT_RASTER;
    request.convertStart = startConversion;
    request.convertRow = convertOneRow;
    request.convertEnd = endConversion;

    // The check: the file a save must write. The file's storage is made
    // before timing starts, and the pool, when there is one, filled.
    memory_kernel::reuseLargeBlocks(c.pooled);
    const int32_t result = fltSave(&request);
    char problem[96] = "";
    if (result != RESULT_OK)
        snprintf(problem, sizeof problem, "fltSave returned %d", result);
    else if (memory_kernel::fileBytes(c.outputFile) !=
             (c.runLength ? c.subject->runLengthBytes : c.subject->plainBytes))
        snprintf(problem, sizeof problem, "the file written differs from the expected one");
    else if (!leftNothingBehind())
        snprintf(problem, sizeof problem, "a block or the file is still held");
    if (problem[0] == 0) {
        memory_kernel::resetCounts();
        for (auto _ : state) benchmark::DoNotOptimize(fltSave(&request));
        state.counters["writes"] = memory_kernel::counts().writes / static_cast<double>(state.iterations());
    } else {
        state.SkipWithError(problem);
    }
    memory_kernel::reuseLargeBlocks(false);
}

// The host's own part of a save, without the module: the copies and writes
// that fltSave asks of the host and cannot do without. Plain: convertRow for
// every row, and the writes of 32 KiB blocks and the rest; run-length:
// hostGetRow for every row, and the writes of the header and the stream. The
// ratio to memcpy is the most that fltSave can reach with this host.
void hostPartOfSave(benchmark::State& state, const void* argument) {
    const SaveCase& c = *static_cast<const SaveCase*>(argument);
    const Image& image = c.subject->image;
    std::unique_ptr<HostBitmap> bitmap(new HostBitmap);
    describe(*bitmap, image);
    memory_kernel::putBitmapRows(&bitmap->desc, image.rows.data(), image.rowLength);
    const Bytes& file = c.runLength ? c.subject->runLengthBytes : c.subject->plainBytes;
    const uint32_t headerLength =
        headerBlockLength(HeaderFields{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                                       image.depth, RT_STANDARD, image.depth <= 8 ? 256u : 0u});
    Bytes row(image.rowLength);
    const std::string name = c.outputFile + "-host";
    for (auto _ : state) {
        const int32_t handle = hostOpen(name.c_str(), OPEN_CREATE_TRUNCATE_BINARY, PERMISSION_WRITE);
        if (c.runLength) {
            for (int32_t r = 0; r < image.height; ++r)
                hostGetRow(&bitmap->desc, row.data(), r, static_cast<int32_t>(image.rowLength));
            hostWrite(handle, file.data(), headerLength);
            hostWrite(handle, file.data() + headerLength, static_cast<uint32_t>(file.size()) - headerLength);
        } else {
            uint32_t position = headerLength;  // bytes waiting for a block write
            for (int32_t r = 0; r < image.height; ++r) {
                convertOneRow(&bitmap->desc, nullptr, bitmap->rowData.data(), r, 1, 0, 0, 0, nullptr);
                position += image.rowLength;
                for (; position >= SAVE_OUTPUT_BUFFER_SIZE; position -= SAVE_OUTPUT_BUFFER_SIZE)
                    hostWrite(handle, file.data(), SAVE_OUTPUT_BUFFER_SIZE);
            }
            hostWrite(handle, file.data(), position);
        }
        hostClose(handle);
        benchmark::ClobberMemory();
    }
    if (memory_kernel::fileSize(name) != file.size())
        state.SkipWithError("the host's part wrote another size than the file");
}

// How the host serves large blocks: from its pool, or fresh from malloc.
std::string blocks(bool pooled) { return pooled ? "/pooled" : "/fresh"; }

// Goals for run-length files, as fractions of memcpy: at 8 bits the flat
// image holds a token every 22 bytes, at 24 bits every 35, and the goals
// follow the codec's work per byte.
double loadGoal(int32_t depth, bool flat) { return depth == 8 ? (flat ? 0.3 : 0.15) : (flat ? 0.5 : 0.35); }
double saveGoal(int32_t depth, bool flat) { return depth == 8 ? (flat ? 0.15 : 0.1) : (flat ? 0.45 : 0.3); }

std::string sizeName(uint32_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + "MiB" : std::to_string(bytes >> 10) + "KiB";
}
}  // namespace

int main(int argc, char** argv) {
    const uint32_t kReadBufferSizes[] = {32u << 10, 1u << 20};
    // Inputs and cases live as long as the program: the benchmarks keep
    // pointers to them.
    for (int32_t depth : {8, 24}) {
        const std::string baseline = "memcpy/" + std::to_string(depth);
        bool baselineRegistered = false;
        for (const char* kind : {"photo", "flat"}) {
            const Subject* subject = makeSubject(kind, depth);
            const uint64_t bytes = subject->image.rows.size();
            if (!baselineRegistered) {
                registerBaseline(baseline, copyPixels, subject, bytes);
                baselineRegistered = true;
            }
            const std::string tail = "/" + std::to_string(depth) + "/" + kind;
            const bool flat = std::string(kind) == "flat";
            for (bool runLength : {false, true}) {
                const std::string variant = runLength ? "rle" : "plain";
                for (uint32_t size : kReadBufferSizes)
                    for (bool pooled : {true, false}) {
                        const double goal = runLength ? loadGoal(depth, flat) : 0.75;
                        registerMeasure("fltLoad/" + variant + tail + "/" + sizeName(size) + blocks(pooled), load,
                                        new LoadCase{subject, runLength, size, pooled}, bytes, baseline, goal);
                    }
            }
            for (bool runLength : {false, true}) {
                const std::string variant = runLength ? "rle" : "plain";
                const double goal = runLength ? saveGoal(depth, flat) : 0.75;
                for (bool pooled : {true, false})
                    registerMeasure("fltSave/" + variant + tail + blocks(pooled), save,
                                    new SaveCase{subject, runLength, "out" + tail + variant, pooled}, bytes, baseline,
                                    goal);
                registerMeasure("host part of fltSave/" + variant + tail, hostPartOfSave,
                                new SaveCase{subject, runLength, "out" + tail + variant, true}, bytes, baseline, 0);
            }
        }
    }
    return runWithRatios(argc, argv);
}
