/* The few Win32 functions the MSVC-style kernel and host call, declared here:
 * they are built without the Windows SDK or a C runtime (clang-cl and lld-link
 * standing in for MSVC), against a kernel32 import library made from
 * kernel32.def. */
#ifndef MSVC_WIN32_H
#define MSVC_WIN32_H

#include <stdint.h>

typedef void* WinHandle;
#define WIN_IMPORT __declspec(dllimport)
#define WIN_API __stdcall
#define WIN_INVALID_HANDLE ((WinHandle)(intptr_t)-1)
#define WIN_GENERIC_READ 0x80000000u
#define WIN_GENERIC_WRITE 0x40000000u
#define WIN_FILE_SHARE_READ 1u
#define WIN_CREATE_ALWAYS 2u
#define WIN_OPEN_EXISTING 3u
#define WIN_STD_OUTPUT_HANDLE ((uint32_t)-11)

WIN_IMPORT WinHandle WIN_API CreateFileA(const char* name, uint32_t access, uint32_t share, void* security,
                                         uint32_t creation, uint32_t flags, WinHandle templateFile);
WIN_IMPORT int WIN_API ReadFile(WinHandle file, void* buffer, uint32_t count, uint32_t* done, void* overlapped);
WIN_IMPORT int WIN_API WriteFile(WinHandle file, const void* buffer, uint32_t count, uint32_t* done, void* overlapped);
WIN_IMPORT int WIN_API CloseHandle(WinHandle handle);
WIN_IMPORT uint32_t WIN_API SetFilePointer(WinHandle file, int32_t distance, int32_t* high, uint32_t method);
WIN_IMPORT WinHandle WIN_API GetProcessHeap(void);
WIN_IMPORT void* WIN_API HeapAlloc(WinHandle heap, uint32_t flags, uintptr_t size);
WIN_IMPORT int WIN_API HeapFree(WinHandle heap, uint32_t flags, void* block);
WIN_IMPORT WinHandle WIN_API GetStdHandle(uint32_t which);
WIN_IMPORT void WIN_API ExitProcess(uint32_t code);

#endif
