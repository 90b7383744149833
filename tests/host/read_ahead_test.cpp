// Large reads of a regular file through the substitute kernel: on Linux they
// are read ahead by other threads (host/read_ahead.h). Whatever the sizes of
// the reads, the bytes must be the file's in order, the end of the file must
// read as it does with read(), and a seek, a write or a close in the middle
// must leave the handle as plain reads would have. The file is a little more
// than the least that is read ahead, with a length that is no multiple of
// the slots.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sunras.h"

namespace {
const uint32_t kFileBytes = (8u << 20) + 3 * 128 * 1024 + 1001;

std::string scratch(const char* name) { return std::string(::testing::TempDir()) + "sunras-ahead-" + name + ".bin"; }

std::vector<uint8_t> patternOf(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 99;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

class ReadAheadFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A file of each test's own: the tests may run at the same time.
        path_ = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        bytes_ = patternOf(kFileBytes);
        FILE* file = fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fwrite(bytes_.data(), 1, bytes_.size(), file), bytes_.size());
        ASSERT_EQ(fclose(file), 0);
    }
    void TearDown() override { remove(path_.c_str()); }

    // Reads from the handle's position to the end in reads of step bytes
    // and checks them against the file from offset; then the end twice.
    void readToTheEnd(int32_t handle, uint32_t offset, uint32_t step, const std::string& what) {
        std::vector<uint8_t> back(step);
        uint32_t at = offset;
        while (at < kFileBytes) {
            const int32_t got = hostRead(handle, back.data(), step);
            const uint32_t expected = kFileBytes - at < step ? kFileBytes - at : step;
            ASSERT_EQ(got, static_cast<int32_t>(expected)) << what << " at " << at;
            ASSERT_TRUE(std::equal(back.begin(), back.begin() + got, bytes_.begin() + at)) << what << " at " << at;
            at += expected;
        }
        EXPECT_EQ(hostRead(handle, back.data(), step), 0) << what;
        EXPECT_EQ(hostRead(handle, back.data(), step), 0) << what;
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_F(ReadAheadFile, ReadsOfEverySizeBringTheFileInOrder) {
    // Under the size that starts reading ahead, the module's read buffers,
    // a slot and more, and sizes that split the slots.
    // Each after a header, as the module reads one: 32 bytes, or 38 with a
    // colour map of two entries (the ring is placed by the start's offset).
    uint32_t headerBytes = 32;
    for (const uint32_t step : {4096u, 16384u, 65536u, 50001u, 131072u, 131073u, 1u << 20, kFileBytes + 5}) {
        const int32_t handle = hostOpen(path_.c_str(), 0x8000, 0x100);
        ASSERT_GE(handle, 0);
        uint8_t header[38];
        headerBytes = headerBytes == 32 ? 38 : 32;
        ASSERT_EQ(hostRead(handle, header, headerBytes), static_cast<int32_t>(headerBytes));
        readToTheEnd(handle, headerBytes, step, "reads of " + std::to_string(step));
        EXPECT_EQ(hostSeek(handle, 0, 1), static_cast<int32_t>(kFileBytes));
        hostClose(handle);
    }
}

TEST_F(ReadAheadFile, ASeekAWriteOrACloseGoesOnFromWhereTheReadsStopped) {
    const int32_t handle = hostOpen(path_.c_str(), 0x8002, 0x100);  // read-write
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> back(65536);
    ASSERT_EQ(hostRead(handle, back.data(), 65536), 65536);
    // A small read goes on from there too.
    uint8_t small[100];
    ASSERT_EQ(hostRead(handle, small, 100), 100);
    EXPECT_TRUE(std::equal(small, small + 100, bytes_.begin() + 65536));
    // The position is the reads', not the readers' far ahead.
    EXPECT_EQ(hostSeek(handle, 0, 1), 65636);
    ASSERT_EQ(hostSeek(handle, 65536, 0), 65536);
    ASSERT_EQ(hostRead(handle, small, 100), 100);
    EXPECT_TRUE(std::equal(small, small + 100, bytes_.begin() + 65536));
    // Reading ahead again, then back to the start.
    ASSERT_EQ(hostRead(handle, back.data(), 65536), 65536);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes_.begin() + 65636));
    EXPECT_EQ(hostSeek(handle, 0, 0), 0);
    readToTheEnd(handle, 0, 65536, "after a seek to the start");
    // A write after reads lands where they stopped.
    EXPECT_EQ(hostSeek(handle, 1000, 0), 1000);
    ASSERT_EQ(hostRead(handle, back.data(), 65536), 65536);
    ASSERT_EQ(hostWrite(handle, "written", 7), 7);
    hostClose(handle);
    FILE* file = fopen(path_.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> now(kFileBytes + 1);
    EXPECT_EQ(fread(now.data(), 1, now.size(), file), kFileBytes);
    fclose(file);
    std::vector<uint8_t> expected = bytes_;
    std::copy(std::begin("written"), std::begin("written") + 7, expected.begin() + 66536);
    now.resize(kFileBytes);
    EXPECT_TRUE(now == expected);

    // Closed while the readers are ahead: a handle opened next (most likely
    // the same descriptor) reads the file from its start.
    for (int round = 0; round < 2; ++round) {
        const int32_t first = hostOpen(path_.c_str(), 0x8000, 0x100);
        ASSERT_GE(first, 0);
        ASSERT_EQ(hostRead(first, back.data(), 65536), 65536);
        EXPECT_EQ(hostClose(first), 0);
    }
    const int32_t again = hostOpen(path_.c_str(), 0x8000, 0x100);
    ASSERT_GE(again, 0);
    ASSERT_EQ(hostRead(again, back.data(), 65536), 65536);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin()));
    hostClose(again);
}
}  // namespace
