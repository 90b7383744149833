// rastool's host side without the module: the row layouts in both directions,
// the choice of colour map, netpbm files, the command line and the words for
// the module's results.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/rastool/cli/messages.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/sunraster/raster_rows.h"
#include "host/rastool/sunraster/result_text.h"
#include "host/rastool/sys/file_identity.h"
#include "host/rastool/sys/output_target.h"
#include "raster/row_layout.h"
#include "tests/rastool/test_files.h"

namespace {
// Pixels are stated as lists of Rgb and compared as flat red, green, blue bytes, so one expected
// value serves whatever layout the row under test has. A row is described by an ImageShape, turned
// into those bytes by a RowExpander, and compared as a whole vector. The tests of files work in a
// scratch directory and use the same few names again from case to case.
typedef std::vector<uint8_t> Bytes;

// Stores the pixels one after another at three bytes each, red first, in the layout a fresh
// Picture has. The list must hold no more than width * height pixels; the callers here ask for a
// single row, so row padding never comes into it.
Picture pictureOf(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels) {
    Picture picture;
    picture.shape.width = width;
    picture.shape.height = height;
    std::string error;
    EXPECT_TRUE(allocatePicture(&picture, &error));
    for (size_t i = 0; i < pixels.size(); ++i) {
        picture.pixels.data()[3 * i] = pixels[i].red;
        picture.pixels.data()[3 * i + 1] = pixels[i].green;
        picture.pixels.data()[3 * i + 2] = pixels[i].blue;
    }
    return picture;
}

Bytes rgbBytes(const std::vector<Rgb>& pixels) {
    Bytes out;
    for (const Rgb& p : pixels) out.insert(out.end(), {p.red, p.green, p.blue});
    return out;
}

// Red and blue use 200 rather than 255, so a channel taken from white by mistake shows in the
// bytes.
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{200, 0, 0}, kBlue{0, 0, 200};

// A byte string from a literal that may hold zero bytes.
template <size_t N>
std::string raw(const char (&text)[N]) {
    // N counts the literal's closing zero, hence N - 1. Building the string from the bare pointer
    // would stop at the first zero byte: a PGM whose samples are 00 80 would lose both.
    return std::string(text, N - 1);
}

std::string scratchPath(const char* name) { return std::string(RASTOOL_TEST_SCRATCH) + "/" + name; }
}  // namespace

// PaletteEntry is filled blue, green, red, padding, so {0, 0, 200, 0} is red. The test takes a row
// as it lies in the file, describes it with setFileLayout and checks the colours the expander
// gives.
TEST(RasterRows, DecodesEveryDepthFromTheFileLayout) {
    // Palette for the indexed depths: 0 red, 1 blue, 2 white.
    const PaletteEntry palette[3] = {{0, 0, 200, 0}, {200, 0, 0, 0}, {255, 255, 255, 0}};
    struct Case {
        const char* what;
        // A paletteCount of 0 means no map, although the palette pointer is still passed along.
        int32_t depth, colorOrder, paletteCount;
        // File rows are padded to an even number of bytes: three 1-bit pixels fill one byte and
        // take two.
        Bytes row;
        std::vector<Rgb> pixels;
    };
    // The bits worked out: 0x40 is 01 in its top two bits, so white then black without a map. In
    // the grey row, 0x0F 0x10 holds the nibbles 0, 15 and 1, which times 17 give 0, 255 and 17.
    const Case cases[] = {
        // 1 bit, most significant bit first: 1 0 1, then padding bits.
        {"1-bit", 1, COLOR_ORDER_BGR, 3, {0xA0, 0x00}, {kBlue, kRed, kBlue}},
        // No palette at 1 bit: 0 white, 1 black.
        {"1-bit no map", 1, COLOR_ORDER_BGR, 0, {0x40, 0x00}, {kWhite, kBlack}},
        // 4 bits, high nibble first: 2 1 0.
        {"4-bit", 4, COLOR_ORDER_BGR, 3, {0x21, 0x00}, {kWhite, kBlue, kRed}},
        // No palette at 4 bits: 16 grey steps of 17.
        {"4-bit grey", 4, COLOR_ORDER_BGR, 0, {0x0F, 0x10}, {kBlack, kWhite, Rgb{17, 17, 17}}},
        // 8 bits: one index a byte; index 7 lies past the palette: black.
        {"8-bit", 8, COLOR_ORDER_BGR, 3, {2, 0, 7, 0}, {kWhite, kRed, kBlack}},
        // 24 bits blue green red, and red green blue for ras_type 3.
        {"24-bit BGR", 24, COLOR_ORDER_BGR, 0, {1, 2, 3, 4, 5, 6}, {Rgb{3, 2, 1}, Rgb{6, 5, 4}}},
        {"24-bit RGB", 24, COLOR_ORDER_RGB, 0, {1, 2, 3, 4, 5, 6}, {Rgb{1, 2, 3}, Rgb{4, 5, 6}}},
        // 32 bits: the first byte of each pixel is padding.
        {"32-bit BGR", 32, COLOR_ORDER_BGR, 0, {9, 1, 2, 3, 9, 4, 5, 6}, {Rgb{3, 2, 1}, Rgb{6, 5, 4}}},
        {"32-bit RGB", 32, COLOR_ORDER_RGB, 0, {9, 1, 2, 3, 9, 4, 5, 6}, {Rgb{1, 2, 3}, Rgb{4, 5, 6}}},
    };
    for (const Case& c : cases) {
        const uint32_t width = static_cast<uint32_t>(c.pixels.size());
        ImageShape shape;
        shape.width = width;
        setFileLayout(&shape, c.depth, c.colorOrder, palette, c.paletteCount);
        Bytes row = c.row;
        // The expander is not given 32-bit rows directly: they are first narrowed to 24 bits,
        // dropping the padding byte of each pixel. The buffer is therefore sized as a padded
        // 24-bit row, 6 bytes for two pixels.
        if (c.depth == 32) {
            row.assign(static_cast<size_t>(paddedRowLength(unpaddedRowLength(width, 24))), 0xCD);
            thirtyTwoToTwentyFour(c.row.data(), width, c.colorOrder == COLOR_ORDER_RGB, row.data());
        }
        RowExpander expander;
        expander.setUp(shape, PixelBytes::Rgb);
        // No expected colour contains 0xCD, so a byte the expander leaves unwritten fails the
        // comparison.
        Bytes rgb(3 * c.pixels.size(), 0xCD);
        expander.expand(row.data(), width, rgb.data());
        EXPECT_EQ(rgb, rgbBytes(c.pixels)) << c.what;
    }
}

// Checks two things for each depth: that the encoder gives exactly the file's bytes, and that the
// decoding side turns those bytes back into the same pixels.
TEST(RasterRows, EncodesPaddedRowsThatDecodeBack) {
    // Five pixels, an odd number, make padding necessary at 4, 8 and 24 bits: 3, 5 and 15 bytes
    // become 4, 6 and 16. At 4 bits the indices 0 1 2 1 0 pack as 01 21 00, the last low nibble
    // being unused.
    const std::vector<Rgb> pixels = {kRed, kBlue, kWhite, kBlue, kRed};
    const Picture picture = pictureOf(5, 1, pixels);
    struct Case {
        int32_t depth;
        Bytes row;  // the file's row, padding byte last
    };
    // Palette in order of appearance: red 0, blue 1, white 2.
    const Case cases[] = {
        {4, {0x01, 0x21, 0x00, 0x00}},
        {8, {0, 1, 2, 1, 0, 0}},
        {24, {0, 0, 200, 200, 0, 0, 255, 255, 255, 200, 0, 0, 0, 0, 200, 0}},
        {32, {0, 0, 0, 200, 0, 200, 0, 0, 0, 255, 255, 255, 0, 200, 0, 0, 0, 0, 0, 200}},
    };
    for (const Case& c : cases) {
        WritePalette palette;
        uint32_t found = 0;
        // Only indexed depths need a palette. At 24 and 32 bits it stays empty, and the layout
        // below is then set up with no entries.
        if (c.depth <= 8) {
            ASSERT_TRUE(choosePalette(picture, c.depth, &palette, &found));
        }
        RowEncoder encoder;
        encoder.setUp(picture.shape, c.depth, palette);
        // Filled with 0xCD so that the expected zero padding byte must have been written by the
        // encoder and is not just left over.
        Bytes row(static_cast<size_t>(paddedRowLength(unpaddedRowLength(5, c.depth))), 0xCD);
        encoder.encode(picture.row(0), row.data());
        EXPECT_EQ(row, c.row) << c.depth;

        std::vector<PaletteEntry> entries;
        // Rgb starts with red and PaletteEntry with blue, so the members are named one by one
        // here.
        for (const Rgb& p : palette.colours) entries.push_back(PaletteEntry{p.blue, p.green, p.red, 0});
        ImageShape shape;
        shape.width = 5;
        setFileLayout(&shape, c.depth, COLOR_ORDER_BGR, entries.data(), static_cast<int32_t>(entries.size()));
        // The same narrowing as a reader needs for 32-bit rows; false because this row was encoded
        // blue first.
        if (c.depth == 32) {
            Bytes wide(static_cast<size_t>(paddedRowLength(unpaddedRowLength(5, 24))));
            thirtyTwoToTwentyFour(row.data(), 5, false, wide.data());
            row = wide;
        }
        RowExpander expander;
        expander.setUp(shape, PixelBytes::Rgb);
        Bytes rgb(15);
        expander.expand(row.data(), 5, rgb.data());
        EXPECT_EQ(rgb, rgbBytes(pixels)) << c.depth;
    }
}

// Bits are rounded up to whole bytes, then bytes up to an even count: 17 pixels of 1 bit need 3
// bytes and are stored in 4, while 16 pixels need 2 and stay at 2. A width of 0 gives 0, with no
// padding added.
TEST(RasterRows, RowLengths) {
    // width, depth, unpadded, padded
    const int64_t cases[][4] = {{17, 1, 3, 4},  {16, 1, 2, 2},   {5, 4, 3, 4}, {5, 8, 5, 6},
                                {3, 24, 9, 10}, {3, 32, 12, 12}, {0, 24, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(unpaddedRowLength(c[0], static_cast<int32_t>(c[1])), c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(paddedRowLength(unpaddedRowLength(c[0], static_cast<int32_t>(c[1]))), c[3]) << c[0] << "x" << c[1];
    }
}

TEST(PaletteChoice, KeepsExactColoursOrRefuses) {
    const Rgb grey{128, 128, 128};
    struct Case {
        const char* what;
        std::vector<Rgb> pixels;
        // Empty when the picture comes without a colour map.
        std::vector<Rgb> sourceMap;
        int32_t depth;
        bool fits;
        std::vector<Rgb> chosen;  // empty with greyRamp
        bool greyRamp;
    };
    // Three rules to notice: at 1 bit white is entry 0 even when black comes first in the picture;
    // a source map holding all the picture's colours is kept whole, unused entries and order
    // included; a map lacking one of them is dropped for the colours found.
    const Case cases[] = {
        {"order of appearance", {kBlue, kRed, kBlue}, {}, 4, true, {kBlue, kRed}, false},
        {"black and white at 1 bit: white 0, black 1", {kBlack, kWhite}, {}, 1, true, {kWhite, kBlack}, false},
        {"grey at 8 bits: the 256 levels", {grey, kBlack}, {}, 8, true, {}, true},
        {"grey at 4 bits: its own colours", {grey, kBlack}, {}, 4, true, {grey, kBlack}, false},
        {"the source's map is kept", {kRed}, {kBlack, kRed, kBlue}, 4, true, {kBlack, kRed, kBlue}, false},
        {"a source map without the colour is not", {kWhite}, {kBlack, kRed}, 4, true, {kWhite}, false},
        {"three colours do not fit in 1 bit", {kRed, kBlue, kWhite}, {}, 1, false, {}, false},
    };
    for (const Case& c : cases) {
        Picture picture = pictureOf(static_cast<uint32_t>(c.pixels.size()), 1, c.pixels);
        picture.shape.palette = c.sourceMap;
        WritePalette palette;
        uint32_t found = 0;
        EXPECT_EQ(choosePalette(picture, c.depth, &palette, &found), c.fits) << c.what;
        // The one refused case has three colours at a depth that holds two, so the count reported
        // is 3. The palette is not looked at after a refusal.
        if (!c.fits) {
            EXPECT_EQ(found, 3u) << c.what;
            continue;
        }
        EXPECT_EQ(palette.greyRamp, c.greyRamp) << c.what;
        // With the ramp, the list of chosen colours in the case is left empty, so only the number
        // of levels is checked.
        if (c.greyRamp) {
            EXPECT_EQ(palette.colours.size(), 256u) << c.what;
        } else {
            EXPECT_TRUE(palette.colours == c.chosen) << c.what;
        }
    }
}

TEST(PaletteChoice, CountsUpTo257ColoursAndNamesTheDepth) {
    std::vector<Rgb> pixels;
    // The low byte of i goes to red and the rest to green, so all 300 colours differ. With red
    // alone, pixel 256 would repeat pixel 0 and the picture would fit in 256 entries.
    for (int i = 0; i < 300; ++i) pixels.push_back(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    const Picture picture = pictureOf(300, 1, pixels);
    WritePalette palette;
    uint32_t found = 0;
    EXPECT_FALSE(choosePalette(picture, 8, &palette, &found));
    // Not 300: the counting ends at the first colour too many, which is enough to refuse.
    EXPECT_EQ(found, 257u);
    // Pairs of colour count and expected depth, taken on both sides of each limit. Three colours
    // already need 4 bits, since no 2-bit depth is offered.
    const uint32_t counts[][2] = {{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}};
    for (const auto& c : counts) EXPECT_EQ(depthForColours(c[0]), static_cast<int32_t>(c[1])) << c[0];
}

TEST(Netpbm, ReadsEveryBinaryForm) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<Rgb> pixels;
        int32_t naturalDepth;
        bool grey;
        bool warns;
    };
    // The meaning of a bit depends on the form: in PBM 1 is black, so 0xA0 (101) reads black,
    // white, black, while in PAM BLACKANDWHITE 0 is black. The RGB_ALPHA case expects the colour
    // samples unchanged, the alpha of 0x80 dropped and not blended in.
    const Case cases[] = {
        // P4: 3 pixels 1 0 1 (1 is black), a comment in the header.
        {"PBM", raw("P4\n# made by hand\n3 1\n\xA0"), {kBlack, kWhite, kBlack}, 1, true, false},
        {"PGM", raw("P5 2 1 255\n\x00\x80"), {kBlack, Rgb{128, 128, 128}}, 8, true, false},
        // maxval 15 scales to 0-255.
        {"PGM maxval 15", raw("P5 1 1 15\n\x0F"), {kWhite}, 8, true, false},
        {"PPM", raw("P6\n1 1\n255\n\x01\x02\x03"), {Rgb{1, 2, 3}}, 24, false, false},
        {"PAM RGB_ALPHA",
         raw("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x80"),
         {Rgb{1, 2, 3}},
         24,
         false,
         true},
        {"PAM BLACKANDWHITE",
         raw("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01"),
         {kBlack, kWhite},
         1,
         true,
         false},
    };
    for (const Case& c : cases) {
        const std::string path = scratchPath("read.pnm");
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(c.file.data(), 1, c.file.size(), file);
        // Closing flushes the stdio buffer; before that, readNetpbm could find the file still
        // empty.
        fclose(file);
        Picture picture;
        std::string error;
        ReadNotes notes;
        ASSERT_TRUE(readNetpbm(path, &picture, &error, &notes)) << c.what << ": " << error;
        EXPECT_EQ(picture.shape.width * picture.shape.height, c.pixels.size()) << c.what;
        // The reader may keep rows in the file's packed form, so the pixels are compared after
        // expanding by the shape it reported. Row 0 is the whole picture, as every case has a
        // height of 1.
        RowExpander expander;
        expander.setUp(picture.shape, PixelBytes::Rgb);
        Bytes rgb(3 * c.pixels.size());
        expander.expand(picture.row(0), picture.shape.width, rgb.data());
        EXPECT_EQ(rgb, rgbBytes(c.pixels)) << c.what;
        EXPECT_EQ(picture.shape.naturalDepth, c.naturalDepth) << c.what;
        EXPECT_EQ(picture.shape.grey, c.grey) << c.what;
        EXPECT_EQ(notes.alphaDropped, c.warns) << c.what;
    }
}

TEST(Netpbm, RefusesWhatItCannotRead) {
    // The refusals come at different stages: the signature, a sample's value, the maxval, the
    // amount of data (3 bytes where two pixels need 6) and a header that stops after the width.
    const std::pair<std::string, const char*> cases[] = {
        {"GIF89a", "not a netpbm file"},
        {"P3 1 1 255 0 0 256", "sample 256 of pixel (0, 0) is above the file's maxval 255"},
        {"P6 1 1 65536\n\x00\x00\x00\x00\x00\x00", "maxval is above 65535"},
        {"P6 2 1 255\n\x01\x02\x03", "ends before its last row"},
        {"P6 2", "no valid height"},
    };
    for (const auto& c : cases) {
        const std::string path = scratchPath("bad.pnm");
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(c.first.data(), 1, c.first.size(), file);
        fclose(file);
        Picture picture;
        std::string error;
        ReadNotes notes;
        EXPECT_FALSE(readNetpbm(path, &picture, &error, &notes)) << c.first;
        // Only a part of the message is looked for, so the wording around it may change.
        EXPECT_NE(error.find(c.second), std::string::npos) << c.first << ": " << error;
    }
}

TEST(Netpbm, WritesEachKindAndRefusesPixelsItCannotHold) {
    const Rgb grey{9, 9, 9};
    struct Case {
        const char* what;
        NetpbmKind kind;
        std::vector<Rgb> pixels;
        bool grey;
        std::string expected;  // the whole file; empty: refused
    };
    // The kinds differ in what they can hold: PBM takes black and white only, PGM greys only. Pnm
    // leaves the choice to the writer, which goes by the picture's grey flag. The 0xC8 in the PPM
    // is red's 200.
    const Case cases[] = {
        {"PBM", NetpbmKind::Pbm, {kBlack, kWhite, kBlack}, true, raw("P4\n3 1\n\xA0")},
        {"PBM refuses grey", NetpbmKind::Pbm, {grey}, true, ""},
        {"PGM", NetpbmKind::Pgm, {grey, kWhite}, true, raw("P5\n2 1\n255\n\x09\xFF")},
        {"PGM refuses colour", NetpbmKind::Pgm, {kRed}, false, ""},
        {"PPM", NetpbmKind::Ppm, {kRed}, false, raw("P6\n1 1\n255\n\xC8\x00\x00")},
        {"PAM grey",
         NetpbmKind::Pam,
         {grey},
         true,
         raw("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x09")},
        {"PNM of a grey source is PGM", NetpbmKind::Pnm, {grey}, true, raw("P5\n1 1\n255\n\x09")},
    };
    for (const Case& c : cases) {
        Picture picture = pictureOf(static_cast<uint32_t>(c.pixels.size()), 1, c.pixels);
        // pictureOf fills in only size and pixels, so what a reader would have found out about the
        // source is set by hand.
        picture.shape.grey = c.grey;
        picture.shape.naturalDepth = c.grey ? 8 : 24;
        const std::string path = scratchPath("written.pnm");
        // Clears away the previous case's file; otherwise a refused case would find that one and
        // appear to have left a file behind.
        remove(path.c_str());
        std::string error;
        bool written;
        {
            // The writer writes the target's temporary file; a refused picture
            // never reaches path.
            OutputTarget target;
            ASSERT_TRUE(target.open(path, OutputTarget::Writer::Rastool, &error)) << error;
            NetpbmWriter writer(target.path(), c.kind);
            // The commit runs only if all rows were written, and it is what puts the file at path.
            // The block ends before path is examined, so the target has been destroyed by then.
            written = copyRows(picture, writer, &error) && target.commit(&error);
        }
        EXPECT_EQ(written, !c.expected.empty()) << c.what << ": " << error;
        // Opened for both outcomes: after a refusal the null result is itself what is checked.
        FILE* file = fopen(path.c_str(), "rb");
        if (c.expected.empty()) {
            // Refused with the pixel named, and no half-written file left.
            EXPECT_NE(error.find("pixel (0, 0)"), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(file, nullptr) << c.what;
        } else {
            ASSERT_NE(file, nullptr) << c.what;
            char bytes[256];
            const size_t got = fread(bytes, 1, sizeof bytes, file);
            EXPECT_EQ(std::string(bytes, got), c.expected) << c.what;
        }
        // The file is null after a refusal, and fclose must not be given a null pointer.
        if (file)
            fclose(file);
    }
}

TEST(Formats, ByExtensionInAnyCase) {
    const std::pair<const char*, FileFormat> cases[] = {
        {"a.ras", FileFormat::SunRaster},       {"B.IM24", FileFormat::SunRaster}, {"c.sun", FileFormat::SunRaster},
        {"dir.v2/x.rs", FileFormat::SunRaster}, {"p.PNG", FileFormat::Png},        {"q.pam", FileFormat::Pam},
        {"dir.ras/noext", FileFormat::Unknown}, {"x.gif", FileFormat::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(formatOfPath(c.first), c.second) << c.first;
}

TEST(ResultText, EveryCodeInWords) {
    const int32_t codes[] = {RESULT_NO_MEMORY,   RESULT_WRITE_FAILED,  RESULT_READ_FAILED,   RESULT_BAD_FORMAT,
                             RESULT_OPEN_FAILED, RESULT_NULL_ARGUMENT, RESULT_CREATE_FAILED, RESULT_BAD_DEPTH};
    for (ModuleCall call : {ModuleCall::Info, ModuleCall::Load, ModuleCall::Save})
        for (int32_t code : codes) {
            const std::string text = resultText(code, call);
            // Longer than 20 characters, so a bare word or an empty string does not pass as an
            // explanation.
            EXPECT_GT(text.size(), 20u) << code;
            EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << "a bare code: " << text;
        }
    EXPECT_NE(resultText(RESULT_BAD_FORMAT, ModuleCall::Info).find("not a Sun Raster file"), std::string::npos);
    // A code outside the known ones still gets words, which say that it is not documented.
    EXPECT_NE(resultText(-99, ModuleCall::Load).find("does not document"), std::string::npos);
}

// The stamp that tells the file rastool checked from the one the module then
// reads: any rewrite, a change of size or another file under the name.
TEST(FileStamp, TellsEveryChangeOfTheFile) {
    const std::string path = scratchPath("stamped.bin"), other = scratchPath("stamped.new");
    writeBytes(path, "0123456789");
    FileStamp first, again;
    ASSERT_TRUE(stampOfPath(path, &first));
    ASSERT_TRUE(stampOfPath(path, &again));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.size, 10);

    // Later than the file system's clock step (a few milliseconds on Linux).
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    // The next rewrite keeps the size at 10 bytes, so without this wait both writes could carry
    // the same time and the stamps could be equal.
    later();
    writeBytes(path, "9876543210");  // the same size, other bytes
    FileStamp rewritten;
    ASSERT_TRUE(stampOfPath(path, &rewritten));
    EXPECT_NE(rewritten, first);

    // No wait is needed here: the size falls from 10 to 5, which alone makes the stamps differ.
    writeBytes(path, "01234");
    FileStamp cut;
    ASSERT_TRUE(stampOfPath(path, &cut));
    EXPECT_NE(cut, rewritten);
    EXPECT_EQ(cut.size, 5);

    // Written while the old file still exists, so the two cannot share an identity. If path were
    // removed first, the file system might give its freed number to the new file.
    writeBytes(other, "01234");
    // Removed first because rename does not replace an existing file on every platform; on Windows
    // it fails.
    remove(path.c_str());
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    FileStamp replaced;
    ASSERT_TRUE(stampOfPath(path, &replaced));
    EXPECT_NE(replaced.identity, cut.identity);
    EXPECT_NE(replaced, cut);
    remove(path.c_str());
    EXPECT_FALSE(stampOfPath(path, &replaced));
}

// Every message of rastool is one of these lines.
TEST(Messages, OneFormatForEveryLine) {
    // A temporary file takes the place of stderr, so the exact bytes printed can be read back; it
    // is deleted when closed.
    FILE* err = tmpfile();
    ASSERT_NE(err, nullptr);
    report(err, "a.ras", "cannot open the file (No such file or directory)");
    // With an empty name the line goes straight from the program's prefix to the text, with no
    // second colon.
    report(err, "", "no command given; see rastool --help");
    warn(err, "b.ppm", "the alpha channel is dropped");
    // A warning without text prints nothing, not even a prefix.
    warn(err, "b.ppm", "");
    note(err, "12 converted, 1 failed");
    showWarnings(false);
    warn(err, "c.ppm", "not shown");
    // The switch outlives this call and warn is not told of it, so it is set back for whatever
    // runs later in the same process.
    showWarnings(true);
    // A stream opened for both must be repositioned between writing and reading.
    rewind(err);
    char bytes[512];
    const size_t got = fread(bytes, 1, sizeof bytes, err);
    fclose(err);
    // Comparing the whole output also proves the silence: six calls, four lines, with the empty
    // and the switched-off warning absent.
    EXPECT_EQ(std::string(bytes, got),
              "rastool: a.ras: cannot open the file (No such file or directory)\n"
              "rastool: no command given; see rastool --help\n"
              "rastool: warning: b.ppm: the alpha channel is dropped\n"
              "rastool: 12 converted, 1 failed\n");
}
