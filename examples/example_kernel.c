/* The example host's kernel library: the nine services the module imports,
 * over the C runtime. Built as hostkernel.dll (exports from hostkernel.def, at
 * the module's ordinals) or as a Linux shared library.
 *
 * Files: handles are the C runtime's file descriptors. The module's open
 * flags and permissions are the Windows C runtime's values on every system,
 * so they are translated bit by bit (a POSIX open() given 0x8302 would not
 * create the file). Memory: malloc and free. Palettes and rows: the
 * ExampleBitmap of example_kernel.h. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <fcntl.h>
#include <stdio.h> /* SEEK_SET, SEEK_CUR, SEEK_END */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#define PLATFORM_OPEN _open
#define PLATFORM_CLOSE _close
#define PLATFORM_READ _read
#define PLATFORM_WRITE _write
#define PLATFORM_SEEK _lseek
#define PLATFORM_BINARY _O_BINARY
#define PLATFORM_RDONLY _O_RDONLY
#define PLATFORM_WRONLY _O_WRONLY
#define PLATFORM_RDWR _O_RDWR
#define PLATFORM_CREAT _O_CREAT
#define PLATFORM_TRUNC _O_TRUNC
#define PLATFORM_WRITABLE_FILE (_S_IREAD | _S_IWRITE)
#define PLATFORM_READ_ONLY_FILE _S_IREAD
#else
#include <unistd.h>
#define PLATFORM_OPEN open
#define PLATFORM_CLOSE close
#define PLATFORM_READ read
#define PLATFORM_WRITE write
#define PLATFORM_SEEK lseek
#define PLATFORM_BINARY 0 /* POSIX files have no text mode */
#define PLATFORM_RDONLY O_RDONLY
#define PLATFORM_WRONLY O_WRONLY
#define PLATFORM_RDWR O_RDWR
#define PLATFORM_CREAT O_CREAT
#define PLATFORM_TRUNC O_TRUNC
#define PLATFORM_WRITABLE_FILE 0666 /* less the umask */
#define PLATFORM_READ_ONLY_FILE 0444
#endif

#include "example_kernel.h"

/* Services are exported by the .def file (Win32) or by default visibility
 * (Linux); no dllexport, which would add decorated names at other ordinals. */

static int platformFlags(int32_t flags) {
    int result;
    if (flags & OPEN_FLAG_READ_WRITE)
        result = PLATFORM_RDWR;
    else if (flags & OPEN_FLAG_WRITE_ONLY)
        result = PLATFORM_WRONLY;
    else
        result = PLATFORM_RDONLY;
    if (flags & OPEN_FLAG_CREATE)
        result |= PLATFORM_CREAT;
    if (flags & OPEN_FLAG_TRUNCATE)
        result |= PLATFORM_TRUNC;
    if (flags & OPEN_FLAG_BINARY)
        result |= PLATFORM_BINARY;
    return result;
}

static int platformPermission(int32_t permission) {
    return (permission & PERMISSION_WRITE) ? PLATFORM_WRITABLE_FILE : PLATFORM_READ_ONLY_FILE;
}

int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    if (fileName == NULL)
        return -1;
    return PLATFORM_OPEN((const char*)fileName, platformFlags(openFlags), platformPermission(permission));
}

int32_t SUNRAS_CALL hostClose(int32_t handle) { return PLATFORM_CLOSE(handle); }

/* read() and write() may move fewer bytes than asked before the end: go on
 * until all are moved, the file ends or an error comes. */
int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const int moved = PLATFORM_READ(handle, (uint8_t*)buffer + done, count - done);
        if (moved <= 0)
            return done > 0 ? (int32_t)done : moved;
        done += (uint32_t)moved;
    }
    return (int32_t)done;
}

int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const int moved = PLATFORM_WRITE(handle, (const uint8_t*)buffer + done, count - done);
        if (moved <= 0)
            return done > 0 ? (int32_t)done : moved;
        done += (uint32_t)moved;
    }
    return (int32_t)done;
}

/* The origins are C's SEEK_SET, SEEK_CUR and SEEK_END. */
int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    const int whence = origin == SEEK_FROM_END ? SEEK_END : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_SET;
    return (int32_t)PLATFORM_SEEK(handle, offset, whence);
}

/* The module asks for 0 bytes for an image without rows: that is a block too. */
void* SUNRAS_CALL hostAlloc(uint32_t size) { return malloc(size > 0 ? size : 1); }

int32_t SUNRAS_CALL hostFree(void* block) {
    free(block);
    return 1;
}

int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    ExampleBitmap* target = (ExampleBitmap*)bitmap;
    if (count < 0)
        count = 0;
    if (count > 256)
        count = 256;
    memcpy(target->palette, entries, (size_t)count * sizeof(PaletteEntry));
    target->paletteCount = count;
    return 1;
}

/* rowIndex is the bitmap's own row index, as stored. */
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    const ExampleBitmap* source = (const ExampleBitmap*)bitmap;
    if (rowIndex < 0 || rowIndex >= source->desc.height || count < 0 || (uint32_t)count > source->rowBytes)
        return 0;
    memcpy(buffer, source->pixels + (size_t)rowIndex * source->rowBytes, (size_t)count);
    return count;
}
