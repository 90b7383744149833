// The substitute kernel from several threads at once, as rastool's batch
// calls it (convert --to FORMAT --jobs N), and its handle on standard output.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/bitmap_store.h"
#include "host/rastool/sys/workers.h"
#include "sunras.h"

namespace {
std::string scratch(const std::string& name) { return std::string(::testing::TempDir()) + "sunras-threads-" + name; }

// One thread's round of every service: a file written, read back and
// measured; blocks small and large; a palette and rows of its own bitmap.
// Returns what went wrong, empty when nothing did.
std::string oneRound(unsigned thread, unsigned round) {
    const std::string path = scratch(std::to_string(thread) + "-" + std::to_string(round) + ".bin");
    std::vector<uint8_t> bytes(3000 + thread * 977 + round * 13);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + thread * 31 + round);
    const int32_t out = hostOpen(path.c_str(), 0x8302, 0x80);
    if (out < 0)
        return "open for writing failed";
    const int32_t written = hostWrite(out, bytes.data(), static_cast<uint32_t>(bytes.size()));
    hostClose(out);
    if (written != static_cast<int32_t>(bytes.size()))
        return "short write";
    const int32_t in = hostOpen(path.c_str(), 0x8000, 0x100);
    if (in < 0)
        return "open for reading failed";
    std::vector<uint8_t> back(bytes.size());
    const int32_t size = hostSeek(in, 0, 2);
    hostSeek(in, 0, 0);
    const int32_t read = hostRead(in, back.data(), static_cast<uint32_t>(back.size()));
    hostClose(in);
    remove(path.c_str());
    if (size != static_cast<int32_t>(bytes.size()) || read != size || back != bytes)
        return "the file read back differs";

    // 16 bytes and 5 MiB (a mapped block on Linux), each filled and checked.
    for (uint32_t blockSize : {16u, 5u << 20}) {
        uint8_t* block = static_cast<uint8_t*>(hostAlloc(blockSize));
        if (block == nullptr)
            return "hostAlloc failed";
        memset(block, static_cast<int>(thread), blockSize);
        const bool kept = block[0] == static_cast<uint8_t>(thread) && block[blockSize - 1] == block[0];
        hostFree(block);
        if (!kept)
            return "a block changed under its owner";
    }

    BitmapDesc bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    BitmapStore store;
    memset(&store, 0, sizeof store);
    uint8_t rows[2 * 8];
    for (uint8_t i = 0; i < sizeof rows; ++i) rows[i] = static_cast<uint8_t>(thread * 16 + i);
    store.pixels = rows;
    store.rows = 2;
    store.rowBytes = 8;
    attachStore(&bitmap, &store);
    PaletteEntry entries[4];
    for (int i = 0; i < 4; ++i) entries[i] = PaletteEntry{static_cast<uint8_t>(thread), 1, 2, 0};
    uint8_t row[8];
    if (hostSetPalette(&bitmap, entries, 4) != 4 || store.palette[3].blue != static_cast<uint8_t>(thread) ||
        hostGetRow(&bitmap, row, 1, 8) != 8 || memcmp(row, rows + 8, 8) != 0)
        return "palette or rows of another bitmap";
    return "";
}
}  // namespace

TEST(SubstituteKernelThreads, EveryServiceFromEightThreadsAtOnce) {
    const unsigned kThreads = 8, kRounds = 40;
    std::atomic<unsigned> nextThread(0);
    std::vector<std::string> failures(kThreads);
    runOnThreads(kThreads, [&]() {
        const unsigned thread = nextThread++;
        for (unsigned round = 0; round < kRounds && failures[thread].empty(); ++round)
            failures[thread] = oneRound(thread, round);
    });
    EXPECT_EQ(nextThread.load(), kThreads) << "every thread ran";
    for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// "-" opened for writing is standard output; opened for reading it is the
// file called "-".
TEST(SubstituteKernelThreads, DashForWritingIsStandardOutput) {
    const std::string captured = scratch("stdout.bin");
    fflush(stdout);
    const int saved = dup(1);
    FILE* file = fopen(captured.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_GE(dup2(fileno(file), 1), 0);
    const int32_t handle = hostOpen("-", 0x8302, 0x80);
    const int32_t written = handle >= 0 ? hostWrite(handle, "raster\0bytes", 12) : -1;
    const int32_t closed = handle >= 0 ? hostClose(handle) : -1;
    dup2(saved, 1);
    close(saved);
    fclose(file);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(written, 12);
    EXPECT_EQ(closed, 0);
    file = fopen(captured.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char back[32] = {};
    EXPECT_EQ(fread(back, 1, sizeof back, file), 12u);
    fclose(file);
    EXPECT_EQ(std::string(back, 12), std::string("raster\0bytes", 12));
    remove(captured.c_str());
    // Reading "-" in the current folder: there is no such file here.
    remove("-");
    EXPECT_LT(hostOpen("-", 0x8000, 0x100), 0);
}
