// The narrow paths of rastool's pixel core against the 24-bit one: pictures
// of 1, 4 and 8-bit indices (with maps that are and are not PBM's or PGM's)
// and of 24-bit rows in either colour order must give, through the table-
// driven conversions, exactly what the same picture expanded to red-green-
// blue gives: the same rows of every Sun Raster depth, the same colour map,
// the same netpbm files and the same refusals. Widths that end inside a byte
// and rows with a padding byte throughout.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/sunraster/raster_rows.h"
#include "raster/row_layout.h"
#include "tests/rastool/test_files.h"

namespace {
typedef std::vector<uint8_t> Bytes;

const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{200, 0, 0}, kBlue{0, 0, 200}, kGrey{90, 90, 90};
// Up to 77: every expansion runs its four-bytes-a-turn loop (1-bit rows
// from 5 whole bytes on), and each tail after it.
const uint32_t kWidths[] = {1, 2, 3, 5, 7, 8, 9, 13, 16, 17, 31, 41, 77};

// Index x of an indexed row, the slow way.
uint32_t indexAt(const uint8_t* row, uint32_t x, int32_t bits) {
    const uint32_t b = static_cast<uint32_t>(bits), perByte = 8 / b;
    return row[x / perByte] >> (8 - b * (x % perByte + 1)) & ((1u << b) - 1);
}

// Pixel (x, y) of any picture, the slow way.
Rgb colourAt(const Picture& picture, uint32_t x, uint32_t y) {
    const uint8_t* row = picture.row(y);
    if (picture.shape.indexed())
        return picture.shape.colours[indexAt(row, x, picture.shape.bitsPerPixel)];
    const uint8_t* p = row + 3 * x;
    return picture.shape.redFirst ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
}

// A picture of the layout with random pixels drawn from `used` (indices for
// the indexed layouts), tails cleared.
Picture randomPicture(uint32_t width, uint32_t height, int32_t bits, const std::vector<Rgb>& colours,
                      const std::vector<uint32_t>& used, uint32_t seed, bool redFirst = true) {
    Picture picture;
    picture.shape.width = width;
    picture.shape.height = height;
    picture.shape.bitsPerPixel = bits;
    picture.shape.redFirst = redFirst;
    for (size_t i = 0; i < colours.size(); ++i) picture.shape.colours[i] = colours[i];
    std::string error;
    EXPECT_TRUE(allocatePicture(&picture, &error)) << error;
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        memset(row, 0, picture.rowBytes());
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t pick = used[random() % used.size()];
            if (bits <= 8) {
                const uint32_t perByte = 8 / static_cast<uint32_t>(bits);
                row[x / perByte] |= static_cast<uint8_t>(pick << (8 - bits * (x % perByte + 1)));
            } else {
                const Rgb& c = colours[pick];
                uint8_t* p = row + 3 * x;
                p[0] = redFirst ? c.red : c.blue;
                p[1] = c.green;
                p[2] = redFirst ? c.blue : c.red;
            }
        }
    }
    return picture;
}

// The same pixels as 24-bit red-green-blue rows: the wide path.
Picture widened(const Picture& picture) {
    Picture wide;
    wide.shape = picture.shape;
    wide.shape.bitsPerPixel = 24;
    wide.shape.redFirst = true;
    std::string error;
    EXPECT_TRUE(allocatePicture(&wide, &error)) << error;
    for (uint32_t y = 0; y < picture.shape.height; ++y) {
        uint8_t* out = wide.row(y);
        memset(out, 0, wide.rowBytes());
        for (uint32_t x = 0; x < picture.shape.width; ++x) {
            const Rgb c = colourAt(picture, x, y);
            out[3 * x] = c.red;
            out[3 * x + 1] = c.green;
            out[3 * x + 2] = c.blue;
        }
    }
    return wide;
}

std::vector<Rgb> greyLevels() {
    std::vector<Rgb> levels;
    for (int i = 0; i < 256; ++i)
        levels.push_back(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return levels;
}

std::vector<uint32_t> upTo(uint32_t count) {
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < count; ++i) all.push_back(i);
    return all;
}

std::string scratchPath(const char* name) { return std::string(RASTOOL_TEST_SCRATCH) + "/" + name; }

// An indexed layout to try: its depth, its colours and the indices drawn.
struct IndexedCase {
    const char* what;
    int32_t bits;
    std::vector<Rgb> colours;
    std::vector<uint32_t> used;
};

std::vector<IndexedCase> indexedCases() {
    std::vector<Rgb> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(Rgb{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), 7});
    std::vector<Rgb> reversed = greyLevels();
    for (int i = 0; i < 256; ++i) reversed[i] = greyLevels()[255 - i];
    std::vector<Rgb> mostlyGrey = greyLevels();
    mostlyGrey[200] = kRed;  // never drawn below
    std::vector<uint32_t> notTwoHundred;
    for (uint32_t i = 0; i < 256; i += 3) notTwoHundred.push_back(i == 198 ? 197 : i);
    std::vector<Rgb> duplicates = {kRed, kBlue, kRed, kWhite};  // entry 2 repeats entry 0
    return {
        {"1 bit, PBM's white then black", 1, {kWhite, kBlack}, {0, 1}},
        {"1 bit, black then white", 1, {kBlack, kWhite}, {0, 1}},
        {"1 bit, black twice", 1, {kBlack, kBlack}, {0, 1}},
        {"1 bit, red and white", 1, {kRed, kWhite}, {0, 1}},
        {"1 bit, white only", 1, {kWhite, kBlack}, {0}},
        {"4 bits, 16 steps of grey", 4, {}, upTo(16)},
        {"4 bits, 16 colours", 4, sixteen, upTo(16)},
        {"4 bits, three of them", 4, sixteen, {3, 9, 15}},
        {"8 bits, PGM's grey levels", 8, greyLevels(), upTo(256)},
        {"8 bits, grey levels reversed", 8, reversed, upTo(256)},
        {"8 bits, grey but an unused red entry", 8, mostlyGrey, notTwoHundred},
        {"8 bits, a map with a repeated colour", 8, duplicates, {0, 1, 2, 3}},
        {"8 bits, two colours", 8, duplicates, {1, 3}},
    };
}

std::vector<Rgb> coloursOf(const IndexedCase& c) {
    if (!c.colours.empty())
        return c.colours;
    std::vector<Rgb> steps;
    for (int i = 0; i < 16; ++i)
        steps.push_back(Rgb{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 17)});
    return steps;
}
}  // namespace

TEST(PixelLayouts, RowsExpandToEachByteFormAsPixelByPixel) {
    for (const IndexedCase& c : indexedCases())
        for (uint32_t width : kWidths) {
            const Picture picture = randomPicture(width, 1, c.bits, coloursOf(c), c.used, width);
            for (PixelBytes target : {PixelBytes::Grey, PixelBytes::Rgb, PixelBytes::Bgr, PixelBytes::PaddedBgr}) {
                RowExpander expander;
                expander.setUp(picture.shape, target);
                const uint32_t size = expander.bytesPerPixel();
                Bytes got(size * width + 8, 0xCD), expected(size * width + 8, 0xCD);
                expander.expand(picture.row(0), width, got.data());
                for (uint32_t x = 0; x < width; ++x) {
                    const Rgb p = colourAt(picture, x, 0);
                    const uint8_t forms[4][4] = {
                        {p.red}, {p.red, p.green, p.blue}, {p.blue, p.green, p.red}, {0, p.blue, p.green, p.red}};
                    memcpy(expected.data() + size * x, forms[static_cast<int>(target)], size);
                }
                // Nothing written past the row either.
                EXPECT_EQ(got, expected) << c.what << ", width " << width << ", form " << static_cast<int>(target);
            }
        }
    // 24-bit rows in both colour orders.
    const std::vector<Rgb> colours = {kRed, kBlue, Rgb{1, 2, 3}, Rgb{250, 128, 7}};
    for (bool redFirst : {true, false})
        for (uint32_t width : kWidths) {
            const Picture picture = randomPicture(width, 1, 24, colours, upTo(4), width, redFirst);
            for (PixelBytes target : {PixelBytes::Rgb, PixelBytes::Bgr, PixelBytes::PaddedBgr}) {
                RowExpander expander;
                expander.setUp(picture.shape, target);
                const uint32_t size = expander.bytesPerPixel();
                Bytes got(size * width + 8, 0xCD);
                expander.expand(picture.row(0), width, got.data());
                for (uint32_t x = 0; x < width; ++x) {
                    const Rgb p = colourAt(picture, x, 0);
                    const uint8_t* q = got.data() + size * x + (size == 4 ? 1 : 0);
                    const Rgb back = target == PixelBytes::Rgb ? Rgb{q[0], q[1], q[2]} : Rgb{q[2], q[1], q[0]};
                    EXPECT_TRUE(back == p) << "width " << width << " x " << x;
                    if (size == 4) {
                        EXPECT_EQ(q[-1], 0);
                    }
                }
                EXPECT_EQ(got[size * width], 0xCD);
            }
        }
}

// The swap is done in place on rows read for a run-length file, and copying
// elsewhere: both must give every pixel swapped and leave what follows the
// row alone, at every width around the 16-byte steps and at long rows.
TEST(PixelLayouts, RedAndBlueSwapInPlaceAsWhenCopied) {
    std::mt19937 random(7);
    std::vector<uint32_t> widths;
    for (uint32_t width = 0; width <= 40; ++width) widths.push_back(width);
    widths.insert(widths.end(), {4093, 4096});
    for (uint32_t width : widths) {
        Bytes row(3 * width + 16);
        for (uint8_t& byte : row) byte = static_cast<uint8_t>(random());
        Bytes expected = row;
        for (uint32_t x = 0; x < width; ++x) std::swap(expected[3 * x], expected[3 * x + 2]);
        Bytes copied(row.size(), 0xCD), inPlace = row;
        swapRedAndBlue(row.data(), width, copied.data());
        swapRedAndBlue(inPlace.data(), width, inPlace.data());
        EXPECT_EQ(inPlace, expected) << "width " << width;
        EXPECT_EQ(Bytes(copied.begin(), copied.begin() + 3 * width),
                  Bytes(expected.begin(), expected.begin() + 3 * width))
            << "width " << width;
        EXPECT_EQ(Bytes(copied.begin() + 3 * width, copied.end()), Bytes(16, 0xCD)) << "width " << width;
    }
}

TEST(PixelLayouts, PackedIndicesAndByteTablesKeepEveryPixelAndClearTheTail) {
    for (int32_t bits : {1, 4, 8})
        for (uint32_t width : kWidths) {
            std::mt19937 random(width * 7 + static_cast<uint32_t>(bits));
            Bytes indices(width);
            for (uint8_t& i : indices) i = static_cast<uint8_t>(random() % (1u << bits));
            Bytes row(static_cast<size_t>(paddedRowLength(unpaddedRowLength(width, bits))), 0xCD);
            packIndices(indices.data(), width, bits, row.data());
            for (uint32_t x = 0; x < width; ++x)
                EXPECT_EQ(indexAt(row.data(), x, bits), indices[x]) << bits << "/" << x;
            // What follows the last pixel is 0, up to the padding byte.
            Bytes tail = row;
            clearRowTail(tail.data(), width, bits);
            EXPECT_EQ(tail, row) << bits << " bits, width " << width;

            uint8_t map[256], table[256];
            for (uint32_t i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>((i * 5 + 3) % (1u << bits));
            indexByteTable(bits, map, table);
            for (size_t b = 0; b < row.size(); ++b) row[b] = table[row[b]];
            for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(indexAt(row.data(), x, bits), map[indices[x]]);
        }
}

TEST(PixelLayouts, ColourMapOfAnIndexedPictureIsTheWidePicturesMap) {
    for (const IndexedCase& c : indexedCases())
        for (bool ownMap : {false, true})
            for (int32_t depth : {1, 4, 8}) {
                Picture picture = randomPicture(13, 3, c.bits, coloursOf(c), c.used, 5);
                if (ownMap)
                    picture.shape.palette = coloursOf(c);
                const Picture wide = widened(picture);
                WritePalette narrow, broad;
                uint32_t foundNarrow = 0, foundBroad = 0;
                const bool fits = choosePalette(wide, depth, &broad, &foundBroad);
                EXPECT_EQ(choosePalette(picture, depth, &narrow, &foundNarrow), fits) << c.what << " at " << depth;
                EXPECT_EQ(foundNarrow, foundBroad) << c.what << " at " << depth;
                if (!fits)
                    continue;
                EXPECT_EQ(narrow.greyRamp, broad.greyRamp) << c.what << " at " << depth;
                EXPECT_TRUE(narrow.colours == broad.colours)
                    << c.what << " at " << depth << (ownMap ? ", own map" : "");
            }
}

TEST(PixelLayouts, FileRowsOfEveryDepthHoldThePicturesColours) {
    // Every layout to every depth its colours fit, plain (encode) and in
    // place (the run-length variant at the picture's own depth): the file's
    // rows, read back with the map chosen, are the picture's pixels, and
    // equal to the rows the wide picture gives where the map is the same.
    struct Source {
        std::string what;
        Picture picture;
    };
    std::vector<Source> sources;
    // With its own map, and without: then the indices are renumbered in the
    // order of appearance, a byte at a time at the same depth.
    for (const IndexedCase& c : indexedCases())
        for (uint32_t width : {1u, 9u, 17u})
            for (bool ownMap : {true, false}) {
                sources.push_back({std::string(c.what) + ", width " + std::to_string(width) + (ownMap ? ", map" : ""),
                                   randomPicture(width, 3, c.bits, coloursOf(c), c.used, width)});
                if (ownMap)
                    sources.back().picture.shape.palette = coloursOf(c);
            }
    const std::vector<Rgb> four = {kRed, kBlue, kGrey, kWhite};
    for (bool redFirst : {true, false})
        for (uint32_t width : {1u, 8u, 9u})
            sources.push_back(
                {std::string("24 bits ") + (redFirst ? "RGB" : "BGR") + ", width " + std::to_string(width),
                 randomPicture(width, 3, 24, four, upTo(4), width, redFirst)});

    for (Source& s : sources)
        for (int32_t depth : {1, 4, 8, 24, 32}) {
            const Picture& picture = s.picture;
            const uint32_t width = picture.shape.width, height = picture.shape.height;
            WritePalette palette;
            uint32_t found = 0;
            if (depth <= 8 && !choosePalette(picture, depth, &palette, &found))
                continue;
            RowEncoder encoder;
            encoder.setUp(picture.shape, depth, palette);
            const Picture wide = widened(picture);
            WritePalette widePalette;
            if (depth <= 8) {
                ASSERT_TRUE(choosePalette(wide, depth, &widePalette, &found));
            }
            RowEncoder wideEncoder;
            wideEncoder.setUp(wide.shape, depth, widePalette);

            std::vector<PaletteEntry> entries;
            for (const Rgb& p : palette.colours) entries.push_back(PaletteEntry{p.blue, p.green, p.red, 0});
            ImageShape file;
            file.width = width;
            setFileLayout(&file, depth, COLOR_ORDER_BGR, entries.data(), static_cast<int32_t>(entries.size()));
            const uint32_t rowBytes = static_cast<uint32_t>(paddedRowLength(unpaddedRowLength(width, depth)));
            Picture copy;  // for the conversion in place
            copy.shape = picture.shape;
            std::string error;
            ASSERT_TRUE(allocatePicture(&copy, &error));
            memcpy(copy.pixels.data(), picture.pixels.data(), picture.pixels.size());
            for (uint32_t y = 0; y < height; ++y) {
                Bytes row(rowBytes, 0xCD), wideRow(rowBytes, 0xCD);
                encoder.encode(picture.row(y), row.data());
                wideEncoder.encode(wide.row(y), wideRow.data());
                if (palette.colours == widePalette.colours) {
                    EXPECT_EQ(row, wideRow) << s.what << " at " << depth << ", row " << y;
                }
                Bytes tail = row;
                clearRowTail(tail.data(), width, depth);
                EXPECT_EQ(tail, row) << s.what << " at " << depth << ": bits past the row";
                if (depth == 32) {
                    Bytes narrow(static_cast<size_t>(paddedRowLength(unpaddedRowLength(width, 24))));
                    thirtyTwoToTwentyFour(row.data(), width, false, narrow.data());
                    for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(row[4 * x], 0) << "padding byte";
                    row = narrow;
                }
                RowExpander expander;
                expander.setUp(file, PixelBytes::Rgb);
                Bytes rgb(3 * width + 1);
                expander.expand(row.data(), width, rgb.data());
                for (uint32_t x = 0; x < width; ++x) {
                    const Rgb p = colourAt(picture, x, y);
                    EXPECT_TRUE((Rgb{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]} == p))
                        << s.what << " at " << depth << ", pixel " << x << "," << y;
                }
                if (depth == picture.shape.bitsPerPixel && encoder.inPlace()) {
                    encoder.convertInPlace(copy.row(y));
                    Bytes again(rowBytes, 0xCD);
                    encoder.encode(picture.row(y), again.data());
                    EXPECT_EQ(Bytes(copy.row(y), copy.row(y) + rowBytes), again) << s.what << ": in place";
                }
            }
            if (depth == picture.shape.bitsPerPixel && encoder.inPlace()) {
                encoder.rowsNowTheFiles(&copy.shape, palette);
                EXPECT_TRUE(encoder.rowsAsTheyAre());
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x)
                        EXPECT_TRUE(colourAt(copy, x, y) == colourAt(picture, x, y)) << s.what << ": shape after";
            }
        }
}

TEST(PixelLayouts, NetpbmFilesOfAnyLayoutAreTheWidePicturesFiles) {
    // The whole file of each kind, byte for byte, or the same refusal with
    // the same pixel named; for every indexed case and for 24-bit BGR rows.
    struct Source {
        std::string what;
        Picture picture;
    };
    std::vector<Source> sources;
    for (const IndexedCase& c : indexedCases())
        for (uint32_t width : {3u, 8u, 17u}) {
            Source s{std::string(c.what) + ", width " + std::to_string(width),
                     randomPicture(width, 2, c.bits, coloursOf(c), c.used, width + 1)};
            bool grey = true;
            for (uint32_t i : c.used) grey = grey && coloursOf(c)[i].isGrey();
            s.picture.shape.grey = grey;
            s.picture.shape.naturalDepth = c.bits;
            s.picture.shape.palette = coloursOf(c);
            sources.push_back(std::move(s));
        }
    sources.push_back({"24 bits BGR", randomPicture(5, 2, 24, {kRed, kBlue, kBlack}, upTo(3), 9, false)});
    sources.push_back({"24 bits BGR, grey", randomPicture(5, 2, 24, {kGrey, kWhite}, upTo(2), 9, false)});
    sources.back().picture.shape.grey = true;

    const std::string narrowPath = scratchPath("narrow.pnm"), widePath = scratchPath("wide.pnm");
    for (const Source& s : sources)
        for (NetpbmKind kind : {NetpbmKind::Pbm, NetpbmKind::Pgm, NetpbmKind::Ppm, NetpbmKind::Pam, NetpbmKind::Pnm}) {
            const Picture wide = widened(s.picture);
            std::string narrowError, wideError;
            bool narrowOk, wideOk;
            remove(narrowPath.c_str());
            remove(widePath.c_str());
            {
                NetpbmWriter narrow(narrowPath, kind), broad(widePath, kind);
                narrowOk = copyRows(s.picture, narrow, &narrowError);
                wideOk = copyRows(wide, broad, &wideError);
            }
            const int k = static_cast<int>(kind);
            EXPECT_EQ(narrowOk, wideOk) << s.what << ", kind " << k << ": " << narrowError << wideError;
            EXPECT_EQ(narrowError, wideError) << s.what << ", kind " << k;
            EXPECT_EQ(fileBytes(narrowPath), fileBytes(widePath)) << s.what << ", kind " << k;
        }
}

TEST(PixelLayouts, PictureSinkClearsWhatFollowsTheLastPixel) {
    // A file's row may carry anything in its padding and its last byte's
    // unused bits; the picture keeps 0 there, so that its rows can be
    // written out as they are.
    for (int32_t bits : {1, 4, 8, 24}) {
        ImageShape shape;
        shape.width = 5;
        shape.height = 1;
        shape.bitsPerPixel = bits;
        Picture picture;
        PictureSink sink(&picture);
        std::string error;
        ASSERT_TRUE(sink.start(shape, &error));
        const Bytes row(static_cast<size_t>(paddedRowLength(unpaddedRowLength(5, bits))), 0xFF);
        ASSERT_TRUE(sink.putRow(0, row.data(), &error));
        Bytes expected = row;
        clearRowTail(expected.data(), 5, bits);
        EXPECT_EQ(Bytes(picture.row(0), picture.row(0) + picture.rowBytes()), expected) << bits;
        EXPECT_NE(expected, row) << bits << ": the case has a tail";
    }
}

TEST(PixelLayouts, IndexingInPlaceKeepsEveryPixelOrLeavesThePictureAsItWas) {
    // 24-bit pictures of 2 to 40 colours, in both colour orders, rows with
    // and without a padding byte, indexed with limits on both sides of their
    // count: the indexed picture shows the same pixels, its indices in order
    // of appearance; a refusal leaves every byte as it was, also when it
    // comes in the last pixel.
    std::vector<Rgb> colours;
    for (int i = 0; i < 40; ++i)
        colours.push_back(Rgb{static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * i)});
    for (bool redFirst : {true, false})
        for (uint32_t width : {1u, 2u, 7u, 16u, 33u})
            for (uint32_t count : {2u, 16u, 40u})
                for (bool newColourLast : {false, true}) {
                    // newColourLast: one colour comes only in the very last
                    // pixel, so a refusal comes after all but one index is in.
                    const std::vector<uint32_t> used = upTo(newColourLast ? count - 1 : count);
                    Picture original = randomPicture(width, 5, 24, colours, used, width * count, redFirst);
                    if (newColourLast) {
                        uint8_t* last = original.row(4) + 3 * (width - 1);
                        const Rgb& c = colours[count - 1];
                        last[0] = redFirst ? c.red : c.blue;
                        last[1] = c.green;
                        last[2] = redFirst ? c.blue : c.red;
                    }
                    const Picture wide = widened(original);
                    for (uint32_t limit : {count - 1, count, 256u}) {
                        Picture picture;
                        picture.shape = original.shape;
                        std::string error;
                        ASSERT_TRUE(allocatePicture(&picture, &error));
                        memcpy(picture.pixels.data(), original.pixels.data(), original.pixels.size());
                        uint32_t distinct = 0;
                        {
                            WritePalette palette;
                            choosePalette(original, 8, &palette, &distinct);
                        }
                        const bool fits = distinct <= limit;
                        const std::string what = std::to_string(width) + " wide, " + std::to_string(distinct) +
                                                 " colours, limit " + std::to_string(limit) +
                                                 (redFirst ? ", RGB" : ", BGR");
                        EXPECT_EQ(indexInPlace(&picture, limit), fits) << what;
                        if (!fits) {
                            EXPECT_EQ(Bytes(picture.pixels.data(), picture.pixels.data() + picture.pixels.size()),
                                      Bytes(original.pixels.data(), original.pixels.data() + original.pixels.size()))
                                << what;
                            EXPECT_EQ(picture.shape.bitsPerPixel, 24) << what;
                            continue;
                        }
                        EXPECT_EQ(picture.shape.bitsPerPixel, 8) << what;
                        EXPECT_EQ(picture.shape.indicesInOrder, distinct) << what;
                        uint32_t next = 0;
                        for (uint32_t y = 0; y < 5; ++y) {
                            for (uint32_t x = 0; x < width; ++x) {
                                EXPECT_TRUE(colourAt(picture, x, y) == colourAt(wide, x, y))
                                    << what << " " << x << "," << y;
                                const uint32_t index = picture.row(y)[x];
                                EXPECT_LE(index, next) << what << ": a new index comes in order";
                                next = index == next ? next + 1 : next;
                            }
                            Bytes row(picture.row(y), picture.row(y) + picture.rowBytes());
                            Bytes tail = row;
                            clearRowTail(tail.data(), width, 8);
                            EXPECT_EQ(row, tail) << what;
                        }
                    }
                }
}
