// fltSave against the fake kernel and a scripted host conversion.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <map>

#include "plugin/entry.h"
#include "tests/fake_kernel.h"
#include "tests/save_harness.h"
#include "tests/test_support.h"

namespace {
// Rows as the scripted conversion leaves them, in the order given.
Bytes convertedRows(const std::vector<int32_t>& order, uint32_t length) {
    // The length is the padded row length, so padding bytes belong to the expectation and must
    // match defaultRowByte too, not zero. Rows come out in the order of the list, which is file
    // order. An empty list gives no bytes, which the case without rows needs.
    Bytes out;
    for (int32_t r : order)
        for (uint32_t i = 0; i < length; ++i) out.push_back(defaultRowByte(r, i));
    return out;
}

// Same element type as SaveHarness::writes(), so a table entry compares directly with what a run
// recorded: (bytes written, convertRow calls made before that write).
typedef std::vector<std::pair<uint32_t, size_t>> Writes;
}  // namespace

// Pins the whole sequence of a small plain save. The host's convertEnd has to come after the
// close, and the block is allocated only once the file is open.
TEST(FltSave, PlainVariantCallOrder) {
    // 8-bit 5x3, four colours: everything fits one write.
    SaveHarness h(8, 5, 3, 4);
    ASSERT_EQ(h.run(), RESULT_OK);
    // The single write holds 32 header bytes, 12 map bytes and 3 rows of 6: 62. Header, map and
    // rows share block #1, so nothing reaches the file before the last row is converted.
    EXPECT_EQ(h.trace(),
              "convertStart 8 flags 0\n"
              "open out.ras 8302 80 -> 3\n"
              "alloc 32768 -> #1\n"
              "convertRow 0 flags 0\n"
              "convertRow 1 flags 0\n"
              "convertRow 2 flags 0\n"
              "write 3 #1 62 -> 62\n"
              "free #1\n"
              "close 3\n"
              "convertEnd flags 0\n");
    // The header's length field is 5 * 3 = 15 without padding, while the rows take 18 bytes in the
    // file. Comparing as hex text makes a mismatch readable.
    EXPECT_EQ(hex(h.file()), hex(concat({
                                 rasterHeader(5, 3, 8, 15, 1, 1, 12),  // ras_length 15, type 1, map 1, 12 bytes
                                 colourMap(4),                         // 4 reds, 4 greens, 4 blues
                                 convertedRows({0, 1, 2}, 6),  // rows of 6 bytes, the sixth as convertRow left it
                             })));
}

// Runs one geometry per case and checks row order, file content and the place of each write. The
// cases cover padding at each depth, both row orders, an empty image and the edges of the
// 32768-byte block.
TEST(FltSave, PlainVariantFiles) {
    struct Geometry {
        int32_t depth, width, height, colorCount, rowOrder;
    };
    struct Case {
        const char* name;
        Geometry image;
        Bytes headerBlock;  // header and colour map
        // Row length rounded up to an even number of bytes: 17 pixels of 1 bit need 3 bytes and
        // take 4, 3 pixels of 24 bits need 9 and take 10. The length in the header ignores this
        // and rounds down: 4-bit 5x3 is 60 bits, so 7.
        uint32_t rowLength;
        // In the 1000x70 case the header and 32 rows make 32032 bytes, so the first block fills
        // during the 33rd row. The second fills at 65536, during the 66th, and 70032 - 65536 =
        // 4496 bytes remain for the last write.
        Writes writes;  // (bytes, rows converted before the write)
    } cases[] = {
        {"24-bit bottom-up: rows 1 then 0",
         {24, 3, 2, 0, ROW_ORDER_BOTTOM_UP},
         rasterHeader(3, 2, 24, 18, 1, 0, 0),
         10,
         {{52, 2}}},
        {"1-bit width 17",
         {1, 17, 2, 2, ROW_ORDER_TOP_DOWN},
         concat({rasterHeader(17, 2, 1, 4, 1, 1, 6), colourMap(2)}),
         4,
         {{46, 2}}},
        {"4-bit width 5",
         {4, 5, 3, 16, ROW_ORDER_TOP_DOWN},
         concat({rasterHeader(5, 3, 4, 7, 1, 1, 48), colourMap(16)}),
         4,
         {{92, 3}}},
        {"32-bit", {32, 4, 3, 0, ROW_ORDER_TOP_DOWN}, rasterHeader(4, 3, 32, 48, 1, 0, 0), 16, {{80, 3}}},
        // rowOrder values other than 4 are top-down.
        {"row order 0", {8, 2, 2, 0, 0}, rasterHeader(2, 2, 8, 4, 1, 1, 0), 2, {{36, 2}}},
        {"no rows: the header alone",
         {8, 4, 0, 1, ROW_ORDER_TOP_DOWN},
         concat({rasterHeader(4, 0, 8, 0, 1, 1, 3), colourMap(1)}),
         4,
         {{35, 0}}},
        // 38 + 128 * 256 = 32806: one block during the last row, then 38.
        {"256x128 block split",
         {8, 256, 128, 2, ROW_ORDER_TOP_DOWN},
         concat({rasterHeader(256, 128, 8, 32768, 1, 1, 6), colourMap(2)}),
         256,
         {{32768, 128}, {38, 128}}},
        // 32 + 33 * 992 = 32768 exactly: the final write holds nothing.
        {"992x33 exact block",
         {8, 992, 33, 0, ROW_ORDER_TOP_DOWN},
         rasterHeader(992, 33, 8, 32736, 1, 1, 0),
         992,
         {{32768, 33}, {0, 33}}},
        // Rows split across three blocks.
        {"1000x70 bottom-up",
         {8, 1000, 70, 0, ROW_ORDER_BOTTOM_UP},
         rasterHeader(1000, 70, 8, 70000, 1, 1, 0),
         1000,
         {{32768, 33}, {32768, 66}, {4496, 70}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry& g = c.image;
        SaveHarness h(g.depth, g.width, g.height, g.colorCount);
        // Only the source's row order is changed, so the save has to take the order from the
        // source bitmap and not from the converted one.
        h.source.rowOrder = g.rowOrder;
        ASSERT_EQ(h.run(), RESULT_OK);
        // Source row indices in file order. Bottom-up with height 3 gives 2, 1, 0; any other order
        // value gives 0, 1, 2. The same list checks the convertRow calls and builds the expected
        // pixels.
        std::vector<int32_t> order;
        for (int32_t n = 0; n < g.height; ++n)
            order.push_back(g.rowOrder == ROW_ORDER_BOTTOM_UP ? g.height - 1 - n : n);
        EXPECT_EQ(h.convertedRows, order);
        const Bytes expected = concat({c.headerBlock, convertedRows(order, c.rowLength)});
        EXPECT_EQ(h.file().size(), expected.size());
        // Compared as a bool so that a failure prints the first 64 bytes instead of some 70000.
        // The size check before it tells a truncated file from one with wrong content.
        EXPECT_TRUE(h.file() == expected) << hex(prefix(h.file(), 64));
        EXPECT_EQ(h.writes(), c.writes);
    }
}

TEST(FltSave, FormatChoosesTheVariant) {
    // Only FORMAT_RASTER_RLE selects run-length; 0 and the next higher value fall back to the
    // plain variant and are not refused. The int32_t casts give the braced list one element type,
    // which the loop needs to deduce it.
    for (int32_t format : {int32_t{FORMAT_RASTER}, 0, FORMAT_RASTER_RLE + 1, int32_t{FORMAT_RASTER_RLE}}) {
        SaveHarness h(8, 2, 1, 0, format);
        ASSERT_EQ(h.run(), RESULT_OK);
        // The header is a row of big-endian 32-bit words and the type is the sixth, at bytes 20 to
        // 23, so byte 23 is its low byte. at() throws on a shorter file instead of reading past
        // its end.
        EXPECT_EQ(h.file().at(23), format == FORMAT_RASTER_RLE ? 2 : 1) << format;  // ras_type
        // The source here has the depth and width of the file, so the run-length variant reads its
        // rows through getRow and leaves convertRow alone.
        EXPECT_EQ(h.count("convertRow"), format == FORMAT_RASTER_RLE ? 0u : 1u) << format;
    }
}

// Pins the run-length sequence: the header block goes out first, the three image buffers are
// allocated after that, and the encoded stream is written in one piece once all rows are fetched.
TEST(FltSave, RunLengthVariantCallOrder) {
    // 8-bit 4x3, three colours; the source bitmap's own rows.
    SaveHarness h(8, 4, 3, 3, FORMAT_RASTER_RLE);
    // The bytes are picked to reach each encoder rule: a run of six across a row end, a lone 0x80,
    // single literals, and a pair at the very end of the image.
    const Bytes rows[] = {bytes({0x07, 0x07, 0x07, 0x07}), bytes({0x07, 0x07, 0x80, 0x09}),
                          bytes({0x01, 0x02, 0x03, 0x03})};
    // Stands in for the kernel's row copy. The bitmap check proves that rows are read from the
    // source and not from the converted bitmap; returning count reports a full copy.
    h.kernel.getRow = [&](BitmapDesc* bitmap, uint8_t* buffer, int32_t r, int32_t count) {
        EXPECT_EQ(bitmap, &h.source);
        memcpy(buffer, rows[r].data(), static_cast<size_t>(count));
        return count;
    };
    ASSERT_EQ(h.run(), RESULT_OK);
    // The first write is 32 + 9 = 41 bytes. Block #3 holds the unencoded image, 3 rows of 4 bytes,
    // and #4 a single row. Block #2 is twice the image, 24 bytes, because a lone 0x80 becomes two
    // bytes in the stream. The 11 bytes written are the encoded length, not the buffer size.
    EXPECT_EQ(h.trace(),
              "convertStart 8 flags 0\n"
              "open out.ras 8302 80 -> 3\n"
              "alloc 32768 -> #1\n"
              "write 3 #1 41 -> 41\n"
              "alloc 24 -> #2\n"
              "alloc 12 -> #3\n"
              "alloc 4 -> #4\n"
              "getRow #4 0 4 -> 4\n"
              "getRow #4 1 4 -> 4\n"
              "getRow #4 2 4 -> 4\n"
              "write 3 #2 11 -> 11\n"
              "free #2\n"
              "free #3\n"
              "free #4\n"
              "free #1\n"
              "close 3\n"
              "convertEnd flags 0\n");
    EXPECT_EQ(hex(h.file()), hex(concat({
                                 rasterHeader(4, 3, 8, 12, 2, 1, 9),  // ras_length 12, unencoded; type 2
                                 colourMap(3),
                                 bytes({0x80, 0x05, 0x07,    // six 07, across the first row's end
                                        0x80, 0x00,          // the escape byte itself
                                        0x09, 0x01, 0x02,    // literals
                                        0x80, 0x01, 0x03}),  // a pair ending the image is a run
                             })));
}

// Checks stream, buffer sizes and fetch order for several geometries. A run is stored as 0x80, its
// length minus one, and the value, so eight bytes 07 become 80 07 07. A pair in mid-image stays
// literal, as 02 02 in the bottom-up case shows, but the last pair is a run.
TEST(FltSave, RunLengthVariantFiles) {
    struct Geometry {
        int32_t depth, width, height, colorCount, rowOrder;
    };
    struct Case {
        const char* name;
        Geometry image;
        int fill;  // every source byte; -1: row r is all bytes r
        Bytes header, stream;
        // In order of request: the write block, the encoded buffer (twice the image), the image,
        // one padded row. For 24-bit 3x2 a row is 10 bytes, giving 20 and 40. Without rows the
        // middle two are 0 but the row buffer keeps its 4.
        std::vector<uint32_t> allocations;
        std::vector<int32_t> rowsFetched;
    } cases[] = {
        // One run across the row end.
        {"4x2 all 07",
         {8, 4, 2, 0, ROW_ORDER_TOP_DOWN},
         0x07,
         rasterHeader(4, 2, 8, 8, 2, 1, 0),
         bytes({0x80, 0x07, 0x07}),
         {32768, 16, 8, 4},
         {0, 1}},
        // Rows 2, 1, 0: the file's top row is row 2 (bytes 02).
        {"bottom-up height 3",
         {8, 2, 3, 0, ROW_ORDER_BOTTOM_UP},
         -1,
         rasterHeader(2, 3, 8, 6, 2, 1, 0),
         bytes({0x02, 0x02, 0x01, 0x01, 0x80, 0x01, 0x00}),
         {32768, 12, 6, 2},
         {2, 1, 0}},
        // Header of 32 bytes, no map, rows of 10 bytes.
        {"24-bit 3x2",
         {24, 3, 2, 0, ROW_ORDER_TOP_DOWN},
         -1,
         rasterHeader(3, 2, 24, 18, 2, 0, 0),
         bytes({0x80, 0x09, 0x00, 0x80, 0x09, 0x01}),
         {32768, 40, 20, 10},
         {0, 1}},
        {"1-bit width 17",
         {1, 17, 2, 2, ROW_ORDER_TOP_DOWN},
         -1,
         concat({rasterHeader(17, 2, 1, 4, 2, 1, 6), colourMap(2)}),
         bytes({0x80, 0x03, 0x00, 0x80, 0x03, 0x01}),
         {32768, 16, 8, 4},
         {0, 1}},
        // Blocks of 0 bytes are asked for; the stream is empty.
        {"no rows",
         {8, 3, 0, 0, ROW_ORDER_TOP_DOWN},
         -1,
         rasterHeader(3, 0, 8, 0, 2, 1, 0),
         Bytes(),
         {32768, 0, 0, 4},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry& g = c.image;
        SaveHarness h(g.depth, g.width, g.height, g.colorCount, FORMAT_RASTER_RLE);
        h.source.rowOrder = g.rowOrder;
        std::vector<int32_t> fetched;
        h.kernel.getRow = [&](BitmapDesc*, uint8_t* buffer, int32_t r, int32_t count) {
            fetched.push_back(r);
            // With fill -1 each row has a byte value of its own, so the stream shows which row
            // came first and runs cannot join across rows.
            memset(buffer, c.fill < 0 ? r : c.fill, static_cast<size_t>(count));
            return count;
        };
        ASSERT_EQ(h.run(), RESULT_OK);
        EXPECT_EQ(hex(h.file()), hex(concat({c.header, c.stream})));
        EXPECT_EQ(h.kernel.allocations, c.allocations);
        EXPECT_EQ(fetched, c.rowsFetched);
        // Exactly two writes are expected, header block then stream, and the second takes place
        // even when the stream is empty. Both counts of converted rows are 0 because the rows come
        // from getRow.
        EXPECT_EQ(h.writes(),
                  (Writes{{static_cast<uint32_t>(c.header.size()), 0}, {static_cast<uint32_t>(c.stream.size()), 0}}));
        EXPECT_EQ(h.count("convertRow"), 0u);
    }
}

// When the source's rows are not rows of the file (another depth or width),
// the run-length variant takes them from convertRow.
TEST(FltSave, RunLengthRowsFromTheConversion) {
    // Each case differs from the file in one property only, so depth and width are each shown to
    // be enough to switch the row source.
    struct Case {
        const char* name;
        int32_t sourceDepth, sourceWidth;
    } cases[] = {{"source 24-bit, file 8-bit", 24, 4}, {"source 5 wide, converted 4", 8, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h(8, 4, 3, 0, FORMAT_RASTER_RLE);
        // Only the source changes; the converted bitmap stays 8-bit and 4 wide, which is why the
        // expected header and buffer sizes are those of the matching case.
        h.source.bitsPerPixel = c.sourceDepth;
        h.source.width = c.sourceWidth;
        // The source's row order has to be honoured for converted rows as well: the calls run 2,
        // 1, 0 and the stream starts with row 2, value 0x42.
        h.source.rowOrder = ROW_ORDER_BOTTOM_UP;
        h.rowByte = [](int32_t r, uint32_t) { return static_cast<uint8_t>(0x40 + r); };
        ASSERT_EQ(h.run(), RESULT_OK);
        EXPECT_EQ(h.kernel.count(Service::GetRow), 0u);
        EXPECT_EQ(h.convertedRows, (std::vector<int32_t>{2, 1, 0}));
        EXPECT_EQ(h.kernel.allocations, (std::vector<uint32_t>{32768, 24, 12, 4}));
        EXPECT_EQ(hex(h.file()), hex(concat({rasterHeader(4, 3, 8, 12, 2, 1, 0),
                                             bytes({0x80, 0x03, 0x42, 0x80, 0x03, 0x41, 0x80, 0x03, 0x40})})));
    }
}

// For 24 and 32 bits the save adds 0x1000 to the request's flags before convertStart is called:
// 0x21 becomes 0x1021. The caller's other bits stay, a bit already set stays set, and depths up to
// 8 leave the flags alone.
TEST(FltSave, DeepColourFlag) {
    struct Case {
        int32_t depth;
        uint32_t flags, seen;
        int32_t startResult;
    } cases[] = {
        {24, 0x21, 0x1021, 1}, {32, 0x21, 0x1021, 1}, {24, 0x1021, 0x1021, 1},
        {24, 0x21, 0x1021, 0},  // set whatever the outcome
        {8, 0x21, 0x21, 1},    {4, 0x21, 0x21, 1},    {1, 0x21, 0x21, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " flags " << c.flags << " start " << c.startResult);
        SaveHarness h(c.depth, 2, 2);
        h.request.flags = c.flags;
        h.startResult = c.startResult;
        ASSERT_EQ(h.run(), c.startResult);
        const std::string flags = " flags " + hex32(c.seen);
        // When convertStart returns 0 no row is converted, yet convertEnd is still expected, with
        // the same flags.
        const std::string rows = c.startResult == 1 ? "convertRow 0" + flags + "\nconvertRow 1" + flags + "\n" : "";
        std::string conversion;
        // events holds the conversion calls without the service calls, so this text does not
        // depend on how the file is written.
        for (const auto& event : h.events) conversion += event.second + "\n";
        EXPECT_EQ(conversion,
                  "convertStart " + std::to_string(c.depth) + flags + "\n" + rows + "convertEnd" + flags + "\n");
        // The bit is stored in the caller's own request and remains there after the save.
        EXPECT_EQ(h.request.flags, c.seen);
    }
}

// These checks come before any side effect: no conversion call, no service call, no changed flag
// and no touched file. As convertStart was not called, convertEnd must not be either.
TEST(FltSave, RefusedBeforeAnythingIsCalled) {
    EXPECT_EQ(fltSave(nullptr), RESULT_NULL_ARGUMENT);
    struct Case {
        const char* name;
        std::function<void(SaveHarness&)> spoil;
        int32_t result;
    } cases[] = {
        {"null bitmap", [](SaveHarness& h) { h.request.bitmap = nullptr; }, RESULT_NULL_ARGUMENT},
        {"null convertStart", [](SaveHarness& h) { h.request.convertStart = nullptr; }, RESULT_NULL_ARGUMENT},
        {"null convertRow", [](SaveHarness& h) { h.request.convertRow = nullptr; }, RESULT_NULL_ARGUMENT},
        {"null convertEnd", [](SaveHarness& h) { h.request.convertEnd = nullptr; }, RESULT_NULL_ARGUMENT},
        {"depth 16", [](SaveHarness& h) { h.request.bitsPerPixel = 16; }, RESULT_BAD_DEPTH},
        {"depth 0", [](SaveHarness& h) { h.request.bitsPerPixel = 0; }, RESULT_BAD_DEPTH},
        {"depth 2", [](SaveHarness& h) { h.request.bitsPerPixel = 2; }, RESULT_BAD_DEPTH},
        {"depth 15", [](SaveHarness& h) { h.request.bitsPerPixel = 15; }, RESULT_BAD_DEPTH},
        {"depth 48", [](SaveHarness& h) { h.request.bitsPerPixel = 48; }, RESULT_BAD_DEPTH},
        {"depth -24", [](SaveHarness& h) { h.request.bitsPerPixel = -24; }, RESULT_BAD_DEPTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth 24 matters here: a valid save would add 0x1000 to the flags, so finding 0x21
        // afterwards shows that the pointer checks run before the request is modified.
        SaveHarness h(24, 2, 2);
        h.request.flags = 0x21;
        // Three bytes of older content reveal whether a refused save created or truncated the
        // file.
        h.kernel.addFile("out.ras", bytes({1, 2, 3}));
        c.spoil(h);
        EXPECT_EQ(h.run(), c.result);
        EXPECT_EQ(h.trace(), "");
        EXPECT_EQ(h.request.flags, 0x21u);
        EXPECT_EQ(h.file(), bytes({1, 2, 3}));
    }
}

// A host function that stops the save decides the result of fltSave, negative values included. The
// two callbacks differ: a 2 from convertStart lets the save go on, while a 2 from convertRow stops
// it and is returned.
TEST(FltSave, HostResultsPassThrough) {
    struct Case {
        const char* name;
        std::function<void(SaveHarness&)> script;
        int32_t result;
        bool created;
        // Used only when created is true. If convertStart stops the save, the three old bytes must
        // still be there instead.
        size_t fileSize;
        std::vector<int32_t> rows;  // convertRow calls
    } cases[] = {
        {"convertStart 0", [](SaveHarness& h) { h.startResult = 0; }, 0, false, 0, {}},
        {"convertStart -3", [](SaveHarness& h) { h.startResult = -3; }, -3, false, 0, {}},
        {"convertStart 2 goes on", [](SaveHarness& h) { h.startResult = 2; }, RESULT_OK, true, 32 + 3 * 4, {0, 1, 2}},
        // Header and row 0 were still in the buffer: nothing is written.
        {"convertRow 0 at row 1", [](SaveHarness& h) { h.rowResults[1] = 0; }, 0, true, 0, {0, 1}},
        {"convertRow 2 at row 1", [](SaveHarness& h) { h.rowResults[1] = 2; }, 2, true, 0, {0, 1}},
        {"convertRow -5 at row 2", [](SaveHarness& h) { h.rowResults[2] = -5; }, -5, true, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h(8, 4, 3);
        h.kernel.addFile("out.ras", bytes({1, 2, 3}));
        c.script(h);
        EXPECT_EQ(h.run(), c.result);
        EXPECT_EQ(h.kernel.count(Service::Open), c.created ? 1u : 0u);
        // Opening the file discards the old content, so a save stopped at a row leaves 0 bytes and
        // not 3. The complete save leaves 32 + 3 * 4 = 44.
        EXPECT_EQ(h.file().size(), c.created ? c.fileSize : 3u);
        EXPECT_EQ(h.convertedRows, c.rows);
        EXPECT_EQ(h.kernel.count(Service::Write), c.result == RESULT_OK ? 1u : 0u);
    }
}

// A write that reports fewer bytes than asked counts as a failure just like -1. After it no
// further row is converted and no further block is written, not even the rest of the row in
// progress.
TEST(FltSave, FailedBlockWriteStopsAtOnce) {
    struct Case {
        const char* name;
        int32_t depth, width, height;
        int64_t reported;  // by the first block write
        // For 1000x40 the first block fills during the 33rd row, so 33 conversions have happened.
        // The file size follows the reported count: 32767 bytes were stored by the short write,
        // none by the failed one.
        size_t rowsConverted, fileSize;
    } cases[] = {
        // 8-bit 1000x40: the first block fills during row 32.
        {"one byte short", 8, 1000, 40, 32767, 33, 32767},
        {"-1", 8, 1000, 40, -1, 33, 0},
        // A row of 90000 bytes fills three blocks: none is written after the
        // first fails.
        {"-1 inside a long row", 24, 30000, 2, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h(c.depth, c.width, c.height);
        // failCall counts service calls from 0 and leaves conversion calls out, so index 2 stays
        // the first write however many rows came before it.
        h.kernel.failCall(2, c.reported);  // open, alloc, then the block write
        EXPECT_EQ(h.run(), RESULT_WRITE_FAILED);
        EXPECT_EQ(h.convertedRows.size(), c.rowsConverted);
        EXPECT_EQ(h.kernel.count(Service::Write), 1u);
        EXPECT_EQ(h.file().size(), c.fileSize);
        const std::string trace = h.trace();
        const std::string flags = c.depth > 8 ? "1000" : "0";
        // Compares everything from the first write to the end, which rules out a later conversion
        // or write and also fixes the clean-up order: free, close, convertEnd.
        EXPECT_EQ(trace.substr(trace.find("write ")), "write 3 #1 32768 -> " + std::to_string(c.reported) +
                                                          "\nfree #1\nclose 3\nconvertEnd flags " + flags + "\n");
    }
}

TEST(FltSave, RunLengthShortRowCopyKeepsTheHeader) {
    SaveHarness h(8, 4, 3, 3, FORMAT_RASTER_RLE);
    h.kernel.getRow = [](BitmapDesc*, uint8_t* buffer, int32_t r, int32_t count) {
        memset(buffer, 7, static_cast<size_t>(count));
        // The buffer is filled completely; only the reported count is one short, 3 of 4. The save
        // has to judge by the return value.
        return r == 1 ? count - 1 : count;
    };
    EXPECT_EQ(h.run(), RESULT_BAD_FORMAT);
    // Header and map were written before the first row was fetched, so these 41 bytes remain. The
    // stream is written only after the last row, so none of it appears.
    EXPECT_EQ(hex(h.file()), hex(concat({rasterHeader(4, 3, 8, 12, 2, 1, 9), colourMap(3)})));
    EXPECT_EQ(h.kernel.count(Service::GetRow), 2u);
    // The write block and the three image buffers were all allocated before the failure, and each
    // has to be released.
    EXPECT_EQ(h.kernel.count(Service::Free), 4u);
}

// What the conversion hands out is checked after convertStart and before the
// file is created: a refusal ends the conversion and leaves an existing file
// as it was.
TEST(FltSave, HostileConversions) {
    // Most limits come as a pair of cases, the last accepted value and the first refused. The
    // colour limit is 2 to the power of the depth: 2, 16 or 256. Cases that change both source and
    // converted height keep the two equal, so the refusal is not due to the mismatch check.
    struct Case {
        const char* name;
        int32_t depth, format;
        std::function<void(SaveHarness&)> spoil;
        int32_t result;
    } cases[] = {
        {"1-bit, 3 colours", 1, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 3; }, RESULT_BAD_FORMAT},
        {"1-bit, 2 colours", 1, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 2; }, RESULT_OK},
        {"4-bit, 17 colours", 4, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 17; }, RESULT_BAD_FORMAT},
        {"4-bit, 16 colours", 4, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 16; }, RESULT_OK},
        {"4-bit, 257 colours", 4, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 257; },
         RESULT_BAD_FORMAT},
        {"8-bit, 257 colours", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 257; },
         RESULT_BAD_FORMAT},
        {"8-bit, 256 colours", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 256; }, RESULT_OK},
        {"8-bit, 0 colours", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = 0; }, RESULT_OK},
        {"8-bit, -1 colours", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = -1; }, RESULT_BAD_FORMAT},
        {"1-bit, -1 colours", 1, FORMAT_RASTER_RLE, [](SaveHarness& h) { h.converted.colorCount = -1; },
         RESULT_BAD_FORMAT},
        {"24-bit: colour count not read", 24, FORMAT_RASTER, [](SaveHarness& h) { h.converted.colorCount = -1; },
         RESULT_OK},
        {"8-bit, no palette, 2 colours", 8, FORMAT_RASTER,
         [](SaveHarness& h) {
             // A missing palette matters only when there are entries to copy: with 2 colours it is
             // refused, with 0 colours or at 24 bits it is accepted.
             h.converted.colorCount = 2;
             h.handOutPalette = false;
         },
         RESULT_BAD_FORMAT},
        {"8-bit, no palette, 0 colours", 8, FORMAT_RASTER, [](SaveHarness& h) { h.handOutPalette = false; }, RESULT_OK},
        {"24-bit, no palette", 24, FORMAT_RASTER, [](SaveHarness& h) { h.handOutPalette = false; }, RESULT_OK},
        {"no converted bitmap", 8, FORMAT_RASTER, [](SaveHarness& h) { h.handOutConverted = false; },
         RESULT_BAD_FORMAT},
        {"converted width 65536", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.width = 65536; },
         RESULT_BAD_FORMAT},
        {"converted width -1", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.width = -1; }, RESULT_BAD_FORMAT},
        {"height 65536", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.height = h.source.height = 65536; },
         RESULT_BAD_FORMAT},
        {"source height -1", 8, FORMAT_RASTER, [](SaveHarness& h) { h.source.height = -1; }, RESULT_BAD_FORMAT},
        {"both heights -1", 8, FORMAT_RASTER_RLE, [](SaveHarness& h) { h.converted.height = h.source.height = -1; },
         RESULT_BAD_FORMAT},
        {"converted height differs", 8, FORMAT_RASTER, [](SaveHarness& h) { h.converted.height = 4; },
         RESULT_BAD_FORMAT},
        {"converted height differs, run-length", 8, FORMAT_RASTER_RLE, [](SaveHarness& h) { h.converted.height = 2; },
         RESULT_BAD_FORMAT},
        {"no row buffer, plain", 8, FORMAT_RASTER, [](SaveHarness& h) { h.handOutRowData = false; }, RESULT_BAD_FORMAT},
        {"no row buffer, run-length from the source", 8, FORMAT_RASTER_RLE,
         [](SaveHarness& h) { h.handOutRowData = false; }, RESULT_OK},
        {"no row buffer, run-length from the conversion", 8, FORMAT_RASTER_RLE,
         [](SaveHarness& h) {
             // The source depth makes the difference from the case before: a 24-bit source forces
             // the rows through convertRow, which needs the host's row buffer, whereas rows read
             // from the source do not.
             h.handOutRowData = false;
             h.source.bitsPerPixel = 24;
         },
         RESULT_BAD_FORMAT},
        // 2 * 32768 * 32768 = 2^31 does not fit a signed 32-bit size.
        {"run-length buffer of 2^31 bytes", 8, FORMAT_RASTER_RLE,
         [](SaveHarness& h) {
             // Source and converted bitmap change together, so that the heights agree and the size
             // computation is what refuses the save. The refusal comes before the file is opened
             // and without asking for memory.
             h.converted.width = h.source.width = 32768;
             h.converted.height = h.source.height = 32768;
         },
         RESULT_NO_MEMORY},
        {"the same plain", 8, FORMAT_RASTER,
         [](SaveHarness& h) {
             h.converted.width = h.source.width = 32768;
             h.converted.height = h.source.height = 32768;
             // The plain variant never holds the whole image, so the same dimensions are accepted.
             // Stopping at the first row spares the test a file of 2^30 bytes; the expected result
             // 0 is this stop, not a refusal.
             h.rowResults[0] = 0;  // stop after the first row
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHarness h(c.depth, 4, 3, 0, c.format);
        h.kernel.addFile("out.ras", bytes({1, 2, 3}));
        c.spoil(h);
        EXPECT_EQ(h.run(), c.result);
        // Both results mean that the checks were passed, so the file must have been opened once.
        // Any other result must show only convertStart and convertEnd, with the old file intact.
        if (c.result == RESULT_OK || c.result == 0) {
            EXPECT_EQ(h.kernel.count(Service::Open), 1u);
        } else {
            EXPECT_EQ(h.trace(), "convertStart " + std::to_string(c.depth) + " flags " +
                                     hex32(c.depth > 8 ? 0x1000 : 0) + "\nconvertEnd flags " +
                                     hex32(c.depth > 8 ? 0x1000 : 0) + "\n");
            EXPECT_EQ(h.file(), bytes({1, 2, 3}));
        }
    }
}

TEST(FltSave, RunLengthBufferJustBelow2To31IsAskedFor) {
    // 2 * 32767 * 32768 = 2147418112 fits: the encoded buffer is asked for
    // (and made to fail here).
    SaveHarness h(8, 32768, 32767, 0, FORMAT_RASTER_RLE);
    h.kernel.failCall(3);  // open, alloc, header write, then the encoded buffer
    EXPECT_EQ(h.run(), RESULT_NO_MEMORY);
    // The request text proves that the size reached the allocator without wrapping or being cut.
    // The header was written as call 2, before this request, and therefore stays in the file.
    EXPECT_EQ(h.kernel.calls.at(3).text, "alloc 2147418112 -> null");
    EXPECT_EQ(hex(h.file()), hex(rasterHeader(32768, 32767, 8, 1073709056, 2, 1, 0)));
}

// Fails each service call of a save in turn, then each host function, and
// checks the result against the failure table and that everything obtained
// was given back: blocks freed once, the file closed iff it was created, the
// conversion ended once, after every service call (run() checks the last).
TEST(FltSave, EveryFailureCleansUp) {
    // The setups cover the three ways rows reach the file. The plain image of 70032 bytes takes
    // three writes, so a failure is tried at the first, the middle and the last of them.
    struct Setup {
        const char* name;
        int32_t format, sourceDepth, width, height;
    } setups[] = {
        {"plain, three blocks", FORMAT_RASTER, 8, 1000, 70},
        {"run-length, source rows", FORMAT_RASTER_RLE, 8, 4, 3},
        {"run-length, converted rows", FORMAT_RASTER_RLE, 24, 4, 3},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.name);
        std::vector<Service> services;
        {
            // A run without failures supplies the list of service calls to sweep, so the test
            // follows the real sequence and needs no table of its own when that changes.
            SaveHarness clean(8, s.width, s.height, 2, s.format);
            clean.source.bitsPerPixel = s.sourceDepth;
            ASSERT_EQ(clean.run(), RESULT_OK);
            services = clean.kernel.services();
        }
        for (size_t k = 0; k < services.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "service call " << k << " (" << serviceName(services[k]) << ")");
            SaveHarness h(8, s.width, s.height, 2, s.format);
            h.source.bitsPerPixel = s.sourceDepth;
            // Every call before k behaves as in the clean run, so services[k] names the call that
            // fails here.
            h.kernel.failCall(k, -1);
            // A failing close or free keeps RESULT_OK through the default branch; the call itself
            // is still counted below.
            int32_t expected = RESULT_OK;  // close and free results are not examined
            switch (services[k]) {
                case Service::Open: expected = RESULT_CREATE_FAILED; break;
                case Service::Alloc: expected = RESULT_NO_MEMORY; break;
                case Service::Write: expected = RESULT_WRITE_FAILED; break;
                case Service::GetRow: expected = RESULT_BAD_FORMAT; break;
                default: break;
            }
            EXPECT_EQ(h.run(), expected);
            // Open is service call 0, so only its failure leaves no file and nothing to close. Any
            // later failure keeps the created file, which must be closed once.
            const bool created = k != 0;
            EXPECT_EQ(h.kernel.hasFile("out.ras"), created);
            EXPECT_EQ(h.kernel.count(Service::Close), created ? 1u : 0u);
            // Ties the number of frees to the allocations recorded, so the check holds at
            // whichever allocation the sweep has stopped.
            EXPECT_EQ(h.kernel.count(Service::Free), h.kernel.allocations.size());
            EXPECT_EQ(h.count("convertEnd"), 1u);
        }
        {
            SaveHarness h(8, s.width, s.height, 2, s.format);
            h.source.bitsPerPixel = s.sourceDepth;
            h.startResult = 0;
            EXPECT_EQ(h.run(), 0);
            // The host's refusal comes before the first service call, so there is nothing to
            // release, and run() still checks that the conversion was ended.
            EXPECT_EQ(h.kernel.calls.size(), 0u);
        }
        if (s.format == FORMAT_RASTER_RLE && s.sourceDepth == 8)
            continue;  // convertRow is not called
        // Failing at each row in turn reaches every state of the write block: for the plain image,
        // before the first block write, between two of them and after the second.
        for (int32_t row = 0; row < s.height; ++row) {
            SCOPED_TRACE(testing::Message() << "convertRow fails at row " << row);
            SaveHarness h(8, s.width, s.height, 2, s.format);
            h.source.bitsPerPixel = s.sourceDepth;
            h.rowResults[row] = 0;
            EXPECT_EQ(h.run(), 0);
            // Rows are converted one after another from row 0, so a stop at index row means row +
            // 1 calls and none after it.
            EXPECT_EQ(h.convertedRows.size(), static_cast<size_t>(row + 1));
            EXPECT_EQ(h.kernel.count(Service::Close), 1u);
            EXPECT_EQ(h.kernel.count(Service::Free), h.kernel.allocations.size());
        }
    }
}
