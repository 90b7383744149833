// rastool as netpbm and ImageMagick users meet it: formats told by the first
// bytes whatever the name, standard input and output, FORMAT:PATH in every
// command, plain and 16-bit netpbm read as netpbm reads them, palette PNG
// kept as a colour map.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/rastool/test_files.h"

namespace {
// Each test in a folder of its own: ctest runs them at the same time.
std::string folder() {
    return std::string(INTEROP_WORK) + "/streams-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
std::string at(const std::string& name) { return folder() + "/" + name; }
const std::string kSamples = SAMPLES_DIR "/";

void writeFile(const std::string& name, const std::string& bytes) { writeBytes(at(name), bytes); }

std::string readFile(const std::string& name) { return fileBytes(at(name)); }

// Runs a shell command in the folder; standard output (and standard error,
// when asked) in *output, the exit status as the result.
int runIn(const std::string& command, std::string* output, bool withErrors = true) {
    const std::string line = "cd '" + folder() + "' && (" + command + ")" + (withErrors ? " 2>&1" : " 2>/dev/null");
    return runShell(line, output);
}

std::string rastool() { return std::string(RASTOOL); }

void makeFolder() { ASSERT_EQ(system(("rm -rf '" + folder() + "' && mkdir -p '" + folder() + "'").c_str()), 0); }

// A binary netpbm image of pseudo-random samples up to maxval, 8 or 16 bits a
// sample as maxval asks.
std::string binaryNetpbm(char type, uint32_t width, uint32_t height, uint32_t maxval, uint32_t seed) {
    const uint32_t samples = type == '6' ? 3 : 1;
    std::string out = std::string("P") + type + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                      std::to_string(maxval) + "\n";
    uint32_t state = seed;
    for (uint32_t i = 0; i < width * height * samples; ++i) {
        state = state * 1103515245u + 12345u;
        uint32_t v = (state >> 8) % (maxval + 1);
        if (i % 7 == 0)
            v = maxval;  // the top value, exactly
        if (maxval > 255)
            out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}
}  // namespace

// Sun Raster files of old archives are named .can, .logo, .rs, or nothing;
// one may even be called .png. Each is read as Sun Raster by its bytes.
TEST(RastoolFormats, ContentDecidesWhateverTheName) {
    makeFolder();
    const std::string sample = kSamples + "python-pillow_Pillow_hopper.ras";
    std::string output;
    ASSERT_EQ(runIn("cp '" + sample + "' hopper.ras && rasttopnm hopper.ras > expected.ppm", &output), 0) << output;
    for (const char* name : {"hopper.can", "hopper.logo", "hopper.rs", "hopper.png", "hopper", "HOPPER.PPM"}) {
        ASSERT_EQ(runIn(std::string("cp hopper.ras '") + name + "'", &output), 0);
        EXPECT_EQ(runIn(rastool() + " convert '" + name + "' out.ppm", &output), 0) << name << "\n" << output;
        EXPECT_TRUE(readFile("out.ppm") == readFile("expected.ppm")) << name;
        EXPECT_EQ(runIn(rastool() + " info '" + name + "'", &output), 0) << name << "\n" << output;
        EXPECT_NE(output.find(std::string(name) + ": Sun Raster 128 x 128"), std::string::npos) << output;
        EXPECT_EQ(runIn(rastool() + " compare '" + name + "' expected.ppm", &output), 0) << name << "\n" << output;
        remove(at("out.ppm").c_str());
    }
    // And PNG and netpbm bytes under a Sun Raster name.
    ASSERT_EQ(runIn(rastool() + " convert hopper.ras png:real-png.ras", &output), 0) << output;
    ASSERT_EQ(runIn("pnmtoplainpnm expected.ppm > plain-ppm.ras", &output), 0) << output;
    for (const char* name : {"real-png.ras", "plain-ppm.ras"}) {
        EXPECT_EQ(runIn(rastool() + " compare '" + name + "' hopper.ras", &output), 0) << name << "\n" << output;
    }
    // Neither the bytes nor the name say what a file is.
    writeFile("notes.txt", "These are not the pixels you are looking for.\n");
    writeFile("empty", "");
    const std::pair<const char*, const char*> refused[] = {
        {"convert notes.txt out.ppm", "notes.txt: not an image rastool reads"},
        {"convert empty out.ppm", "empty: the file is empty"},
        {"convert hopper.ras out.gif", "out.gif: unknown file type: the name does not say which format to write"},
        {"convert hopper.ras out.gif", "FORMAT:PATH"},
        // A name that says Sun Raster gets the module's own reason.
        {"convert ras:notes.txt out.ppm", "notes.txt: not a Sun Raster file"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(runIn(rastool() + " " + c.first, &output), 2) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second), std::string::npos) << c.first << "\n" << output;
        EXPECT_EQ(readFile("out.ppm"), "(none)") << c.first;
    }
}

// Standard input for every format, the result equal to the file's.
TEST(RastoolStreams, StandardInputForEveryFormat) {
    makeFolder();
    std::string output;
    writeFile("colour.ppm", binaryNetpbm('6', 7, 5, 255, 1));
    ASSERT_EQ(runIn("pnmtoplainpnm colour.ppm > plain.ppm && pnmtopng colour.ppm > colour.png && "
                    "pamtopam < colour.ppm > colour.pam && ppmtopgm colour.ppm > grey.pgm && "
                    "pgmtopbm grey.pgm > bits.pbm && pnmtoplainpnm bits.pbm > plainbits.pbm",
                    &output),
              0)
        << output;
    ASSERT_EQ(runIn(rastool() + " convert colour.ppm colour.ras", &output), 0) << output;
    ASSERT_EQ(runIn(rastool() + " convert colour.ppm colour-rle.ras --rle", &output), 0) << output;
    for (const char* name : {"colour.ppm", "plain.ppm", "colour.png", "colour.pam", "grey.pgm", "bits.pbm",
                             "plainbits.pbm", "colour.ras", "colour-rle.ras"}) {
        remove(at("from-file.pam").c_str());
        remove(at("from-stdin.pam").c_str());
        ASSERT_EQ(runIn(rastool() + " convert '" + name + "' from-file.pam", &output), 0) << name << "\n" << output;
        EXPECT_EQ(runIn(rastool() + " convert - from-stdin.pam < '" + name + "'", &output), 0) << name << "\n"
                                                                                               << output;
        EXPECT_TRUE(readFile("from-stdin.pam") == readFile("from-file.pam")) << name;
        // Through a pipe too, which cannot seek.
        remove(at("from-stdin.pam").c_str());
        EXPECT_EQ(runIn("cat '" + std::string(name) + "' | " + rastool() + " convert - from-stdin.pam", &output), 0)
            << name << "\n"
            << output;
        EXPECT_TRUE(readFile("from-stdin.pam") == readFile("from-file.pam")) << name;
        EXPECT_EQ(runIn("cat '" + std::string(name) + "' | " + rastool() + " compare - '" + name + "'", &output), 0)
            << name << "\n"
            << output;
    }
    // An empty standard input is an error that says so.
    EXPECT_EQ(runIn(rastool() + " convert - out.ppm < /dev/null", &output), 2) << output;
    EXPECT_NE(output.find("-: the file is empty"), std::string::npos) << output;
}

// netpbm's own reading is the oracle: pnmtoplainpnm writes the same image
// plain, pamdepth scales any maxval to 255.
TEST(RastoolNetpbm, PlainAndDeepFilesReadAsNetpbmReadsThem) {
    makeFolder();
    std::string output;
    struct Case {
        const char* name;
        char type;
        uint32_t maxval;
    };
    const Case cases[] = {
        {"grey8.pgm", '5', 255},     {"grey100.pgm", '5', 100},    {"grey1000.pgm", '5', 1000},
        {"grey16.pgm", '5', 65535},  {"colour16.ppm", '6', 65535}, {"colour7.ppm", '6', 7},
        {"colour300.ppm", '6', 300}, {"colour256.ppm", '6', 256},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        writeFile(c.name, binaryNetpbm(c.type, 13, 6, c.maxval, seed++));
        const std::string n = c.name;
        ASSERT_EQ(runIn("pnmtoplainpnm " + n + " > plain-" + n + " && pamdepth 255 " + n + " > eight-" + n, &output), 0)
            << n << "\n"
            << output;
        // The plain form, the binary form and netpbm's 8-bit form: the same.
        EXPECT_EQ(runIn(rastool() + " compare plain-" + n + " " + n, &output), 0) << n << "\n" << output;
        EXPECT_EQ(runIn(rastool() + " compare " + n + " eight-" + n, &output), 0) << n << "\n" << output;
        EXPECT_EQ(runIn(rastool() + " compare plain-" + n + " eight-" + n, &output), 0) << n << "\n" << output;
        // And so is the file rastool writes, byte for byte with pamdepth's.
        ASSERT_EQ(runIn(rastool() + " convert plain-" + n + " pnm:out-" + n, &output), 0) << n << "\n" << output;
        EXPECT_TRUE(readFile("out-" + n) == readFile("eight-" + n)) << n;
    }
    // A 16-bit PNG, rounded as pamdepth rounds (not truncated).
    ASSERT_EQ(runIn("pnmtopng colour16.ppm > colour16.png", &output), 0) << output;
    EXPECT_EQ(runIn(rastool() + " compare colour16.png eight-colour16.ppm", &output), 0) << output;
    EXPECT_NE(output.find("16-bit samples rounded to 8 bits"), std::string::npos) << output;

    // Comments and white space anywhere the format pages allow them.
    writeFile("spaced.pgm", "P2#c\n 3\t2 # width and height\n\r10\n0 5\n#x\n10\n\n1 2 3 ");
    writeFile("spaced.pbm", "P1\n# bits\n3 2\n1 0 1\n011\n");
    for (const char* name : {"spaced.pgm", "spaced.pbm"}) {
        const std::string n = name;
        ASSERT_EQ(runIn("pnmtoplainpnm " + n + " > netpbm-" + n, &output), 0) << n << "\n" << output;
        EXPECT_EQ(runIn(rastool() + " compare " + n + " netpbm-" + n, &output), 0) << n << "\n" << output;
    }

    // A sample above maxval is an error, as in netpbm.
    const std::pair<const char*, std::string> refused[] = {
        {"above.pgm", std::string("P5 2 1 100\n\x10\x65", 13)},
        {"above16.pgm", std::string("P5 1 1 1000\n\x03\xE9", 14)},
        {"above.ppm", "P3 1 1 9\n1 2 10\n"},
        {"above.pbm", "P1 2 1\n1 2\n"},
    };
    for (const auto& c : refused) {
        writeFile(c.first, c.second);
        EXPECT_NE(runIn(std::string("pnmtoplainpnm ") + c.first + " > /dev/null", &output), 0) << c.first;
        EXPECT_EQ(runIn(rastool() + " convert " + c.first + " out.ras", &output), 2) << c.first << "\n" << output;
        EXPECT_NE(output.find("pixel ("), std::string::npos) << c.first << "\n" << output;
        EXPECT_EQ(readFile("out.ras"), "(none)") << c.first;
    }
}

// A netpbm header that claims more samples than the file can hold is refused
// before any memory is taken for the picture.
TEST(RastoolNetpbm, ShortFilesRefusedBeforeAllocating) {
    makeFolder();
    std::string output;
    const std::pair<const char*, const char*> cases[] = {
        {"P1 30000 30000\n0101", "30000 x 30000 pixels need at least 900000000 bytes, the file has 19"},
        {"P6 20000 20000 65535\n0101", "20000 x 20000 pixels need at least 2400000000 bytes, the file has 25"},
        {"P4 64 2\n\x01", "64 x 2 pixels need at least 16 bytes, the file has 9"},
    };
    for (const auto& c : cases) {
        writeFile("short.pnm", c.first);
        // The sizes in the message come from the check made before allocating.
        EXPECT_EQ(runIn(rastool() + " convert short.pnm out.ras", &output), 2) << output;
        EXPECT_NE(output.find("short.pnm: the file ends before its last row (" + std::string(c.second)),
                  std::string::npos)
            << output;
    }
}

// A palette PNG becomes an 8-bit Sun Raster file with the PNG's palette, in
// its order; a truecolour PNG keeps 24 bits.
TEST(RastoolPng, PaletteKeptInItsOrder) {
    makeFolder();
    std::string output;
    const std::string png = kSamples + "KDE_kimageformats_rgb-gimp-2.10-pal16.png";
    ASSERT_EQ(runIn("cp '" + png + "' pal.png", &output), 0);
    const std::string bytes = readFile("pal.png");
    const size_t plte = bytes.find("PLTE");
    ASSERT_NE(plte, std::string::npos);
    const uint32_t length = static_cast<uint8_t>(bytes[plte - 1]) | static_cast<uint8_t>(bytes[plte - 2]) << 8;
    ASSERT_EQ(length % 3, 0u);
    const uint32_t entries = length / 3;
    ASSERT_EQ(runIn(rastool() + " convert pal.png pal.ras", &output), 0) << output;
    const std::string ras = readFile("pal.ras");
    ASSERT_GE(ras.size(), 32u + length);
    auto field = [&](int i) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(ras[4 * i + k]);
        return v;
    };
    EXPECT_EQ(field(3), 8u);      // depth
    EXPECT_EQ(field(6), 1u);      // RMT_EQUAL_RGB
    EXPECT_EQ(field(7), length);  // the map: every PLTE entry
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(ras[32 + c * entries + i], bytes[plte + 4 + 3 * i + c]) << "entry " << i << " channel " << c;
    EXPECT_EQ(runIn(rastool() + " compare pal.png pal.ras", &output), 0) << output;
    // --depth still decides when given.
    ASSERT_EQ(runIn(rastool() + " convert pal.png deep.ras --depth 24", &output), 0) << output;
    EXPECT_EQ(readFile("deep.ras").substr(12, 4), std::string("\0\0\0\x18", 4));
    // Truecolour stays 24 bits.
    ASSERT_EQ(runIn(rastool() + " convert '" + kSamples + "KDE_kimageformats_rgb24.png' rgb.ras", &output), 0)
        << output;
    EXPECT_EQ(readFile("rgb.ras").substr(12, 4), std::string("\0\0\0\x18", 4));
}

// Standard output for every format, byte for byte the file rastool writes,
// to a pipe as well as to a file.
TEST(RastoolStreams, StandardOutputForEveryFormat) {
    makeFolder();
    std::string output;
    writeFile("colour.ppm", binaryNetpbm('6', 9, 4, 255, 3));
    writeFile("grey.pgm", binaryNetpbm('5', 9, 4, 255, 4));
    ASSERT_EQ(runIn("pgmtopbm grey.pgm > bits.pbm", &output), 0) << output;
    struct Case {
        const char* input;
        const char* format;
        const char* options;
    };
    const Case cases[] = {
        {"colour.ppm", "ras", ""},      {"colour.ppm", "ras", "--rle"}, {"grey.pgm", "ras", "--depth 8"},
        {"bits.pbm", "ras", ""},        {"colour.ppm", "png", ""},      {"grey.pgm", "png", ""},
        {"bits.pbm", "pbm", ""},        {"grey.pgm", "pgm", ""},        {"colour.ppm", "ppm", ""},
        {"colour.ppm", "pam", ""},      {"bits.pbm", "pnm", ""},        {"colour.ppm", "ppm", "--plain"},
        {"grey.pgm", "pgm", "--plain"}, {"bits.pbm", "pbm", "--plain"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.input) + " " + c.format + " " + c.options;
        const std::string file = std::string("out.") + c.format;
        remove(at(file).c_str());
        ASSERT_EQ(runIn(rastool() + " convert " + c.input + " " + file + " " + c.options, &output), 0)
            << what << output;
        EXPECT_EQ(
            runIn(rastool() + " convert " + c.input + " " + c.format + ":- " + c.options + " > stdout.bin", &output), 0)
            << what << output;
        EXPECT_TRUE(readFile("stdout.bin") == readFile(file)) << what;
        EXPECT_EQ(runIn(rastool() + " convert " + c.input + " " + c.format + ":- " + c.options + " | cat > pipe.bin",
                        &output),
                  0)
            << what << output;
        EXPECT_TRUE(readFile("pipe.bin") == readFile(file)) << what;
        // And the Sun Raster and PNG ones read back to the same pixels.
        EXPECT_EQ(runIn(rastool() + " compare stdout.bin " + c.input, &output), 0) << what << output;
    }
    // Standard input to standard output, Sun Raster both ways.
    ASSERT_EQ(runIn(rastool() + " convert colour.ppm colour.ras --rle", &output), 0) << output;
    EXPECT_EQ(runIn("cat colour.ras | " + rastool() + " convert - ras:- --rle | cat > again.ras", &output), 0)
        << output;
    EXPECT_TRUE(readFile("again.ras") == readFile("colour.ras"));
    // A write to a full device is an error, not a silent success.
    EXPECT_EQ(runIn(rastool() + " convert colour.ppm ras:- > /dev/full", &output), 2) << output;
    EXPECT_EQ(runIn(rastool() + " convert colour.ppm png:- > /dev/full", &output), 2) << output;
}

// FORMAT:PATH in every command: it overrides what the bytes say, and it is
// the name the messages use.
TEST(RastoolFormats, FormatPrefixInEveryCommand) {
    makeFolder();
    std::string output;
    writeFile("colour.ppm", binaryNetpbm('6', 5, 3, 255, 9));
    ASSERT_EQ(runIn(rastool() + " convert colour.ppm ras:picture.bin", &output), 0) << output;
    ASSERT_EQ(runIn(rastool() + " convert colour.ppm png:image.dat", &output), 0) << output;
    const std::pair<std::string, std::pair<int, const char*>> cases[] = {
        {"info ras:picture.bin", {0, "picture.bin: Sun Raster 5 x 3, 24 bits"}},
        {"info png:image.dat", {0, "image.dat: PNG 5 x 3, 4-bit palette (15 entries)"}},
        {"info ppm:colour.ppm", {0, "colour.ppm: PPM (P6, binary) 5 x 3, maxval 255"}},
        // The prefix decides: PNG bytes read as Sun Raster are refused by the module.
        {"info ras:image.dat", {2, "image.dat: not a Sun Raster file"}},
        {"compare ras:picture.bin png:image.dat", {0, "picture.bin and image.dat: same pixels (5 x 3)"}},
        {"compare ppm:colour.ppm ras:picture.bin", {0, "same pixels"}},
        {"convert ras:picture.bin pam:out.bin", {0, ""}},
        {"compare pam:out.bin colour.ppm", {0, "same pixels"}},
        {"convert png:picture.bin out.ppm", {2, "picture.bin: not a PNG file rastool can read"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runIn(rastool() + " " + c.first, &output), c.second.first) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second.second), std::string::npos) << c.first << "\n" << output;
    }
    EXPECT_EQ(runIn(rastool() + " info - < picture.bin", &output), 0) << output;
    EXPECT_NE(output.find("-: Sun Raster 5 x 3, 24 bits"), std::string::npos) << output;
}

// info for every format: one line each, and every header field with
// --verbose; the image size in 64 bits beside fltInfo's 32-bit sizeInBytes.
TEST(RastoolInfo, EveryFormatAndEveryHeaderField) {
    makeFolder();
    std::string output;
    const std::string samples = kSamples;
    ASSERT_EQ(runIn("cp '" + samples + "KDE_kimageformats_rgb-gimp-2.10-pal16.ras' pal.ras && cp '" + samples +
                        "KDE_kimageformats_rgb-gimp-2.10-pal16.png' pal.png && cp '" + samples +
                        "python-pillow_Pillow_hopper.ras' hopper && cp '" + samples +
                        "zigimg_test-suite_sample-blackwhite.ras' bw.ras && cp '" + samples +
                        "KDE_kimageformats_rle_24bit.ras' rle.ras",
                    &output),
              0)
        << output;
    writeFile("plain.pgm", "P2 3 1 1000 0 500 1000\n");
    // A header of 65535 x 65535 x 32: 17 GB of rows, which sizeInBytes cannot hold.
    std::string huge;
    for (uint32_t value : {0x59A66A95u, 65535u, 65535u, 32u, 0u, 1u, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) huge += static_cast<char>(value >> shift);
    writeFile("huge.ras", huge);
    std::string deep = huge;
    deep[15] = 16;  // depth 16: fltInfo takes it, no row layout
    writeFile("deep.ras", deep);
    const std::pair<const char*, const char*> lines[] = {
        {"deep.ras",
         "deep.ras: Sun Raster 65535 x 65535, 16 bits, None, image 8589803520 bytes (fltInfo "
         "sizeInBytes 4294836224), file 32 bytes; type 1 (standard), no colour map, data at 32, rows: "
         "none: depth 16 has no row layout; refused: depth 16 has no Sun Raster row layout (rows are 1, 4, 8, 24 or "
         "32 bits a pixel)\n"},
        {"pal.ras",
         "pal.ras: Sun Raster 32 x 32, 8 bits, None, image 1024 bytes (fltInfo sizeInBytes 1024), file 1104 bytes; "
         "type 1 (standard), colour map type 1 (equal RGB), 48 bytes, 16 entries, data at 80, rows of 32 bytes + 0 "
         "padding; whole\n"},
        {"hopper",
         "hopper: Sun Raster 128 x 128, 24 bits, None, image 49152 bytes (fltInfo sizeInBytes 49152), file "
         "49184 bytes; type 3 (RGB, red-green-blue), no colour map, data at 32, rows of 384 bytes + 0 "
         "padding; whole\n"},
        {"bw.ras", "type 1 (standard), no colour map, data at 32, rows of 157 bytes + 1 padding; whole\n"},
        {"rle.ras",
         "Run Length, image 90000 bytes (fltInfo sizeInBytes 90000), file 75585 bytes; type 2 "
         "(byte-encoded, run-length, blue-green-red)"},
        {"huge.ras",
         "huge.ras: Sun Raster 65535 x 65535, 32 bits, None, image 17179344900 bytes (fltInfo "
         "sizeInBytes 4294443012), file 32 bytes"},
        {"pal.png", "pal.png: PNG 32 x 32, 4-bit palette (16 entries), not interlaced, deflate, file 338 bytes\n"},
        {"plain.pgm",
         "plain.pgm: PGM (P2, plain) 3 x 1, maxval 1000, 1 sample a pixel, samples in ASCII, no "
         "compression, file 23 bytes\n"},
    };
    for (const auto& c : lines) {
        EXPECT_EQ(runIn(rastool() + " info " + c.first, &output), 0) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second), std::string::npos) << c.first << "\n" << output;
    }
    // Several files, one line each, in order, a bad one among them.
    EXPECT_EQ(runIn(rastool() + " info pal.ras missing.ras pal.png", &output), 2) << output;
    EXPECT_NE(output.find("pal.ras: Sun Raster 32 x 32"), std::string::npos) << output;
    EXPECT_NE(output.find("missing.ras: cannot open the file"), std::string::npos) << output;
    EXPECT_NE(output.find("pal.png: PNG 32 x 32"), std::string::npos) << output;

    // --verbose: each stored field with what the module reads of it.
    std::string wide = huge;
    wide[4] = 1;  // ras_width 0x0100FFFF: the module reads 65535
    writeFile("wide.ras", wide);
    const std::pair<const char*, const char*> fields[] = {
        {"pal.ras", "  ras_magic      1504078485  0x59A66A95  the Sun Raster magic number\n"},
        {"pal.ras", "  ras_width              32  0x00000020\n"},
        {"pal.ras", "  ras_length           1024  0x00000400  not read by the module"},
        {"pal.ras", "  ras_type                1  0x00000001  standard\n"},
        {"pal.ras", "  ras_maptype             1  0x00000001  equal RGB\n"},
        {"pal.ras", "  ras_maplength          48  0x00000030\n"},
        {"pal.ras", "  data at        80\n"},
        {"wide.ras", "  ras_width        16842751  0x0100FFFF  read as 65535 (the module takes the last two bytes)"},
        {"huge.ras", "  pixel data     17179344900 bytes for the rows, the file holds 0\n"},
        {"pal.png", "  colour type    3 (palette)\n"},
        {"plain.pgm", "  maxval         1000\n"},
    };
    for (const auto& c : fields) {
        EXPECT_EQ(runIn(rastool() + " info --verbose " + c.first, &output), 0) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second), std::string::npos) << c.first << "\n" << output;
    }
}

// --version names rastool's version and the module's.
TEST(RastoolVersion, NamesBothVersions) {
    makeFolder();
    std::string output;
    EXPECT_EQ(runIn(rastool() + " --version", &output), 0) << output;
    EXPECT_EQ(output.find("rastool 1."), 0u) << output;
    EXPECT_NE(output.find("\nsunras module 1."), std::string::npos) << output;
    EXPECT_NE(output.find("libsunras.so"), std::string::npos) << output;
}

// convert --to FORMAT: a failing file in the middle does not stop the others;
// one line for it, a summary, exit 2; outputs beside their inputs by default,
// never over one of them.
TEST(RastoolBatch, GoesOnAfterAFailureAndNeverWritesOverAnInput) {
    makeFolder();
    std::string output;
    ASSERT_EQ(runIn("mkdir -p in && cp '" + kSamples + "python-pillow_Pillow_hopper.ras' in/hopper.can && cp '" +
                        kSamples + "KDE_kimageformats_rgb-gimp-2.10-pal16.png' in/pal.png && cp '" + kSamples +
                        "KDE_kimageformats_rle_1bit.ras' 'in/no extension'",
                    &output),
              0)
        << output;
    writeFile("in/broken.ras", "not a raster at all, though it says so");
    writeFile("in/plain.pgm", "P2 2 2 3 0 1 2 3\n");
    writeFile("in/keep.ppm", binaryNetpbm('6', 3, 3, 255, 5));
    const std::string kept = readFile("in/keep.ppm");
    const std::string inputs = "in/hopper.can in/broken.ras 'in/no extension' in/keep.ppm in/pal.png in/plain.pgm";
    EXPECT_EQ(runIn(rastool() + " convert --to ppm " + inputs, &output), 2) << output;
    EXPECT_NE(output.find("rastool: in/broken.ras: not a Sun Raster file"), std::string::npos) << output;
    EXPECT_NE(output.find("keep.ppm: its output in/keep.ppm is the file itself; rastool does not write over an "
                          "input"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("rastool: 4 converted, 2 failed\n"), std::string::npos) << output;
    // Exactly one line a failure, then the summary.
    size_t lines = 0;
    for (char c : output) lines += c == '\n';
    EXPECT_EQ(lines, 3u) << output;
    EXPECT_TRUE(readFile("in/keep.ppm") == kept);
    EXPECT_EQ(readFile("in/broken.ppm"), "(none)");
    // Each output is what a single convert writes.
    const std::pair<const char*, const char*> outputs[] = {
        {"in/hopper.can", "in/hopper.ppm"},
        {"'in/no extension'", "in/no extension.ppm"},
        {"in/pal.png", "in/pal.ppm"},
        {"in/plain.pgm", "in/plain.ppm"},
    };
    for (const auto& o : outputs) {
        ASSERT_EQ(runIn(rastool() + " convert " + o.first + " single.ppm", &output), 0) << o.first << output;
        EXPECT_NE(readFile(o.second), "(none)") << o.second;
        EXPECT_TRUE(readFile(o.second) == readFile("single.ppm")) << o.second;
    }
    // --out-dir (made when missing), and --depth and --rle for each file.
    EXPECT_EQ(
        runIn(rastool() + " convert --to ras --out-dir out/ras --depth 24 --rle in/pal.png in/plain.pgm", &output), 0)
        << output;
    EXPECT_NE(output.find("rastool: 2 converted, 0 failed"), std::string::npos) << output;
    // Depth 24, run-length; ras_length the stream's length, as other readers take it.
    const std::string pal = readFile("out/ras/pal.ras");
    const uint32_t stream = static_cast<uint32_t>(pal.size() - 32);
    EXPECT_EQ(pal.substr(12, 12), std::string("\0\0\0\x18", 4) + static_cast<char>(stream >> 24) +
                                      static_cast<char>(stream >> 16 & 0xFF) + static_cast<char>(stream >> 8 & 0xFF) +
                                      static_cast<char>(stream & 0xFF) + std::string("\0\0\0\x02", 4));
    // Two inputs with one output name: the second fails, the first is kept.
    writeFile("twice.pgm", "P2 1 1 255 7\n");
    writeFile("twice.ppm", "P3 1 1 255 9 9 9\n");
    EXPECT_EQ(runIn(rastool() + " convert --to pam twice.pgm twice.ppm", &output), 2) << output;
    EXPECT_NE(output.find("twice.ppm: twice.pam is also the output of twice.pgm, an earlier input"), std::string::npos)
        << output;
    EXPECT_EQ(runIn(rastool() + " compare twice.pam twice.pgm", &output), 0) << output;
    // On a terminal a progress line counts the files done.
    EXPECT_EQ(runIn("script -qec \"" + rastool() +
                        " convert --to ppm --out-dir progress in/plain.pgm in/pal.png\" "
                        "/dev/null",
                    &output),
              0)
        << output;
    // After a second the line also tells the time left.
    EXPECT_TRUE(std::regex_search(output, std::regex("rastool: 1 of 2 files done(, about [0-9:]+ left)? *\r")))
        << output;
    EXPECT_NE(output.find("rastool: 2 of 2 files done\r"), std::string::npos) << output;
    EXPECT_NE(output.find("rastool: 2 converted, 0 failed"), std::string::npos) << output;
    // What does not go with a batch.
    const std::pair<const char*, const char*> refused[] = {
        {"convert --to gif a.ppm", "--to takes a format"},
        {"convert --to ppm", "convert --to needs at least one file"},
        {"convert --out-dir d a.ppm b.ras", "--out-dir goes with --to FORMAT"},
        {"convert --to ppm --jobs 0 a.ppm", "--jobs takes a number of threads, 1 to 64"},
        {"convert --level 6 a.ppm b.ras", "--level applies to PNG output only"},
        {"convert --level 10 a.ppm b.png", "--level takes a PNG compression level, 0 to 9"},
        {"convert --to ras -", "standard input has no name to write the output under"},
        {"convert --to png --rle a.ppm b.ppm", "--to png: --depth and --rle apply to Sun Raster output only"},
        {"convert --to ras --plain a.ppm", "--to ras: --plain applies to PBM, PGM, PPM and PNM output only"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(runIn(rastool() + " " + c.first + " < /dev/null", &output), 2) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second), std::string::npos) << c.first << "\n" << output;
    }
}

// Several jobs at once give the same files as one job: the module keeps no
// state, and the substitute kernel and rastool's output layer are safe to
// share between threads.
TEST(RastoolBatch, JobsGiveTheFilesOfOneJob) {
    makeFolder();
    std::string output;
    ASSERT_EQ(runIn("mkdir -p in && cp '" + kSamples + "'*.ras '" + kSamples + "'*.im1 in/", &output), 0) << output;
    for (uint32_t i = 0; i < 12; ++i)
        writeFile("in/gen" + std::to_string(i) + ".ppm", binaryNetpbm('6', 40 + i * 7, 30 + i, 255, 100 + i));
    writeFile("in/zz-broken.ras", "no raster");
    struct Run {
        const char* format;
        const char* options;
    };
    const Run runs[] = {{"ras", "--rle"}, {"ras", ""}, {"ppm", ""}, {"png", ""}};
    for (const Run& r : runs) {
        const std::string common = rastool() + " convert --to " + r.format + " " + r.options + " ";
        ASSERT_EQ(runIn("rm -rf one many && " + common + "--jobs 1 --out-dir one in/*", &output), 2) << output;
        EXPECT_NE(output.find("converted, 1 failed"), std::string::npos) << output;
        const std::string oneSummary = output.substr(output.rfind("rastool: "));
        EXPECT_EQ(runIn(common + "--jobs 8 --out-dir many in/*", &output), 2) << output;
        EXPECT_EQ(output.substr(output.rfind("rastool: ")), oneSummary);
        // Every file of one run is in the other, byte for byte.
        EXPECT_EQ(runIn("diff -r one many && test $(ls one | wc -l) -ge 20", &output), 0) << r.format << output;
    }
}
