// fltLoad against the in-memory kernel: the service calls, the palette, row
// lengths and flags, sizes from outside, bytes the file does not hold, and
// every failing service call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plugin/entry.h"
#include "raster/header.h"
#include "raster/row_layout.h"
#include "tests/fake_kernel.h"
#include "tests/load_harness.h"
#include "tests/test_support.h"

namespace {
PaletteEntry rgb(uint8_t red, uint8_t green, uint8_t blue) { return PaletteEntry{blue, green, red, 0}; }

std::vector<PaletteEntry> greys(uint32_t count, uint32_t step) {
    std::vector<PaletteEntry> out;
    for (uint32_t j = 0; j < count; ++j)
        out.push_back(
            rgb(static_cast<uint8_t>(j * step), static_cast<uint8_t>(j * step), static_cast<uint8_t>(j * step)));
    return out;
}

std::string text(const std::vector<PaletteEntry>& entries) {
    std::string out;
    for (const PaletteEntry& e : entries) out += hex(bytes({e.blue, e.green, e.red, e.reserved})) + ",";
    return out;
}

typedef std::vector<std::string> Rows;
typedef std::vector<int32_t> Flags;
}  // namespace

TEST(FltLoad, RequestChecksComeBeforeTheFileIsOpened) {
    struct Case {
        const char* name;
        std::function<void(LoadRequest&)> adjust;
        int32_t result;
    };
    // clang-format off
    const Case cases[] = {
        {"null bitmap", [](LoadRequest& r) { r.bitmap = nullptr; }, RESULT_NULL_ARGUMENT},
        {"null row function", [](LoadRequest& r) { r.rowCallback = nullptr; }, RESULT_NULL_ARGUMENT},
        {"read buffer of 0", [](LoadRequest& r) { r.readBufferSize = 0; }, RESULT_NULL_ARGUMENT},
        {"null row function before depth", [](LoadRequest& r) { r.rowCallback = nullptr; r.bitmap->bitsPerPixel = 2; },
         RESULT_NULL_ARGUMENT},
        {"bitmap depth 2, no FileInfo", [](LoadRequest& r) { r.bitmap->bitsPerPixel = 2; r.info = nullptr; },
         RESULT_BAD_DEPTH},
        {"bitmap depth 0", [](LoadRequest& r) { r.bitmap->bitsPerPixel = 0; }, RESULT_BAD_DEPTH},
        {"bitmap depth 15", [](LoadRequest& r) { r.bitmap->bitsPerPixel = 15; }, RESULT_BAD_DEPTH},
        {"bitmap depth 33", [](LoadRequest& r) { r.bitmap->bitsPerPixel = 33; }, RESULT_BAD_DEPTH},
        {"no FileInfo", [](LoadRequest& r) { r.info = nullptr; }, RESULT_BAD_FORMAT},
        {"format 54", [](LoadRequest& r) { r.info->format = 54; }, RESULT_BAD_FORMAT},
        {"format 288", [](LoadRequest& r) { r.info->format = FORMAT_RASTER_RLE; }, RESULT_BAD_FORMAT},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadScene load(raster(4, 1, 8, RT_STANDARD, RMT_NONE, 0, {counting(4)}), 4, 1, 8);
        load.adjust = c.adjust;
        const LoadOutcome got = runLoad(load);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.trace, "");
    }
    {
        FakeKernel kernel;
        EXPECT_EQ(fltLoad(nullptr), RESULT_NULL_ARGUMENT);
        EXPECT_TRUE(kernel.calls.empty());
    }
    // Every bitmap depth the host may ask for passes, 16 included.
    for (int32_t depth : {1, 4, 8, 16, 24, 32}) {
        LoadScene load(raster(4, 1, 8, RT_STANDARD, RMT_NONE, 0, {counting(4)}), 4, 1, 8);
        load.adjust = [depth](LoadRequest& r) { r.bitmap->bitsPerPixel = depth; };
        EXPECT_EQ(runLoad(load).result, RESULT_OK) << depth;
    }
}

TEST(FltLoad, PlainLoadCallsTheServicesInOrder) {
    // 8-bit, 5 x 3, no map: 32 + 15 = 47 bytes, so rows are 5 bytes unpadded.
    // A read buffer of 8 makes row 1 straddle a refill.
    LoadScene load(raster(5, 3, 8, RT_STANDARD, RMT_NONE, 0, {counting(15, 0x10)}), 5, 3, 8);
    load.readBufferSize = 8;
    const LoadOutcome got = runLoad(load);
    EXPECT_EQ(got.result, RESULT_OK);
    EXPECT_EQ(got.trace,
              "open f.ras 8000 100 -> 3\n"
              "seek 3 0 2 -> 47\n"
              "seek 3 22 0 -> 22\n"
              "read 3 (outside) 10 -> 10\n"
              "setPalette 256\n"
              "alloc 8 -> #1\n"
              "read 3 #1 8 -> 8\n"
              "alloc 5 -> #2\n"
              "row 0 flags 7\n"
              "read 3 #1 8 -> 7\n"
              "row 1 flags 3\n"
              "row 2 flags 11\n"
              "free #2\n"
              "free #1\n"
              "close 3\n");
    EXPECT_EQ(got.rowsHex(), (Rows{"10 11 12 13 14", "15 16 17 18 19", "1A 1B 1C 1D 1E"}));
    for (const DeliveredRow& row : got.rows) {
        EXPECT_EQ(row.count, 1);
        EXPECT_TRUE(row.sameRecords);
    }
    EXPECT_EQ(got.bitmap.colorCount, 256);
    EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
    EXPECT_EQ(got.bitmap.colorOrder, COLOR_ORDER_BGR);
    EXPECT_EQ(got.liveBlocks, 0u);
    EXPECT_EQ(got.openHandles, 0u);
    EXPECT_TRUE(got.errors.empty());
}

TEST(FltLoad, RunLengthLoadCallsTheServicesInOrder) {
    // 8-bit, 5 x 2, run-length, a map of 2 entries (6 bytes), then the stream
    // 80 04 07 | 01 | 80 05 09: 07 x5 01, 09 x6, exactly two rows of 6.
    const Bytes map = bytes({0x10, 0x11, 0x20, 0x21, 0x30, 0x31});
    const Bytes stream = bytes({0x80, 0x04, 0x07, 0x01, 0x80, 0x05, 0x09});
    LoadScene load(raster(5, 2, 8, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 6, {map, stream}), 5, 2, 8);
    load.readBufferSize = 4;
    const LoadOutcome got = runLoad(load);
    EXPECT_EQ(got.result, RESULT_OK);
    // The decoder takes all 7 bytes: the first fill holds 4, the refill after
    // its last byte 3, and the refill after byte 4 of that comes at once.
    EXPECT_EQ(got.trace,
              "open f.ras 8000 100 -> 3\n"
              "seek 3 0 2 -> 45\n"
              "seek 3 22 0 -> 22\n"
              "read 3 (outside) 10 -> 10\n"
              "read 3 (outside) 6 -> 6\n"
              "setPalette 2\n"
              "alloc 4 -> #1\n"
              "read 3 #1 4 -> 4\n"
              "alloc 18 -> #2\n"
              "read 3 #1 4 -> 3\n"
              "alloc 6 -> #3\n"
              "row 0 flags 7\n"
              "row 1 flags 11\n"
              "free #2\n"
              "free #3\n"
              "free #1\n"
              "close 3\n");
    EXPECT_EQ(got.rowsHex(), (Rows{"07 07 07 07 07 01", "09 09 09 09 09 09"}));
    EXPECT_EQ(text(got.palette), text({rgb(0x10, 0x20, 0x30), rgb(0x11, 0x21, 0x31)}));
    EXPECT_EQ(got.bitmap.colorCount, 2);
    EXPECT_EQ(got.liveBlocks, 0u);
    EXPECT_EQ(got.openHandles, 0u);
    EXPECT_TRUE(got.errors.empty());
}

TEST(FltLoad, PaletteFromMapTypeLengthAndDepth) {
    const Bytes sixMapBytes = bytes({0x10, 0x11, 0x20, 0x21, 0x30, 0x31});
    Bytes fullMap;  // 256 entries: reds 0..255, greens 255..0, blues all 7
    std::vector<PaletteEntry> fullEntries;
    for (int i = 0; i < 256; ++i) {
        fullMap.push_back(static_cast<uint8_t>(i));
        fullEntries.push_back(rgb(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7));
    }
    for (int i = 0; i < 256; ++i) fullMap.push_back(static_cast<uint8_t>(255 - i));
    fullMap.insert(fullMap.end(), 256, 7);
    const std::vector<PaletteEntry> twoEntries = {rgb(0x10, 0x20, 0x30), rgb(0x11, 0x21, 0x31)};
    const std::vector<PaletteEntry> whiteBlack = {rgb(255, 255, 255), rgb(0, 0, 0)};
    const std::vector<PaletteEntry> none;

    struct Case {
        const char* name;
        uint32_t depth, mapType, mapLength;
        Bytes map;  // bytes between the header and the pixel data
        std::vector<PaletteEntry> entries;
        uint32_t dataStart;
    };
    // clang-format off
    const Case cases[] = {
        {"map of 6 bytes",                 8, RMT_EQUAL_RGB, 6, sixMapBytes, twoEntries, 38},
        {"map of 7 bytes",                 8, RMT_EQUAL_RGB, 7, concat({sixMapBytes, bytes({0x99})}), twoEntries, 39},
        {"map of 2 bytes",                 8, RMT_EQUAL_RGB, 2, bytes({0x10, 0x11}), none, 34},
        {"map of 768 bytes",               8, RMT_EQUAL_RGB, 768, fullMap, fullEntries, 800},
        {"24-bit with a map",             24, RMT_EQUAL_RGB, 6, sixMapBytes, twoEntries, 38},
        {"1-bit with a map",               1, RMT_EQUAL_RGB, 6, sixMapBytes, twoEntries, 38},
        {"1-bit, no map",                  1, RMT_NONE, 0, {}, whiteBlack, 32},
        {"1-bit, map type 1 of length 0",  1, RMT_EQUAL_RGB, 0, {}, whiteBlack, 32},
        {"1-bit, map type 2",              1, RMT_RAW, 0, {}, whiteBlack, 32},
        {"1-bit, map type 3",              1, 3, 0, {}, whiteBlack, 32},
        // The map length of any type but 1 is not used: its bytes are pixels.
        {"8-bit, map type 2 of 6 bytes",   8, RMT_RAW, 6, {}, greys(16, 17), 32},
        {"8-bit, no map",                  8, RMT_NONE, 0, {}, greys(256, 1), 32},
        {"8-bit, map type 1 of length 0",  8, RMT_EQUAL_RGB, 0, {}, greys(256, 1), 32},
        {"8-bit, map type 7 of 6 bytes",   8, 7, 6, {}, greys(256, 1), 32},
        {"4-bit, no map",                  4, RMT_NONE, 0, {}, none, 32},
        {"4-bit, map type 2",              4, RMT_RAW, 0, {}, none, 32},
        {"24-bit, no map",                24, RMT_NONE, 0, {}, none, 32},
        {"32-bit, no map",                32, RMT_NONE, 0, {}, none, 32},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One row of 8 pixels, unpadded at every depth; pixel bytes count up
        // from 0x40, so the row shows where the pixel data began.
        const int32_t depth = static_cast<int32_t>(c.depth);
        const uint32_t rowLength = static_cast<uint32_t>(unpaddedRowLength(8, depth));
        const Bytes file =
            raster(8, 1, c.depth, RT_STANDARD, c.mapType, c.mapLength, {c.map, counting(rowLength, 0x40)});
        const LoadOutcome got = runLoad(LoadScene(file, 8, 1, depth));
        ASSERT_EQ(got.result, RESULT_OK);
        EXPECT_EQ(text(got.palette), text(c.entries));
        EXPECT_EQ(got.paletteSet, !c.entries.empty());
        EXPECT_EQ(got.bitmap.colorCount, c.entries.empty() ? kUntouchedCount : static_cast<int32_t>(c.entries.size()));
        ASSERT_EQ(got.rows.size(), 1u);
        EXPECT_EQ(hex(got.rows[0].bytes), hex(prefix(Bytes(file.begin() + c.dataStart, file.end()), rowLength)));
    }
}

TEST(FltLoad, ColourOrderFromTheRasterType) {
    struct Case {
        uint32_t type;
        int32_t colorOrder;
    };
    // clang-format off
    const Case cases[] = {
        {RT_OLD, COLOR_ORDER_BGR}, {RT_STANDARD, COLOR_ORDER_BGR}, {RT_BYTE_ENCODED, COLOR_ORDER_BGR},
        {RT_FORMAT_RGB, COLOR_ORDER_RGB}, {RT_FORMAT_TIFF, COLOR_ORDER_BGR}, {RT_FORMAT_IFF, COLOR_ORDER_BGR},
        {RT_EXPERIMENTAL, COLOR_ORDER_BGR},
        {0x00010003, COLOR_ORDER_RGB},  // only the last two bytes count
    };
    // clang-format on
    for (const Case& c : cases) {
        // 24-bit, 2 x 1: six bytes, none of them 0x80, so a run-length reading
        // gives the same row.
        const LoadOutcome got = runLoad(LoadScene(raster(2, 1, 24, c.type, RMT_NONE, 0, {counting(6, 1)}), 2, 1, 24));
        ASSERT_EQ(got.result, RESULT_OK) << c.type;
        EXPECT_EQ(got.bitmap.colorOrder, c.colorOrder) << c.type;
        EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN) << c.type;
        EXPECT_EQ(got.rowsHex(), Rows{"01 02 03 04 05 06"}) << c.type;
    }
}

TEST(FltLoad, RowLengthAndFlags) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height, depth, bitmapHeight;
        uint32_t readBufferSize;
        Rows rows;
        Flags flags;
        uint32_t rowLength;
        uint32_t decodeBuffer;  // 0: none allocated
    };
    const Bytes fifteen = raster(5, 3, 8, RT_STANDARD, RMT_NONE, 0, {counting(15)});
    const Rows fifteenRows = {"00 01 02 03 04", "05 06 07 08 09", "0A 0B 0C 0D 0E"};
    const Bytes sixteen = raster(5, 3, 8, RT_STANDARD, RMT_NONE, 0, {counting(16, 1)});
    const Rows sixteenRows = {"01 02 03 04 05 06", "07 08 09 0A 0B 0C", "0D 0E 0F 10 00 00"};
    // clang-format off
    const Case cases[] = {
        // 8-bit, 5 x 3: 47 bytes hold unpadded rows; 48 and 50 padded ones. In
        // the 48-byte file the last two bytes of the last row lie past its end.
        {"47 bytes", fifteen, 5, 3, 8, 3, 4096, fifteenRows, {7, 3, 11}, 5, 0},
        {"47 bytes, read buffer of 1", fifteen, 5, 3, 8, 3, 1, fifteenRows, {7, 3, 11}, 5, 0},
        {"47 bytes, read buffer of 2", fifteen, 5, 3, 8, 3, 2, fifteenRows, {7, 3, 11}, 5, 0},
        {"48 bytes", sixteen, 5, 3, 8, 3, 4096, sixteenRows, {7, 3, 11}, 6, 0},
        {"48 bytes, read buffer of 5", sixteen, 5, 3, 8, 3, 5, sixteenRows, {7, 3, 11}, 6, 0},
        {"50 bytes", raster(5, 3, 8, 1, 0, 0, {counting(18, 1)}), 5, 3, 8, 3, 4096,
         {"01 02 03 04 05 06", "07 08 09 0A 0B 0C", "0D 0E 0F 10 11 12"}, {7, 3, 11}, 6, 0},
        // 1-bit, 17 wide: 3 bytes unpadded, 4 padded. 4-bit, 5 wide: 3 and 4.
        {"1-bit exact", raster(17, 2, 1, 1, 0, 0, {counting(6, 1)}), 17, 2, 1, 2, 4096,
         {"01 02 03", "04 05 06"}, {7, 11}, 3, 0},
        {"1-bit padded", raster(17, 2, 1, 1, 0, 0, {counting(8, 1)}), 17, 2, 1, 2, 4096,
         {"01 02 03 04", "05 06 07 08"}, {7, 11}, 4, 0},
        {"4-bit exact", raster(5, 1, 4, 1, 0, 0, {counting(3, 1)}), 5, 1, 4, 1, 4096, {"01 02 03"}, {15}, 3, 0},
        {"24-bit, width 3, padded", raster(3, 1, 24, 1, 0, 0, {counting(11, 1)}), 3, 1, 24, 1, 4096,
         {"01 02 03 04 05 06 07 08 09 0A"}, {15}, 10, 0},
        // Rows follow the file's height, the last-row flag the bitmap's.
        {"bitmap of 2 rows, file of 3", raster(2, 3, 8, 1, 0, 0, {counting(6)}), 2, 3, 8, 2, 4096,
         {"00 01", "02 03", "04 05"}, {7, 11, 3}, 2, 0},
        {"bitmap of 4 rows, file of 2", raster(2, 2, 8, 1, 0, 0, {counting(4)}), 2, 2, 8, 4, 4096,
         {"00 01", "02 03"}, {7, 3}, 2, 0},
        {"one row", raster(2, 1, 8, 1, 0, 0, {counting(2)}), 2, 1, 8, 1, 4096, {"00 01"}, {15}, 2, 0},
        {"two rows", raster(2, 2, 8, 1, 0, 0, {counting(4)}), 2, 2, 8, 2, 4096, {"00 01", "02 03"}, {7, 11}, 2, 0},
        {"three rows", raster(2, 3, 8, 1, 0, 0, {counting(6)}), 2, 3, 8, 3, 4096,
         {"00 01", "02 03", "04 05"}, {7, 3, 11}, 2, 0},
        // Run-length rows are padded whatever the file's size; the decode
        // buffer holds one row more than the bitmap.
        {"run-length 80 04 07 01", raster(5, 1, 8, 2, 0, 0, {bytes({0x80, 0x04, 0x07, 0x01})}), 5, 1, 8, 1, 4096,
         {"07 07 07 07 07 01"}, {15}, 6, 12},
        {"run-length, 5 literals", raster(5, 1, 8, 2, 0, 0, {counting(5, 1)}), 5, 1, 8, 1, 4096,
         {"01 02 03 04 05 00"}, {15}, 6, 12},
        {"run-length across rows", raster(4, 2, 8, 2, 0, 0, {bytes({0x01, 0x02, 0x80, 0x04, 0x03, 0x09})}),
         4, 2, 8, 2, 3, {"01 02 03 03", "03 03 03 09"}, {7, 11}, 4, 12},
        {"run-length, bitmap of 2, file of 3", raster(2, 3, 8, 2, 0, 0, {bytes({0x80, 0x05, 0x41})}), 2, 3, 8, 2,
         4096, {"41 41", "41 41", "41 41"}, {7, 11, 3}, 2, 6},
        // A stream yielding more than the decode buffer holds is cut at its end.
        {"run-length overflowing", raster(2, 1, 8, 2, 0, 0, {bytes({0x80, 0xFF, 0x41, 0x05})}), 2, 1, 8, 1, 4096,
         {"41 41"}, {15}, 2, 4},
        {"width 0", raster(0, 2, 8, 1, 0, 0), 0, 2, 8, 2, 4096, {"", ""}, {7, 11}, 0, 0},
        {"height 0", raster(4, 0, 8, 1, 0, 0, {counting(4)}), 4, 0, 8, 0, 4096, {}, {}, 4, 0},
        {"run-length, height 0", raster(4, 0, 8, 2, 0, 0, {counting(4)}), 4, 0, 8, 0, 4096, {}, {}, 4, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadScene load(c.file, c.width, c.height, c.depth);
        load.bitmapHeight = c.bitmapHeight;
        load.readBufferSize = c.readBufferSize;
        const LoadOutcome got = runLoad(load);
        ASSERT_EQ(got.result, RESULT_OK);
        EXPECT_EQ(got.rowsHex(), c.rows);
        EXPECT_EQ(got.flags(), c.flags);
        // Read buffer, decode buffer (run-length only), row buffer.
        std::vector<uint32_t> blocks = {c.readBufferSize, c.decodeBuffer, c.rowLength};
        if (c.decodeBuffer == 0)
            blocks.erase(blocks.begin() + 1);
        EXPECT_EQ(got.allocations, blocks);
        EXPECT_EQ(got.liveBlocks, 0u);
        EXPECT_EQ(got.openHandles, 0u);
        EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
    }
}

TEST(FltLoad, ReadBufferOfThreeBytesIsRefilledRightAfterItsLastByte) {
    // Two plain rows of 3 bytes: the first fill, a refill after row 0's last
    // byte, and one after row 1's, which finds the end of the file.
    LoadScene load(raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(6, 1)}), 3, 2, 8);
    load.readBufferSize = 3;
    const LoadOutcome got = runLoad(load);
    EXPECT_EQ(got.result, RESULT_OK);
    EXPECT_EQ(got.trace,
              "open f.ras 8000 100 -> 3\n"
              "seek 3 0 2 -> 38\n"
              "seek 3 22 0 -> 22\n"
              "read 3 (outside) 10 -> 10\n"
              "setPalette 256\n"
              "alloc 3 -> #1\n"
              "read 3 #1 3 -> 3\n"
              "alloc 3 -> #2\n"
              "read 3 #1 3 -> 3\n"
              "row 0 flags 7\n"
              "read 3 #1 3 -> 0\n"
              "row 1 flags 11\n"
              "free #2\n"
              "free #1\n"
              "close 3\n");
    EXPECT_EQ(got.rowsHex(), (Rows{"01 02 03", "04 05 06"}));
}

TEST(FltLoad, RowFunctionResultOtherThanOneStopsTheLoad) {
    struct Case {
        int32_t stopAt, stopWith;
        size_t rowsSeen;
    } cases[] = {{1, 0, 2}, {0, 2, 1}, {2, -7, 3}, {0, RESULT_OK, 3}};
    for (const Case& c : cases) {
        for (uint32_t type : {RT_STANDARD, RT_BYTE_ENCODED}) {
            SCOPED_TRACE(std::to_string(c.stopWith) + " at row " + std::to_string(c.stopAt) + ", type " +
                         std::to_string(type));
            LoadScene load(raster(2, 3, 8, type, RMT_NONE, 0, {counting(6, 1)}), 2, 3, 8);
            load.stopAt = c.stopAt;
            load.stopWith = c.stopWith;
            const LoadOutcome got = runLoad(load);
            EXPECT_EQ(got.result, c.stopWith);
            EXPECT_EQ(got.rows.size(), c.rowsSeen);
            EXPECT_EQ(got.liveBlocks, 0u);
            EXPECT_EQ(got.openHandles, 0u);
            EXPECT_EQ(got.calls.back().text, "close 3");
            EXPECT_TRUE(got.errors.empty());
        }
    }
}

TEST(FltLoad, SizesFromOutsideAreCheckedBeforeUse) {
    const std::string opened = "open f.ras 8000 100 -> 3\nseek 3 0 2 -> 36\nseek 3 22 0 -> 22\n";
    const std::string refusedAfterHeader = opened + "read 3 (outside) 10 -> 10\nclose 3\n";
    const Bytes plain = raster(2, 1, 8, RT_STANDARD, RMT_NONE, 0, {counting(4)});
    const Bytes runLength = raster(2, 1, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {counting(4)});
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height, depth, bitmapHeight;
        int32_t result;
        std::string trace;  // empty: not compared
    };
    // clang-format off
    const Case cases[] = {
        // A map longer than 256 entries is refused before it is read.
        {"map of 769 bytes", raster(2, 1, 8, 1, RMT_EQUAL_RGB, 769, {counting(4)}), 2, 1, 8, 1,
         RESULT_BAD_FORMAT, refusedAfterHeader},
        {"map of 65535 bytes", raster(2, 1, 8, 1, RMT_EQUAL_RGB, 0xFFFF, {counting(4)}), 2, 1, 8, 1,
         RESULT_BAD_FORMAT, refusedAfterHeader},
        {"map type 2 of 769 bytes, not used", raster(2, 1, 8, 1, RMT_RAW, 769, {counting(4)}), 2, 1, 8, 1,
         RESULT_OK, ""},
        {"negative width", plain, -1, 1, 8, 1, RESULT_BAD_FORMAT, refusedAfterHeader},
        // A negative height is a load of no row (FltLoad.NegativeHeightLoadsNoRow).
        {"negative height", plain, 2, -1, 8, 1, RESULT_OK, ""},
        // Row lengths must fit in 31 bits.
        {"width 0x7FFFFFFF at depth 8: padded row of 2^31", plain, 0x7FFFFFFF, 1, 8, 1,
         RESULT_BAD_FORMAT, refusedAfterHeader},
        {"width 2^29 at depth 32: row of 2^31", plain, 0x20000000, 1, 32, 1, RESULT_BAD_FORMAT, refusedAfterHeader},
        {"width and height 0x7FFFFFFF at depth 32", plain, 0x7FFFFFFF, 0x7FFFFFFF, 32, 1,
         RESULT_BAD_FORMAT, refusedAfterHeader},
        // Run-length rows are taken from a buffer of BitmapDesc.height + 1 rows.
        {"run-length, file of 4 rows, bitmap of 2", runLength, 2, 4, 8, 2, RESULT_BAD_FORMAT, refusedAfterHeader},
        {"run-length, bitmap height -2", runLength, 2, 0, 8, -2, RESULT_BAD_FORMAT, refusedAfterHeader},
        {"run-length, bitmap height -1, no rows", runLength, 2, 0, 8, -1, RESULT_OK, ""},
        // A plain file needs no buffer of the bitmap's size.
        {"plain, bitmap height -2", plain, 2, 1, 8, -2, RESULT_OK, ""},
        // (0x7FFFFFFF + 1) * 2 = 2^32: no 32-bit block holds it.
        {"run-length, decode buffer of 2^32 bytes", runLength, 2, 1, 8, 0x7FFFFFFF, RESULT_NO_MEMORY,
         opened + "read 3 (outside) 10 -> 10\nsetPalette 256\nalloc 4096 -> #1\nread 3 #1 4096 -> 4\n"
                  "free #1\nclose 3\n"},
        // Short reads of the header and of the colour map.
        {"file of 30 bytes", prefix(plain, 30), 2, 1, 8, 1, RESULT_READ_FAILED,
         "open f.ras 8000 100 -> 3\nseek 3 0 2 -> 30\nseek 3 22 0 -> 22\nread 3 (outside) 10 -> 8\nclose 3\n"},
        {"map of 9 bytes, 3 present", raster(2, 1, 8, 1, RMT_EQUAL_RGB, 9, {counting(3)}), 2, 1, 8, 1,
         RESULT_READ_FAILED,
         "open f.ras 8000 100 -> 3\nseek 3 0 2 -> 35\nseek 3 22 0 -> 22\nread 3 (outside) 10 -> 10\n"
         "read 3 (outside) 9 -> 3\nclose 3\n"},
        // File depths without a row layout, refused after the map was read.
        {"file depth 16", raster(2, 1, 16, 1, RMT_EQUAL_RGB, 3, {counting(7)}), 2, 1, 16, 1, RESULT_BAD_FORMAT,
         "open f.ras 8000 100 -> 3\nseek 3 0 2 -> 39\nseek 3 22 0 -> 22\nread 3 (outside) 10 -> 10\n"
         "read 3 (outside) 3 -> 3\nclose 3\n"},
        {"file depth 0", plain, 2, 1, 0, 1, RESULT_BAD_FORMAT, refusedAfterHeader},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadScene load(c.file, c.width, c.height, c.depth);
        load.bitmapHeight = c.bitmapHeight;
        const LoadOutcome got = runLoad(load);
        EXPECT_EQ(got.result, c.result);
        if (!c.trace.empty()) {
            EXPECT_EQ(got.trace, c.trace);
        }
        if (c.result != RESULT_OK && c.result != RESULT_NO_MEMORY) {
            EXPECT_TRUE(got.untouched());
        }
        if (c.result == RESULT_NO_MEMORY) {
            // Palette and orders are set before the first buffer is allocated.
            EXPECT_EQ(got.bitmap.colorCount, 256);
            EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
        }
        EXPECT_EQ(got.liveBlocks, 0u);
        EXPECT_EQ(got.openHandles, 0u);
        EXPECT_TRUE(got.errors.empty());
    }
}

// FileInfo.height below 0 loads as height 0: palette and orders set, every
// buffer allocated and freed, no row, result 1; the same service calls as
// height 0, for plain and run-length files. (A negative width stays -9.)
TEST(FltLoad, NegativeHeightLoadsNoRow) {
    const Bytes map = bytes({0x10, 0x11, 0x20, 0x21, 0x30, 0x31});
    const Bytes files[] = {
        raster(3, 2, 8, RT_STANDARD, RMT_EQUAL_RGB, 6, {map, counting(8, 1)}),
        raster(3, 2, 8, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 6, {map, bytes({1, 0x80, 5, 2, 0x80, 0, 3})}),
    };
    for (const Bytes& file : files) {
        LoadScene zero(file, 3, 0, 8);
        zero.bitmapHeight = 2;
        const LoadOutcome none = runLoad(zero);
        ASSERT_EQ(none.result, RESULT_OK);
        for (int32_t height : {-1, -2, INT32_MIN}) {
            SCOPED_TRACE(std::string(file[23] == RT_BYTE_ENCODED ? "run-length" : "plain") + ", height " +
                         std::to_string(height));
            LoadScene load(file, 3, height, 8);
            load.bitmapHeight = 2;
            const LoadOutcome got = runLoad(load);
            EXPECT_EQ(got.result, RESULT_OK);
            EXPECT_TRUE(got.rows.empty());
            EXPECT_EQ(got.trace, none.trace);
            EXPECT_EQ(text(got.palette), text({rgb(0x10, 0x20, 0x30), rgb(0x11, 0x21, 0x31)}));
            EXPECT_EQ(got.bitmap.colorCount, 2);
            EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
            EXPECT_EQ(got.bitmap.colorOrder, COLOR_ORDER_BGR);
            // Read buffer and row buffer, and the decode buffer of a run-length file.
            EXPECT_EQ(got.allocations.size(), file[23] == RT_BYTE_ENCODED ? 3u : 2u);
            EXPECT_EQ(got.liveBlocks, 0u);
            EXPECT_EQ(got.openHandles, 0u);
            EXPECT_TRUE(got.errors.empty());
        }
    }
}

TEST(FltLoad, RowBytesPastTheEndOfTheFileAreZero) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height;
        Rows rows;
    };
    // clang-format off
    const Case cases[] = {
        {"plain, short of the rows", raster(3, 2, 8, 1, 0, 0, {counting(5, 1)}), 3, 2, {"01 02 03 04", "05 00 00 00"}},
        {"plain, no pixel data", raster(3, 2, 8, 1, 0, 0), 3, 2, {"00 00 00 00", "00 00 00 00"}},
        {"run-length, stream short of the rows", raster(4, 2, 8, 2, 0, 0, {bytes({0x01})}), 4, 2,
         {"01 00 00 00", "00 00 00 00"}},
        // 80 completed with the 0 past the end: the escaped 80.
        {"run-length cut after 80", raster(4, 1, 8, 2, 0, 0, {bytes({0x07, 0x80})}), 4, 1, {"07 80 00 00"}},
        // 80 02 completed with the value 0: three zeros.
        {"run-length cut after 80 n", raster(6, 1, 8, 2, 0, 0, {bytes({0x09, 0x80, 0x02})}), 6, 1,
         {"09 00 00 00 00 00"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const uint32_t dataLength = static_cast<uint32_t>(c.file.size() - RASTER_HEADER_SIZE);
        // The end falls inside the first fill, on its last byte (the next
        // fill reads nothing), and inside refills.
        for (uint32_t readBufferSize : {4096u, dataLength > 0 ? dataLength : 1u, 1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", read buffer " + std::to_string(readBufferSize));
            LoadScene load(c.file, c.width, c.height, 8);
            load.readBufferSize = readBufferSize;
            const LoadOutcome got = runLoad(load);
            ASSERT_EQ(got.result, RESULT_OK);
            EXPECT_EQ(got.rowsHex(), c.rows);
        }
    }
}

TEST(FltLoad, FailedSizeSeekLeavesNothingToDecode) {
    // The size comes back as -1, below the data start: the decoder gets a
    // total of 0 and takes nothing, so no refill follows the first fill.
    LoadScene load(raster(2, 2, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {bytes({0x80, 0x03, 0x41})}), 2, 2, 8);
    load.readBufferSize = 1;
    load.failAt = 1;
    const LoadOutcome got = runLoad(load);
    EXPECT_EQ(got.result, RESULT_OK);
    EXPECT_EQ(got.rowsHex(), (Rows{"00 00", "00 00"}));
    size_t reads = 0;
    for (const ServiceCall& call : got.calls) reads += call.service == Service::Read;
    EXPECT_EQ(reads, 2u);  // the header and the first fill
}

TEST(FltLoad, EveryFailingServiceCallIsCleanedUp) {
    // What a failure of each service makes of the load.
    auto expectedResult = [](const ServiceCall& call) {
        switch (call.service) {
            case Service::Open: return RESULT_OPEN_FAILED;
            case Service::Alloc: return RESULT_NO_MEMORY;
            // The size seek is not examined. A failed seek to byte 22 leaves the
            // position at the end, so the header read that follows comes up short.
            case Service::Seek: return call.text.rfind("seek 3 0 2", 0) == 0 ? RESULT_OK : RESULT_READ_FAILED;
            // Header and map are read onto the stack; every fill of the read
            // buffer (a block) here holds bytes that the rows take.
            case Service::Read: return RESULT_READ_FAILED;
            default: return RESULT_OK;
        }
    };
    const Bytes map = bytes({0x10, 0x11, 0x20, 0x21, 0x30, 0x31});
    struct Case {
        const char* name;
        Bytes file;
    };
    // 8-bit, 3 x 2, a map of 2 entries; a read buffer of 3 needs refills.
    const Case cases[] = {
        {"plain", raster(3, 2, 8, RT_STANDARD, RMT_EQUAL_RGB, 6, {map, counting(8, 1)})},
        {"run-length", raster(3, 2, 8, RT_BYTE_ENCODED, RMT_EQUAL_RGB, 6, {map, bytes({1, 0x80, 5, 2, 0x80, 0, 3})})},
    };
    for (const Case& c : cases) {
        LoadScene load(c.file, 3, 2, 8);
        load.readBufferSize = 3;
        const LoadOutcome whole = runLoad(load);
        ASSERT_EQ(whole.result, RESULT_OK) << c.name;
        ASSERT_GE(whole.calls.size(), 14u) << c.name;
        for (size_t k = 0; k < whole.calls.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + ": failing call " + std::to_string(k) + ", " + whole.calls[k].text);
            load.failAt = static_cast<int64_t>(k);
            const LoadOutcome got = runLoad(load);
            const int32_t expected = expectedResult(whole.calls[k]);
            EXPECT_EQ(got.result, expected);
            EXPECT_EQ(got.liveBlocks, 0u);
            EXPECT_EQ(got.openHandles, 0u);
            EXPECT_TRUE(got.errors.empty());
            const bool opened = whole.calls[k].service != Service::Open;
            size_t closes = 0;
            for (const ServiceCall& call : got.calls) closes += call.service == Service::Close;
            EXPECT_EQ(closes, opened ? 1u : 0u);
            if (opened) {
                EXPECT_EQ(got.calls.back().text, "close 3");
            }
            const bool headerOrMapRead = whole.calls[k].text.find("(outside)") != std::string::npos;
            if (expected == RESULT_OPEN_FAILED || headerOrMapRead) {
                EXPECT_TRUE(got.untouched());
            }
            if (expected == RESULT_NO_MEMORY) {
                EXPECT_EQ(got.bitmap.colorCount, 2);
                EXPECT_EQ(got.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
            }
            if (expected == RESULT_OK) {
                EXPECT_EQ(got.rows.size(), 2u);
            }
            // Whatever failed, no row carries a byte the loader never wrote.
            size_t poisoned = 0;
            for (const DeliveredRow& row : got.rows)
                for (uint8_t byte : row.bytes) poisoned += byte == FakeKernel::kPoison;
            EXPECT_EQ(poisoned, 0u);
        }
    }
}

TEST(FltLoad, FailedReadOfPixelBytesFailsTheLoad) {
    // Every fill of the read buffer is failed in turn, with -1 and with -5. A
    // fill whose bytes the load takes gives -7; the fills listed in okFills
    // give the whole load's result and rows: the refill right after the last
    // byte, which only finds the end of the file (as some kernels report it),
    // and one that reads bytes after the rows that no row takes.
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height;
        uint32_t readBufferSize;
        std::vector<size_t> okFills;  // fill 0 is the first fill
    };
    const Bytes stream = bytes({1, 0x80, 5, 2, 0x80, 0, 3, 0x80, 1, 9});  // 1, 6 x 2, 80, 3, 9 9
    // clang-format off
    const Case cases[] = {
        {"plain", raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(8, 1)}), 3, 2, 4, {2}},
        {"plain, read buffer 1", raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(8, 1)}), 3, 2, 1, {8}},
        {"plain, a fill of bytes after the rows",
         raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(10, 1)}), 3, 2, 4, {2}},
        {"plain, cut short of the rows", raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(5, 1)}), 3, 2, 1,
         {5, 6, 7, 8}},
        {"plain, one fill", raster(3, 2, 8, RT_STANDARD, RMT_NONE, 0, {counting(8, 1)}), 3, 2, 4096, {}},
        {"run-length", raster(4, 3, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}), 4, 3, 5, {2}},
        {"run-length, read buffer 3", raster(4, 3, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}), 4, 3, 3, {}},
        {"run-length, read buffer 1", raster(4, 3, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}), 4, 3, 1, {10}},
        {"run-length, one fill", raster(4, 3, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {stream}), 4, 3, 4096, {}},
        // 80 at the end of the file, on the buffer's last byte: the decoder
        // takes the escape's second byte from the refill that finds the end.
        {"run-length cut after 80", raster(4, 1, 8, RT_BYTE_ENCODED, RMT_NONE, 0, {bytes({0x07, 0x80})}), 4, 1, 2,
         {1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        LoadScene load(c.file, c.width, c.height, 8);
        load.readBufferSize = c.readBufferSize;
        const LoadOutcome whole = runLoad(load);
        ASSERT_EQ(whole.result, RESULT_OK) << c.name;
        std::vector<size_t> fills;  // indices of the fill reads among the service calls
        for (size_t k = 0; k < whole.calls.size(); ++k)
            if (whole.calls[k].service == Service::Read && whole.calls[k].text.find("(outside)") == std::string::npos)
                fills.push_back(k);
        ASSERT_FALSE(fills.empty()) << c.name;
        for (size_t fill = 0; fill < fills.size(); ++fill) {
            for (int64_t failValue : {-1, -5}) {
                SCOPED_TRACE(std::string(c.name) + ": fill " + std::to_string(fill) + " of " +
                             std::to_string(fills.size()) + " fails with " + std::to_string(failValue));
                load.failAt = static_cast<int64_t>(fills[fill]);
                load.failValue = failValue;
                const LoadOutcome got = runLoad(load);
                const bool ok = std::find(c.okFills.begin(), c.okFills.end(), fill) != c.okFills.end();
                if (ok) {
                    EXPECT_EQ(got.result, RESULT_OK);
                    EXPECT_EQ(got.rowsHex(), whole.rowsHex());
                } else {
                    EXPECT_EQ(got.result, RESULT_READ_FAILED);
                    // No row carries a byte of the failed read: a plain load
                    // sends out the rows before it, a run-length load none.
                    EXPECT_LT(got.rows.size(), whole.rows.size());
                    for (size_t r = 0; r < got.rows.size(); ++r) EXPECT_EQ(got.rows[r].bytes, whole.rows[r].bytes);
                    if (c.file[23] == RT_BYTE_ENCODED) {
                        EXPECT_TRUE(got.rows.empty());
                    }
                }
                EXPECT_EQ(got.liveBlocks, 0u);
                EXPECT_EQ(got.openHandles, 0u);
                EXPECT_EQ(got.calls.back().text, "close 3");
                EXPECT_TRUE(got.errors.empty());
            }
        }
    }
}
