// Header fields, row lengths, header composition and fltInfo.
#include "raster/header.h"

#include <gtest/gtest.h>

#include "plugin/entry.h"
#include "raster/colour_map.h"
#include "raster/row_layout.h"
#include "tests/fake_kernel.h"
#include "tests/test_support.h"

namespace {
// The units must end with a zero unit, which stops the loop and is not copied. The cast keeps the
// low byte of a unit, so the result is faithful for the plain ASCII names compared below.
std::string text(const uint16_t* units) {
    std::string out;
    for (; *units; ++units) out += static_cast<char>(*units);
    return out;
}

// Holds copies, because the kernel that identify builds is gone by the time a test looks at the
// outcome.
struct InfoResult {
    int32_t result;
    FileInfo info;
    std::string trace;
};

// Runs fltInfo on file bytes through the fake kernel. The FileInfo starts
// filled with 0xEE so that fields left alone are visible.
InfoResult identify(const Bytes& file) {
    // Must exist before openForTest and fltInfo run, since the services dispatch to the current
    // kernel.
    FakeKernel kernel;
    kernel.addFile("f.ras", file);
    InfoResult out;
    memset(&out.info, 0xEE, sizeof out.info);
    InfoRequest request{};
    // This open stays out of the record, so the trace taken below holds fltInfo's own calls and
    // nothing of the setup.
    request.file = kernel.openForTest("f.ras");
    request.info = &out.info;
    out.result = fltInfo(&request);
    out.trace = kernel.trace();
    return out;
}
}  // namespace

// The unpadded length is the row's bits rounded up to whole bytes, and the padded length rounds
// that up to an even count. A row of 17 pixels at 1 bit takes 3 bytes, padded to 4; 5 pixels at 4
// bits are 20 bits, so 3 and then 4. The last case exceeds 32 bits, hence the 64-bit fields.
TEST(RowLength, UnpaddedAndPaddedByDepth) {
    struct Case {
        int64_t width;
        int32_t depth;
        int64_t unpadded, padded;
    } cases[] = {
        {3, 24, 9, 10},
        {5, 4, 3, 4},
        {17, 1, 3, 4},
        {4, 8, 4, 4},
        {5, 8, 5, 6},
        {1, 32, 4, 4},
        {0, 8, 0, 0},
        {8, 1, 1, 2},
        {9, 1, 2, 2},
        {1, 4, 1, 2},
        {65535, 32, 262140, 262140},
        {0x7FFFFFFF, 32, 0x1FFFFFFFCLL, 0x1FFFFFFFCLL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpaddedRowLength(c.width, c.depth), c.unpadded) << c.width << "x" << c.depth;
        // Takes the expected unpadded length, not the computed one, so an error in the first
        // function does not also fail this check.
        EXPECT_EQ(paddedRowLength(c.unpadded), c.padded) << c.width << "x" << c.depth;
    }
    // Depth 16 has no row layout, yet fltInfo still describes a file of that depth, as a case
    // further down shows.
    for (int32_t depth : {0, 2, 15, 16, 33, 48}) EXPECT_FALSE(hasRowLayout(depth)) << depth;
}

// The bits of the whole image are divided by 8 and rounded down, not summed row by row: 5 x 3 at 4
// bits is 60 bits, giving 7, where three rows of 3 bytes would give 9. This value therefore can't
// stand in for a buffer size built from row lengths.
TEST(RasterLength, UnpaddedUnencodedSizeKeptTo32Bits) {
    struct Case {
        uint32_t width, height;
        int32_t depth;
        uint32_t length;
    } cases[] = {
        {3, 3, 1, 1},
        {5, 1, 4, 2},
        {5, 3, 4, 7},
        {17, 2, 1, 4},
        {5, 3, 8, 15},
        {3, 2, 24, 18},
        {4, 3, 32, 48},
        {0, 9, 8, 0},
        // 4 * 65535 * 65535 = 0x3FFF80004: the low 32 bits.
        {65535, 65535, 32, 0xFFF80004u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rasterLength(c.width, c.height, c.depth), c.length) << c.width << "x" << c.height << "x" << c.depth;
}

// The one parser of header bytes, as fltInfo (bytes 0-29) and the loader
// (bytes 22-31 in a zeroed block of 32) hand them over.
TEST(HeaderParser, LastTwoBytesOfEachFieldAndZeroOutsideTheBytesGiven) {
    // Every field with its first two bytes set, which no reader may see.
    const Bytes full = rasterHeader(0x00110102, 0x00220203, 0x00330018, 0x12345678, 0x00440002, 0x00550001, 0x00660300);
    const RasterHeader all = parseRasterHeader(full.data(), 32);
    // Unlike the other fields, the magic number is read from all four of its bytes.
    EXPECT_EQ(all.magic, RAS_MAGIC);
    EXPECT_EQ(all.width, 0x0102);
    EXPECT_EQ(all.height, 0x0203);
    EXPECT_EQ(all.depth, 24);
    EXPECT_EQ(all.type, RT_BYTE_ENCODED);
    EXPECT_EQ(all.mapType, RMT_EQUAL_RGB);
    EXPECT_EQ(all.mapLength, 0x0300);

    // fltInfo's 30 bytes: the map length lies outside them and reads as 0.
    const RasterHeader identified = parseRasterHeader(full.data(), RASTER_IDENTIFY_SIZE);
    EXPECT_EQ(identified.width, 0x0102);
    EXPECT_EQ(identified.type, RT_BYTE_ENCODED);
    EXPECT_EQ(identified.mapType, RMT_EQUAL_RGB);
    // The field occupies bytes 28-31 and its value sits in bytes 30 and 31, just past the 30
    // given.
    EXPECT_EQ(identified.mapLength, 0);

    // The loader's block: bytes 22-31 in place, the rest zero.
    Bytes tail(32, 0);
    // Starting at 22 is enough for the type, which occupies bytes 20-23 and counts by its last
    // two.
    for (size_t i = 22; i < 32; ++i) tail[i] = full[i];
    const RasterHeader loaded = parseRasterHeader(tail.data(), 32);
    EXPECT_EQ(loaded.magic, 0u);
    EXPECT_EQ(loaded.width, 0);
    EXPECT_EQ(loaded.type, RT_BYTE_ENCODED);
    EXPECT_EQ(loaded.mapType, RMT_EQUAL_RGB);
    EXPECT_EQ(loaded.mapLength, 0x0300);

    // Fewer bytes than the magic number: nothing is read past them.
    EXPECT_EQ(parseRasterHeader(full.data(), 3).magic, 0x59A66A00u);
}

TEST(HeaderComposition, FieldsAndPlanarMap) {
    MapColour colours[256];
    // The three colour planes start 0x10 apart, so in the small maps below a swapped or
    // interleaved plane changes the expected bytes.
    for (int i = 0; i < 256; ++i)
        colours[i] =
            MapColour{static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0x20 + i), static_cast<uint8_t>(0x30 + i)};
    // A map adds three bytes per entry after the 32 header bytes, so 4 entries give a map length
    // of 12 and a block of 44. The 24-bit case passes 7 entries and still expects no map.
    struct Case {
        HeaderFields fields;
        Bytes expected;
    } cases[] = {
        // 8-bit, 5x3, plain, 4 entries: map of 4 reds, 4 greens, 4 blues.
        {{5, 3, 8, RT_STANDARD, 4},
         concat({rasterHeader(5, 3, 8, 15, 1, 1, 12),
                 bytes({0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33})})},
        // 24-bit: no map, map type 0.
        {{3, 2, 24, RT_BYTE_ENCODED, 7}, rasterHeader(3, 2, 24, 18, 2, 0, 0)},
        // No entries: map type stays 1 with an empty map.
        {{992, 33, 8, RT_STANDARD, 0}, rasterHeader(992, 33, 8, 32736, 1, 1, 0)},
        {{17, 2, 1, RT_STANDARD, 2},
         concat({rasterHeader(17, 2, 1, 4, 1, 1, 6), bytes({0x10, 0x11, 0x20, 0x21, 0x30, 0x31})})},
        {{65535, 65535, 32, RT_STANDARD, 0}, rasterHeader(65535, 65535, 32, 0xFFF80004u, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        // 800 bytes hold the largest header block, and the 16 spare bytes keep block[length]
        // inside the vector even then.
        Bytes block(800 + 16, 0xAB);
        const uint32_t length = composeHeader(c.fields, colours, block.data());
        // Has to stop the test on a mismatch, because the next lines slice and index the block by
        // this length.
        ASSERT_EQ(length, headerBlockLength(c.fields));
        EXPECT_EQ(hex(Bytes(block.begin(), block.begin() + length)), hex(c.expected));
        EXPECT_EQ(block[length], 0xAB) << "wrote past the header block";
    }
    // 32 header bytes plus 3 * 256 map bytes.
    EXPECT_EQ(headerBlockLength(HeaderFields{1, 1, 8, RT_STANDARD, 256}), 800u);
}

// sizeInBytes counts rows padded to four bytes, unlike the raster length in the header: 5 pixels
// at 8 bits take 8 bytes, times 3 rows is 24, where the header says 15. In these cases trueColor
// is 1 for depths above 8, including the odd depth 9.
TEST(FltInfo, DescribesTheFile) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height, depth;
        uint32_t sizeInBytes;
        const char* compression;
        int32_t trueColor;
    } cases[] = {
        {"8-bit plain", rasterHeader(5, 3, 8, 15, 1, 0, 0), 5, 3, 8, 24, "None", 0},
        // Only the last two bytes of a field count.
        {"width 00 01 01 2C", rasterHeader(0x0001012C, 1, 8, 0, 1, 0, 0), 300, 1, 8, 300, "None", 0},
        {"type 00 01 00 02", rasterHeader(4, 4, 8, 0, 0x00010002, 0, 0), 4, 4, 8, 16, "Run Length", 0},
        {"type 0", rasterHeader(1, 1, 1, 0, 0, 0, 0), 1, 1, 1, 4, "None", 0},
        {"type 3", rasterHeader(1, 7, 24, 0, 3, 0, 0), 1, 7, 24, 28, "None", 1},
        {"type 4", rasterHeader(3, 2, 24, 0, 4, 0, 0), 3, 2, 24, 24, "Embedded TIFF", 1},
        {"type 5", rasterHeader(10, 5, 1, 0, 5, 0, 0), 10, 5, 1, 20, "Embedded IFF", 0},
        {"type 0xFFFF", rasterHeader(1, 1, 32, 0, 0xFFFF, 0, 0), 1, 1, 32, 4, "None", 1},
        {"type 6", rasterHeader(1, 1, 8, 0, 6, 0, 0), 1, 1, 8, 4, "None", 0},
        {"depth 0", rasterHeader(9, 9, 0, 0, 1, 0, 0), 9, 9, 0, 0, "None", 0},
        {"depth 9", rasterHeader(1, 1, 9, 0, 1, 0, 0), 1, 1, 9, 4, "None", 1},
        {"depth 16", rasterHeader(1, 1, 16, 0, 1, 0, 0), 1, 1, 16, 4, "None", 1},
        // 65535 * 32 + 31 = 2097151 -> 262140 bytes a row, times 65535 rows:
        // 0x3FFF80004 keeps its low 32 bits.
        {"65535 x 65535 x 32", rasterHeader(65535, 65535, 32, 0, 1, 0, 0), 65535, 65535, 32, 0xFFF80004u, "None", 1},
        // 30 bytes are enough: bytes 30 and 31 are never read.
        {"30-byte file", prefix(rasterHeader(2, 2, 8, 0, 2, 0, 0), 30), 2, 2, 8, 8, "Run Length", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InfoResult got = identify(c.file);
        ASSERT_EQ(got.result, RESULT_OK);
        // Pins the exact order: rewind to the start, then a single 30-byte read. No alloc or close
        // may appear, so the handle stays open for the caller.
        EXPECT_EQ(got.trace, "seek 3 0 0 -> 0\nread 3 (outside) 30 -> 30\n");
        EXPECT_EQ(got.info.format, FORMAT_RASTER);
        EXPECT_EQ(got.info.width, c.width);
        EXPECT_EQ(got.info.height, c.height);
        EXPECT_EQ(got.info.bitsPerPixel, c.depth);
        EXPECT_EQ(got.info.sizeInBytes, c.sizeInBytes);
        EXPECT_EQ(text(got.info.compression), c.compression);
        EXPECT_EQ(got.info.trueColor, c.trueColor);
        // Bytes of the FileInfo that are not the module's stay as they were.
        EXPECT_EQ(got.info.hostReserved0[0], 0xEE);
        EXPECT_EQ(got.info.hostReserved1[31], 0xEE);
        EXPECT_EQ(got.info.hostReserved3[0], 0xEE);
    }
}

// The 29-byte file is one byte short of what fltInfo reads. Both magic cases are a full 32 bytes
// long, so their result comes from the magic number and not from a short read.
TEST(FltInfo, FailuresLeaveTheFileInfoAlone) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
    } cases[] = {
        {"29-byte file", prefix(rasterHeader(2, 2, 8, 0, 1, 0, 0), 29), RESULT_READ_FAILED},
        {"empty file", Bytes(), RESULT_READ_FAILED},
        {"wrong magic", concat({bytes({0x59, 0xA6, 0x6A, 0x96}), Bytes(28, 0)}), RESULT_BAD_FORMAT},
        {"little-endian magic", concat({bytes({0x95, 0x6A, 0xA6, 0x59}), Bytes(28, 0)}), RESULT_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InfoResult got = identify(c.file);
        EXPECT_EQ(got.result, c.result);
        FileInfo untouched;
        // Filling the whole struct, padding included, makes the memcmp below meaningful for every
        // byte.
        memset(&untouched, 0xEE, sizeof untouched);
        EXPECT_EQ(memcmp(&got.info, &untouched, sizeof untouched), 0);
    }
}

TEST(FltInfo, NullRequestOrInfoCallsNoService) {
    // No file is added; the kernel is here to record any service call made by mistake.
    FakeKernel kernel;
    EXPECT_EQ(fltInfo(nullptr), RESULT_NULL_ARGUMENT);
    InfoRequest request{};
    // With a handle filled in, the null info pointer is what has to cause the refusal.
    request.file = 3;
    EXPECT_EQ(fltInfo(&request), RESULT_NULL_ARGUMENT);
    EXPECT_TRUE(kernel.calls.empty());
}
