// rastool as netpbm and ImageMagick users meet it: formats told by the first
// bytes whatever the name, standard input and output, FORMAT:PATH in every
// command, plain and 16-bit netpbm read as netpbm reads them, palette PNG
// kept as a colour map.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {
// Each test in a folder of its own: ctest runs them at the same time.
std::string folder() {
    return std::string(INTEROP_WORK) + "/streams-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
std::string at(const std::string& name) { return folder() + "/" + name; }
const std::string kSamples = "/work/shared/samples/";

void writeFile(const std::string& name, const std::string& bytes) {
    FILE* file = fopen(at(name).c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::string readFile(const std::string& name) {
    FILE* file = fopen(at(name).c_str(), "rb");
    if (file == nullptr)
        return "(none)";
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

// Runs a shell command in the folder; standard output (and standard error,
// when asked) in *output, the exit status as the result.
int runIn(const std::string& command, std::string* output, bool withErrors = true) {
    const std::string line = "cd '" + folder() + "' && (" + command + ")" + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    output->clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
