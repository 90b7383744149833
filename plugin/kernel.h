// The nine services of the host's kernel library. The module reaches files,
// memory, palettes and bitmap rows only through these.
//
// Win32: imported from the kernel library by ordinal only (see
// plugin/hostkernel.def for the ordinals). Linux: undefined symbols of the
// shared object, resolved at load time from whichever kernel library the host
// process has loaded globally.
#pragma once

#include "plugin/records.h"

// Open flags and permissions as the kernel understands them.
enum : int32_t {
    OPEN_READ_ONLY_BINARY = 0x8000,
    OPEN_CREATE_TRUNCATE_BINARY = 0x8302,  // binary 0x8000 | truncate 0x200 | create 0x100 | read-write 0x2
    OPEN_FLAG_BINARY = 0x8000,
    OPEN_FLAG_TRUNCATE = 0x200,
    OPEN_FLAG_CREATE = 0x100,
    OPEN_FLAG_READ_WRITE = 0x2,
    PERMISSION_READ = 0x100,
    PERMISSION_WRITE = 0x80,
};

enum : int32_t {
    SEEK_FROM_START = 0,
    SEEK_FROM_CURRENT = 1,
    SEEK_FROM_END = 2,
};

extern "C" {
// A handle of 0 or more, negative on failure.
int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission);
int32_t SUNRAS_CALL hostClose(int32_t handle);
// Bytes read; may be fewer than asked at the end of the file.
int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count);
// New position counted from the start of the file.
int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin);
// Bytes written.
int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count);
// A new block, or null. Its contents are not zero.
void* SUNRAS_CALL hostAlloc(uint32_t size);
int32_t SUNRAS_CALL hostFree(void* block);
// The host keeps its own copy of the entries.
int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count);
// Bytes copied from row rowIndex of the bitmap; anything but count is failure.
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count);
}
