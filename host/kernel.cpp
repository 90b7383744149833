// Substitute kernel library: the nine services as a thin layer over the C
// runtime, the same code on Linux and Win32.
//
// The kernel keeps no state of its own: no tables, no threads, no caches.
// Every call goes straight to the C runtime, so calls from several threads
// are as independent as the runtime's own, and a handle closed behind the
// kernel's back (with close()) leaves nothing behind that a later handle of
// the same number could meet.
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
// Memory: malloc and free, each block behind a header that lets hostFree
// refuse a block that is not one of this kernel's (on Linux a large block also
// gets a hint for transparent huge pages). Palettes and rows: the
// bitmap store of host/bitmap_store.h.
//
// Failures: every service that fails says so by its result (-1, null or 0)
// and sets errno on the calling thread. hostRead returns fewer bytes than
// asked only at the end of the file; a read that fails, even after some
// bytes came, returns -1, so that a failure is never taken for the end.
//
// Built without exceptions or run-time type information and linked as C: the
// kernel needs nothing of the C++ library, and nothing can be thrown out of
// its extern "C" services.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>  // SEEK_SET, SEEK_CUR, SEEK_END
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host/bitmap_store.h"
#include "sunras.h"

#if defined(_WIN32)
// Exports come from the .def file, at the ordinals the module imports.
#define KERNEL_EXPORT
#else
#define KERNEL_EXPORT __attribute__((visibility("default")))
#endif

namespace {
// The most bytes given to one read() or write(). Linux takes any count, but
// Windows refuses some single transfers that are too large for the device
// (a console, a file on a network share); pieces of this size suit every one.
const uint32_t kMaxTransfer = 64 * 1024;

int platformFlags(int32_t flags) {
    int result = 0;
    if (flags & OPEN_FLAG_READ_WRITE)
        result |= O_RDWR;
    else if (flags & OPEN_FLAG_WRITE_ONLY)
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

int platformPermission(int32_t permission) {
#if defined(_WIN32)
    return (permission & PERMISSION_WRITE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
#else
    return (permission & PERMISSION_WRITE) ? 0666 : 0444;
#endif
}

uint32_t pieceOf(uint32_t left) { return left < kMaxTransfer ? left : kMaxTransfer; }
}  // namespace

extern "C" {

KERNEL_EXPORT int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    if (fileName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const char* name = static_cast<const char*>(fileName);
    if (strcmp(name, "-") == 0 && (openFlags & (OPEN_FLAG_READ_WRITE | OPEN_FLAG_WRITE_ONLY)) != 0) {
        const int32_t handle = dup(1);
#if defined(_WIN32)
        // The duplicate's mode only: the host's own descriptor 1 keeps its own.
        if (handle >= 0)
            _setmode(handle, _O_BINARY);
#endif
        return handle;
    }
    int32_t handle;
    do handle = open(name, platformFlags(openFlags), platformPermission(permission));
    while (handle < 0 && errno == EINTR);
    return handle;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostClose(int32_t handle) {
    // Not retried on EINTR: on Linux the descriptor is gone by then, and its
    // number may already be another thread's.
    return close(handle);
}

// Until count bytes or the end of the file. The count must fit the result.
KERNEL_EXPORT int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    if (count > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    uint8_t* target = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const int moved = read(handle, target + done, pieceOf(count - done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0)
            break;
        done += static_cast<uint32_t>(moved);
    }
    return static_cast<int32_t>(done);
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    int whence;
    switch (origin) {
        case SEEK_FROM_START: whence = SEEK_SET; break;
        case SEEK_FROM_CURRENT: whence = SEEK_CUR; break;
        case SEEK_FROM_END: whence = SEEK_END; break;
        default: errno = EINVAL; return -1;
    }
    // Offsets are 32 bits here (no large-file build), as the result is: a
    // position past 2 GiB fails in the system (EOVERFLOW, EINVAL) rather
    // than come back cut short.
    static_assert(sizeof(off_t) == sizeof(int32_t), "file offsets of 32 bits");
    return static_cast<int32_t>(lseek(handle, offset, whence));
}

// All count bytes, or -1.
KERNEL_EXPORT int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    if (count > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    const uint8_t* source = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const int moved = write(handle, source + done, pieceOf(count - done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0) {
            errno = EIO;  // the system took nothing and said nothing
            return -1;
        }
        done += static_cast<uint32_t>(moved);
    }
    return static_cast<int32_t>(done);
}

// Every block has a header of 16 bytes right before it, whose first 4 say
// the block is this kernel's and whose next 4 say how far into what malloc
// gave the block starts (16, or 32: see hostAlloc). The header and its block
// always share a page, so hostFree can look at the header of any pointer it
// gets without reading from another page, which may be unmapped.
namespace {
const uint32_t kBlockHeader = 16;
const uint32_t kBlockTag = 0x4B4C424D;  // "MBLK"
// The smallest page of the platforms the kernel runs on (i386 Linux, Win32);
// a boundary of any larger page is one of these too.
const uintptr_t kSmallestPage = 4096;

bool headerSharesPage(const uint8_t* block) {
    return reinterpret_cast<uintptr_t>(block) % kSmallestPage >= kBlockHeader;
}

// A large block (a whole picture's decode or image buffer) is written from
// end to end once: where the system has transparent huge pages, asking for
// them spares most of its first-touch page faults (docs/benchmarks.md). A
// hint only: the block is malloc's, and free() takes it back as any other.
void adviseHugePages(uint8_t* start, size_t length) {
#if defined(MADV_HUGEPAGE)
    const size_t kHugePage = 2u << 20;
    if (length < 2 * kHugePage)
        return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + length) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)length;
#endif
}
}  // namespace

// A request for 0 bytes gets a valid block, so it is never mistaken for
// exhausted memory. malloc gives 16 bytes more than one header needs: a block
// 16 bytes in whose header would begin on the page before starts 32 bytes in.
KERNEL_EXPORT void* SUNRAS_CALL hostAlloc(uint32_t size) {
    const uint32_t slack = 2 * kBlockHeader;
    if (size > UINT32_MAX - slack) {
        errno = ENOMEM;
        return nullptr;
    }
    uint8_t* start = static_cast<uint8_t*>(malloc(static_cast<size_t>(size) + slack));
    if (start == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    adviseHugePages(start, static_cast<size_t>(size) + slack);
    uint32_t offset = kBlockHeader;
    if (!headerSharesPage(start + offset))
        offset += kBlockHeader;
    uint8_t* block = start + offset;
    memcpy(block - kBlockHeader, &kBlockTag, sizeof kBlockTag);
    memcpy(block - kBlockHeader + sizeof kBlockTag, &offset, sizeof offset);
    return block;
}

// hostFree takes blocks of hostAlloc, as free() takes malloc's: any other
// pointer is outside its contract. What it does with one anyway: a pointer
// within 16 bytes of a page's start (the start of a mapping, say) is refused
// without a read, since no block of this kernel lies there; for any other,
// the 16 bytes before it share its page, and a pointer whose header does
// not carry the tag is refused rather than handed to free(), which would
// corrupt the heap. The tag is cleared when a block is freed.
KERNEL_EXPORT int32_t SUNRAS_CALL hostFree(void* block) {
    if (block == nullptr)
        return 0;
    uint8_t* const bytes = static_cast<uint8_t*>(block);
    uint32_t tag = 0;
    if (headerSharesPage(bytes))
        memcpy(&tag, bytes - kBlockHeader, sizeof tag);
    if (tag != kBlockTag) {
        errno = EINVAL;
        return -1;
    }
    uint32_t offset;
    memcpy(&offset, bytes - kBlockHeader + sizeof tag, sizeof offset);
    memset(bytes - kBlockHeader, 0, sizeof tag);
    free(bytes - offset);
    return 0;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    BitmapStore* store = bitmap != nullptr ? storeOf(bitmap) : nullptr;
    if (store == nullptr || entries == nullptr || count < 1) {
        errno = EINVAL;
        return 0;
    }
    const int32_t kept = count < 256 ? count : 256;
    memcpy(store->palette, entries, static_cast<size_t>(kept) * sizeof(PaletteEntry));
    store->paletteCount = kept;
    return kept;
}

KERNEL_EXPORT int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    BitmapStore* store = bitmap != nullptr ? storeOf(bitmap) : nullptr;
    if (store == nullptr || buffer == nullptr || rowIndex < 0 || rowIndex >= store->rows || count < 0) {
        errno = EINVAL;
        return 0;
    }
    const uint32_t copied =
        static_cast<uint32_t>(count) < store->rowBytes ? static_cast<uint32_t>(count) : store->rowBytes;
    memcpy(buffer, store->pixels + static_cast<size_t>(rowIndex) * store->rowBytes, copied);
    return static_cast<int32_t>(copied);
}

}  // extern "C"
