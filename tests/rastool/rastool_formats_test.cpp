// The pieces of rastool's command line that need no files: formats by
// signature and by FORMAT:PATH, the PNG chunks read for the palette, the
// warnings about what a reader left out, and where a batch writes.
#include <gtest/gtest.h>

#include <string>

#include "host/rastool/cli/batch.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"

// Runs five small functions on bytes and strings held in memory and compares their results with
// literal expectations. The signature, prefix and batch tests walk tables of cases and print the
// failing input, so a new case is one more row. The PNG test builds its streams from the helpers
// in the unnamed namespace, which keep lengths and field order right, and then breaks one thing at
// a time. The tests share no mutable state and can run in any order.
TEST(Formats, BySignature) {
    // Two bytes are enough for the netpbm kinds, with a capital P; plain and binary variants give
    // the same format, as P1 and P4 do. PNG needs all eight bytes.
    const std::pair<std::string, FileFormat> cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), FileFormat::Png},
        {std::string("\x89PNG\r\n\x1a", 7), FileFormat::Unknown},  // cut short
        {"P1", FileFormat::Pbm},
        {"P4\n", FileFormat::Pbm},
        {"P2 ", FileFormat::Pgm},
        {"P5", FileFormat::Pgm},
        {"P3", FileFormat::Ppm},
        {"P6", FileFormat::Ppm},
        {"P7\n", FileFormat::Pam},
        {"P8", FileFormat::Unknown},
        {"P", FileFormat::Unknown},
        {"p6", FileFormat::Unknown},
        // Sun Raster is the module's to recognise, not the signature's.
        {std::string("\x59\xA6\x6A\x95", 4), FileFormat::Unknown},
        {"", FileFormat::Unknown},
    };
    for (const auto& c : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.first.data());
        EXPECT_EQ(formatOfSignature(bytes, c.first.size()), c.second) << c.first;
    }
}

TEST(Formats, ByPrefix) {
    struct Case {
        const char* argument;
        FileFormat format;
        const char* path;
    };
    // The prefix matches in either case and ends at the first colon, so the drive colon in the im8
    // row stays in the path.
    const Case cases[] = {
        {"ras:-", FileFormat::SunRaster, "-"},
        {"PPM:out.bin", FileFormat::Ppm, "out.bin"},
        {"im8:C:\\images\\a.bin", FileFormat::SunRaster, "C:\\images\\a.bin"},
        {"C:\\images\\a.ras", FileFormat::Unknown, "C:\\images\\a.ras"},  // a drive, not a format
        {"xyz:a.ras", FileFormat::Unknown, "xyz:a.ras"},
        {"a.ras", FileFormat::Unknown, "a.ras"},
    };
    for (const Case& c : cases) {
        std::string path;
        // The path is filled in for Unknown too, with the whole argument, prefix included.
        EXPECT_EQ(formatOfPrefix(c.argument, &path), c.format) << c.argument;
        EXPECT_EQ(path, c.path) << c.argument;
    }
    EXPECT_NE(unknownOutputFormatText().find("FORMAT:PATH"), std::string::npos);
    EXPECT_NE(unknownOutputFormatText().find(kKnownExtensions), std::string::npos);
}

namespace {
// Twelve bytes surround the data: length, type and four zeros in the CRC's place. Data holding
// zero bytes must come as a std::string with a count, because a bare literal would end at the
// first zero.
std::string chunk(const char* type, const std::string& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    std::string out;
    // Highest byte first, as PNG stores numbers: 771 bytes of data give 00 00 03 03.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
    return out + type + data + std::string(4, '\0');  // the CRC is not checked here
}

std::string ihdr(uint8_t colourType) {
    // Nine bytes, the colour type and three more make IHDR's 13: width 5, height 3, depth 8, then
    // compression 0, filter 0 and interlace 1.
    return chunk("IHDR", std::string("\0\0\0\x05\0\0\0\x03\x08", 9) + static_cast<char>(colourType) +
                             std::string("\0\0\x01", 3));
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
}  // namespace

TEST(PngChunks, PaletteAndHeaderFromTheChunksBeforeTheData) {
    const std::string palette = chunk("PLTE", std::string("\x01\x02\x03\xFF\x00\x80", 6));
    // The text chunk has to be skipped to reach the palette, and there is no IEND, so reading must
    // succeed without one.
    const std::string good = kSignature + ihdr(3) + chunk("tEXt", "a=b") + palette + chunk("tRNS", "\x7F") +
                             chunk("IDAT", "xx") + chunk("PLTE", "\x09\x09\x09");
    PngLayout layout;
    ASSERT_TRUE(readPngLayout(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &layout));
    EXPECT_EQ(layout.width, 5u);
    EXPECT_EQ(layout.height, 3u);
    EXPECT_EQ(layout.bitDepth, 8);
    EXPECT_EQ(layout.colourType, PNG_COLOUR_PALETTE);
    EXPECT_EQ(layout.interlace, 1);
    EXPECT_TRUE(layout.transparency);
    ASSERT_EQ(layout.palette.size(), 2u) << "the PLTE after IDAT is not the palette";
    EXPECT_TRUE(layout.palette[0] == (Rgb{1, 2, 3}));
    EXPECT_TRUE(layout.palette[1] == (Rgb{255, 0, 128}));

    // Every cut of the file, and chunks whose lengths lie: false or a
    // layout, never a read past the bytes (the sanitizer build checks).
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::string part = good.substr(0, cut);
        // The copy is exactly as long as the cut, so a read one byte too far leaves the
        // allocation; inside the longer string it would go unnoticed.
        std::vector<uint8_t> bytes(part.begin(), part.end());
        readPngLayout(bytes.data(), bytes.size(), &layout);
    }
    // The 257 entries are 771 bytes, whole triples but one more than an 8-bit index can reach. The
    // false length claims 0x7FFFFFF0 bytes where three follow.
    const std::string refused[] = {
        kSignature + chunk("PLTE", "\x01\x02\x03") + ihdr(3),                        // IHDR not first
        kSignature + ihdr(3) + chunk("PLTE", ""),                                    // no entries
        kSignature + ihdr(3) + chunk("PLTE", "\x01\x02"),                            // not whole entries
        kSignature + ihdr(3) + chunk("PLTE", std::string(257 * 3, '\x01')),          // 257 entries
        kSignature + ihdr(3) + std::string("\x7F\xFF\xFF\xF0PLTE\x01\x02\x03", 11),  // a length past the end
        std::string("\x89PNG\r\n\x1a\x0b", 8) + ihdr(3),                             // not the signature
    };
    for (const std::string& bad : refused)
        EXPECT_FALSE(readPngLayout(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &layout));
}

TEST(ReadNotes, WarningsNameTheFormatWritten) {
    ReadNotes alpha;
    alpha.alphaDropped = true;
    EXPECT_EQ(readNotesText(alpha, FileFormat::SunRaster), "transparency dropped (Sun Raster has no alpha channel)");
    EXPECT_EQ(readNotesText(alpha, FileFormat::Ppm), "transparency dropped (PPM has no alpha channel)");
    EXPECT_EQ(readNotesText(alpha, FileFormat::Png),
              "transparency dropped (rastool writes PNG without an alpha channel)");
    // Unknown stands for a run that writes no picture, so the reason given is the comparison's.
    EXPECT_EQ(readNotesText(alpha, FileFormat::Unknown),
              "transparency ignored (compare looks at red, green and blue only)");
    // With both flags set the sample note comes first and "; " joins the two.
    ReadNotes both = alpha;
    both.deepSamples = true;
    EXPECT_EQ(readNotesText(both, FileFormat::Pgm),
              "16-bit samples rounded to 8 bits (rastool writes PGM with 8 bits a sample); transparency dropped (PGM "
              "has no alpha channel)");
    EXPECT_EQ(readNotesText(ReadNotes(), FileFormat::Ppm), "");
}

TEST(Batch, OutputBesideTheInputOrInTheFolderGiven) {
    struct Case {
        const char* input;
        const char* format;
        const char* outDir;
        const char* output;
    };
    // Only what follows the last dot of the file name is replaced: a dot in a folder name or at
    // the start of the name does not count. A folder given replaces the input's own, drive
    // included, and gets a slash only if it lacks one.
    const Case cases[] = {
        {"photo.png", "ras", "", "photo.ras"},
        {"dir/photo.PNG", "ppm", "", "dir/photo.ppm"},
        {"dir.v2/no-extension", "ras", "", "dir.v2/no-extension.ras"},
        {"a/b/c.tar.ras", "png", "out", "out/c.tar.png"},
        {"x.ras", "im8", "out/", "out/x.im8"},
        {".hidden", "ppm", "", ".hidden.ppm"},
#if defined(_WIN32)
        {"C:\\images\\photo.ras", "png", "", "C:\\images\\photo.png"},
        {"C:photo.ras", "png", "D:\\out", "D:\\out/photo.png"},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(batchOutputPath(c.input, c.format, c.outDir), c.output) << c.input;
}
