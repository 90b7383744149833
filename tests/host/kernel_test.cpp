// The substitute kernel over real files, memory and the bitmap store, and
// its failures: each reported by the result and by errno on the calling
// thread, none ending the process.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "host/bitmap_store.h"
#include "sunras.h"

#if defined(__SANITIZE_ADDRESS__)
#define KERNEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_TEST_SANITIZED 1
#endif
#endif

namespace {
std::string scratch(const std::string& name) { return std::string(::testing::TempDir()) + "sunras-kernel-" + name; }

void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
}

std::string readBack(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(missing)";
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
    fclose(file);
    return bytes;
}

// A service's result and errno just after it, errno cleared before.
struct Outcome {
    int32_t result;
    int error;
};
template <typename Call>
Outcome outcomeOf(Call call) {
    errno = 0;
    const int32_t result = call();
    return Outcome{result, errno};
}

// A file large enough for any reading ahead a kernel might be tempted to do:
// 12 MiB of a pattern that differs from offset to offset.
std::string bigFile(const std::string& name) {
    const std::string path = scratch(name);
    std::string bytes(12u << 20, '\0');
    uint32_t state = 7;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    writeBytes(path, bytes);
    return path;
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
    // 0 bytes is a valid block.
    for (uint32_t size : {0u, 1u, 4096u, (4u << 20) - 1, 4u << 20, 9u << 20}) {
        uint8_t* block = static_cast<uint8_t*>(hostAlloc(size));
        ASSERT_NE(block, nullptr) << size;
        if (size > 0) {
            memset(block, 0x5A, size);
            EXPECT_EQ(block[0], 0x5A);
            EXPECT_EQ(block[size - 1], 0x5A);
        }
        EXPECT_EQ(hostFree(block), 0) << size;
    }
    errno = 0;
    EXPECT_EQ(hostAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    // A block that is not the kernel's is refused, not handed to free().
    uint8_t* foreign = static_cast<uint8_t*>(malloc(64));
    ASSERT_NE(foreign, nullptr);
    memset(foreign, 0, 64);
    errno = 0;
    EXPECT_EQ(hostFree(foreign + 32), -1);
    EXPECT_EQ(errno, EINVAL);
    free(foreign);
}

namespace {
// Two pages, the first made unreadable: the second's start is a pointer at
// the start of a mapping, with nothing readable before it.
class GuardedPages {
public:
    GuardedPages() {
#if defined(_WIN32)
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr && !VirtualProtect(base_, kPage, PAGE_NOACCESS, &old))
            base_ = nullptr;
#else
        void* pages = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
        if (base_ != nullptr && mprotect(base_, kPage, PROT_NONE) != 0)
            base_ = nullptr;
#endif
    }
    ~GuardedPages() {
#if defined(_WIN32)
        if (base_ != nullptr)
            VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_ != nullptr)
            munmap(base_, 2 * kPage);
#endif
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    uint8_t* readable() const { return base_ != nullptr ? base_ + kPage : nullptr; }
    static const size_t kPage = 4096;

private:
    uint8_t* base_;
};
}  // namespace

TEST(SubstituteKernel, FreeOfAForeignPointerNeverReadsAnotherPage) {
    // hostFree takes hostAlloc's blocks; another pointer is refused with -1
    // and EINVAL, and one at the start of a mapping or a few bytes into it
    // (its header would be on the unreadable page before) does not fault.
    GuardedPages pages;
    ASSERT_NE(pages.readable(), nullptr);
    memset(pages.readable(), 0, GuardedPages::kPage);
    for (size_t into : {0u, 1u, 8u, 15u, 16u, 100u}) {
        errno = 0;
        EXPECT_EQ(hostFree(pages.readable() + into), -1) << into;
        EXPECT_EQ(errno, EINVAL) << into;
    }
    // The kernel's own blocks, wherever malloc puts them on a page, are
    // freed: many small blocks cover every offset malloc hands out.
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 4096; ++i) {
        blocks.push_back(hostAlloc(i % 64));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void* block : blocks) EXPECT_EQ(hostFree(block), 0);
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
    for (int32_t outside : {-1, 3}) EXPECT_EQ(hostGetRow(&bitmap, row, outside, 4), 0) << outside;
    // A descriptor without a store.
    BitmapDesc bare;
    memset(&bare, 0, sizeof bare);
    EXPECT_EQ(hostGetRow(&bare, row, 0, 4), 0);
}

// "-" opened for writing is standard output; opened for reading it is the
// file called "-".
TEST(SubstituteKernel, DashForWritingIsStandardOutput) {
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
    EXPECT_EQ(readBack(captured), std::string("raster\0bytes", 12));
    remove(captured.c_str());
    // Reading "-" in the current folder: there is no such file here.
    remove("-");
    EXPECT_LT(hostOpen("-", 0x8000, 0x100), 0);
}

// A host may close a handle itself, with close() rather than hostClose, after
// a large read; the next hostOpen gets the same number. The new handle must
// be a file of its own from offset 0: written, it holds exactly what was
// written; read, it gives its own bytes.
TEST(SubstituteKernel, AHandleClosedByTheHostLeavesNothingToItsNumbersNextFile) {
    const std::string big = bigFile("reused-big.bin");
    std::vector<uint8_t> buffer(4u << 20);
    for (bool forWriting : {true, false}) {
        SCOPED_TRACE(forWriting ? "new file written" : "other file read");
        const int32_t first = hostOpen(big.c_str(), 0x8000, 0x100);
        ASSERT_GE(first, 0);
        ASSERT_EQ(hostRead(first, buffer.data(), static_cast<uint32_t>(buffer.size())),
                  static_cast<int32_t>(buffer.size()));
        ASSERT_EQ(close(first), 0);

        const std::string next = scratch("reused-next.bin");
        if (!forWriting)
            writeBytes(next, "small file");
        const int32_t handle =
            forWriting ? hostOpen(next.c_str(), 0x8302, 0x80) : hostOpen(next.c_str(), 0x8000, 0x100);
        ASSERT_EQ(handle, first) << "the number was not reused; the case is not exercised";
        EXPECT_EQ(hostSeek(handle, 0, 1), 0);
        if (forWriting) {
            EXPECT_EQ(hostWrite(handle, "abcdef", 6), 6);
            EXPECT_EQ(hostClose(handle), 0);
            EXPECT_EQ(readBack(next), "abcdef");
        } else {
            char back[32] = {};
            EXPECT_EQ(hostRead(handle, back, sizeof back), 10);
            EXPECT_EQ(std::string(back, 10), "small file");
            EXPECT_EQ(hostClose(handle), 0);
        }
        remove(next.c_str());
    }
    remove(big.c_str());
}

// Each failing service returns its failure and sets errno on the calling
// thread, including a read of a handle that was read from and then closed.
TEST(SubstituteKernel, FailuresSetErrno) {
    const std::string big = bigFile("errno-big.bin");
    std::vector<uint8_t> buffer(1u << 20);
    // Opened first, so that they do not take the closed handle's number. A
    // count the result could not hold is refused before anything moves: an
    // empty file, so that a kernel that went on would read nothing.
    const int32_t readOnly = hostOpen(big.c_str(), 0x8000, 0x100);
    ASSERT_GE(readOnly, 0);
    const std::string empty = scratch("errno-empty.bin");
    writeBytes(empty, "");
    const int32_t emptyFile = hostOpen(empty.c_str(), 0x8000, 0x100);
    ASSERT_GE(emptyFile, 0);
    const int32_t closed = hostOpen(big.c_str(), 0x8000, 0x100);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(hostRead(closed, buffer.data(), static_cast<uint32_t>(buffer.size())),
              static_cast<int32_t>(buffer.size()));
    ASSERT_EQ(close(closed), 0);
    BitmapDesc bare;
    memset(&bare, 0, sizeof bare);
    const PaletteEntry entry = {1, 2, 3, 0};

    const struct Case {
        const char* what;
        Outcome outcome;
        int32_t failure;
        int error;
    } cases[] = {
        {"read of a closed handle", outcomeOf([&] { return hostRead(closed, buffer.data(), 1u << 20); }), -1, EBADF},
        {"read of handle -1", outcomeOf([&] { return hostRead(-1, buffer.data(), 16); }), -1, EBADF},
        {"write to a read-only handle", outcomeOf([&] { return hostWrite(readOnly, "x", 1); }), -1, EBADF},
        {"read of 2 GiB", outcomeOf([&] { return hostRead(emptyFile, buffer.data(), 0x80000000u); }), -1, EINVAL},
        {"write of 2 GiB", outcomeOf([&] { return hostWrite(readOnly, buffer.data(), 0x80000000u); }), -1, EINVAL},
        {"seek of a closed handle", outcomeOf([&] { return hostSeek(closed, 0, 2); }), -1, EBADF},
        {"seek before the start", outcomeOf([&] { return hostSeek(readOnly, -1, 0); }), -1, EINVAL},
        {"seek from no origin", outcomeOf([&] { return hostSeek(readOnly, 0, 3); }), -1, EINVAL},
        {"close of a closed handle", outcomeOf([&] { return hostClose(closed); }), -1, EBADF},
        {"open of no name", outcomeOf([&] { return hostOpen(nullptr, 0x8000, 0x100); }), -1, EINVAL},
        {"open of a missing file",
         outcomeOf([&] { return hostOpen(scratch("missing/none.bin").c_str(), 0x8000, 0x100); }), -1, ENOENT},
        {"palette of a bitmap without a store", outcomeOf([&] { return hostSetPalette(&bare, &entry, 1); }), 0, EINVAL},
        {"row of a bitmap without a store", outcomeOf([&] { return hostGetRow(&bare, buffer.data(), 0, 4); }), 0,
         EINVAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.result, c.failure) << c.what;
        EXPECT_EQ(c.outcome.error, c.error) << c.what;
    }
#if !defined(_WIN32)
    // A directory opens for reading on Linux; reading it fails.
    const int32_t folder = hostOpen(::testing::TempDir().c_str(), 0x8000, 0x100);
    ASSERT_GE(folder, 0);
    const Outcome directory = outcomeOf([&] { return hostRead(folder, buffer.data(), 1u << 20); });
    EXPECT_EQ(directory.result, -1);
    EXPECT_EQ(directory.error, EISDIR);
    hostClose(folder);
#endif
    hostClose(emptyFile);
    hostClose(readOnly);
    remove(empty.c_str());
    remove(big.c_str());
}

#if !defined(_WIN32)
// A read that fails after some bytes came is a failure, not the end of the
// file: a pipe without writers' data left, read without waiting, brings what
// it holds and then fails with EAGAIN.
TEST(SubstituteKernel, AReadFailingPartWayIsReportedAsAFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
    char back[64];
    errno = 0;
    EXPECT_EQ(hostRead(ends[0], back, sizeof back), -1);
    EXPECT_EQ(errno, EAGAIN);
    // With the writer gone, the end of the pipe is an end of file.
    close(ends[1]);
    EXPECT_EQ(hostRead(ends[0], back, sizeof back), 0);
    close(ends[0]);
}
#endif

#if !defined(_WIN32) && !defined(KERNEL_TEST_SANITIZED)
namespace {
// Exit codes of the child below.
enum ShortMemory { kAllWell = 0, kNoLimit = 10, kBlockGiven = 11, kReadWrong = 12, kWriteWrong = 13 };

// In a child process whose address space is limited to what it maps now and
// a little more: a large block is refused, and a large read of a big file, a
// write and a close still work, with no allocation thrown out of a service.
[[noreturn]] void servicesWithMemoryShort(const std::string& big, const std::string& written,
                                          std::vector<uint8_t>* buffer) {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1)
        _exit(kNoLimit);
    fclose(statm);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(kNoLimit);
    errno = 0;
    if (hostAlloc(64u << 20) != nullptr || errno != ENOMEM)
        _exit(kBlockGiven);
    const int32_t in = hostOpen(big.c_str(), 0x8000, 0x100);
    const int32_t got = in >= 0 ? hostRead(in, buffer->data(), static_cast<uint32_t>(buffer->size())) : -1;
    if (got != static_cast<int32_t>(buffer->size()) || hostClose(in) != 0)
        _exit(kReadWrong);
    const int32_t out = hostOpen(written.c_str(), 0x8302, 0x80);
    if (out < 0 || hostWrite(out, buffer->data(), static_cast<uint32_t>(buffer->size())) != got || hostClose(out) != 0)
        _exit(kWriteWrong);
    _exit(kAllWell);
}
}  // namespace

TEST(SubstituteKernelDeathTest, ServicesWorkOnWithMemoryShort) {
    const std::string big = bigFile("short-memory-big.bin");
    const std::string written = scratch("short-memory-copy.bin");
    std::vector<uint8_t> buffer(12u << 20);
    EXPECT_EXIT(servicesWithMemoryShort(big, written, &buffer), ::testing::ExitedWithCode(kAllWell), "");
    const std::string copy = readBack(written);
    EXPECT_EQ(copy.size(), 12u << 20) << "the child's copy";
    EXPECT_TRUE(copy == readBack(big)) << "the child's copy";
    remove(written.c_str());
    remove(big.c_str());
}
#endif
