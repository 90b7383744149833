// The substitute kernel over real files, memory and the bitmap store.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/bitmap_store.h"
#include "sunras.h"

namespace {
std::string scratch(const char* name) {
    return std::string(::testing::TempDir()) + "sunras-kernel-" + name;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}
}  // namespace

TEST(SubstituteKernel, FilesOpenReadSeekWriteAsTheModuleUsesThem) {
    const std::string path = scratch("file.bin");
    writeBytes(path, "0123456789");

    // Reading: 0x8000 / 0x100. A read at the end brings what is left, then 0.
    const int32_t in = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(in, 0);
    EXPECT_EQ(hostSeek(in, 0, 2), 10);
    EXPECT_EQ(hostSeek(in, 6, 0), 6);
    char buffer[8] = {};
    EXPECT_EQ(hostRead(in, buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(hostRead(in, buffer, 8), 0);
    EXPECT_EQ(hostSeek(in, -3, 1), 7);
    // Opened read-only: a write fails.
    EXPECT_LT(hostWrite(in, "x", 1), 0);
    hostClose(in);

    // Writing: 0x8302 / 0x80 truncates an existing file and creates a missing one.
    for (const std::string& target : {path, scratch("new.bin")}) {
        remove(scratch("new.bin").c_str());
        const int32_t out = hostOpen(target.c_str(), 0x8302, 0x80);
        ASSERT_GE(out, 0) << target;
        EXPECT_EQ(hostWrite(out, "abc", 3), 3);
        EXPECT_EQ(hostWrite(out, "", 0), 0);
        EXPECT_EQ(hostSeek(out, 0, 2), 3);
        hostClose(out);
        const int32_t back = hostOpen(target.c_str(), 0x8000, 0x100);
        ASSERT_GE(back, 0) << "a created file is readable again";
        EXPECT_EQ(hostRead(back, buffer, 8), 3);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        hostClose(back);
    }
    EXPECT_LT(hostOpen(scratch("missing/none.bin").c_str(), 0x8000, 0x100), 0);
    EXPECT_LT(hostOpen(nullptr, 0x8000, 0x100), 0);
}

TEST(SubstituteKernel, LargeReadsAndWritesGoThroughWhole) {
    // More than one transfer of 128 KiB each way.
    std::vector<uint8_t> data(300 * 1024 + 7);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    const std::string path = scratch("large.bin");
    const int32_t out = hostOpen(path.c_str(), 0x8302, 0x80);
    ASSERT_GE(out, 0);
    EXPECT_EQ(hostWrite(out, data.data(), static_cast<uint32_t>(data.size())), static_cast<int32_t>(data.size()));
    hostClose(out);
    std::vector<uint8_t> back(data.size() + 10);
    const int32_t in = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(in, 0);
    EXPECT_EQ(hostRead(in, back.data(), static_cast<uint32_t>(back.size())), static_cast<int32_t>(data.size()));
    hostClose(in);
    back.resize(data.size());
    EXPECT_EQ(back, data);
}

TEST(SubstituteKernel, BlocksOfEverySizeAreWritableAndFreed) {
    // 0 bytes is a valid block; 4 MiB and more are mapped apart.
    for (uint32_t size : {0u, 1u, 4096u, (4u << 20) - 1, 4u << 20, 9u << 20}) {
        uint8_t* block = static_cast<uint8_t*>(hostAlloc(size));
        ASSERT_NE(block, nullptr) << size;
        if (size > 0) {
            memset(block, 0x5A, size);
            EXPECT_EQ(block[0], 0x5A);
            EXPECT_EQ(block[size - 1], 0x5A);
        }
        hostFree(block);
    }
    EXPECT_EQ(hostAlloc(0xFFFFFFFFu), nullptr);
}

TEST(SubstituteKernel, BitmapStoreKeepsThePaletteAndCopiesRows) {
    uint8_t pixels[3 * 4];
    for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(0x10 + i);
    BitmapStore store;
    memset(&store, 0, sizeof store);
    store.pixels = pixels;
    store.rowBytes = 4;
    store.rows = 3;
    BitmapDesc bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    attachStore(&bitmap, &store);
    EXPECT_EQ(storeOf(&bitmap), &store);

    PaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    hostSetPalette(&bitmap, entries, 2);
    entries[0].blue = 99;  // the kernel keeps its own copy
    EXPECT_EQ(store.paletteCount, 2);
    EXPECT_EQ(store.palette[0].blue, 1);
    EXPECT_EQ(store.palette[1].red, 6);

    uint8_t row[8];
    memset(row, 0xEE, sizeof row);
    EXPECT_EQ(hostGetRow(&bitmap, row, 2, 4), 4);
    EXPECT_EQ(row[0], 0x18);
    EXPECT_EQ(row[3], 0x1B);
    EXPECT_EQ(row[4], 0xEE);
    // A count beyond the stored row copies the row only: a short copy.
    EXPECT_EQ(hostGetRow(&bitmap, row, 0, 6), 4);
    for (int32_t outside : {-1, 3})
        EXPECT_EQ(hostGetRow(&bitmap, row, outside, 4), 0) << outside;
    // A descriptor without a store.
    BitmapDesc bare;
    memset(&bare, 0, sizeof bare);
    EXPECT_EQ(hostGetRow(&bare, row, 0, 4), 0);
}
