// Colour reduction and tone, on pictures in memory: what the command line's
// table cannot see (the layouts a reader hands over, every pixel's choice,
// the bytes past the last pixel).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "host/rastool/image/grey_rows.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/quantize.h"
#include "host/rastool/image/row_convert.h"

namespace {
// A 24-bit picture, red first or blue first, of pixel(x, y).
template <typename Pixel>
Picture colourPicture(uint32_t width, uint32_t height, bool redFirst, Pixel pixel) {
    // The shape is filled in before allocatePicture, which gets no other word of the size or depth
    // wanted.
    Picture picture;
    picture.shape.width = width;
    picture.shape.height = height;
    picture.shape.bitsPerPixel = 24;
    picture.shape.redFirst = redFirst;
    std::string error;
    EXPECT_TRUE(allocatePicture(&picture, &error)) << error;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        // The loop below writes 3 * width bytes; clearing the whole row first gives any padding
        // after them a known value.
        memset(row, 0, picture.rowBytes());
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            row[3 * x] = redFirst ? c.red : c.blue;
            row[3 * x + 1] = c.green;
            row[3 * x + 2] = redFirst ? c.blue : c.red;
        }
    }
    return picture;
}

// Depends on x and y alone, so a test can call it again for the colour a pixel started with. The
// casts wrap: at (82, 6) red is 246 + 11 = 257, stored as 1.
Rgb photoPixel(uint32_t x, uint32_t y) {
    return Rgb{static_cast<uint8_t>(x * 3 + (x * y) % 13), static_cast<uint8_t>(y * 4 + (x ^ y) % 7),
               static_cast<uint8_t>(128 + (x + y) % 90)};
}

// Brings any layout to red, green, blue through RowExpander, so that a 24-bit picture and its
// indexed result, or red-first and blue-first rows, compare pixel by pixel.
std::vector<Rgb> pixelsOf(const Picture& picture) {
    std::vector<Rgb> pixels;
    RowExpander expander;
    expander.setUp(picture.shape, PixelBytes::Rgb);
    std::vector<uint8_t> row(3 * static_cast<size_t>(picture.shape.width) + 8);
    for (uint32_t y = 0; y < picture.shape.height; ++y) {
        expander.expand(picture.row(y), picture.shape.width, row.data());
        for (uint32_t x = 0; x < picture.shape.width; ++x)
            pixels.push_back(Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    return pixels;
}

// Squared distance, without a root, as only the order matters. The differences are taken as int,
// since they can be negative; the greatest result is 3 * 255 * 255 = 195075.
uint32_t distance(const Rgb& a, const Rgb& b) {
    const int r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
    return static_cast<uint32_t>(r * r + g * g + bl * bl);
}
}  // namespace

TEST(ReduceColours, EveryPixelTheNearestOfAtMostNColours) {
    for (uint32_t limit : {2u, 16u, 256u}) {
        const uint32_t width = 83, height = 61;  // odd: 8-bit rows with a padding byte
        Picture picture = colourPicture(width, height, true, photoPixel);
        // Taken before the call, because reduceColours replaces the picture's rows and shape in
        // place.
        const std::vector<Rgb> source = pixelsOf(picture);
        std::string error;
        ASSERT_TRUE(reduceColours(&picture, limit, false, &error)) << error;
        const ImageShape& shape = picture.shape;
        ASSERT_EQ(shape.bitsPerPixel, 8);
        ASSERT_LE(shape.palette.size(), limit);
        // In whole numbers this asks for at least 1 of 2, 14 of 16 and 230 of 256 colours.
        EXPECT_GE(shape.palette.size(), limit * 9 / 10) << "colours left unused";
        // The Sun Raster depth every reader takes: 8 bits with a map (the
        // photo's colours are never just black and white).
        EXPECT_EQ(shape.naturalDepth, 8);
        const std::vector<Rgb> reduced = pixelsOf(picture);
        for (size_t i = 0; i < source.size(); ++i) {
            // Starts above 195075, the greatest distance there can be, so the first palette colour
            // always replaces it.
            uint32_t best = 1u << 30;
            for (const Rgb& c : shape.palette) best = std::min(best, distance(source[i], c));
            // Compares distances rather than colours: where two palette entries are equally near,
            // either one is a right choice.
            ASSERT_EQ(distance(source[i], reduced[i]), best) << "pixel " << i << " of " << limit;
        }
        for (uint32_t y = 0; y < height; ++y) {
            // The 83 indices take bytes 0 to 82, so byte 83 is the padding.
            EXPECT_EQ(picture.row(y)[width], 0) << "padding byte of row " << y;
            for (uint32_t x = 0; x < width; ++x) ASSERT_LT(picture.row(y)[x], shape.palette.size());
        }
    }
}

TEST(ReduceColours, BlueFirstRowsGiveTheSamePicture) {
    Picture red = colourPicture(40, 30, true, photoPixel), blue = colourPicture(40, 30, false, photoPixel);
    std::string error;
    for (bool dither : {false, true}) {
        // Made afresh for each setting of dither, since reduceColours leaves its picture already
        // reduced.
        Picture a = colourPicture(40, 30, true, photoPixel), b = colourPicture(40, 30, false, photoPixel);
        ASSERT_TRUE(reduceColours(&a, 16, dither, &error) && reduceColours(&b, 16, dither, &error)) << error;
        // Compared as colours, not as indices, so the two palettes need not be in the same order.
        EXPECT_EQ(pixelsOf(a), pixelsOf(b)) << (dither ? "dithered" : "nearest");
    }
}

TEST(ReduceColours, TwoClustersGetTheirMeans) {
    // Left half around (40, 60, 200), right half around (220, 180, 20), each
    // pixel 0 to 3 off in red: two colours, the clusters' means.
    Picture picture = colourPicture(64, 8, true, [](uint32_t x, uint32_t) {
        // Each half is 32 columns wide, so the offsets 0 to 3 come up equally often and average
        // 1.5.
        const uint8_t wobble = static_cast<uint8_t>(x % 4);
        return x < 32 ? Rgb{static_cast<uint8_t>(40 + wobble), 60, 200}
                      : Rgb{static_cast<uint8_t>(220 + wobble), 180, 20};
    });
    std::string error;
    ASSERT_TRUE(reduceColours(&picture, 2, false, &error)) << error;
    // A set, because the order of the two palette entries is not part of what is tested; at()
    // throws if there are fewer than two.
    const std::set<uint32_t> colours{packRgb(picture.shape.palette.at(0)), packRgb(picture.shape.palette.at(1))};
    // The red means are 41.5 and 221.5, rounded up to 42 and 222; green and blue do not vary
    // within a half.
    EXPECT_EQ(colours, (std::set<uint32_t>{packRgb(Rgb{42, 60, 200}), packRgb(Rgb{222, 180, 20})}));
}

TEST(ReduceColours, AFewColoursAreKeptExactly) {
    const Rgb four[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {250, 250, 250}};
    // All four colours occur, exactly as many as the limit below, so even with dithering on no
    // pixel may change.
    Picture picture = colourPicture(9, 5, false, [&](uint32_t x, uint32_t y) { return four[(x + y) % 4]; });
    const std::vector<Rgb> source = pixelsOf(picture);
    std::string error;
    ASSERT_TRUE(reduceColours(&picture, 4, true, &error)) << error;
    EXPECT_EQ(picture.shape.palette.size(), 4u);
    EXPECT_EQ(pixelsOf(picture), source);
    // And an indexed picture of more colours than asked becomes one of fewer.
    ASSERT_TRUE(reduceColours(&picture, 2, false, &error)) << error;
    EXPECT_EQ(picture.shape.palette.size(), 2u);
}

TEST(ReduceColours, DitheringKeepsTheMeanOfEachChannel) {
    // Smooth ramps: each colour lies among the chosen ones, so that the
    // errors spread do not pile up against the edge of the colours.
    Picture picture = colourPicture(120, 90, true, [](uint32_t x, uint32_t y) {
        return Rgb{static_cast<uint8_t>(20 + x * 2), static_cast<uint8_t>(30 + y * 2),
                   static_cast<uint8_t>(128 + (x + y) / 3)};
    });
    const std::vector<Rgb> source = pixelsOf(picture);
    std::string error;
    ASSERT_TRUE(reduceColours(&picture, 8, true, &error)) << error;
    const std::vector<Rgb> reduced = pixelsOf(picture);
    double before[3] = {0, 0, 0}, after[3] = {0, 0, 0};
    for (size_t i = 0; i < source.size(); ++i) {
        before[0] += source[i].red, before[1] += source[i].green, before[2] += source[i].blue;
        after[0] += reduced[i].red, after[1] += reduced[i].green, after[2] += reduced[i].blue;
    }
    // The mean over all 10800 pixels may move by at most half a level in each channel; single
    // pixels may be much further off.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c] / source.size(), before[c] / source.size(), 0.5) << c;
}

namespace {
// Rows through ToneRows into a Picture.
Picture toned(const Picture& source, Tone tone, bool dither) {
    // Rows go from copyRows into ToneRows, on to the sink and so into this picture; the source
    // stays unchanged for the caller to compare with.
    Picture out;
    PictureSink sink(&out);
    ToneRows rows(sink, tone, dither);
    std::string error;
    EXPECT_TRUE(copyRows(source, rows, &error)) << error;
    return out;
}
}  // namespace

TEST(ToneRows, GreyIsPpmtopgmsLumaInEveryLayout) {
    for (bool redFirst : {true, false}) {
        const Picture source = colourPicture(33, 7, redFirst, photoPixel);
        const Picture grey = toned(source, Tone::Grey, false);
        // The checks below read row bytes as grey levels, which holds only if each index equals
        // its level.
        ASSERT_TRUE(indicesAreGreyLevels(grey.shape));
        EXPECT_TRUE(grey.shape.grey);
        for (uint32_t y = 0; y < 7; ++y) {
            for (uint32_t x = 0; x < 33; ++x) {
                const Rgb c = photoPixel(x, y);
                // The weights add up to 256, so the shift by 8 divides by their sum and the 128
                // rounds to nearest: white gives 65408 >> 8 = 255.
                ASSERT_EQ(grey.row(y)[x], (77 * c.red + 150 * c.green + 29 * c.blue + 128) >> 8) << x << ", " << y;
            }
            EXPECT_EQ(grey.row(y)[33], 0);
        }
    }
    // Indexed: each index's luma; a grey layout goes through as it is.
    Picture indexed;
    indexed.shape.width = 4;
    indexed.shape.height = 1;
    indexed.shape.bitsPerPixel = 4;
    indexed.shape.colours[1] = Rgb{255, 0, 0};
    indexed.shape.colours[2] = Rgb{0, 0, 255};
    std::string error;
    ASSERT_TRUE(allocatePicture(&indexed, &error));
    // Two pixels to a byte, the high half first: indices 1, 2, 1, 0.
    const uint8_t row[2] = {0x12, 0x10};
    memcpy(indexed.row(0), row, 2);
    const Picture grey = toned(indexed, Tone::Grey, false);
    // Red gives (77 * 255 + 128) >> 8 = 77 and blue 29 in the same way; index 0, whose colour was
    // not set here, comes out as 0.
    EXPECT_EQ(std::vector<uint8_t>(grey.row(0), grey.row(0) + 4), (std::vector<uint8_t>{77, 29, 77, 0}));
    useGreyLevels(&indexed.shape);
    // Set after useGreyLevels, so the depth is 4 whatever that call leaves in the shape.
    indexed.shape.bitsPerPixel = 4;
    EXPECT_EQ(toned(indexed, Tone::Grey, false).shape.bitsPerPixel, 4);
}

TEST(ToneRows, BlackAndWhiteByThresholdAndByTheLightOfEachLevel) {
    // Threshold: from 128 up white (0), below black (1).
    const Picture ramp = colourPicture(256, 1, true, [](uint32_t x, uint32_t) {
        const uint8_t v = static_cast<uint8_t>(x);
        return Rgb{v, v, v};
    });
    const Picture cut = toned(ramp, Tone::BlackAndWhite, false);
    ASSERT_EQ(cut.shape.bitsPerPixel, 1);
    EXPECT_EQ(cut.shape.colours[0], (Rgb{255, 255, 255}));
    // The first pixel of a byte is its top bit: x = 130 is in byte 16, shifted down by 5, and must
    // be 0 for white.
    for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(cut.row(0)[x / 8] >> (7 - x % 8) & 1, x < 128 ? 1 : 0) << x;
    // Dithered: a flat level gives white dots in the share of its light
    // (BT.709), 26% for level 128.
    for (uint32_t level : {0u, 64u, 128u, 192u, 255u}) {
        const Picture flat = colourPicture(101, 100, false, [&](uint32_t, uint32_t) {
            const uint8_t v = static_cast<uint8_t>(level);
            return Rgb{v, v, v};
        });
        const Picture dots = toned(flat, Tone::BlackAndWhite, true);
        uint32_t white = 0;
        for (uint32_t y = 0; y < 100; ++y) {
            for (uint32_t x = 0; x < 101; ++x) white += (dots.row(y)[x / 8] >> (7 - x % 8) & 1) == 0 ? 1 : 0;
            // 101 pixels fill 12 bytes and the top 5 bits of the next, leaving its low 3 bits
            // unused.
            EXPECT_EQ(dots.row(y)[12] & 0x07, 0) << "bits past the last pixel";
        }
        const double v = level / 255.0;
        // The BT.709 curve undone: a straight line near black, a power above it. Level 128 has v =
        // 0.502 and light of about 0.261.
        const double light = v < 0.081 ? v / 4.5 : pow((v + 0.099) / 1.099, 1 / 0.45);
        // 101 * 100 = 10100 pixels, so the count of white dots may be off by about 101.
        EXPECT_NEAR(white / 10100.0, light, 0.01) << level;
    }
}
