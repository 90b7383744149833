// fltSave end to end: the module's code with the substitute kernel over real
// files, a conversion of our own over images held in memory, and readers of
// other programs as oracles:
//   netpbm's rasttopnm   plain files of depth 1, 8, 24 and 32 (it has no
//                        4-bit reader); run-length files as far as its use
//                        of ras_length allows (see the run-length test)
//   ImageMagick          run-length files of 8 bits and more whose stream is
//                        not longer than ras_length (/usr/bin/convert)
//   fltLoad              every depth and both variants: load(save(bitmap))
//                        gives back the rows and the palette
// The oracles are Linux programs; under wine they are started as Unix
// processes through /bin/sh.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include "host/bitmap_store.h"
#include "plugin/entry.h"
#include "sunras.h"

namespace {
typedef std::vector<uint8_t> Bytes;

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
};

uint32_t paddedRowLength(int32_t width, int32_t depth) {
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t unpadded = depth == 1   ? (w + 7) / 8
                              : depth == 4 ? (w + 1) / 2
                                           : w * static_cast<uint32_t>(depth / 8);
    return (unpadded + 1) / 2 * 2;
}

// An image in the Sun Raster row layout of its depth, rows by bitmap index.
struct Image {
    int32_t depth = 8, width = 0, height = 0;
    uint32_t rowBytes = 0;
    Bytes pixels;
    std::vector<PaletteEntry> palette;  // depths up to 8

    const uint8_t* row(int32_t index) const { return pixels.data() + static_cast<size_t>(index) * rowBytes; }

    Rgb colour(int32_t index, int32_t x) const {
        const uint8_t* p = row(index);
        auto entry = [&](uint32_t i) {
            const PaletteEntry& e = palette.at(i);
            return Rgb{e.red, e.green, e.blue};
        };
        switch (depth) {
            case 1: return entry(p[x / 8] >> (7 - x % 8) & 1);
            case 4: return entry(x % 2 ? p[x / 2] & 15 : p[x / 2] >> 4);
            case 8: return entry(p[x]);
            case 24: return Rgb{p[3 * x + 2], p[3 * x + 1], p[3 * x]};      // blue, green, red
            default: return Rgb{p[4 * x + 3], p[4 * x + 2], p[4 * x + 1]};  // pad, blue, green, red
        }
    }
};

enum class Content {
    Runs,   // long runs, some across row ends
    Noise,  // few runs: the stream tends to be longer than the image
};

Image makeImage(int32_t depth, int32_t width, int32_t height, int colours, Content content) {
    Image image;
    image.depth = depth;
    image.width = width;
    image.height = height;
    image.rowBytes = paddedRowLength(width, depth);
    uint32_t seed = static_cast<uint32_t>(depth * 7919 + width * 31 + height);
    for (int32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < image.rowBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            uint8_t value = static_cast<uint8_t>(seed >> 16);
            // Pairs of rows open with the same run, so runs cross row ends.
            if (content == Content::Runs && i < image.rowBytes * 2 / 3)
                value = static_cast<uint8_t>(0x7E + y / 2);
            if (depth == 8 && colours < 256)
                value = static_cast<uint8_t>(value % colours);
            image.pixels.push_back(value);
        }
    }
    for (int i = 0; i < colours; ++i)
        image.palette.push_back(PaletteEntry{static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
                                             static_cast<uint8_t>(i * 13 + 1), 0});
    return image;
}

// The same picture at 24 bits: what our conversion makes of an 8-bit image.
Image deepen(const Image& source) {
    Image deep;
    deep.depth = 24;
    deep.width = source.width;
    deep.height = source.height;
    deep.rowBytes = paddedRowLength(source.width, 24);
    deep.pixels.assign(static_cast<size_t>(deep.rowBytes) * static_cast<size_t>(deep.height), 0);
    for (int32_t y = 0; y < source.height; ++y)
        for (int32_t x = 0; x < source.width; ++x) {
            const Rgb c = source.colour(y, x);
            uint8_t* p = deep.pixels.data() + static_cast<size_t>(y) * deep.rowBytes + 3 * x;
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    return deep;
}

// Our host's side of one save: the source bitmap over its store, and the
// conversion, which hands out the rows of `converted` (the source itself when
// no depth change is asked).
struct HostSave {
    Image source, converted;
    BitmapStore store{};
    BitmapDesc bitmap{}, convertedBitmap{};
    PaletteBlock paletteBlock{};
    Bytes rowBuffer;
    int starts = 0, ends = 0;
};
HostSave* g_save = nullptr;

int32_t SUNRAS_CALL startConversion(BitmapDesc*, BitmapDesc** convBitmap, int32_t, uint32_t*, uint8_t** rowData,
                                    int32_t, uint32_t, uint32_t, PaletteBlock** palette) {
    HostSave& s = *g_save;
    ++s.starts;
    *convBitmap = &s.convertedBitmap;
    *rowData = s.rowBuffer.data();
    *palette = &s.paletteBlock;
    return 1;
}

int32_t SUNRAS_CALL convertOneRow(BitmapDesc*, BitmapDesc*, uint8_t* rowData, int32_t rowIndex, int32_t, uint32_t,
                                  uint32_t, uint32_t, PaletteBlock*) {
    const Image& c = g_save->converted;
    memcpy(rowData, c.row(rowIndex), c.rowBytes);
    return 1;
}

int32_t SUNRAS_CALL endConversion(BitmapDesc*, BitmapDesc**, uint32_t*, uint8_t**, PaletteBlock**) {
    ++g_save->ends;
    return 1;
}

std::string outputDir() {
    const std::string dir = std::string(SUNRAS_FIXTURE_DIR) + "/../save-e2e";
#if defined(_WIN32)
    _mkdir(dir.c_str());
#else
    mkdir(dir.c_str(), 0777);
#endif
    return dir;
}

// Saves source at the depth of converted; bitmap row r is image row r, or
// row height-1-r for a bottom-up bitmap (the images are given by bitmap index).
int32_t save(const std::string& path, const Image& source, const Image& converted, int32_t format, bool bottomUp) {
    HostSave s;
    s.source = source;
    s.converted = converted;
    s.store.pixels = s.source.pixels.data();
    s.store.rowBytes = s.source.rowBytes;
    s.store.rows = s.source.height;
    attachStore(&s.bitmap, &s.store);
    s.bitmap.width = source.width;
    s.bitmap.height = source.height;
    s.bitmap.bitsPerPixel = source.depth;
    s.bitmap.colorCount = static_cast<int32_t>(source.palette.size());
    s.bitmap.rowOrder = bottomUp ? ROW_ORDER_BOTTOM_UP : ROW_ORDER_TOP_DOWN;
    s.convertedBitmap = s.bitmap;
    s.convertedBitmap.bitsPerPixel = converted.depth;
    s.convertedBitmap.colorCount = static_cast<int32_t>(converted.palette.size());
    for (size_t i = 0; i < converted.palette.size(); ++i) s.paletteBlock.entries[i] = converted.palette[i];
    s.rowBuffer.resize(converted.rowBytes);

    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &s.bitmap;
    request.bitsPerPixel = converted.depth;
    request.format = format;
    request.convertStart = startConversion;
    request.convertRow = convertOneRow;
    request.convertEnd = endConversion;
    g_save = &s;
    const int32_t result = fltSave(&request);
    g_save = nullptr;
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.ends, 1);
    return result;
}

Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file != nullptr) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(file);
    }
    return bytes;
}

// Runs a shell command line of the Linux host; its exit status.
int runShell(const std::string& command, const std::string& statusPath) {
#if defined(_WIN32)
    // wine starts a Unix program for a Unix executable, but does not wait
    // for it: the command leaves its status in a file, renamed into place.
    remove(statusPath.c_str());
    std::string line = "Z:\\bin\\sh -c \"" + command + "; echo $? > '" + statusPath + ".part' && mv '" + statusPath +
                       ".part' '" + statusPath + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Bytes status;
    for (int wait = 0; wait < 6000 && status.empty(); ++wait) {
        Sleep(20);
        status = readFile(statusPath);
    }
    return status.empty() ? -1 : atoi(std::string(status.begin(), status.end()).c_str());
#else
    (void)statusPath;
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

struct Decoded {
    bool ok = false;
    int32_t width = 0, height = 0;
    std::vector<Rgb> pixels;  // top row first
};

// A binary PPM with a maximum value of 255.
Decoded parsePpm(const Bytes& data) {
    Decoded out;
    size_t at = 0;
    auto number = [&]() {
        while (at < data.size() && (isspace(data[at]) || data[at] == '#')) {
            if (data[at] == '#')
                while (at < data.size() && data[at] != '\n') ++at;
            else
                ++at;
        }
        int value = 0;
        while (at < data.size() && isdigit(data[at])) value = value * 10 + (data[at++] - '0');
        return value;
    };
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6')
        return out;
    at = 2;
    out.width = number();
    out.height = number();
    const int maximum = number();
    ++at;  // the one whitespace byte before the samples
    const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    if (maximum != 255 || data.size() - at < 3 * count)
        return out;
    for (size_t i = 0; i < count; ++i, at += 3) out.pixels.push_back(Rgb{data[at], data[at + 1], data[at + 2]});
    out.ok = true;
    return out;
}

// Decodes a Sun Raster file with another program's reader into RGB.
Decoded decodeWith(const char* reader, const std::string& path) {
    const std::string ppm = path + "." + reader + ".ppm";
    remove(ppm.c_str());
    std::string command;
    if (strcmp(reader, "rasttopnm") == 0)  // PBM, PGM or PPM; made PPM by ppmtoppm
        command = "/usr/bin/rasttopnm '" + path + "' > '" + ppm + ".pnm' 2>/dev/null && /usr/bin/ppmtoppm < '" + ppm +
                  ".pnm' > '" + ppm + "' 2>/dev/null";
    else
        command = "/usr/bin/convert '" + path + "' -depth 8 'ppm:" + ppm + "' 2>/dev/null";
    Decoded out;
    if (runShell(command, ppm + ".status") == 0)
        out = parsePpm(readFile(ppm));
    return out;
}

// The image as the file holds it: top row first.
Image fileOrder(const Image& image, bool bottomUp) {
    Image out = image;
    if (bottomUp)
        for (int32_t y = 0; y < image.height; ++y)
            memcpy(out.pixels.data() + static_cast<size_t>(y) * image.rowBytes, image.row(image.height - 1 - y),
                   image.rowBytes);
    return out;
}

void expectPixels(const Decoded& got, const Image& image) {
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.width, image.width);
    ASSERT_EQ(got.height, image.height);
    int mismatches = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const Rgb want = image.colour(y, x);
            const Rgb have = got.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + x];
            if (!(have == want) && ++mismatches <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": have " << int(have.red) << " " << int(have.green)
                              << " " << int(have.blue) << ", want " << int(want.red) << " " << int(want.green) << " "
                              << int(want.blue);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// What ImageMagick 6.9 makes of one of our run-length files (8 bits and
// more; see RunLengthFilesReadByOtherPrograms): of the decoded data it keeps
// ras_length bytes, so the padded rows' last bytes read as 0, and it takes
// the bytes of a 24- or 32-bit pixel in red, green, blue order.
Image imageMagickView(const Image& topDown, uint32_t rasLength) {
    Image view = topDown;
    for (size_t i = rasLength; i < view.pixels.size(); ++i) view.pixels[i] = 0;
    const uint32_t step = static_cast<uint32_t>(view.depth / 8);
    const uint32_t red = view.depth == 32 ? 1 : 0;  // 32 bits: pad, then the three colour bytes
    for (int32_t y = 0; view.depth > 8 && y < view.height; ++y) {
        uint8_t* row = view.pixels.data() + static_cast<size_t>(y) * view.rowBytes;
        for (int32_t x = 0; x < view.width; ++x) std::swap(row[x * step + red], row[x * step + red + 2]);
    }
    return view;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

uint32_t field32(const Bytes& file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) << 24 | static_cast<uint32_t>(file[offset + 1]) << 16 |
           static_cast<uint32_t>(file[offset + 2]) << 8 | file[offset + 3];
}

// ---- load(save(bitmap)) -----------------------------------------------------
struct LoadedRows {
    std::vector<Bytes> rows;
    uint32_t rowLength = 0;
};

int32_t SUNRAS_CALL keepRow(FileInfo*, BitmapDesc*, const uint8_t* row, int32_t, int32_t rowIndex, int32_t,
                            uint32_t userData) {
    LoadedRows* loaded = reinterpret_cast<LoadedRows*>(static_cast<uintptr_t>(userData));
    if (rowIndex != static_cast<int32_t>(loaded->rows.size()))
        return -100;
    loaded->rows.push_back(Bytes(row, row + loaded->rowLength));
    return 1;
}

// image in file order.
void expectLoadsBack(const std::string& path, const Image& image) {
    FileInfo info{};
    InfoRequest identify{};
    identify.file = hostOpen(path.c_str(), OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    ASSERT_GE(identify.file, 0);
    identify.info = &info;
    const int32_t identified = fltInfo(&identify);
    hostClose(identify.file);
    ASSERT_EQ(identified, RESULT_OK);
    EXPECT_EQ(info.width, image.width);
    EXPECT_EQ(info.height, image.height);
    EXPECT_EQ(info.bitsPerPixel, image.depth);

    BitmapStore store{};
    BitmapDesc bitmap{};
    attachStore(&bitmap, &store);
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.depth;
    LoadedRows loaded;
    loaded.rowLength = image.rowBytes;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = keepRow;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&loaded));
    request.readBufferSize = 4096;
    request.info = &info;
    ASSERT_EQ(fltLoad(&request), RESULT_OK);
    EXPECT_EQ(bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
    EXPECT_EQ(bitmap.colorOrder, COLOR_ORDER_BGR);
    ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        EXPECT_TRUE(loaded.rows[y] == Bytes(image.row(y), image.row(y) + image.rowBytes)) << "row " << y;
    ASSERT_EQ(store.paletteCount, static_cast<int32_t>(image.palette.size()));
    for (size_t i = 0; i < image.palette.size(); ++i) {
        EXPECT_EQ(store.palette[i].red, image.palette[i].red) << i;
        EXPECT_EQ(store.palette[i].green, image.palette[i].green) << i;
        EXPECT_EQ(store.palette[i].blue, image.palette[i].blue) << i;
    }
}

struct Case {
    const char* name;
    int32_t depth, width, height;
    int colours;
    Content content;
    bool bottomUp;
    bool deepen;  // an 8-bit source saved at 24 bits
};

const Case kCases[] = {
    {"1-bit 37x9", 1, 37, 9, 2, Content::Runs, false, false},
    {"1-bit 64x5 noise", 1, 64, 5, 2, Content::Noise, true, false},
    {"4-bit 21x6", 4, 21, 6, 16, Content::Runs, false, false},
    {"4-bit 9x4 noise", 4, 9, 4, 16, Content::Noise, false, false},
    {"8-bit 33x7, 256 colours", 8, 33, 7, 256, Content::Runs, false, false},
    {"8-bit 300x150 noise, 256 colours, bottom-up", 8, 300, 150, 256, Content::Noise, true, false},
    {"8-bit 17x5, 5 colours", 8, 17, 5, 5, Content::Runs, false, false},
    {"24-bit 13x11", 24, 13, 11, 0, Content::Runs, false, false},
    {"24-bit 101x40 noise, bottom-up", 24, 101, 40, 0, Content::Noise, true, false},
    {"32-bit 11x6", 32, 11, 6, 0, Content::Runs, false, false},
    {"32-bit 40x10 noise", 32, 40, 10, 0, Content::Noise, false, false},
    {"8-bit source saved at 24 bits", 8, 15, 6, 7, Content::Runs, false, true},
};
}  // namespace

TEST(SaveEndToEnd, PlainFilesReadByNetpbm) {
    const std::string dir = outputDir();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Image source = makeImage(c.depth, c.width, c.height, c.colours, c.content);
        const Image converted = c.deepen ? deepen(source) : source;
        const std::string path = dir + "/plain-" + std::to_string(&c - kCases) + ".ras";
        ASSERT_EQ(save(path, source, converted, FORMAT_RASTER, c.bottomUp), RESULT_OK);
        const Bytes file = readFile(path);
        const size_t mapLength = converted.depth <= 8 ? 3 * converted.palette.size() : 0;
        EXPECT_EQ(file.size(), 32 + mapLength + static_cast<size_t>(converted.rowBytes) * converted.height);
        if (converted.depth != 4)  // netpbm has no 4-bit reader
            expectPixels(decodeWith("rasttopnm", path), fileOrder(converted, c.bottomUp));
    }
}

// ras_length holds the unpadded, unencoded size, while the stream may be
// shorter (runs) or longer (noise, escapes, padding). Both other readers take
// ras_length for the length of the stream, which is the known exception:
//   netpbm reads exactly ras_length bytes of stream: it refuses a file whose
//     stream is shorter and decodes only the first ras_length bytes of a
//     longer one (the image's last pixels are lost); given a copy of the file
//     whose ras_length is the stream's length, it reads every pixel;
//   ImageMagick also reads at most ras_length bytes of stream; a longer
//     stream fails or not depending on what those bytes decode to, so only
//     files whose stream is not longer are compared (see imageMagickView).
//     Its 1-bit reading (a set bit takes colour map entry 0) is not used.
// Neither reads 4-bit files: those are checked by loading them back.
TEST(SaveEndToEnd, RunLengthFilesReadByOtherPrograms) {
    const std::string dir = outputDir();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Image source = makeImage(c.depth, c.width, c.height, c.colours, c.content);
        const Image converted = c.deepen ? deepen(source) : source;
        const Image expected = fileOrder(converted, c.bottomUp);
        const std::string path = dir + "/rle-" + std::to_string(&c - kCases) + ".ras";
        ASSERT_EQ(save(path, source, converted, FORMAT_RASTER_RLE, c.bottomUp), RESULT_OK);
        const Bytes file = readFile(path);
        ASSERT_GE(file.size(), 32u);
        EXPECT_EQ(field32(file, 20), 2u);  // ras_type
        const size_t mapLength = converted.depth <= 8 ? 3 * converted.palette.size() : 0;
        const uint32_t stream = static_cast<uint32_t>(file.size() - 32 - mapLength);
        const uint32_t rasLength = field32(file, 16);
        SCOPED_TRACE(testing::Message() << "stream " << stream << ", ras_length " << rasLength);
        if (converted.depth == 4)
            continue;

        const Decoded netpbm = decodeWith("rasttopnm", path);
        if (stream < rasLength) {
            EXPECT_FALSE(netpbm.ok);
        } else {
            EXPECT_TRUE(netpbm.ok);
            if (stream == rasLength)
                expectPixels(netpbm, expected);
        }
        Bytes copy = file;
        for (int i = 0; i < 4; ++i) copy[16 + i] = static_cast<uint8_t>(stream >> (24 - 8 * i));
        writeFile(path + ".stream-length.ras", copy);
        expectPixels(decodeWith("rasttopnm", path + ".stream-length.ras"), expected);

        if (converted.depth >= 8 && stream <= rasLength)
            expectPixels(decodeWith("convert", path), imageMagickView(expected, rasLength));
    }
}

TEST(SaveEndToEnd, LoadsBackEveryDepthAndVariant) {
    const std::string dir = outputDir();
    for (int32_t format : {int32_t{FORMAT_RASTER}, int32_t{FORMAT_RASTER_RLE}}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << (format == FORMAT_RASTER_RLE ? ", run-length" : ", plain"));
            const Image source = makeImage(c.depth, c.width, c.height, c.colours, c.content);
            const Image converted = c.deepen ? deepen(source) : source;
            const std::string path = dir + "/roundtrip-" + std::to_string(&c - kCases) + ".ras";
            ASSERT_EQ(save(path, source, converted, format, c.bottomUp), RESULT_OK);
            expectLoadsBack(path, fileOrder(converted, c.bottomUp));
        }
    }
}
