// A binary PPM read for a Sun Raster file is read in the layout the writer
// wants (readNetpbm's wishes). For a file of 8 bits or less it is indexed row
// by row as it is read (an index limit). It must give exactly the picture
// that reading it as 24-bit rows and then indexInPlace gives: the same
// indices in order of appearance, colours and row bytes; and with more
// colours than the limit, the same 24-bit picture as a plain read. For a
// run-length file of 24 bits its rows come blue first, each the plain read's
// row swapped.
// The pictures mix long runs of one colour (white among them) with noisy
// stretches and rows, so that indexing with and without its run test meets
// each other, over several blocks of rows, and wider than one block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/palette_choice.h"
#include "raster/row_layout.h"
#include "tests/rastool/test_files.h"

namespace {
typedef std::vector<uint8_t> Bytes;

std::string scratchPath(const char* name) { return std::string(RASTOOL_TEST_SCRATCH) + "/" + name; }

Rgb colourNumber(uint32_t i) {
    if (i == 0)
        return Rgb{255, 255, 255};  // white first: its bytes are all 0xFF
    return Rgb{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 3), static_cast<uint8_t>(i * i)};
}

// Rows of runs (a colour held for 1 to 40 pixels) and rows of noise, in
// stretches of rows, drawn from `colours` colours; when extraAt is set, the
// pixel at that offset (in pixels from the start) gets one more colour.
std::string ppmOf(uint32_t width, uint32_t height, uint32_t colours, uint32_t seed, int64_t extraAt) {
    std::mt19937 random(seed);
    std::string file = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint32_t y = 0; y < height; ++y) {
        const bool noisy = (y / 3) % 2 == 1;
        uint32_t colour = 0, left = 0;
        for (uint32_t x = 0; x < width; ++x) {
            if (noisy || left == 0) {
                colour = random() % colours;
                left = 1 + random() % 40;
            }
            --left;
            Rgb c = colourNumber(colour);
            if (static_cast<int64_t>(y) * width + x == extraAt)
                c = Rgb{1, 2, 3};
            file += static_cast<char>(c.red);
            file += static_cast<char>(c.green);
            file += static_cast<char>(c.blue);
        }
    }
    return file;
}

Bytes pixelsOf(const Picture& picture) {
    return Bytes(picture.pixels.data(), picture.pixels.data() + picture.pixels.size());
}

TEST(PpmIndexing, IndexedAsReadIsTheWidePictureIndexedInPlace) {
    struct Case {
        uint32_t width, height, colours;
    };
    // 45000 pixels: a row longer than one block of the reader.
    const Case cases[] = {{1, 7, 2}, {3, 20, 2}, {4, 9, 16}, {5, 40, 16}, {17, 30, 200}, {4099, 40, 16}, {45000, 3, 9}};
    const std::string path = scratchPath("indexing.ppm");
    for (const Case& c : cases)
        for (uint32_t limit : {2u, 16u, 256u})
            for (int extra = 0; extra < 3; ++extra) {
                // No extra colour; one at the very first pixel; one at the
                // very last (after every block but the last is indexed).
                const int64_t pixels = static_cast<int64_t>(c.width) * c.height;
                const int64_t extraAt = extra == 0 ? -1 : extra == 1 ? 0 : pixels - 1;
                writeBytes(path, ppmOf(c.width, c.height, c.colours, c.width + limit, extraAt));
                const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                         std::to_string(c.colours) + " colours, extra " + std::to_string(extra) +
                                         ", limit " + std::to_string(limit);
                Picture wide, indexed;
                std::string error;
                ReadNotes notes;
                ASSERT_TRUE(readNetpbm(path, &wide, &error, &notes)) << what << ": " << error;
                ASSERT_TRUE(readNetpbm(path, &indexed, &error, &notes, {limit})) << what << ": " << error;
                const Bytes widePixels = pixelsOf(wide);
                const bool fits = indexInPlace(&wide, limit);
                if (!fits) {
                    EXPECT_EQ(indexed.shape.bitsPerPixel, 24) << what;
                    EXPECT_EQ(pixelsOf(indexed), widePixels) << what;
                    continue;
                }
                ASSERT_EQ(indexed.shape.bitsPerPixel, 8) << what;
                // Every pixel's index names its colour, whichever way it was
                // indexed (a look-up or a run).
                const size_t wideRowBytes = static_cast<size_t>(paddedRowLength(unpaddedRowLength(c.width, 24)));
                uint32_t wrong = 0;
                for (uint32_t y = 0; y < c.height; ++y)
                    for (uint32_t x = 0; x < c.width; ++x) {
                        const uint8_t* p = widePixels.data() + y * wideRowBytes + 3 * x;
                        wrong += indexed.shape.colours[indexed.row(y)[x]] == Rgb{p[0], p[1], p[2]} ? 0 : 1;
                    }
                EXPECT_EQ(wrong, 0u) << what;
                EXPECT_EQ(indexed.shape.indicesInOrder, wide.shape.indicesInOrder) << what;
                EXPECT_EQ(indexed.shape.naturalDepth, 24) << what;
                for (uint32_t i = 0; i < 256; ++i)
                    EXPECT_TRUE(indexed.shape.colours[i] == wide.shape.colours[i]) << what;
                // indexInPlace leaves its rows at the start of the wider block.
                ASSERT_LE(indexed.pixels.size(), wide.pixels.size()) << what;
                EXPECT_EQ(pixelsOf(indexed), Bytes(wide.pixels.data(), wide.pixels.data() + indexed.pixels.size()))
                    << what;
            }
}

TEST(PpmIndexing, ShortFileIsRefusedAsByThePlainRead) {
    // The same refusal and message as the plain read gives.
    const std::string whole = ppmOf(40, 10, 4, 1, -1);
    const std::string path = scratchPath("indexing-short.ppm");
    writeBytes(path, whole.substr(0, whole.size() - 5));
    Picture picture;
    std::string error;
    ReadNotes notes;
    EXPECT_FALSE(readNetpbm(path, &picture, &error, &notes, {16}));
    EXPECT_NE(error.find("ends before its last row"), std::string::npos) << error;
}

// Blue first: swapped a block of rows at a time, over several blocks and a
// last block cut short; widths of odd rows (padded, read a row at a time)
// and even ones. What the wish does not cover comes as it always does.
TEST(PpmBlueFirst, RowsAreTheRedFirstRowsSwapped) {
    const NetpbmReadWish blueFirst{0, true};
    const struct { uint32_t width, height; } cases[] = {{1, 3}, {5, 1}, {6, 7}, {1000, 200}, {1001, 200}, {30000, 5}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        const std::string path = scratchPath("blue-first.ppm");
        writeBytes(path, ppmOf(c.width, c.height, 200, c.width, -1));
        Picture wide, swapped;
        std::string error;
        ReadNotes notes;
        ASSERT_TRUE(readNetpbm(path, &wide, &error, &notes)) << what << ": " << error;
        ASSERT_TRUE(readNetpbm(path, &swapped, &error, &notes, blueFirst)) << what << ": " << error;
        EXPECT_TRUE(wide.shape.redFirst) << what;
        EXPECT_FALSE(swapped.shape.redFirst) << what;
        ASSERT_EQ(swapped.shape.bitsPerPixel, 24) << what;
        Bytes expected = pixelsOf(wide);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                uint8_t* p = expected.data() + y * wide.rowBytes() + 3 * x;
                std::swap(p[0], p[2]);
            }
        EXPECT_EQ(pixelsOf(swapped), expected) << what;  // the padding of odd rows still 0
    }
    // A PGM, and 16-bit samples: the rows the reader gives without a wish.
    const std::string pgm = scratchPath("blue-first.pgm"), deep = scratchPath("blue-first-16.ppm");
    writeBytes(pgm, "P5\n3 2\n255\n" + std::string("\x01\x02\x03\x04\x05\x06"));
    writeBytes(deep, "P6\n1 1\n65535\n" + std::string("\x01\x00\x02\x00\x03\x00", 6));
    for (const std::string& path : {pgm, deep}) {
        Picture plain, wished;
        std::string error;
        ReadNotes notes;
        ASSERT_TRUE(readNetpbm(path, &plain, &error, &notes)) << path << ": " << error;
        ASSERT_TRUE(readNetpbm(path, &wished, &error, &notes, blueFirst)) << path << ": " << error;
        EXPECT_EQ(wished.shape.bitsPerPixel, plain.shape.bitsPerPixel) << path;
        EXPECT_EQ(wished.shape.redFirst, plain.shape.redFirst) << path;
        EXPECT_EQ(pixelsOf(wished), pixelsOf(plain)) << path;
    }
    // Cut short: refused as by the plain read.
    const std::string whole = ppmOf(1000, 200, 4, 1, -1);
    const std::string cut = scratchPath("blue-first-short.ppm");
    writeBytes(cut, whole.substr(0, whole.size() - 5));
    Picture picture;
    std::string error;
    ReadNotes notes;
    EXPECT_FALSE(readNetpbm(cut, &picture, &error, &notes, blueFirst));
    EXPECT_NE(error.find("ends before its last row"), std::string::npos) << error;
}
}  // namespace
