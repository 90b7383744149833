// rastool as a user runs it, at every Sun Raster depth: files in, exit
// status, message, and the bytes of every file out, checked against netpbm
// (pnmtorast, rasttopnm) and against what the format's rules say. Widths that
// end inside a byte, rows with a padding byte, colour maps that are and are
// not PBM's or PGM's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "tests/rastool/test_files.h"

namespace {
std::string folder() { return std::string(INTEROP_WORK) + "/depths"; }
std::string at(const std::string& name) { return folder() + "/" + name; }

void writeFile(const std::string& name, const std::string& bytes) { writeBytes(at(name), bytes); }

std::string readFile(const std::string& name) { return fileBytes(at(name)); }

// Runs a command in the folder; its output and error text together.
int run(const std::string& command, std::string* output) {
    return runShell("cd '" + folder() + "' && (" + command + ") 2>&1", output);
}

int rastool(const std::string& arguments, std::string* output) {
    return run(std::string(RASTOOL) + " " + arguments, output);
}

bool samePixels(const std::string& a, const std::string& b) {
    std::string output;
    return rastool("compare " + a + " " + b, &output) == 0;
}

struct Rgb {
    uint8_t r, g, b;
};

std::string netpbmHeader(const char* magic, uint32_t width, uint32_t height, bool maxval) {
    return std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
           (maxval ? "255\n" : "");
}

// A Sun Raster file: header, planar colour map (reds, greens, blues), rows
// of 1, 4 or 8-bit indices padded to 16 bits.
std::string rasterFile(uint32_t width, const std::vector<std::vector<uint8_t>>& indices, uint32_t depth,
                       const std::vector<Rgb>& map) {
    const uint32_t rowBytes = ((width * depth + 7) / 8 + 1) / 2 * 2;
    std::string rows;
    for (const auto& line : indices) {
        std::string row(rowBytes, '\0');
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bit = x * depth;
            row[bit / 8] = static_cast<char>(row[bit / 8] | line[x] << (8 - depth - bit % 8));
        }
        rows += row;
    }
    std::string out;
    const uint32_t fields[] = {0x59A66A95u,
                               width,
                               static_cast<uint32_t>(indices.size()),
                               depth,
                               static_cast<uint32_t>(rows.size()),
                               1u,
                               map.empty() ? 0u : 1u,
                               static_cast<uint32_t>(3 * map.size())};
    for (uint32_t value : fields)
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    for (const Rgb& c : map) out += static_cast<char>(c.r);
    for (const Rgb& c : map) out += static_cast<char>(c.g);
    for (const Rgb& c : map) out += static_cast<char>(c.b);
    return out + rows;
}

// Source images of each kind, their netpbm file and the depths they fit.
struct Source {
    std::string name;  // with its extension
    std::string bytes;
    std::vector<int> depths;
};

std::vector<Source> sources(uint32_t width, uint32_t height) {
    std::mt19937 random(width * 31 + height);
    std::vector<Source> out;
    const std::string size = std::to_string(width);
    // PBM: random bits, those past the last pixel 0.
    std::string bits = netpbmHeader("P4", width, height, false);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t b = 0; b < (width + 7) / 8; ++b) {
            const uint32_t used = width - 8 * b >= 8 ? 8 : width - 8 * b;
            bits += static_cast<char>((random() & 0xFF) & (0xFF00u >> used));
        }
    out.push_back({"bits" + size + ".pbm", bits, {1, 4, 8, 24, 32}});
    std::string grey = netpbmHeader("P5", width, height, true);
    for (uint32_t i = 0; i < width * height; ++i) grey += static_cast<char>(random() & 0xFF);
    out.push_back({"grey" + size + ".pgm", grey, {8, 24, 32}});
    // 12 and 200 colours, and any.
    for (uint32_t colours : {12u, 200u, 0u}) {
        std::string ppm = netpbmHeader("P6", width, height, true);
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint32_t v = colours == 0 ? static_cast<uint32_t>(random()) : random() % colours * 977;
            ppm += std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
        }
        std::vector<int> depths = {24, 32};
        if (colours != 0)
            depths.insert(depths.begin(), 8);
        if (colours == 12)
            depths.insert(depths.begin(), 4);
        out.push_back({"colours" + std::to_string(colours) + "-" + size + ".ppm", ppm, depths});
    }
    return out;
}
}  // namespace

TEST(RastoolDepths, EveryDepthBothWaysAgreesWithNetpbm) {
    ASSERT_EQ(system(("mkdir -p '" + folder() + "'").c_str()), 0);
    for (uint32_t width : {1u, 7u, 9u, 17u, 33u})
        for (const Source& s : sources(width, 3)) {
            writeFile(s.name, s.bytes);
            const std::string kind = s.name.substr(s.name.size() - 3);
            for (int depth : s.depths)
                for (bool runLength : {false, true}) {
                    const std::string what = s.name + " at " + std::to_string(depth) + (runLength ? " rle" : "");
                    std::string output;
                    ASSERT_EQ(rastool("convert " + s.name + " out.ras --depth " + std::to_string(depth) +
                                          (runLength ? " --rle" : ""),
                                      &output),
                              0)
                        << what << ": " << output;
                    EXPECT_TRUE(samePixels(s.name, "out.ras")) << what;
                    // Back to the source's own kind: the very same file.
                    ASSERT_EQ(rastool("convert out.ras back." + kind, &output), 0) << what << ": " << output;
                    EXPECT_EQ(readFile("back." + kind), s.bytes) << what;
                    // netpbm reads what rastool wrote (run-length files only
                    // when ras_length is the stream's length, which ours is
                    // not), and rastool what netpbm reads.
                    if (!runLength && depth != 4 && depth != 32) {
                        ASSERT_EQ(run(std::string(RASTTOPNM) + " out.ras > netpbm.pnm", &output), 0) << what;
                        EXPECT_TRUE(samePixels(s.name, "netpbm.pnm")) << what;
                    }
                }
            // pnmtorast's own files, plain and run-length, at the depth it
            // chooses (1, 8 or 24 bits): rastool reads them as rasttopnm
            // does. (pnmtorast 11.1 drops the last byte of a 1-bit row that
            // ends inside it, so those files lack pixels of the source.)
            for (const char* variant : {"-standard", "-rle"}) {
                std::string output;
                ASSERT_EQ(run(std::string(PNMTORAST) + " " + variant + " " + s.name + " > netpbm.ras", &output), 0)
                    << s.name;
                ASSERT_EQ(run(std::string(RASTTOPNM) + " netpbm.ras > own.pnm", &output), 0) << s.name;
                ASSERT_EQ(rastool("convert netpbm.ras back.pnm", &output), 0) << s.name << ": " << output;
                EXPECT_TRUE(samePixels("own.pnm", "back.pnm")) << s.name << " " << variant;
                if (kind != "pbm" || width % 8 == 0) {
                    ASSERT_EQ(rastool("convert netpbm.ras back." + kind, &output), 0) << s.name << ": " << output;
                    EXPECT_EQ(readFile("back." + kind), s.bytes) << s.name << " " << variant;
                }
            }
        }
}

TEST(RastoolDepths, ColourMapsThatAreAndAreNotPbmOrPgm) {
    ASSERT_EQ(system(("mkdir -p '" + folder() + "'").c_str()), 0);
    const Rgb white{255, 255, 255}, black{0, 0, 0}, red{200, 0, 0}, blue{0, 0, 200};
    std::vector<Rgb> reversed, oneRed;
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        reversed.push_back(
            Rgb{static_cast<uint8_t>(255 - v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(255 - v)});
        oneRed.push_back(i == 5 ? red : Rgb{v, v, v});
    }
    std::vector<Rgb> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(Rgb{static_cast<uint8_t>(i * 15), 40, static_cast<uint8_t>(255 - i)});
    const uint32_t width = 13;
    const auto rowsOf = [&](uint32_t levels, uint32_t avoid) {
        std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(width));
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t v = (x * 5 + y * 3) % levels;
                if (v == avoid)
                    v = (v + 1) % levels;
                rows[y][x] = static_cast<uint8_t>(v);
            }
        return rows;
    };
    struct Case {
        const char* what;
        uint32_t depth;
        std::vector<Rgb> map;  // empty: none
        uint32_t avoid;        // an index the pixels never take (256: none)
        const char* output;    // extension written
        bool toned;            // PGM and PBM: some colour becomes grey, or black or white by the threshold
    };
    const Case cases[] = {
        {"1 bit, white then black", 1, {white, black}, 256, "pbm", false},
        {"1 bit, black then white", 1, {black, white}, 256, "pbm", false},
        {"1 bit, no map", 1, {}, 256, "pbm", false},
        {"1 bit, red and blue", 1, {red, blue}, 256, "pbm", true},
        {"1 bit, red and blue, as PPM", 1, {red, blue}, 256, "ppm", false},
        {"1 bit, black and white, as PGM", 1, {black, white}, 256, "pgm", false},
        {"4 bits, no map, as PGM", 4, {}, 256, "pgm", false},
        {"4 bits, colours, as PGM", 4, sixteen, 256, "pgm", true},
        {"4 bits, colours", 4, sixteen, 256, "ppm", false},
        {"8 bits, grey levels reversed", 8, reversed, 256, "pgm", false},
        {"8 bits, a red entry not used", 8, oneRed, 5, "pgm", false},
        {"8 bits, a red entry used", 8, oneRed, 256, "pgm", true},
        {"8 bits, grey as PBM", 8, reversed, 256, "pbm", true},
        {"8 bits, no map", 8, {}, 256, "ppm", false},
    };
    for (const Case& c : cases) {
        const uint32_t levels = c.depth == 1 ? 2 : c.depth == 4 ? 16 : 256;
        const auto rows = rowsOf(levels < 64 ? levels : 64, c.avoid);
        writeFile("mapped.ras", rasterFile(width, rows, c.depth, c.map));
        const std::string out = std::string("mapped.") + c.output;
        remove(at(out).c_str());
        std::string output;
        // Streamed from the module's rows: PGM gets ppmtopgm's luma of each
        // colour, PBM that luma against 128.
        const std::string threshold = c.output[1] == 'b' ? " --threshold" : "";
        const int status = rastool("convert mapped.ras " + out + threshold, &output);
        ASSERT_EQ(status, 0) << c.what << ": " << output;
        // The file the format's rules give: each pixel's colour from the map
        // (no map: white then black at 1 bit, grey steps otherwise).
        std::string expected = netpbmHeader(c.output[1] == 'b'   ? "P4"
                                            : c.output[1] == 'g' ? "P5"
                                                                 : "P6",
                                            width, 2, c.output[1] != 'b');
        for (const auto& row : rows) {
            std::string bits((width + 7) / 8, '\0');
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t i = row[x];
                Rgb colour;
                if (!c.map.empty())
                    colour = c.map[i];
                else if (c.depth == 1)
                    colour = i == 0 ? white : black;
                else {
                    const uint8_t v = static_cast<uint8_t>(c.depth == 4 ? i * 17 : i);
                    colour = Rgb{v, v, v};
                }
                const uint32_t luma = (77u * colour.r + 150u * colour.g + 29u * colour.b + 128) >> 8;
                if (c.output[1] == 'b')
                    bits[x / 8] = static_cast<char>(bits[x / 8] | (luma < 128 ? 0x80 >> (x % 8) : 0));
                else if (c.output[1] == 'g')
                    expected += static_cast<char>(luma);
                else
                    expected += std::string{static_cast<char>(colour.r), static_cast<char>(colour.g),
                                            static_cast<char>(colour.b)};
            }
            if (c.output[1] == 'b')
                expected += bits;
        }
        EXPECT_EQ(readFile(out), expected) << c.what;
        if (c.toned)
            continue;
        // The same pixels when read back, and at the file's own depth the
        // same indices and map: the file rastool writes is the one it read.
        EXPECT_TRUE(samePixels("mapped.ras", out)) << c.what;
        ASSERT_EQ(rastool("convert mapped.ras again.ras --rle", &output), 0) << c.what << ": " << output;
        EXPECT_TRUE(samePixels("mapped.ras", "again.ras")) << c.what;
    }
}
