// The pieces of rastool's command line that need no files: formats by
// signature and by FORMAT:PATH, the
// warnings about what a reader left out, and where a batch writes.
#include <gtest/gtest.h>

#include <string>

#include "host/rastool/cli/batch.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/formats/read_notes.h"

// The signature test is exact: a PNG needs its whole 8-byte signature, while a netpbm file needs
// only a capital P and a digit from 1 to 7, whatever comes after or nothing at all.
TEST(Formats, BySignature) {
    // Two digits lead to each of PBM, PGM and PPM (1 and 4, 2 and 5, 3 and 6), so a table that
    // knew only one of each pair would fail here.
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
        // The length travels beside the pointer, so the short rows, down to the empty one, must be
        // refused from the size given.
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
    // A prefix counts in either case and ends at the first colon, so im8:C:\images\a.bin keeps its
    // second colon in the path. An unknown prefix is no error: the whole argument comes back as
    // the path.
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
        EXPECT_EQ(formatOfPrefix(c.argument, &path), c.format) << c.argument;
        // The path is checked for the Unknown rows too, because it must be filled in whether or
        // not a format was found.
        EXPECT_EQ(path, c.path) << c.argument;
    }
    // The message has to offer both ways to name a format, the prefix and the list of extensions.
    EXPECT_NE(unknownOutputFormatText().find("FORMAT:PATH"), std::string::npos);
    EXPECT_NE(unknownOutputFormatText().find(kKnownExtensions), std::string::npos);
}

TEST(ReadNotes, WarningsNameTheFormatWritten) {
    ReadNotes alpha;
    alpha.alphaDropped = true;
    EXPECT_EQ(readNotesText(alpha, FileFormat::SunRaster), "transparency dropped (Sun Raster has no alpha channel)");
    EXPECT_EQ(readNotesText(alpha, FileFormat::Ppm), "transparency dropped (PPM has no alpha channel)");
    EXPECT_EQ(readNotesText(alpha, FileFormat::Png),
              "transparency dropped (rastool writes PNG without an alpha channel)");
    // Unknown stands for compare here, which writes no file, so the note says ignored instead of
    // dropped.
    EXPECT_EQ(readNotesText(alpha, FileFormat::Unknown),
              "transparency ignored (compare looks at red, green and blue only)");
    // The copy keeps alphaDropped set, so both notes apply: samples come first, then transparency,
    // joined by a semicolon.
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
    // Only a last dot inside the file name, and not at its start, begins an extension to replace.
    // The dot of dir.v2 belongs to a folder, c.tar.ras loses only .ras, and .hidden is a whole
    // name that gets .ppm added. A slash already ending the output folder is not doubled.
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
