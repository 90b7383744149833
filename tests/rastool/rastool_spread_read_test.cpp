// Large reads of a regular file are spread over threads (InputFile::readPieces
// and spreadRead), or read in one thread when spreading is not wanted (in a
// batch). Whatever the split, the target must hold the file's bytes
// in order, every piece must be handed over exactly once and whole, a file
// that ends early must say how far it got, and the file's position must be
// right for the next read. The files are a little over the size from which
// reads are spread, with a few bytes read through the buffer first, as a
// netpbm header is.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/sys/file_io.h"
#include "tests/rastool/test_files.h"

namespace {
std::string scratchPath(const char* name) { return std::string(RASTOOL_TEST_SCRATCH) + "/" + name; }

// Bytes that differ from their neighbours and from the bytes a piece away.
std::string patternOf(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The bytes as they are in the file: chars compared as bytes.
bool sameBytes(const uint8_t* got, const std::string& expected, size_t from, size_t count) {
    return expected.compare(from, count, reinterpret_cast<const char*>(got), count) == 0;
}

struct Pieces {
    std::mutex lock;
    std::vector<std::pair<size_t, size_t>> seen;  // offset from the target's start, bytes
};

TEST(SpreadRead, TheFileInOrderEachPieceOnceAndThePositionAfterIt) {
    const size_t fileSize = kSpreadReadLeast + 3 * 65536 + 7;
    const std::string bytes = patternOf(fileSize);
    const std::string path = scratchPath("spread.bin");
    writeBytes(path, bytes);
    const struct {
        size_t skipped, count, pieceBytes;
    } cases[] = {
        {0, fileSize, 256 * 1024},              // pieces that do not divide the count
        {15, fileSize - 16, 12288},             // after a header, one byte left behind
        {1, fileSize - 1, 0},                   // one piece: the whole count
        {3, kSpreadReadLeast + 1, 1 << 20},     // just over the size that is spread
        {3, kSpreadReadLeast - 1, 256 * 1024},  // just under: read in this thread
        {0, 100, 7},                            // small, a piece at a time
    };
    for (const bool spread : {true, false})
        for (const auto& c : cases) {
            const std::string what = "skipped " + std::to_string(c.skipped) + ", count " + std::to_string(c.count) +
                                     ", pieces of " + std::to_string(c.pieceBytes) + (spread ? ", spread" : "");
            InputFile in;
            std::string error;
            ASSERT_TRUE(in.open(path, &error)) << error;
            for (size_t i = 0; i < c.skipped; ++i) ASSERT_EQ(in.next(), static_cast<uint8_t>(bytes[i])) << what;
            std::vector<uint8_t> target(c.count + 1, 0xEE);
            Pieces pieces;
            const uint8_t* start = target.data();
            const size_t got = in.readPieces(
                target.data(), c.count, c.pieceBytes,
                [&](uint8_t* piece, size_t count) {
                    std::lock_guard<std::mutex> hold(pieces.lock);
                    pieces.seen.emplace_back(static_cast<size_t>(piece - start), count);
                },
                spread);
            ASSERT_EQ(got, c.count) << what;
            EXPECT_TRUE(sameBytes(target.data(), bytes, c.skipped, c.count)) << what;
            EXPECT_EQ(target[c.count], 0xEE) << what << ": written past the count";
            // The pieces tile the count exactly, each of pieceBytes but the last.
            const size_t pieceBytes = c.pieceBytes == 0 ? c.count : c.pieceBytes;
            std::sort(pieces.seen.begin(), pieces.seen.end());
            ASSERT_EQ(pieces.seen.size(), (c.count + pieceBytes - 1) / pieceBytes) << what;
            for (size_t i = 0; i < pieces.seen.size(); ++i) {
                EXPECT_EQ(pieces.seen[i].first, i * pieceBytes) << what << ", piece " << i;
                EXPECT_EQ(pieces.seen[i].second, std::min(pieceBytes, c.count - i * pieceBytes))
                    << what << ", piece " << i;
            }
            const size_t next = c.skipped + c.count;
            EXPECT_EQ(in.next(), next < fileSize ? static_cast<uint8_t>(bytes[next]) : -1) << what;
        }
}

// Asked for more than the file holds: the bytes it has, all in place.
TEST(SpreadRead, AFileThatEndsEarlySaysHowFarItGot) {
    const size_t fileSize = kSpreadReadLeast + 100001;
    const std::string bytes = patternOf(fileSize);
    const std::string path = scratchPath("spread-short.bin");
    writeBytes(path, bytes);
    for (const bool spread : {true, false})
        for (const size_t asked : {fileSize + 1, fileSize + (1u << 20), 2 * fileSize}) {
            InputFile in;
            std::string error;
            ASSERT_TRUE(in.open(path, &error)) << error;
            std::vector<uint8_t> target(asked);
            EXPECT_EQ(in.readPieces(target.data(), asked, 256 * 1024, nullptr, spread), fileSize) << asked << spread;
            EXPECT_TRUE(sameBytes(target.data(), bytes, 0, fileSize)) << asked << spread;
            EXPECT_EQ(in.next(), -1) << asked << spread;
        }
}

// A PPM big enough to be read by several threads, wide and blue first,
// against its own bytes.
TEST(SpreadRead, LargePpmRowsAreTheFilesBytes) {
    // 9.8 MB of samples in rows of 6150 bytes: past the first piece, which
    // comes partly from the buffer, still more than is spread.
    const uint32_t width = 2050, height = 1600;
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::string samples = patternOf(static_cast<size_t>(width) * height * 3);
    const std::string path = scratchPath("spread.ppm");
    writeBytes(path, header + samples);
    for (const bool spread : {true, false})
        for (const bool blueFirst : {false, true}) {
            Picture picture;
            std::string error;
            ReadNotes notes;
            ASSERT_TRUE(readNetpbm(path, &picture, &error, &notes, NetpbmReadWish{0, blueFirst, spread})) << error;
            ASSERT_EQ(picture.shape.bitsPerPixel, 24);
            EXPECT_EQ(picture.shape.redFirst, !blueFirst);
            ASSERT_EQ(picture.rowBytes(), static_cast<size_t>(width) * 3);
            std::string expected = samples;
            if (blueFirst)
                for (size_t at = 0; at < expected.size(); at += 3) std::swap(expected[at], expected[at + 2]);
            EXPECT_TRUE(sameBytes(picture.pixels.data(), expected, 0, expected.size())) << blueFirst << spread;
        }
    // Cut by one byte: refused.
    writeBytes(path, header + samples.substr(0, samples.size() - 1));
    Picture picture;
    std::string error;
    ReadNotes notes;
    EXPECT_FALSE(readNetpbm(path, &picture, &error, &notes, NetpbmReadWish{0, true, true}));
    EXPECT_NE(error.find("ends before its last row"), std::string::npos) << error;
}
}  // namespace
