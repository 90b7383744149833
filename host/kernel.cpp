// Substitute kernel library: the nine services over the C runtime.
//
// Files: handles are the C runtime's file descriptors. Open flags map onto
// the platform's: 0x8000 binary, 0x200 truncate, 0x100 create, 0x2 read-write
// (0x1 write-only, else read-only). The permission of a created file: 0x80
// (write allowed) gives an ordinary read-write file (0666 less the umask on
// Linux), without it the file is read-only.
// The name "-" opened for writing (write-only or read-write, create or not)
// is standard output: the handle is a duplicate of descriptor 1, so that a
// host can let the module write a file to a pipe (the module's writer only
// writes, it never seeks or reads back). "-" opened for reading is the file
// of that name.
// Memory: malloc and free. Palettes and rows: the bitmap store of
// host/bitmap_store.h.
//
// Reads: on Linux a large read of a regular file, with much of the file left,
// starts reading the file ahead on a few threads (host/read_ahead.h); that
// handle's reads then come from them until it is seeked, written or closed,
// which ends the reading ahead and leaves the file's position where the
// reads left it.
//
// Threads: every service may be called from several threads at once, for
// different files and bitmaps. The kernel's only state is the table of
// handles read ahead, behind a lock; handles are the C runtime's descriptors
// (its table is locked by the runtime), blocks carry their own header, and
// palettes and rows live in the caller's bitmap store. errno is per thread.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/bitmap_store.h"
#include "host/huge_pages.h"
#include "host/read_ahead.h"
#include "sunras.h"

#if defined(_WIN32)
#define KERNEL_EXPORT
#else
#define KERNEL_EXPORT __attribute__((visibility("default")))
#endif

namespace {
// read() calls of 128 KiB or less run several times faster than larger ones.
const uint32_t kMaxTransfer = 128 * 1024;

int platformFlags(int32_t flags) {
    int result = 0;
    if (flags & OPEN_FLAG_READ_WRITE)
        result |= O_RDWR;
    else if (flags & 0x1)
        result |= O_WRONLY;
    else
        result |= O_RDONLY;
    if (flags & OPEN_FLAG_CREATE)
        result |= O_CREAT;
    if (flags & OPEN_FLAG_TRUNCATE)
        result |= O_TRUNC;
#if defined(_WIN32)
    if (flags & OPEN_FLAG_BINARY)
        result |= O_BINARY;
#else
    result |= O_CLOEXEC;
#endif
    return result;
}

// Moves count bytes with calls of at most kMaxTransfer bytes, each made by
// move(done, piece); stops early at the end of the file or on an error.
// Returns the bytes moved, or the failing call's result when none were.
template <typename Move>
int32_t transferAll(uint32_t count, Move move) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t piece = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        const int moved = move(done, piece);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return done > 0 ? static_cast<int32_t>(done) : moved;
        done += static_cast<uint32_t>(moved);
    }
    return static_cast<int32_t>(done);
}

#if HOST_HAS_READ_AHEAD
// The handles read ahead. A handle whose reads were found not worth reading
// ahead has an empty entry, so it is not looked at again until it is seeked
// or closed.
struct ReadAheadTable {
    std::mutex lock;
    std::map<int32_t, std::unique_ptr<ReadAhead>> byHandle;
};

ReadAheadTable& readAheads() {
    static ReadAheadTable table;
    return table;
}

// The reading ahead of handle, started now when a read of count bytes is
// worth it; null when the handle is read as usual. Once started it serves
// every read of the handle, small ones too: the file's own position is
// still where the reading ahead began.
ReadAhead* readAheadFor(int32_t handle, uint32_t count) {
    ReadAheadTable& table = readAheads();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.byHandle.find(handle);
    if (found != table.byHandle.end())
        return found->second.get();
    // A small read (a header) says nothing of the reads to come.
    if (count < ReadAhead::kLeastRequest)
        return nullptr;
    std::unique_ptr<ReadAhead> ahead;
    struct stat status;
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position >= 0 && fstat(handle, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<int64_t>(status.st_size) - position >= ReadAhead::kLeastLeft)
        ahead = ReadAhead::start(handle, position);
    ReadAhead* result = ahead.get();
    table.byHandle[handle] = std::move(ahead);
    return result;
}

// Ends the reading ahead of handle, if any, and puts the file's position
// where its reads left it; the handle is looked at afresh by its next read.
void endReadAhead(int32_t handle) {
    ReadAheadTable& table = readAheads();
    std::unique_ptr<ReadAhead> ahead;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.byHandle.find(handle);
        if (found == table.byHandle.end())
            return;
        ahead = std::move(found->second);
        table.byHandle.erase(found);
    }
    if (ahead)
        lseek(handle, static_cast<off_t>(ahead->position()), SEEK_SET);
    // The readers are joined as ahead goes, outside the lock.
}
#else
void endReadAhead(int32_t) {}
#endif

int platformPermission(int32_t permission) {
#if defined(_WIN32)
    return (permission & PERMISSION_WRITE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
#else
    return (permission & PERMISSION_WRITE) ? 0666 : 0444;
#endif
}
}  // namespace

extern "C" {

KERNEL_EXPORT int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    if (fileName == nullptr)
        return -1;
    if (strcmp(static_cast<const char*>(fileName), "-") == 0 &&
        (openFlags & (OPEN_FLAG_READ_WRITE | OPEN_FLAG_WRITE_ONLY)) != 0) {
#if defined(_WIN32)
        _setmode(1, _O_BINARY);
#endif
        const int32_t handle = dup(1);
        endReadAhead(handle);  // of a descriptor closed without hostClose
        return handle;
    }
    const int32_t handle =
        open(static_cast<const char*>(fileName), platformFlags(openFlags), platformPermission(permission));
    endReadAhead(handle);
    return handle;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostClose(int32_t handle) {
    endReadAhead(handle);
    return close(handle);
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    uint8_t* target = static_cast<uint8_t*>(buffer);
#if HOST_HAS_READ_AHEAD
    if (ReadAhead* ahead = readAheadFor(handle, count))
        return ahead->take(target, count);
#endif
    return transferAll(count, [&](uint32_t done, uint32_t piece) { return read(handle, target + done, piece); });
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    const int whence = origin == SEEK_FROM_END ? SEEK_END : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_SET;
    endReadAhead(handle);
    return static_cast<int32_t>(lseek(handle, offset, whence));
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    const uint8_t* source = static_cast<const uint8_t*>(buffer);
    endReadAhead(handle);
    return transferAll(count, [&](uint32_t done, uint32_t piece) { return write(handle, source + done, piece); });
}

// Every block starts with a header of 16 bytes that says how to free it.
// Large blocks (the decode and image buffers of a whole picture) are mapped
// with transparent huge pages where the system offers them (host/huge_pages.h).
namespace {
const uint32_t kBlockHeader = 16;
const uint32_t kMallocTag = 0x4B4C424D;  // "MBLK"
const uint32_t kMappedTag = 0x4B4C4250;  // "PBLK"

struct BlockHeader {
    uint32_t tag;
    uint32_t mappedLength;
    void* mappedBase;
    uint32_t unused;
};
static_assert(sizeof(BlockHeader) <= kBlockHeader, "block header");

uint8_t* placeHeader(uint8_t* data, uint32_t tag, void* base, uint32_t length) {
    BlockHeader header = {tag, length, base, 0};
    memcpy(data - kBlockHeader, &header, sizeof header);
    return data;
}

#if HOST_HAS_HUGE_PAGES
uint8_t* mapLargeBlock(uint32_t size) {
    MappedBlock block;
    if (!mapWithHugePages(size, kBlockHeader, &block))
        return nullptr;
    return placeHeader(block.data, kMappedTag, block.base, static_cast<uint32_t>(block.length));
}
#endif
}  // namespace

// A request for 0 bytes gets a valid block, so it is never mistaken for
// exhausted memory.
KERNEL_EXPORT void* SUNRAS_CALL hostAlloc(uint32_t size) {
    if (size > UINT32_MAX - kBlockHeader - kHugePage)
        return nullptr;
#if HOST_HAS_HUGE_PAGES
    if (size >= kHugePageWorthy)
        return mapLargeBlock(size);
#endif
    uint8_t* start = static_cast<uint8_t*>(malloc(size + kBlockHeader));
    return start != nullptr ? placeHeader(start + kBlockHeader, kMallocTag, start, 0) : nullptr;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostFree(void* block) {
    if (block == nullptr)
        return 0;
    BlockHeader header;
    memcpy(&header, static_cast<uint8_t*>(block) - kBlockHeader, sizeof header);
#if HOST_HAS_HUGE_PAGES
    if (header.tag == kMappedTag) {
        unmapBlock(header.mappedBase, header.mappedLength);
        return 0;
    }
#endif
    if (header.tag != kMallocTag)
        abort();  // not a block of this kernel: freeing it would corrupt the heap
    free(header.mappedBase);
    return 0;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    BitmapStore* store = bitmap != nullptr ? storeOf(bitmap) : nullptr;
    if (store == nullptr || entries == nullptr || count < 1)
        return 0;
    const int32_t kept = count < 256 ? count : 256;
    memcpy(store->palette, entries, static_cast<size_t>(kept) * sizeof(PaletteEntry));
    store->paletteCount = kept;
    return kept;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    BitmapStore* store = bitmap != nullptr ? storeOf(bitmap) : nullptr;
    if (store == nullptr || buffer == nullptr || rowIndex < 0 || rowIndex >= store->rows || count < 0)
        return 0;
    const uint32_t copied =
        static_cast<uint32_t>(count) < store->rowBytes ? static_cast<uint32_t>(count) : store->rowBytes;
    memcpy(buffer, store->pixels + static_cast<size_t>(rowIndex) * store->rowBytes, copied);
    return static_cast<int32_t>(copied);
}

}  // extern "C"
