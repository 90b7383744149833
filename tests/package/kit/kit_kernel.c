/* The kit hosts' kernel library over the C runtime's descriptors, with the
 * misbehaviours of kit_kernel.h. Blocks from hostAlloc are filled with 0xA5,
 * not zero, as the guide allows. On Linux its offsets are 64-bit, so it opens
 * and reads files above 2 GiB; a position it cannot return in 32 bits comes
 * back as INT32_MAX. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
/* Has to be defined before the first system header, because the headers read it when they choose
   the width of off_t and the variants of open and lseek. */
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#define KIT_OPEN _open
#define KIT_CLOSE _close
#define KIT_READ _read
#define KIT_WRITE _write
#define KIT_SEEK _lseek
#define KIT_BINARY _O_BINARY
#define KIT_WRITABLE (_S_IREAD | _S_IWRITE)
#define KIT_READABLE _S_IREAD
#else
#include <unistd.h>
#define KIT_OPEN open
#define KIT_CLOSE close
#define KIT_READ read
#define KIT_WRITE write
#define KIT_SEEK lseek
#define KIT_BINARY 0
#define KIT_WRITABLE 0666
#define KIT_READABLE 0444
#endif

#include "kit_kernel.h"

/* Test switches of one host process at a time. */
static uint32_t readLimit = 0;
static int32_t unusedResult = 1;

void SUNRAS_CALL kitKernelSetReadLimit(uint32_t most) { readLimit = most; }
void SUNRAS_CALL kitKernelSetUnusedResults(int32_t value) { unusedResult = value; }

/* One set of counters for the whole process, changed without a lock. Zeroing it also restarts
   liveBlocks and openHandles, so they then count relative to that moment. */
static KitKernelWatch watch;
KitKernelWatch* SUNRAS_CALL kitKernelWatch(void) { return &watch; }

int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    /* READ_WRITE wins when both access bits are set; neither bit means read only. */
    int flags = (openFlags & OPEN_FLAG_READ_WRITE) ? O_RDWR : (openFlags & OPEN_FLAG_WRITE_ONLY) ? O_WRONLY : O_RDONLY;
    if (openFlags & OPEN_FLAG_CREATE)
        flags |= O_CREAT;
    if (openFlags & OPEN_FLAG_TRUNCATE)
        flags |= O_TRUNC;
    if (openFlags & OPEN_FLAG_BINARY)
        flags |= KIT_BINARY;
    if (fileName == NULL)
        return -1;
    {
        /* The mode matters only when this call creates the file. Without PERMISSION_WRITE the new
           file is read-only on disk, yet this handle keeps the access asked for in flags. */
        const int handle =
            KIT_OPEN((const char*)fileName, flags, (permission & PERMISSION_WRITE) ? KIT_WRITABLE : KIT_READABLE);
        if (handle >= 0)
            ++watch.openHandles;
        return handle;
    }
}

int32_t SUNRAS_CALL hostClose(int32_t handle) {
    /* Only a successful close lowers the count; the caller gets unusedResult either way. */
    if (KIT_CLOSE(handle) == 0)
        --watch.openHandles;
    return unusedResult;
}

int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    uint32_t done = 0;
    ++watch.reads;
    if (count > watch.largestRead)
        watch.largestRead = count;
    /* The call is counted before this test, so after zeroing, failRead = 3 lets two reads through
       and fails the third, leaving the file position and the buffer untouched. */
    if (watch.failRead == watch.reads)
        return -1;
    /* A single system read with no loop, so the caller sees the short count itself: with a limit
       of 16, a request for 64 brings at most 16. */
    if (readLimit > 0) {
        const int moved = KIT_READ(handle, buffer, count < readLimit ? count : readLimit);
        return moved;
    }
    while (done < count) {
        const int moved = KIT_READ(handle, (uint8_t*)buffer + done, count - done);
        /* Bytes already read take precedence over an end or error: if 60 of 100 bytes remain, the
           next read gives 0 and the result is 60. With nothing read, 0 means end of file and -1 an
           error. */
        if (moved <= 0)
            return done > 0 ? (int32_t)done : moved;
        done += (uint32_t)moved;
    }
    return (int32_t)done;
}

int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const int moved = KIT_WRITE(handle, (const uint8_t*)buffer + done, count - done);
        if (moved <= 0)
            return done > 0 ? (int32_t)done : moved;
        done += (uint32_t)moved;
    }
    return (int32_t)done;
}

int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    const int whence = origin == SEEK_FROM_END ? SEEK_END : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_SET;
    /* A failed seek's -1 passes through unchanged. A position of 3000000000 is returned as
       2147483647, though the descriptor really stands at the larger offset. */
    const long long position = (long long)KIT_SEEK(handle, offset, whence);
    return position > 0x7FFFFFFFLL ? 0x7FFFFFFF : (int32_t)position;
}

void* SUNRAS_CALL hostAlloc(uint32_t size) {
    /* malloc(0) may return NULL, so one byte is requested to keep NULL meaning failure. */
    void* block = malloc(size > 0 ? size : 1);
    if (size > watch.largestBlock)
        watch.largestBlock = size;
    if (block != NULL) {
        memset(block, 0xA5, size);
        ++watch.liveBlocks;
    }
    return block;
}

int32_t SUNRAS_CALL hostFree(void* block) {
    free(block);
    --watch.liveBlocks;
    return unusedResult;
}

int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    KitBitmap* target = (KitBitmap*)bitmap;
    int32_t i;
    /* A count beyond the 256-entry array leaves the palette and paletteCount as they were, and the
       return value doesn't show it. */
    if (count < 0 || count > 256)
        return unusedResult;
    for (i = 0; i < count; ++i)
        if (entries[i].reserved != 0)
            target->reservedSeen = 1;
    memcpy(target->palette, entries, (size_t)count * sizeof *entries);
    target->paletteCount = count;
    return unusedResult;
}

/* Rows of a bitmap stored red first are made blue first here, on the fly. */
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    const KitBitmap* source = (const KitBitmap*)bitmap;
    const uint8_t* row;
    uint8_t* out = (uint8_t*)buffer;
    int32_t i;
    /* The test for a negative count must precede the cast, which would turn it into a large
       unsigned value. */
    if (rowIndex < 0 || rowIndex >= source->desc.height || count < 0 || (uint32_t)count > source->rowBytes)
        return 0;
    row = source->pixels + (size_t)rowIndex * source->rowBytes;
    memcpy(out, row, (size_t)count);
    if (source->storedRgb && source->desc.bitsPerPixel == 24)
        for (i = 0; i + 2 < count; i += 3) {
            /* Reads from the stored row, not from out, so the swap needs no temporary. The middle
               byte is already in place, and a partial last pixel stays as stored: with count 8,
               bytes 6 and 7 aren't swapped. */
            out[i] = row[i + 2];
            out[i + 2] = row[i];
        }
    return count;
}
