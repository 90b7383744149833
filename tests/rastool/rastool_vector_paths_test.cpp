// Every vector path of rastool gives the plain path's bytes on the same
// inputs: each path is chosen in turn through limitProcessorFeatures, and the
// plain one (no features) is the reference. Paths the processor lacks are
// left out, and said so.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <random>
#include <vector>

#include "host/rastool/formats/row_filter.h"
#include "host/rastool/image/palette_indices.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sys/processor_features.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Path {
    const char* name;
    ProcessorFeatures features;
};

// The plain path first, then each wider one.
std::vector<Path> paths() {
    ProcessorFeatures none, sse2, ssse3, avx2;
    sse2.sse2 = true;
    ssse3 = sse2;
    ssse3.ssse3 = true;
    avx2 = ssse3;
    avx2.avx2 = true;
    return {{"plain", none}, {"SSE2", sse2}, {"SSSE3", ssse3}, {"AVX2", avx2}};
}

bool processorHasAll(const ProcessorFeatures& wanted, const ProcessorFeatures& has) {
    return (!wanted.sse2 || has.sse2) && (!wanted.ssse3 || has.ssse3) && (!wanted.avx2 || has.avx2);
}

// run()'s bytes on every path the processor has, each against the plain one's.
void expectEveryPathAsPlain(const char* what, const std::function<Bytes()>& run) {
    const ProcessorFeatures all = limitProcessorFeatures(ProcessorFeatures{true, true, true});
    Bytes plain;
    for (const Path& path : paths()) {
        if (!processorHasAll(path.features, all)) {
            printf("%s: the processor has no %s path\n", what, path.name);
            continue;
        }
        limitProcessorFeatures(path.features);
        const Bytes got = run();
        if (plain.empty())
            plain = got;
        else
            EXPECT_EQ(got, plain) << what << " on the " << path.name << " path";
    }
    limitProcessorFeatures(all);
}

std::vector<uint32_t> widths() {
    std::vector<uint32_t> list;
    for (uint32_t width = 0; width <= 70; ++width) list.push_back(width);
    list.insert(list.end(), {255, 4093, 4096});
    return list;
}

Bytes randomBytes(size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}
}  // namespace

TEST(VectorPaths, RowConversionsGiveThePlainBytes) {
    std::mt19937 random(29);
    for (uint32_t width : widths()) {
        const Bytes row = randomBytes(4 * static_cast<size_t>(width) + 16, random);
        expectEveryPathAsPlain("swapRedAndBlue", [&] {
            Bytes copied(row.size(), 0xCD), inPlace = row;
            swapRedAndBlue(row.data(), width, copied.data());
            swapRedAndBlue(inPlace.data(), width, inPlace.data());
            copied.insert(copied.end(), inPlace.begin(), inPlace.end());
            return copied;
        });
        for (bool redFirst : {false, true}) {
            expectEveryPathAsPlain("colourBytesOfPadded", [&] {
                Bytes out(3 * static_cast<size_t>(width) + 16, 0xCD);
                colourBytesOfPadded(row.data(), width, redFirst, out.data());
                return out;
            });
            // 24-bit rows to 32-bit pixels, the padding byte given.
            ImageShape shape;
            shape.width = width;
            shape.bitsPerPixel = 24;
            shape.redFirst = redFirst;
            RowExpander expander;
            expander.setUp(shape, PixelBytes::PaddedBgr, 0x5A);
            expectEveryPathAsPlain("RowExpander to padded pixels", [&] {
                Bytes out(4 * static_cast<size_t>(width) + 16, 0xCD);
                expander.expand(row.data(), width, out.data());
                return out;
            });
        }
        // 4-bit rows (two pixels a byte, a last odd pixel too) to 3-byte
        // pixels, through a map of 16 colours.
        ImageShape sixteen;
        sixteen.width = width;
        sixteen.bitsPerPixel = 4;
        for (uint32_t i = 0; i < 16; ++i)
            sixteen.colours[i] =
                Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        for (PixelBytes target : {PixelBytes::Rgb, PixelBytes::Bgr}) {
            RowExpander expander;
            expander.setUp(sixteen, target);
            expectEveryPathAsPlain("RowExpander of 4-bit rows", [&] {
                Bytes out(3 * static_cast<size_t>(width) + 16, 0xCD);
                expander.expand(row.data(), width, out.data());
                return out;
            });
        }
    }
}

TEST(VectorPaths, PngRowFiltersGiveThePlainBytes) {
    std::mt19937 random(32);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (uint32_t count : widths()) {
            if (count == 0)
                continue;
            // Noise, and smooth rows, so that each filter type is chosen.
            for (int kind = 0; kind < 3; ++kind) {
                Bytes prior = randomBytes(count, random), row = randomBytes(count, random);
                for (uint32_t x = 0; kind > 0 && x < count; ++x) {
                    prior[x] = static_cast<uint8_t>(x * 3 + (kind == 2 ? random() % 3 : 0));
                    row[x] = static_cast<uint8_t>(prior[x] + x % 5);
                }
                expectEveryPathAsPlain("filterRow", [&] {
                    Bytes out(count + 1);
                    filterRow(row.data(), prior.data(), count, bpp, true, out.data());
                    return out;
                });
            }
        }
}

namespace {
// A run-length Sun Raster file of width x height 8-bit rows: long literal
// stretches, single escaped 0x80 bytes and runs, as the SSE2 scan meets them.
Bytes runLengthFile(uint32_t width, uint32_t height, std::mt19937& random) {
    Bytes file;
    for (uint32_t value : {0x59A66A95u, width, height, 8u, 0u, 2u, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(value >> shift));
    const uint64_t padded = (width + 1) / 2 * 2;
    for (uint64_t left = padded * height; left > 0;) {
        const uint32_t kind = random() % 8;
        if (kind == 0 && left >= 3) {  // a run of 3 to 40
            const uint64_t wanted = 3 + random() % 38;
            const uint32_t n = static_cast<uint32_t>(wanted < left ? wanted : left);
            file.insert(file.end(), {0x80, static_cast<uint8_t>(n - 1), static_cast<uint8_t>(random())});
            left -= n;
        } else if (kind == 1) {  // one 0x80
            file.insert(file.end(), {0x80, 0x00});
            --left;
        } else {  // a literal byte
            file.push_back(static_cast<uint8_t>(0x81 + random() % 0x7F));
            --left;
        }
    }
    return file;
}
}  // namespace

TEST(VectorPaths, RunLengthWalkGivesThePlainFacts) {
    std::mt19937 random(33);
    const std::string path = std::string(RASTOOL_TEST_SCRATCH) + "/walk-paths.ras";
    for (uint32_t width : {1u, 17u, 301u}) {
        const Bytes whole = runLengthFile(width, 40, random);
        for (size_t cut : {whole.size(), whole.size() - 1, whole.size() - 2, whole.size() / 2, size_t{40}}) {
            FILE* file = fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            fwrite(whole.data(), 1, cut, file);
            fclose(file);
            expectEveryPathAsPlain("the run-length walk", [&] {
                RasterFacts facts;
                std::string error;
                EXPECT_TRUE(readRasterFacts(path, &facts, &error)) << error;
                std::string text = std::to_string(facts.pixelBytes) + " " + std::to_string(facts.cutToken) + " " +
                                   std::to_string(facts.trailingBytes) + " " + std::to_string(facts.wholeRows);
                return Bytes(text.begin(), text.end());
            });
        }
    }
}

// Each path finds the largest index past a palette's entries (the plain
// path's words: entries on both sides of 128, an index past them at every
// place of a word and in a row's tail), and -1 when every index fits.
TEST(VectorPaths, PaletteIndicesPastTheEntriesAreFound) {
    std::mt19937 random(32);
    for (uint32_t entries : {0u, 1u, 20u, 127u, 128u, 129u, 200u, 255u, 256u}) {
        for (uint32_t width : widths()) {
            Bytes row(width);
            for (uint8_t& b : row) b = static_cast<uint8_t>(entries == 0 ? 0 : random() % entries);
            std::vector<std::pair<uint32_t, uint8_t>> cases = {{width, 0}};  // none past
            if (entries < 256 && width > 0)
                for (uint32_t at : {0u, width / 2, width - 1})
                    cases.push_back({at, static_cast<uint8_t>(entries + random() % (256 - entries))});
            for (const auto& past : cases) {
                Bytes indices = row;
                int32_t want = entries == 0 && width > 0 ? 0 : -1;
                if (past.first < width) {
                    indices[past.first] = past.second;
                    want = past.second;
                }
                expectEveryPathAsPlain("largestIndexPast", [&] {
                    const int32_t got = largestIndexPast(indices.data(), width, entries);
                    EXPECT_EQ(got, want) << "entries " << entries << ", width " << width << ", at " << past.first;
                    return Bytes{static_cast<uint8_t>(got + 1)};
                });
            }
        }
    }
}
