// Hostile files and failing hosts.
//
// HostileInput.EveryCaseEndsCleanly is the regression table: the attacks that
// Sun Raster readers and writers of other programs have fallen to, grouped by
// cause, each with the result and the clean-up it must end in. Whatever the
// case, afterwards no block is live, the file is closed if it was opened, a
// started conversion was ended exactly once and last, the kernel saw no misuse,
// and no row handed to the host carries the fake kernel's poison byte (the
// fixtures hold none of their own).
//
// FailingHost.EveryServiceCallFailsEveryWay fails each service call of each
// entry point's paths in each way a host fails (-1, 0, one byte short) and
// checks the same clean-up.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "plugin/entry.h"
#include "raster/header.h"
#include "tests/fake_kernel.h"
#include "tests/test_support.h"

namespace {
const int32_t kUntouched = 77;  // colorCount, rowOrder, colorOrder before a load

// What one entry point call left behind.
struct Outcome {
    int32_t result = 0;
    bool opened = false;  // hostOpen succeeded (fltSave: the file was created)
    size_t closes = 0;
    size_t liveBlocks = 0, openHandles = 0;
    std::vector<std::string> errors;
    uint32_t largestBlock = 0;
    std::string trace;
    std::vector<ServiceCall> calls;
    // fltLoad
    bool bitmapSetUp = false;    // palette and orders written
    int64_t paletteEntries = 0;  // given to hostSetPalette
    std::vector<Bytes> rows;
    // fltSave
    size_t starts = 0, ends = 0;
    bool endedLast = true;
    Bytes written;
};

void takeKernel(const FakeKernel& kernel, Outcome* out) {
    for (const ServiceCall& call : kernel.calls) {
        out->opened = out->opened || (call.service == Service::Open && call.result >= 0);
        out->closes += call.service == Service::Close;
    }
    out->liveBlocks = kernel.liveBlocks();
    out->openHandles = kernel.openHandles();
    out->errors = kernel.errors;
    for (uint32_t size : kernel.allocations) out->largestBlock = size > out->largestBlock ? size : out->largestBlock;
    out->trace = kernel.trace();
    out->calls = kernel.calls;
}

// ---- loading

struct LoadAttack {
    Bytes file;
    uint32_t readBufferSize = 5;
    int32_t bitmapHeightDelta = 0;  // BitmapDesc.height = FileInfo.height + this
    int32_t stopAtRow = -1;         // the host answers 0 for this row
    std::function<void(FileInfo&, BitmapDesc&, LoadRequest&)> spoil;
    int64_t failAt = -1;  // service call made to fail, with failValue
    int64_t failValue = -1;
};

struct RowSink {
    std::vector<Bytes>* rows;
    int32_t stopAtRow;
};

int32_t SUNRAS_CALL keepRow(FileInfo*, BitmapDesc*, const uint8_t* row, int32_t, int32_t index, int32_t,
                            uint32_t userData) {
    RowSink& sink = *reinterpret_cast<RowSink*>(static_cast<uintptr_t>(userData));
    // The row buffer is the last block allocated; its size is the row length.
    const std::vector<uint32_t>& sizes = FakeKernel::current()->allocations;
    const uint32_t length = sizes.empty() ? 0 : sizes.back();
    sink.rows->push_back(Bytes(row, row + length));
    return index == sink.stopAtRow ? 0 : 1;
}

// The FileInfo a host gets from fltInfo for the whole file.
FileInfo identify(const Bytes& file) {
    FakeKernel kernel;
    kernel.addFile("f.ras", file);
    FileInfo info{};
    InfoRequest request{0, kernel.openForTest("f.ras"), &info};
    fltInfo(&request);
    return info;
}

Outcome load(const LoadAttack& attack, const FileInfo& identified) {
    FileInfo info = identified;
    FakeKernel kernel;
    kernel.addFile("f.ras", attack.file);
    if (attack.failAt >= 0)
        kernel.failCall(static_cast<size_t>(attack.failAt), attack.failValue);
    BitmapDesc bitmap{};
    bitmap.height = info.height + attack.bitmapHeightDelta;
    bitmap.bitsPerPixel = 8;
    bitmap.colorCount = bitmap.rowOrder = bitmap.colorOrder = kUntouched;
    Outcome out;
    RowSink sink{&out.rows, attack.stopAtRow};
    LoadRequest request{};
    request.fileName = "f.ras";
    request.bitmap = &bitmap;
    request.rowCallback = keepRow;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink));
    request.readBufferSize = attack.readBufferSize;
    request.info = &info;
    if (attack.spoil)
        attack.spoil(info, bitmap, request);
    out.result = fltLoad(&request);
    takeKernel(kernel, &out);
    out.bitmapSetUp = bitmap.rowOrder != kUntouched;
    if (kernel.palettes.count(&bitmap) != 0)
        out.paletteEntries = static_cast<int64_t>(kernel.palettes.at(&bitmap).size());
    return out;
}

Outcome load(const LoadAttack& attack) { return load(attack, identify(attack.file)); }

// ---- saving

// The host side of one save: source bitmap, a scripted conversion, the
// request. spoil() makes it hostile.
struct SaveScene {
    BitmapDesc source{};
    BitmapDesc converted{};
    PaletteBlock palette{};
    Bytes rowData;
    SaveRequest request{};
    Outcome* out = nullptr;
    size_t callsAtEnd = 0;
};
SaveScene* g_scene = nullptr;

int32_t SUNRAS_CALL startConversion(BitmapDesc*, BitmapDesc** converted, int32_t, uint32_t*, uint8_t** rowData, int32_t,
                                    uint32_t, uint32_t, PaletteBlock** palette) {
    ++g_scene->out->starts;
    *converted = &g_scene->converted;
    *rowData = g_scene->rowData.data();
    *palette = &g_scene->palette;
    return 1;
}

int32_t SUNRAS_CALL convertRow(BitmapDesc*, BitmapDesc*, uint8_t* rowData, int32_t rowIndex, int32_t, uint32_t,
                               uint32_t, uint32_t, PaletteBlock*) {
    for (size_t i = 0; i < g_scene->rowData.size(); ++i) rowData[i] = static_cast<uint8_t>(rowIndex * 16 + i + 1);
    return 1;
}

int32_t SUNRAS_CALL endConversion(BitmapDesc*, BitmapDesc**, uint32_t*, uint8_t**, PaletteBlock**) {
    ++g_scene->out->ends;
    g_scene->callsAtEnd = FakeKernel::current()->calls.size();
    return 1;
}

// An 8-bit 4 x 3 source with 4 colours unless spoiled; rows of 4 bytes.
Outcome save(int32_t depth, int32_t format, const std::function<void(SaveScene&, FakeKernel&)>& spoil) {
    FakeKernel kernel;
    SaveScene scene;
    Outcome out;
    scene.out = &out;
    scene.source.width = 4;
    scene.source.height = 3;
    scene.source.bitsPerPixel = depth;
    scene.converted = scene.source;
    scene.converted.colorCount = 4;
    for (int i = 0; i < 256; ++i)
        scene.palette.entries[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 9, 0};
    scene.request.fileName = "out.ras";
    scene.request.bitmap = &scene.source;
    scene.request.bitsPerPixel = depth;
    scene.request.format = format;
    scene.request.convertStart = startConversion;
    scene.request.convertRow = convertRow;
    scene.request.convertEnd = endConversion;
    if (spoil)
        spoil(scene, kernel);
    scene.rowData.assign(1024, 0x11);
    g_scene = &scene;
    out.result = fltSave(&scene.request);
    g_scene = nullptr;
    takeKernel(kernel, &out);
    out.endedLast = out.ends == 0 || scene.callsAtEnd == kernel.calls.size();
    if (kernel.hasFile("out.ras"))
        out.written = kernel.file("out.ras");
    return out;
}

Outcome save(int32_t depth, const std::function<void(SaveScene&, FakeKernel&)>& spoil) {
    return save(depth, FORMAT_RASTER, spoil);
}

// ---- fixtures

// A 32-byte header (ras_length 0: the loader never reads it) and the rest.
Bytes raster(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapType, uint32_t mapLength,
             std::initializer_list<Bytes> rest = {}) {
    return concat({rasterHeader(width, height, depth, 0, type, mapType, mapLength), concat(rest)});
}

Bytes counting(size_t count, uint8_t first) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

std::vector<std::string> rowsHex(const std::vector<Bytes>& rows) {
    std::vector<std::string> out;
    for (const Bytes& row : rows) out.push_back(hex(row));
    return out;
}

// What a case must end in.
struct Expect {
    int32_t result;
    bool opened;   // fltLoad: the file was opened; fltSave: created. Closed again either way.
    bool touched;  // fltLoad: palette and orders set; fltSave: the conversion started (ended once)
    std::vector<std::string> rows = {{"(not compared)"}};
    int64_t paletteEntries = -1;  // fltLoad: entries given to hostSetPalette (0: none); -1 not compared
    int64_t writtenSize = -1;     // fltSave: bytes the file holds; -1 not compared
};

struct HostileCase {
    std::string cause;
    std::string what;
    std::function<Outcome()> run;
    Expect expect;
};

const std::vector<std::string> kNone = {};

LoadAttack plainAttack(Bytes file) {
    LoadAttack a;
    a.file = std::move(file);
    return a;
}

std::function<Outcome()> loading(LoadAttack attack) {
    return [attack] { return load(attack); };
}

// Three valid files, to be cut at every length.
struct ValidFile {
    const char* name;
    Bytes file;
    std::vector<std::string> rows;  // of the whole file
};

std::vector<ValidFile> validFiles() {
    return {
        // 8-bit 4 x 3, plain, a map of 2 entries: 32 + 6 + 12 bytes.
        {"plain 8-bit with a map",
         raster(4, 3, 8, RT_STANDARD, RMT_EQUAL_RGB, 6, {bytes({1, 2, 3, 4, 5, 6}), counting(12, 0x10)}),
         {"10 11 12 13", "14 15 16 17", "18 19 1A 1B"}},
        // 8-bit 5 x 3, run-length, a map of 3 entries. The stream:
        //   80 05 07     07 x6: row 0 (padded to 6)
        //   01 80 00 02  01 80 02
        //   80 02 41     41 x3: row 1 ends
        //   80 80 09     09 x129, clipped to the 12 bytes left in the buffer
        {"run-length 8-bit with a map",
         raster(5, 3, 8, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 9,
                {counting(9, 0x60),
                 bytes({0x80, 0x05, 0x07, 0x01, 0x80, 0x00, 0x02, 0x80, 0x02, 0x41, 0x80, 0x80, 0x09})}),
         {"07 07 07 07 07 07", "01 80 02 41 41 41", "09 09 09 09 09 09"}},
        // 24-bit 3 x 2, run-length, no map: rows of 10 bytes, one run of 14
        // crossing the row end.
        {"run-length 24-bit",
         raster(3, 2, 24, RT_BYTE_ENCODED, RMT_NONE, 0, {bytes({1, 2, 3, 0x80, 0x0D, 0x22, 5, 6, 7})}),
         {"01 02 03 22 22 22 22 22 22 22", "22 22 22 22 22 22 22 05 06 07"}},
    };
}

// Every prefix of a valid file loads, or fails cleanly, as if the file went
// on with zero bytes up to its full length: a row byte past the end of the
// data is 0, a token cut by the end is completed with zeros.
void addTruncations(std::vector<HostileCase>& cases) {
    for (const ValidFile& valid : validFiles()) {
        const FileInfo info = identify(valid.file);
        const uint32_t mapType = valid.file[27];
        const uint32_t dataStart = 32 + (mapType == RMT_EQUAL_RGB ? valid.file[31] : 0);
        for (size_t length = 0; length <= valid.file.size(); ++length) {
            LoadAttack cut = plainAttack(prefix(valid.file, length));
            cut.readBufferSize = 1 + length % 7;  // the end falls in fills and refills alike
            LoadAttack padded = cut;
            padded.file.resize(valid.file.size(), 0);
            Expect expect{RESULT_OK, true, true};
            if (length < 32 || length < dataStart) {
                expect = Expect{RESULT_READ_FAILED, true, false, kNone};
            } else {
                const Outcome whole = load(padded, info);
                EXPECT_EQ(whole.result, RESULT_OK) << valid.name;
                expect.rows = rowsHex(whole.rows);
                if (length == valid.file.size()) {
                    EXPECT_EQ(expect.rows, valid.rows) << valid.name;
                }
            }
            cases.push_back({"truncation", std::string(valid.name) + ", first " + std::to_string(length) + " bytes",
                             [cut, info] { return load(cut, info); }, expect});
        }
    }
}

std::vector<HostileCase> hostileCases() {
    const Bytes fourPixels = bytes({1, 2, 3, 4});
    auto withInfo = [](Bytes file, std::function<void(FileInfo&, BitmapDesc&, LoadRequest&)> spoil) {
        LoadAttack a = plainAttack(std::move(file));
        a.spoil = std::move(spoil);
        return loading(a);
    };
    auto fileDepth = [&](int32_t depth) {
        return withInfo(raster(2, 2, static_cast<uint32_t>(depth), RT_STANDARD, RMT_NONE, 0, {fourPixels}),
                        [](FileInfo&, BitmapDesc&, LoadRequest&) {});
    };
    auto mapOf = [&](uint32_t type, uint32_t depth, uint32_t length, Bytes map) {
        return loading(
            plainAttack(raster(2, 2, depth, RT_STANDARD, type, length, {map, counting(depth / 8 * 4 + 4, 0x40)})));
    };
    auto runLength = [](uint32_t width, uint32_t height, Bytes stream, int32_t bitmapHeightDelta = 0) {
        LoadAttack a = plainAttack(raster(width, height, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}));
        a.bitmapHeightDelta = bitmapHeightDelta;
        return loading(a);
    };

    // clang-format off
    std::vector<HostileCase> cases = {
        // ---- the request
        {"request", "null bitmap", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo&, BitmapDesc&, LoadRequest& r) { r.bitmap = nullptr; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"request", "null row function", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo&, BitmapDesc&, LoadRequest& r) { r.rowCallback = nullptr; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"request", "read buffer of 0 bytes", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo&, BitmapDesc&, LoadRequest& r) { r.readBufferSize = 0; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},

        // ---- header arithmetic. A file of 40 bytes that claims 65535 x 65535
        // at 32 bits gets no block of gigabytes: plain, it is read a row at a
        // time (the host stops it after two rows); run-length, its decode
        // buffer of 65536 rows of 262140 bytes is beyond 32 bits.
        {"header arithmetic", "65535 x 65535 at depth 32, plain, host stops at row 1",
         [] { LoadAttack a = plainAttack(raster(65535, 65535, 32, RT_STANDARD, 0, 0, {counting(8, 1)}));
              a.stopAtRow = 1;
              const Outcome got = load(a);
              EXPECT_LE(got.largestBlock, 262140u);
              EXPECT_EQ(got.rows.size(), 2u);
              return got; },
         {0, true, true}},
        {"header arithmetic", "65535 x 65535 at depth 32, run-length",
         [] { const Outcome got = load(plainAttack(raster(65535, 65535, 32, RT_BYTE_ENCODED, 0, 0, {counting(8, 1)})));
              EXPECT_LE(got.largestBlock, 5u);  // the read buffer only
              return got; },
         {RESULT_NO_MEMORY, true, true, kNone}},
        {"header arithmetic", "FileInfo width -1", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo& i, BitmapDesc&, LoadRequest&) { i.width = -1; }),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        // No row at all, as for height 0.
        {"header arithmetic", "FileInfo height -1", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo& i, BitmapDesc&, LoadRequest&) { i.height = -1; }),
         {RESULT_OK, true, true, kNone}},
        {"header arithmetic", "FileInfo height 0x80000000, run-length",
         withInfo(raster(2, 2, 8, RT_BYTE_ENCODED, 0, 0, {fourPixels}),
            [](FileInfo& i, BitmapDesc&, LoadRequest&) { i.height = INT32_MIN; }),
         {RESULT_OK, true, true, kNone}},
        {"header arithmetic", "FileInfo width 0x80000000", withInfo(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](FileInfo& i, BitmapDesc&, LoadRequest&) { i.width = INT32_MIN; }),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {"header arithmetic", "width 0: rows of no bytes", loading(plainAttack(raster(0, 2, 8, 1, 0, 0, {fourPixels}))),
         {RESULT_OK, true, true, {"", ""}}},
        {"header arithmetic", "height 0: no row", loading(plainAttack(raster(2, 0, 8, 1, 0, 0, {fourPixels}))),
         {RESULT_OK, true, true, kNone}},
        {"header arithmetic", "depth 0", fileDepth(0), {RESULT_BAD_FORMAT, true, false, kNone}},
        {"header arithmetic", "depth 2", fileDepth(2), {RESULT_BAD_FORMAT, true, false, kNone}},
        {"header arithmetic", "depth 16", fileDepth(16), {RESULT_BAD_FORMAT, true, false, kNone}},
        {"header arithmetic", "depth 33", fileDepth(33), {RESULT_BAD_FORMAT, true, false, kNone}},
        // (0x7FFFFFFF + 1) rows of 2 bytes: 2^32, as if hostAlloc had failed.
        {"header arithmetic", "decode buffer of 2^32 bytes", [fourPixels] {
              LoadAttack a = plainAttack(raster(2, 1, 8, RT_BYTE_ENCODED, 0, 0, {fourPixels}));
              a.spoil = [](FileInfo&, BitmapDesc& b, LoadRequest&) { b.height = INT32_MAX; };
              return load(a); },
         {RESULT_NO_MEMORY, true, true, kNone}},

        // ---- colour map: 8-bit 2 x 2 unless stated, pixel bytes 40 41 ...
        {"colour map", "length 0: grey ramp, data at 32", mapOf(RMT_EQUAL_RGB, 8, 0, {}),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 256}},
        {"colour map", "length 1: no entry, data at 33", mapOf(RMT_EQUAL_RGB, 8, 1, bytes({0x99})),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 0}},
        {"colour map", "length 2: no entry, data at 34", mapOf(RMT_EQUAL_RGB, 8, 2, bytes({0x99, 0x98})),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 0}},
        {"colour map", "length 7: 2 entries, data at 39", mapOf(RMT_EQUAL_RGB, 8, 7, counting(7, 0x90)),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 2}},
        {"colour map", "length 769: refused unread", mapOf(RMT_EQUAL_RGB, 8, 769, repeat(0x11, 769)),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {"colour map", "length 65535: refused unread", mapOf(RMT_EQUAL_RGB, 8, 65535, {}),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {"colour map", "file ends inside the map",
         loading(plainAttack(raster(2, 2, 8, RT_STANDARD, RMT_EQUAL_RGB, 9, {counting(3, 0x90)}))),
         {RESULT_READ_FAILED, true, false, kNone}},
        {"colour map", "RMT_EQUAL_RGB on a 24-bit file", mapOf(RMT_EQUAL_RGB, 24, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"40 41 42 43 44 45", "46 47 48 49 4A 4B"}, 2}},
        {"colour map", "RMT_EQUAL_RGB on a 32-bit file", mapOf(RMT_EQUAL_RGB, 32, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"40 41 42 43 44 45 46 47", "48 49 4A 4B 4C 4D 4E 4F"}, 2}},
        // RMT_RAW is not read: its 6 bytes are the first pixels.
        {"colour map", "RMT_RAW with a length of 6", mapOf(RMT_RAW, 8, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"90 91", "92 93"}, 16}},

        // ---- run-length stream: 8-bit, FileInfo from the header
        {"run-length stream", "ends right after 80: completed as 80 00", runLength(4, 1, bytes({0x07, 0x80})),
         {RESULT_OK, true, true, {"07 80 00 00"}}},
        {"run-length stream", "ends after 80 n: n + 1 zeros", runLength(4, 1, bytes({0x09, 0x80, 0x02})),
         {RESULT_OK, true, true, {"09 00 00 00"}}},
        // A buffer of 2 rows of 4: the run of 256 is clipped to 8.
        {"run-length stream", "run past the decode buffer", runLength(4, 1, bytes({0x80, 0xFF, 0x07, 0x05})),
         {RESULT_OK, true, true, {"07 07 07 07"}}},
        {"run-length stream", "literals past the decode buffer", runLength(2, 1, counting(9, 1)),
         {RESULT_OK, true, true, {"01 02"}}},
        {"run-length stream", "65535 x 65535 in 3 bytes, bitmap as tall",
         runLength(65535, 65535, bytes({0x80, 0xFF, 0x07})), {RESULT_NO_MEMORY, true, true, kNone}},
        {"run-length stream", "65535 x 65535 in 3 bytes, bitmap of 2 rows",
         runLength(65535, 65535, bytes({0x80, 0xFF, 0x07}), -65533), {RESULT_BAD_FORMAT, true, false, kNone}},
        {"run-length stream", "trailing bytes after the image", runLength(4, 1, counting(10, 1)),
         {RESULT_OK, true, true, {"01 02 03 04"}}},
        {"run-length stream", "FileInfo.height = BitmapDesc.height + 1", runLength(2, 2, counting(6, 1), -1),
         {RESULT_OK, true, true, {"01 02", "03 04"}}},
        {"run-length stream", "FileInfo.height = BitmapDesc.height + 2", runLength(2, 3, counting(6, 1), -2),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {"run-length stream", "BitmapDesc.height -2", runLength(2, 0, counting(6, 1), -2),
         {RESULT_BAD_FORMAT, true, false, kNone}},

        // ---- saving: 8-bit 4 x 3 unless stated. Refusals come after one
        // convertEnd and before the file is created.
        {"saving", "null bitmap", [] { return save(8, [](SaveScene& s, FakeKernel&) { s.request.bitmap = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"saving", "null convertStart",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.request.convertStart = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"saving", "null convertRow",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.request.convertRow = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"saving", "null convertEnd",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.request.convertEnd = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {"saving", "colour count -1",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.converted.colorCount = -1; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {"saving", "colour count 0: empty map",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.converted.colorCount = 0; }); },
         {RESULT_OK, true, true, kNone, -1, 32 + 12}},
        {"saving", "colour count 2^D at depth 4",
         [] { return save(4, [](SaveScene& s, FakeKernel&) { s.converted.colorCount = 16; }); },
         {RESULT_OK, true, true, kNone, -1, 32 + 48 + 6}},
        {"saving", "colour count 2^D + 1 at depth 4",
         [] { return save(4, [](SaveScene& s, FakeKernel&) { s.converted.colorCount = 17; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {"saving", "colour count 257",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.converted.colorCount = 257; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {"saving", "converted width 65536",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.converted.width = s.source.width = 65536; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {"saving", "source height -1",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.source.height = s.converted.height = -1; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {"saving", "conversion height differs from the source's",
         [] { return save(8, [](SaveScene& s, FakeKernel&) { s.converted.height = 2; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        // 2 * 32768 rows * 32768 bytes = 2^31: no signed 32-bit size.
        {"saving", "run-length 2 Hs P above 2^31 - 1", [] {
              return save(8, FORMAT_RASTER_RLE, [](SaveScene& s, FakeKernel&) {
                  s.source.width = s.converted.width = 32768;
                  s.source.height = s.converted.height = 32768;
              }); },
         {RESULT_NO_MEMORY, false, true, kNone}},
        {"saving", "hostGetRow copies fewer bytes: the header block stays", [] {
              return save(8, FORMAT_RASTER_RLE, [](SaveScene&, FakeKernel& k) {
                  k.getRow = [](BitmapDesc*, uint8_t* buffer, int32_t row, int32_t count) {
                      memset(buffer, 7, static_cast<size_t>(count));
                      return row == 1 ? count - 1 : count;
                  };
              }); },
         {RESULT_BAD_FORMAT, true, true, kNone, -1, 32 + 12}},
    };
    // clang-format on
    addTruncations(cases);
    return cases;
}

void expectCleanEnd(const Outcome& got) {
    EXPECT_TRUE(got.errors.empty()) << got.errors.front();
    EXPECT_EQ(got.liveBlocks, 0u) << got.trace;
    EXPECT_EQ(got.openHandles, 0u) << got.trace;
    EXPECT_EQ(got.closes, got.opened ? 1u : 0u) << got.trace;
    EXPECT_EQ(got.ends, got.starts);
    EXPECT_TRUE(got.endedLast) << "a service call after convertEnd\n" << got.trace;
    size_t poisoned = 0;
    for (const Bytes& row : got.rows)
        for (uint8_t byte : row) poisoned += byte == FakeKernel::kPoison;
    EXPECT_EQ(poisoned, 0u) << "row bytes the module never wrote";
}
}  // namespace

TEST(HostileInput, EveryCaseEndsCleanly) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.cause + ": " + c.what);
        const Outcome got = c.run();
        const Expect& want = c.expect;
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.opened, want.opened) << got.trace;
        if (c.cause == "saving") {
            EXPECT_EQ(got.starts, want.touched ? 1u : 0u);
            if (want.writtenSize >= 0) {
                EXPECT_EQ(static_cast<int64_t>(got.written.size()), want.writtenSize);
            }
        } else {
            EXPECT_EQ(got.bitmapSetUp, want.touched);
        }
        if (want.paletteEntries >= 0) {
            EXPECT_EQ(got.paletteEntries, want.paletteEntries);
        }
        if (want.rows != std::vector<std::string>{"(not compared)"}) {
            EXPECT_EQ(rowsHex(got.rows), want.rows);
        }
        expectCleanEnd(got);
    }
}

namespace {
// One path of an entry point, run with service call k failing with a value
// (k < 0: nothing fails).
struct Path {
    const char* name;
    std::function<Outcome(int64_t k, int64_t value)> run;
};

Outcome identifyFailing(const Bytes& file, int64_t k, int64_t value) {
    FakeKernel kernel;
    kernel.addFile("f.ras", file);
    if (k >= 0)
        kernel.failCall(static_cast<size_t>(k), value);
    FileInfo info{};
    InfoRequest request{0, kernel.openForTest("f.ras"), &info};
    Outcome out;
    out.result = fltInfo(&request);
    kernel.close(request.file);  // the host's handle
    takeKernel(kernel, &out);
    out.closes = 0;
    return out;
}

std::vector<Path> paths() {
    auto loadPath = [](Bytes file, uint32_t readBufferSize) {
        return [file, readBufferSize](int64_t k, int64_t value) {
            LoadAttack a = plainAttack(file);
            a.readBufferSize = readBufferSize;
            a.failAt = k;
            a.failValue = value;
            return load(a);
        };
    };
    auto savePath = [](int32_t depth, int32_t format, int32_t sourceDepth, int32_t width) {
        return [=](int64_t k, int64_t value) {
            return save(depth, format, [=](SaveScene& s, FakeKernel& kernel) {
                s.source.bitsPerPixel = sourceDepth;
                s.source.width = s.converted.width = width;
                s.converted.colorCount = depth <= 8 ? 2 : 0;
                if (k >= 0)
                    kernel.failCall(static_cast<size_t>(k), value);
            });
        };
    };
    const Bytes validFile = raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(8, 1)});
    return {
        {"fltInfo", [validFile](int64_t k, int64_t value) { return identifyFailing(validFile, k, value); }},
        // A generated palette (no map read), rows of 3 bytes padded to 4 that
        // straddle refills of a 3-byte read buffer.
        {"fltLoad plain 1-bit", loadPath(raster(20, 3, 1, RT_STANDARD, RMT_NONE, 0, {counting(12, 1)}), 3)},
        // A map on a 24-bit file; the decoder refills a 2-byte read buffer.
        {"fltLoad run-length 24-bit with a map",
         loadPath(raster(2, 2, 24, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 3,
                         {bytes({9, 8, 7}), bytes({0x80, 0x07, 0x21, 0x80, 0x00, 0x80, 0x02, 5})}),
                  2)},
        {"fltSave plain 1-bit", savePath(1, FORMAT_RASTER, 1, 17)},
        {"fltSave plain 24-bit", savePath(24, FORMAT_RASTER, 24, 3)},
        {"fltSave run-length, rows from hostGetRow", savePath(4, FORMAT_RASTER_RLE, 4, 5)},
        {"fltSave run-length, rows from the conversion", savePath(8, FORMAT_RASTER_RLE, 24, 4)},
    };
}

// The result a failure of this call gives on this path.
int32_t resultOfFailing(const std::string& path, const ServiceCall& call) {
    const bool saving = path.rfind("fltSave", 0) == 0;
    switch (call.service) {
        case Service::Open: return saving ? RESULT_CREATE_FAILED : RESULT_OPEN_FAILED;
        case Service::Alloc: return RESULT_NO_MEMORY;
        case Service::Write: return RESULT_WRITE_FAILED;
        case Service::GetRow: return RESULT_BAD_FORMAT;
        // Header and map are read onto the stack, and must come whole; fills
        // of the read buffer (a block) are not examined.
        case Service::Read: return call.text.find("(outside)") != std::string::npos ? RESULT_READ_FAILED : RESULT_OK;
        // fltLoad's size seek is not examined; a failed seek to byte 22 leaves
        // the position at the end, and the header read comes up short. fltInfo's
        // seek to 0 is not examined either, and its handle is at 0 already.
        case Service::Seek:
            return path.rfind("fltLoad", 0) == 0 && call.text.find(" 22 0 ") != std::string::npos ? RESULT_READ_FAILED
                                                                                                  : RESULT_OK;
        default: return RESULT_OK;  // close, free and setPalette results are not examined
    }
}
}  // namespace

// Every service call of every path fails in turn, returning -1, then 0 (-2
// for an open), then (for writes and row copies) one byte short.
TEST(FailingHost, EveryServiceCallFailsEveryWay) {
    for (const Path& path : paths()) {
        const Outcome clean = path.run(-1, 0);
        ASSERT_EQ(clean.result, RESULT_OK) << path.name << "\n" << clean.trace;
        for (size_t k = 0; k < clean.calls.size(); ++k) {
            const ServiceCall& call = clean.calls[k];
            // A handle of 0 is a good one: an open fails with negative values only.
            std::vector<int64_t> values = {-1, call.service == Service::Open ? -2 : 0};
            const bool copies = call.service == Service::Write || call.service == Service::GetRow;
            if (copies && call.result > 0)
                values.push_back(call.result - 1);
            for (int64_t value : values) {
                SCOPED_TRACE(std::string(path.name) + ": call " + std::to_string(k) + " (" + call.text + ") returns " +
                             std::to_string(value));
                const Outcome got = path.run(static_cast<int64_t>(k), value);
                EXPECT_EQ(got.result, resultOfFailing(path.name, call)) << got.trace;
                expectCleanEnd(got);
                if (std::string(path.name).rfind("fltSave", 0) == 0) {
                    EXPECT_EQ(got.ends, 1u);
                }
            }
        }
    }
}
