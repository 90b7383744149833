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
#include "tests/load_harness.h"
#include "tests/save_harness.h"
#include "tests/test_support.h"

namespace {
enum class EntryPoint { Info, Load, Save };

// What one entry point call left behind, from either harness.
struct Outcome {
    EntryPoint entry = EntryPoint::Load;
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

// ---- loading: the shared load harness, with a read buffer of 5 bytes unless
// stated, the FileInfo as fltInfo reports it for the whole file, and a host
// that answers 0 for the row stopAt.

LoadScene attack(Bytes file) {
    LoadScene scene = LoadScene::identified(std::move(file));
    scene.readBufferSize = 5;
    scene.stopWith = 0;
    return scene;
}

Outcome load(const LoadScene& scene) {
    const LoadOutcome got = runLoad(scene);
    Outcome out;
    out.entry = EntryPoint::Load;
    out.result = got.result;
    out.opened = got.opened();
    out.closes = got.closes();
    out.liveBlocks = got.liveBlocks;
    out.openHandles = got.openHandles;
    out.errors = got.errors;
    out.largestBlock = got.largestBlock();
    out.trace = got.trace;
    out.calls = got.calls;
    out.bitmapSetUp = got.bitmapSetUp();
    out.paletteEntries = got.paletteSet ? static_cast<int64_t>(got.palette.size()) : 0;
    for (const DeliveredRow& row : got.rows) out.rows.push_back(row.bytes);
    return out;
}

// ---- saving: the shared save harness, an 8-bit 4 x 3 source with 4 colours
// unless spoiled; rows of 4 bytes.

Outcome save(int32_t depth, int32_t format, const std::function<void(SaveHarness&)>& spoil) {
    SaveHarness h(depth, 4, 3, 4, format);
    if (spoil)
        spoil(h);
    Outcome out;
    out.entry = EntryPoint::Save;
    out.result = h.run();
    takeKernel(h.kernel, &out);
    out.trace = h.trace();
    out.starts = h.count("convertStart");
    out.ends = h.count("convertEnd");
    out.endedLast = h.endedLast();
    out.written = h.file();
    return out;
}

Outcome save(int32_t depth, const std::function<void(SaveHarness&)>& spoil) {
    return save(depth, FORMAT_RASTER, spoil);
}

// ---- fixtures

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

// The groups of the table, by the cause of the attacks.
enum class Cause { Request, HeaderArithmetic, ColourMap, RunLengthStream, Truncation, Saving };

const char* causeName(Cause cause) {
    switch (cause) {
        case Cause::Request: return "request";
        case Cause::HeaderArithmetic: return "header arithmetic";
        case Cause::ColourMap: return "colour map";
        case Cause::RunLengthStream: return "run-length stream";
        case Cause::Truncation: return "truncation";
        case Cause::Saving: return "saving";
    }
    return "?";
}

struct HostileCase {
    Cause cause;
    std::string what;
    std::function<Outcome()> run;
    Expect expect;
};

const std::vector<std::string> kNone = {};

std::function<Outcome()> loading(LoadScene scene) {
    return [scene] { return load(scene); };
}

// A scene with the FileInfo of another file (the whole of a truncated one).
LoadScene attackWithInfo(Bytes file, const FileInfo& info) {
    LoadScene scene = attack(std::move(file));
    scene.info = info;
    scene.bitmapHeight = info.height;
    return scene;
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
            LoadScene cut = attackWithInfo(prefix(valid.file, length), info);
            cut.readBufferSize = 1 + length % 7;  // the end falls in fills and refills alike
            LoadScene padded = cut;
            padded.file.resize(valid.file.size(), 0);
            Expect expect{RESULT_OK, true, true};
            if (length < 32 || length < dataStart) {
                expect = Expect{RESULT_READ_FAILED, true, false, kNone};
            } else {
                const Outcome whole = load(padded);
                EXPECT_EQ(whole.result, RESULT_OK) << valid.name;
                expect.rows = rowsHex(whole.rows);
                if (length == valid.file.size()) {
                    EXPECT_EQ(expect.rows, valid.rows) << valid.name;
                }
            }
            cases.push_back({Cause::Truncation,
                             std::string(valid.name) + ", first " + std::to_string(length) + " bytes", loading(cut),
                             expect});
        }
    }
}

std::vector<HostileCase> hostileCases() {
    const Bytes fourPixels = bytes({1, 2, 3, 4});
    auto adjusted = [](Bytes file, std::function<void(LoadRequest&)> adjust) {
        LoadScene scene = attack(std::move(file));
        scene.adjust = std::move(adjust);
        return loading(scene);
    };
    auto fileDepth = [&](int32_t depth) {
        return loading(attack(raster(2, 2, static_cast<uint32_t>(depth), RT_STANDARD, RMT_NONE, 0, {fourPixels})));
    };
    auto mapOf = [&](uint32_t type, uint32_t depth, uint32_t length, Bytes map) {
        return loading(
            attack(raster(2, 2, depth, RT_STANDARD, type, length, {map, counting(depth / 8 * 4 + 4, 0x40)})));
    };
    auto runLength = [](uint32_t width, uint32_t height, Bytes stream, int32_t bitmapHeightDelta = 0) {
        LoadScene scene = attack(raster(width, height, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}));
        scene.bitmapHeight += bitmapHeightDelta;
        return loading(scene);
    };

    // clang-format off
    std::vector<HostileCase> cases = {
        // ---- the request
        {Cause::Request, "null bitmap", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.bitmap = nullptr; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Request, "null row function", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.rowCallback = nullptr; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Request, "read buffer of 0 bytes", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.readBufferSize = 0; }),
         {RESULT_NULL_ARGUMENT, false, false, kNone}},

        // ---- header arithmetic. A file of 40 bytes that claims 65535 x 65535
        // at 32 bits gets no block of gigabytes: plain, it is read a row at a
        // time (the host stops it after two rows); run-length, its decode
        // buffer of 65536 rows of 262140 bytes is beyond 32 bits.
        {Cause::HeaderArithmetic, "65535 x 65535 at depth 32, plain, host stops at row 1",
         [] { LoadScene a = attack(raster(65535, 65535, 32, RT_STANDARD, 0, 0, {counting(8, 1)}));
              a.stopAt = 1;
              const Outcome got = load(a);
              EXPECT_LE(got.largestBlock, 262140u);
              EXPECT_EQ(got.rows.size(), 2u);
              return got; },
         {0, true, true}},
        {Cause::HeaderArithmetic, "65535 x 65535 at depth 32, run-length",
         [] { const Outcome got = load(attack(raster(65535, 65535, 32, RT_BYTE_ENCODED, 0, 0, {counting(8, 1)})));
              EXPECT_LE(got.largestBlock, 5u);  // the read buffer only
              return got; },
         {RESULT_NO_MEMORY, true, true, kNone}},
        {Cause::HeaderArithmetic, "FileInfo width -1", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.info->width = -1; }),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        // No row at all, as for height 0.
        {Cause::HeaderArithmetic, "FileInfo height -1", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.info->height = -1; }),
         {RESULT_OK, true, true, kNone}},
        {Cause::HeaderArithmetic, "FileInfo height 0x80000000, run-length",
         adjusted(raster(2, 2, 8, RT_BYTE_ENCODED, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.info->height = INT32_MIN; }),
         {RESULT_OK, true, true, kNone}},
        {Cause::HeaderArithmetic, "FileInfo width 0x80000000", adjusted(raster(2, 2, 8, 1, 0, 0, {fourPixels}),
            [](LoadRequest& r) { r.info->width = INT32_MIN; }),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::HeaderArithmetic, "width 0: rows of no bytes", loading(attack(raster(0, 2, 8, 1, 0, 0, {fourPixels}))),
         {RESULT_OK, true, true, {"", ""}}},
        {Cause::HeaderArithmetic, "height 0: no row", loading(attack(raster(2, 0, 8, 1, 0, 0, {fourPixels}))),
         {RESULT_OK, true, true, kNone}},
        {Cause::HeaderArithmetic, "depth 0", fileDepth(0), {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::HeaderArithmetic, "depth 2", fileDepth(2), {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::HeaderArithmetic, "depth 16", fileDepth(16), {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::HeaderArithmetic, "depth 33", fileDepth(33), {RESULT_BAD_FORMAT, true, false, kNone}},
        // (0x7FFFFFFF + 1) rows of 2 bytes: 2^32, as if hostAlloc had failed.
        {Cause::HeaderArithmetic, "decode buffer of 2^32 bytes", [fourPixels] {
              LoadScene a = attack(raster(2, 1, 8, RT_BYTE_ENCODED, 0, 0, {fourPixels}));
              a.bitmapHeight = INT32_MAX;
              return load(a); },
         {RESULT_NO_MEMORY, true, true, kNone}},

        // ---- colour map: 8-bit 2 x 2 unless stated, pixel bytes 40 41 ...
        {Cause::ColourMap, "length 0: grey ramp, data at 32", mapOf(RMT_EQUAL_RGB, 8, 0, {}),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 256}},
        {Cause::ColourMap, "length 1: no entry, data at 33", mapOf(RMT_EQUAL_RGB, 8, 1, bytes({0x99})),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 0}},
        {Cause::ColourMap, "length 2: no entry, data at 34", mapOf(RMT_EQUAL_RGB, 8, 2, bytes({0x99, 0x98})),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 0}},
        {Cause::ColourMap, "length 7: 2 entries, data at 39", mapOf(RMT_EQUAL_RGB, 8, 7, counting(7, 0x90)),
         {RESULT_OK, true, true, {"40 41", "42 43"}, 2}},
        {Cause::ColourMap, "length 769: refused unread", mapOf(RMT_EQUAL_RGB, 8, 769, repeat(0x11, 769)),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::ColourMap, "length 65535: refused unread", mapOf(RMT_EQUAL_RGB, 8, 65535, {}),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::ColourMap, "file ends inside the map",
         loading(attack(raster(2, 2, 8, RT_STANDARD, RMT_EQUAL_RGB, 9, {counting(3, 0x90)}))),
         {RESULT_READ_FAILED, true, false, kNone}},
        {Cause::ColourMap, "RMT_EQUAL_RGB on a 24-bit file", mapOf(RMT_EQUAL_RGB, 24, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"40 41 42 43 44 45", "46 47 48 49 4A 4B"}, 2}},
        {Cause::ColourMap, "RMT_EQUAL_RGB on a 32-bit file", mapOf(RMT_EQUAL_RGB, 32, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"40 41 42 43 44 45 46 47", "48 49 4A 4B 4C 4D 4E 4F"}, 2}},
        // RMT_RAW is not read: its 6 bytes are the first pixels.
        {Cause::ColourMap, "RMT_RAW with a length of 6", mapOf(RMT_RAW, 8, 6, counting(6, 0x90)),
         {RESULT_OK, true, true, {"90 91", "92 93"}, 16}},

        // ---- run-length stream: 8-bit, FileInfo from the header
        {Cause::RunLengthStream, "ends right after 80: completed as 80 00", runLength(4, 1, bytes({0x07, 0x80})),
         {RESULT_OK, true, true, {"07 80 00 00"}}},
        {Cause::RunLengthStream, "ends after 80 n: n + 1 zeros", runLength(4, 1, bytes({0x09, 0x80, 0x02})),
         {RESULT_OK, true, true, {"09 00 00 00"}}},
        // A buffer of 2 rows of 4: the run of 256 is clipped to 8.
        {Cause::RunLengthStream, "run past the decode buffer", runLength(4, 1, bytes({0x80, 0xFF, 0x07, 0x05})),
         {RESULT_OK, true, true, {"07 07 07 07"}}},
        {Cause::RunLengthStream, "literals past the decode buffer", runLength(2, 1, counting(9, 1)),
         {RESULT_OK, true, true, {"01 02"}}},
        {Cause::RunLengthStream, "65535 x 65535 in 3 bytes, bitmap as tall",
         runLength(65535, 65535, bytes({0x80, 0xFF, 0x07})), {RESULT_NO_MEMORY, true, true, kNone}},
        {Cause::RunLengthStream, "65535 x 65535 in 3 bytes, bitmap of 2 rows",
         runLength(65535, 65535, bytes({0x80, 0xFF, 0x07}), -65533), {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::RunLengthStream, "trailing bytes after the image", runLength(4, 1, counting(10, 1)),
         {RESULT_OK, true, true, {"01 02 03 04"}}},
        {Cause::RunLengthStream, "FileInfo.height = BitmapDesc.height + 1", runLength(2, 2, counting(6, 1), -1),
         {RESULT_OK, true, true, {"01 02", "03 04"}}},
        {Cause::RunLengthStream, "FileInfo.height = BitmapDesc.height + 2", runLength(2, 3, counting(6, 1), -2),
         {RESULT_BAD_FORMAT, true, false, kNone}},
        {Cause::RunLengthStream, "BitmapDesc.height -2", runLength(2, 0, counting(6, 1), -2),
         {RESULT_BAD_FORMAT, true, false, kNone}},

        // ---- saving: 8-bit 4 x 3 unless stated. Refusals come after one
        // convertEnd and before the file is created.
        {Cause::Saving, "null bitmap", [] { return save(8, [](SaveHarness& s) { s.request.bitmap = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Saving, "null convertStart",
         [] { return save(8, [](SaveHarness& s) { s.request.convertStart = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Saving, "null convertRow",
         [] { return save(8, [](SaveHarness& s) { s.request.convertRow = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Saving, "null convertEnd",
         [] { return save(8, [](SaveHarness& s) { s.request.convertEnd = nullptr; }); },
         {RESULT_NULL_ARGUMENT, false, false, kNone}},
        {Cause::Saving, "colour count -1",
         [] { return save(8, [](SaveHarness& s) { s.converted.colorCount = -1; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {Cause::Saving, "colour count 0: empty map",
         [] { return save(8, [](SaveHarness& s) { s.converted.colorCount = 0; }); },
         {RESULT_OK, true, true, kNone, -1, 32 + 12}},
        {Cause::Saving, "colour count 2^D at depth 4",
         [] { return save(4, [](SaveHarness& s) { s.converted.colorCount = 16; }); },
         {RESULT_OK, true, true, kNone, -1, 32 + 48 + 6}},
        {Cause::Saving, "colour count 2^D + 1 at depth 4",
         [] { return save(4, [](SaveHarness& s) { s.converted.colorCount = 17; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {Cause::Saving, "colour count 257",
         [] { return save(8, [](SaveHarness& s) { s.converted.colorCount = 257; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {Cause::Saving, "converted width 65536",
         [] { return save(8, [](SaveHarness& s) { s.converted.width = s.source.width = 65536; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {Cause::Saving, "source height -1",
         [] { return save(8, [](SaveHarness& s) { s.source.height = s.converted.height = -1; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        {Cause::Saving, "conversion height differs from the source's",
         [] { return save(8, [](SaveHarness& s) { s.converted.height = 2; }); },
         {RESULT_BAD_FORMAT, false, true, kNone}},
        // 2 * 32768 rows * 32768 bytes = 2^31: no signed 32-bit size.
        {Cause::Saving, "run-length 2 Hs P above 2^31 - 1", [] {
              return save(8, FORMAT_RASTER_RLE, [](SaveHarness& s) {
                  s.source.width = s.converted.width = 32768;
                  s.source.height = s.converted.height = 32768;
              }); },
         {RESULT_NO_MEMORY, false, true, kNone}},
        {Cause::Saving, "hostGetRow copies fewer bytes: the header block stays", [] {
              return save(8, FORMAT_RASTER_RLE, [](SaveHarness& s) {
                  s.kernel.getRow = [](BitmapDesc*, uint8_t* buffer, int32_t row, int32_t count) {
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
        SCOPED_TRACE(std::string(causeName(c.cause)) + ": " + c.what);
        const Outcome got = c.run();
        const Expect& want = c.expect;
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.opened, want.opened) << got.trace;
        if (got.entry == EntryPoint::Save) {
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
    EntryPoint entry;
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
    out.entry = EntryPoint::Info;
    out.result = fltInfo(&request);
    kernel.close(request.file);  // the host's handle
    takeKernel(kernel, &out);
    out.closes = 0;
    return out;
}

std::vector<Path> paths() {
    auto loadPath = [](Bytes file, uint32_t readBufferSize) {
        return [file, readBufferSize](int64_t k, int64_t value) {
            LoadScene a = attack(file);
            a.readBufferSize = readBufferSize;
            a.failAt = k;
            a.failValue = value;
            return load(a);
        };
    };
    auto savePath = [](int32_t depth, int32_t format, int32_t sourceDepth, int32_t width) {
        return [=](int64_t k, int64_t value) {
            return save(depth, format, [=](SaveHarness& s) {
                s.source.bitsPerPixel = sourceDepth;
                s.source.width = s.converted.width = width;
                s.converted.colorCount = depth <= 8 ? 2 : 0;
                if (k >= 0)
                    s.kernel.failCall(static_cast<size_t>(k), value);
            });
        };
    };
    const Bytes validFile = raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(8, 1)});
    return {
        {EntryPoint::Info, "fltInfo",
         [validFile](int64_t k, int64_t value) { return identifyFailing(validFile, k, value); }},
        // A generated palette (no map read), rows of 3 bytes padded to 4 that
        // straddle refills of a 3-byte read buffer.
        {EntryPoint::Load, "fltLoad plain 1-bit",
         loadPath(raster(20, 3, 1, RT_STANDARD, RMT_NONE, 0, {counting(12, 1)}), 3)},
        // A map on a 24-bit file; the decoder refills a 2-byte read buffer.
        {EntryPoint::Load, "fltLoad run-length 24-bit with a map",
         loadPath(raster(2, 2, 24, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 3,
                         {bytes({9, 8, 7}), bytes({0x80, 0x07, 0x21, 0x80, 0x00, 0x80, 0x02, 5})}),
                  2)},
        {EntryPoint::Save, "fltSave plain 1-bit", savePath(1, FORMAT_RASTER, 1, 17)},
        {EntryPoint::Save, "fltSave plain 24-bit", savePath(24, FORMAT_RASTER, 24, 3)},
        {EntryPoint::Save, "fltSave run-length, rows from hostGetRow", savePath(4, FORMAT_RASTER_RLE, 4, 5)},
        {EntryPoint::Save, "fltSave run-length, rows from the conversion", savePath(8, FORMAT_RASTER_RLE, 24, 4)},
    };
}

// The result a failure of this call, returning value, gives on this path.
int32_t resultOfFailing(EntryPoint entry, const ServiceCall& call, int64_t value) {
    switch (call.service) {
        case Service::Open: return entry == EntryPoint::Save ? RESULT_CREATE_FAILED : RESULT_OPEN_FAILED;
        case Service::Alloc: return RESULT_NO_MEMORY;
        case Service::Write: return RESULT_WRITE_FAILED;
        case Service::GetRow: return RESULT_BAD_FORMAT;
        // Header and map are read onto the stack, and must come whole. A fill
        // of the read buffer (a block) that returns 0 is the end of the file;
        // one that fails, where the clean run read pixel bytes, fails the
        // load (every byte read on these paths is taken), and one that fails
        // where the clean run found the end is the end.
        case Service::Read:
            if (call.text.find("(outside)") != std::string::npos)
                return RESULT_READ_FAILED;
            return value < 0 && call.result > 0 ? RESULT_READ_FAILED : RESULT_OK;
        // fltLoad's size seek is not examined; a failed seek to byte 22 leaves
        // the position at the end, and the header read comes up short. fltInfo's
        // seek to 0 is not examined either, and its handle is at 0 already.
        case Service::Seek:
            return entry == EntryPoint::Load && call.text.find(" 22 0 ") != std::string::npos ? RESULT_READ_FAILED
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
                EXPECT_EQ(got.result, resultOfFailing(path.entry, call, value)) << got.trace;
                expectCleanEnd(got);
                if (path.entry == EntryPoint::Save) {
                    EXPECT_EQ(got.ends, 1u);
                }
            }
        }
    }
}
