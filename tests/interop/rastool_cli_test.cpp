// rastool's command line as a person meets it: messages that name the file and
// say what is wrong, exit statuses, and outputs that are not left half-made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "tests/rastool/test_files.h"

namespace {
std::string folder() { return std::string(INTEROP_WORK) + "/cli"; }
std::string at(const std::string& name) { return folder() + "/" + name; }

void writeFile(const std::string& name, const std::string& bytes) { writeBytes(at(name), bytes); }

std::string readFile(const std::string& name) { return fileBytes(at(name)); }

// Runs rastool in the folder; its output and error text together.
int rastool(const std::string& arguments, std::string* output) {
    const std::string command = "cd '" + folder() + "' && " + RASTOOL + " " + arguments + " 2>&1";
    return runShell(command, output);
}

std::string ppm(int width, int height, const std::string& pixels) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

// A Sun Raster header, every field a full 32-bit big-endian value.
std::string rasterHeader(uint32_t width, uint32_t height, uint32_t depth, uint32_t length) {
    std::string out;
    for (uint32_t value : {0x59A66A95u, width, height, depth, length, 1u, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    return out;
}
}  // namespace

TEST(RastoolCommandLine, SaysWhatIsWrongInWords) {
    ASSERT_EQ(system(("mkdir -p '" + folder() + "'").c_str()), 0);
    std::string seventeen;  // 17 colours
    for (int i = 0; i < 17; ++i) seventeen += std::string{static_cast<char>(i * 10), 0, 0};
    writeFile("colours.ppm", ppm(17, 1, seventeen));
    writeFile("grey.ppm", ppm(2, 1, std::string("\x10\x10\x10\x80\x80\x80", 6)));
    writeFile("other.ppm", ppm(2, 1, std::string("\x10\x10\x10\x80\x80\x81", 6)));
    writeFile("notes.txt", "These are not the pixels you are looking for.\n");
    writeFile("short.ras", rasterHeader(3, 2, 24, 18).substr(0, 20));
    // Depth 16 has no Sun Raster row layout.
    writeFile("deep.ras", rasterHeader(2, 1, 16, 4) + std::string(4, '\0'));
    std::string output;
    ASSERT_EQ(rastool("convert grey.ppm grey.ras", &output), 0) << output;
    writeFile("kept.ras", "an older file");

    struct Case {
        const char* arguments;
        int status;
        const char* said;       // a part of what rastool prints
        const char* untouched;  // a file that must be as it was, or absent ("(none)")
        const char* expected;
    };
    const Case cases[] = {
        {"--help", 0, "rastool convert [options] IN OUT", nullptr, nullptr},
        {"convert --help", 0, "\n  --depth D\n", nullptr, nullptr},
        {"info grey.ras", 0, "grey.ras: Sun Raster 2 x 1, 24 bits, None, image 8 bytes", nullptr, nullptr},
        {"info notes.txt", 2, "notes.txt: not an image rastool reads", nullptr, nullptr},
        {"info short.ras", 2, "short.ras: the file is too short to hold a Sun Raster header", nullptr, nullptr},
        {"info missing.ras", 2, "missing.ras: cannot open the file (No such file or directory)", nullptr, nullptr},
        // The good file is still described when another one fails.
        {"info notes.txt grey.ras", 2, "grey.ras: Sun Raster 2 x 1", nullptr, nullptr},
        {"convert deep.ras deep.ppm", 2, "deep.ras: depth 16 has no Sun Raster row layout", "deep.ppm", "(none)"},
        // No colour is reduced; an existing output is not touched.
        {"convert colours.ppm kept.ras --depth 4", 2,
         "kept.ras: the image has 17 colours, more than 4 bits hold (16): use --depth 8", "kept.ras", "an older file"},
        // Colours become grey as ppmtopgm makes them: (128, 128, 129) is 128.
        {"convert other.ppm other.pgm", 0, "", "other.pgm", "P5\n2 1\n255\n\x10\x80"},
        {"convert grey.ppm grey.png --rle", 2, "grey.png: --depth and --rle apply to Sun Raster output only",
         "grey.png", "(none)"},
        {"convert grey.ppm grey.gif", 2, "grey.gif: unknown file type", nullptr, nullptr},
        {"convert grey.ppm", 2, "convert takes exactly two files, not 1", nullptr, nullptr},
        // FORMAT:PATH chooses the format whatever the name; - is standard output.
        {"convert grey.ppm ras:grey.bin", 0, "", nullptr, nullptr},
        {"info grey.bin", 0, "grey.bin: Sun Raster 2 x 1, 24 bits", nullptr, nullptr},
        {"convert ras:grey.bin ppm:-", 0, "P6\n2 1\n255\n\x10\x10\x10\x80\x80\x80", nullptr, nullptr},
        // Sun Raster to standard output too, through the kernel's handle on it.
        {"convert grey.ppm ras:-", 0, "\x59\xA6\x6A\x95", nullptr, nullptr},
        // An unknown prefix is part of the name.
        {"convert grey.ppm xyz:grey", 2, "xyz:grey: unknown file type", nullptr, nullptr},
        {"compare grey.ppm grey.ras", 0, "same pixels (2 x 1)", nullptr, nullptr},
        {"compare grey.ppm other.ppm", 1, "differ in 1 of 2 pixels; first at (1, 0)", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rastool(c.arguments, &output), c.status) << c.arguments << "\n" << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.arguments << "\n" << output;
        if (c.untouched != nullptr) {
            EXPECT_EQ(readFile(c.untouched), c.expected) << c.arguments;
        }
    }
}
