/* A kernel DLL in MSVC's style: the nine services over Win32 files and the
 * process heap, exported through the package's hostkernel-msvc.def (no
 * __declspec(dllexport)), no C runtime. The host's bitmap is a
 * MsvcBitmap, whose first member is the BitmapDesc. */
#include "msvc_kernel.h"

int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    const int write = (openFlags & (OPEN_FLAG_READ_WRITE | OPEN_FLAG_WRITE_ONLY)) != 0;
    WinHandle file = CreateFileA((const char*)fileName, write ? WIN_GENERIC_READ | WIN_GENERIC_WRITE : WIN_GENERIC_READ,
                                 WIN_FILE_SHARE_READ, 0, write ? WIN_CREATE_ALWAYS : WIN_OPEN_EXISTING, 0, 0);
    (void)permission;
    return file == WIN_INVALID_HANDLE ? -1 : (int32_t)(intptr_t)file;
}

int32_t SUNRAS_CALL hostClose(int32_t handle) { return CloseHandle((WinHandle)(intptr_t)handle) ? 0 : -1; }

int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        uint32_t moved = 0;
        if (!ReadFile((WinHandle)(intptr_t)handle, (uint8_t*)buffer + done, count - done, &moved, 0))
            return -1;
        if (moved == 0)
            break;
        done += moved;
    }
    return (int32_t)done;
}

int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    return WriteFile((WinHandle)(intptr_t)handle, buffer, count, &done, 0) ? (int32_t)done : -1;
}

int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    return (int32_t)SetFilePointer((WinHandle)(intptr_t)handle, offset, 0, (uint32_t)origin);
}

void* SUNRAS_CALL hostAlloc(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size > 0 ? size : 1); }

int32_t SUNRAS_CALL hostFree(void* block) { return HeapFree(GetProcessHeap(), 0, block) ? 0 : -1; }

int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    (void)entries;
    ((MsvcBitmap*)bitmap)->paletteCount = count;
    return count;
}

int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    (void)bitmap;
    (void)buffer;
    (void)rowIndex;
    (void)count;
    return 0; /* the host only loads */
}
