// fltInfo, then fltLoad, over real files through the substitute kernel, the
// way a host drives them. The files were written by netpbm's pnmtorast or by
// other programs; each must load to the pixels that an independent decoder
// reports for it (netpbm's rasttopnm, or ImageMagick for the run-length file
// rasttopnm refuses), left beside it by tests/make_netpbm_fixtures.sh as
// NAME.ras.pnm.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/bitmap_store.h"
#include "plugin/entry.h"
#include "raster/header.h"
#include "raster/row_layout.h"
#include "sunras.h"

namespace {
struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
};

struct Image {
    int32_t width = 0, height = 0;
    std::vector<Rgb> pixels;  // row after row
};

std::string fixture(const std::string& name) { return std::string(SUNRAS_FIXTURE_DIR) + "/" + name; }

bool readWholeFile(const std::string& path, std::string* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
    fclose(file);
    return true;
}

// A raw PBM (P4), PGM (P5) or PPM (P6) with a maximum of 255, as rasttopnm
// and ImageMagick write them. PBM: 1 is black.
bool parsePnm(const std::string& bytes, Image* image) {
    size_t at = 2;
    auto number = [&](int32_t* value) {
        while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        size_t digits = 0;
        *value = 0;
        for (; at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[at])); ++at, ++digits)
            *value = *value * 10 + (bytes[at] - '0');
        return digits > 0;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '5' && bytes[1] != '6'))
        return false;
    const char kind = bytes[1];
    int32_t maximum = 255;  // PBM has none
    if (!number(&image->width) || !number(&image->height) || (kind != '4' && !number(&maximum)) || maximum != 255)
        return false;
    ++at;  // the one whitespace byte before the raster
    const size_t width = static_cast<size_t>(image->width);
    const size_t rowBytes = kind == '4' ? (width + 7) / 8 : width * (kind == '5' ? 1 : 3);
    if (bytes.size() < at + rowBytes * image->height)
        return false;
    const uint8_t* raster = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = raster + y * rowBytes;
        for (int32_t x = 0; x < image->width; ++x) {
            if (kind == '4') {
                const uint8_t level = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
                image->pixels.push_back(Rgb{level, level, level});
            } else if (kind == '5') {
                image->pixels.push_back(Rgb{row[x], row[x], row[x]});
            } else {
                image->pixels.push_back(Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
            }
        }
    }
    return true;
}

// The host side of one load: its bitmap, the store behind it and what the
// row function saw.
struct HostBitmap {
    FileInfo info;
    BitmapDesc bitmap;
    BitmapStore store;
    std::vector<uint8_t> pixels;  // rows of the file's unpadded length
    std::vector<int32_t> rowsSeen;
};

int32_t SUNRAS_CALL storeRow(FileInfo*, BitmapDesc* bitmap, const uint8_t* row, int32_t, int32_t rowIndex, int32_t,
                             uint32_t userData) {
    HostBitmap* host = reinterpret_cast<HostBitmap*>(static_cast<uintptr_t>(userData));
    BitmapStore* store = storeOf(bitmap);
    host->rowsSeen.push_back(rowIndex);
    if (store == nullptr || rowIndex < 0 || rowIndex >= store->rows)
        return -100;
    memcpy(store->pixels + static_cast<size_t>(rowIndex) * store->rowBytes, row, store->rowBytes);
    return 1;
}

// Identifies the file with fltInfo, then loads it into a bitmap of its own
// depth and size.
void identifyAndLoad(const std::string& path, uint32_t readBufferSize, HostBitmap* host) {
    const int32_t handle = hostOpen(path.c_str(), OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    ASSERT_GE(handle, 0) << path;
    InfoRequest infoRequest{};
    infoRequest.file = handle;
    infoRequest.info = &host->info;
    const int32_t identified = fltInfo(&infoRequest);
    hostClose(handle);
    ASSERT_EQ(identified, RESULT_OK) << path;

    const int64_t rowBytes = unpaddedRowLength(host->info.width, host->info.bitsPerPixel);
    ASSERT_GE(rowBytes, 0);
    host->pixels.assign(static_cast<size_t>(rowBytes * host->info.height), 0xEE);
    host->store = BitmapStore{host->pixels.data(), static_cast<uint32_t>(rowBytes), host->info.height, 0, {}};
    host->bitmap = BitmapDesc{};
    attachStore(&host->bitmap, &host->store);
    host->bitmap.width = host->info.width;
    host->bitmap.height = host->info.height;
    host->bitmap.bitsPerPixel = host->info.bitsPerPixel;

    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &host->bitmap;
    request.rowCallback = storeRow;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
    request.readBufferSize = readBufferSize;
    request.info = &host->info;
    ASSERT_EQ(fltLoad(&request), RESULT_OK) << path;
}

// The loaded rows as colours: 1 and 8 bits through the palette the bitmap
// got, 24 bits in the colour order it got.
bool coloursOf(const HostBitmap& host, Image* image) {
    const int32_t depth = host.info.bitsPerPixel;
    image->width = host.info.width;
    image->height = host.info.height;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = host.store.pixels + static_cast<size_t>(y) * host.store.rowBytes;
        for (int32_t x = 0; x < image->width; ++x) {
            if (depth == 24) {
                const uint8_t* p = row + 3 * x;
                image->pixels.push_back(host.bitmap.colorOrder == COLOR_ORDER_BGR ? Rgb{p[2], p[1], p[0]}
                                                                                  : Rgb{p[0], p[1], p[2]});
                continue;
            }
            const int32_t index = depth == 1 ? row[x / 8] >> (7 - x % 8) & 1 : depth == 8 ? row[x] : -1;
            if (index < 0 || index >= host.store.paletteCount || host.bitmap.colorCount != host.store.paletteCount)
                return false;
            const PaletteEntry& entry = host.store.palette[index];
            image->pixels.push_back(Rgb{entry.red, entry.green, entry.blue});
        }
    }
    return true;
}

// "" when equal, else where they first differ.
std::string difference(const Image& got, const Image& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if (!(got.pixels[i] == want.pixels[i]))
            return "pixel " + std::to_string(i % got.width) + "," + std::to_string(i / got.width) + " is " +
                   std::to_string(got.pixels[i].red) + "/" + std::to_string(got.pixels[i].green) + "/" +
                   std::to_string(got.pixels[i].blue) + ", want " + std::to_string(want.pixels[i].red) + "/" +
                   std::to_string(want.pixels[i].green) + "/" + std::to_string(want.pixels[i].blue);
    return "";
}
}  // namespace

TEST(LoadEndToEnd, FilesLoadToThePixelsOfAnIndependentDecoder) {
    struct Case {
        const char* file;
        int32_t width, height, depth;
    };
    // clang-format off
    const Case cases[] = {
        // pnmtorast, plain and run-length (it writes 24 bits only for more
        // than 256 colours, and never in the run-length variant).
        {"bw10x5.ras", 10, 5, 1},           {"bw10x5-rle.ras", 10, 5, 1},
        {"bw37x6.ras", 37, 6, 1},           {"bw37x6-rle.ras", 37, 6, 1},
        {"gray17x5.ras", 17, 5, 8},         {"gray17x5-rle.ras", 17, 5, 8},
        {"gray16x3.ras", 16, 3, 8},         {"gray16x3-rle.ras", 16, 3, 8},
        {"colour13x4.ras", 13, 4, 8},       {"colour13x4-rle.ras", 13, 4, 8},
        {"colour12x3.ras", 12, 3, 8},       {"colour12x3-rle.ras", 12, 3, 8},
        {"rgb301x3.ras", 301, 3, 24},       {"rgb300x2.ras", 300, 2, 24},
        // Other programs: GIMP (1-bit; 8-bit with a map of 16 entries) and a
        // run-length 1-bit file from Pillow's tests.
        {"sample-gimp-1bit.ras", 32, 32, 1}, {"sample-gimp-pal16.ras", 32, 32, 8},
        {"sample-pillow-rle-1bit.ras", 640, 400, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string reference;
        ASSERT_TRUE(readWholeFile(fixture(std::string(c.file) + ".pnm"), &reference)) << c.file;
        Image want;
        ASSERT_TRUE(parsePnm(reference, &want)) << c.file;
        // A read buffer far larger than the file, and one of 7 bytes that is
        // refilled many times, rows straddling the refills.
        for (uint32_t readBufferSize : {65536u, 7u}) {
            SCOPED_TRACE(std::string(c.file) + ", read buffer " + std::to_string(readBufferSize));
            HostBitmap host;
            identifyAndLoad(fixture(c.file), readBufferSize, &host);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(host.info.width, c.width);
            EXPECT_EQ(host.info.height, c.height);
            EXPECT_EQ(host.info.bitsPerPixel, c.depth);
            std::vector<int32_t> everyRow;
            for (int32_t y = 0; y < c.height; ++y) everyRow.push_back(y);
            EXPECT_EQ(host.rowsSeen, everyRow);
            EXPECT_EQ(host.bitmap.rowOrder, ROW_ORDER_TOP_DOWN);
            Image got;
            ASSERT_TRUE(coloursOf(host, &got)) << "a pixel without a palette entry";
            EXPECT_EQ(difference(got, want), "");
        }
    }
}
