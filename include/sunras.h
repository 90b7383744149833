/* sunras.h: everything that crosses the boundary between a host imaging
 * toolkit and the sunras Sun Raster filter module.
 *
 * One header for C (C99 or later) and C++ (C++98 or later) hosts and for the
 * module itself: the records the host passes, their fixed byte offsets, the constants and result codes, the
 * host functions carried in the records, the nine kernel services the module
 * imports from the host and the three entry points it exports. docs/hosting.md
 * tells how a host drives the module with them.
 *
 * The host defines the records, so every field sits at a fixed byte offset:
 * the structs are byte-packed and each offset is pinned by a compile-time
 * check below. Bytes not named here belong to the host; the module never reads
 * or writes the reserved members. The platform is 32-bit x86: the records are
 * little-endian and pointers are four bytes wide.
 */
#ifndef SUNRAS_H
#define SUNRAS_H

/* ---- Version and ABI ------------------------------------------------------
 * The version of this header and of the module built with it (the build takes
 * its version from these three lines).
 *
 * ABI: within one major version the module keeps every record offset, field
 * meaning, constant, result code, ordinal, export name and calling convention
 * of this header, and a host built against an older minor version runs with a
 * newer module unchanged. A minor version may add: constants, result codes a
 * host is already told to treat as failures (any negative value), types and
 * documentation, and behaviour for input that earlier versions refused. A
 * patch version only mends faults. A change to anything a host relies on
 * raises the major version, and with it the Linux soname (libsunras.so.1 for
 * major version 1). */
#define SUNRAS_VERSION_MAJOR 1
#define SUNRAS_VERSION_MINOR 1
#define SUNRAS_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

/* Entry points, kernel services and the host functions carried in the records
 * all use one calling convention: __stdcall on Win32, the default (cdecl) on
 * Linux. */
#if defined(_WIN32)
#define SUNRAS_CALL __stdcall
#else
#define SUNRAS_CALL
#endif

/* A compile-time check: static_assert in C++11, _Static_assert in C11, and an
 * array of negative size before those (C99, C++98/03, and MSVC, which reports
 * __cplusplus as 199711L unless given /Zc:__cplusplus). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define SUNRAS_CHECK(name, condition) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SUNRAS_CHECK(name, condition) _Static_assert(condition, #name)
#else
#define SUNRAS_CHECK(name, condition) typedef char sunras_check_##name[(condition) ? 1 : -1]
#endif

SUNRAS_CHECK(pointer_is_32_bits, sizeof(void*) == 4); /* build with -m32 or for i686 */

/* ---- Result codes ------------------------------------------------------- */
#define RESULT_OK 1
#define RESULT_NO_MEMORY (-1)
#define RESULT_WRITE_FAILED (-5)
#define RESULT_READ_FAILED (-7)
#define RESULT_BAD_FORMAT (-9)
#define RESULT_OPEN_FAILED (-10)
#define RESULT_NULL_ARGUMENT (-13)
#define RESULT_CREATE_FAILED (-14)
#define RESULT_BAD_DEPTH (-27)

/* What rowCallback and convertRow return to go on; any other value stops the
 * call and becomes its result. */
#define HOST_CONTINUE 1
SUNRAS_CHECK(host_continue_is_ok, HOST_CONTINUE == RESULT_OK);

/* ---- Format identifiers and enumerated values --------------------------- */
#define FORMAT_RASTER 55      /* FileInfo.format of every accepted file */
#define FORMAT_RASTER_RLE 288 /* SaveRequest.format selecting the run-length variant */

#define ROW_ORDER_TOP_DOWN 1
#define ROW_ORDER_BOTTOM_UP 4

#define COLOR_ORDER_RGB 0
#define COLOR_ORDER_BGR 1

#define ROW_FLAGS_BASE 3 /* sent with every row */
#define ROW_FLAG_FIRST 4 /* rowIndex 0 */
#define ROW_FLAG_LAST 8  /* rowIndex == BitmapDesc.height - 1 */

#define FLAG_DEEP_COLOR 0x1000u /* SaveRequest.flags, set by fltSave for depths 24 and 32 */

/* ---- Open flags, permissions and seek origins of the kernel services ----- */
/* These are the C runtime's _O_* and _S_* values (Windows' <fcntl.h> and
 * <sys/stat.h>), also on Linux: a kernel over POSIX open() translates them. */
#define OPEN_READ_ONLY_BINARY 0x8000       /* what fltLoad opens with */
#define OPEN_CREATE_TRUNCATE_BINARY 0x8302 /* what fltSave opens with */
#define OPEN_FLAG_BINARY 0x8000
#define OPEN_FLAG_TRUNCATE 0x200
#define OPEN_FLAG_CREATE 0x100
#define OPEN_FLAG_READ_WRITE 0x2
#define OPEN_FLAG_WRITE_ONLY 0x1 /* never sent by the module */
#define PERMISSION_READ 0x100    /* _S_IREAD */
#define PERMISSION_WRITE 0x80    /* _S_IWRITE */

#define SEEK_FROM_START 0
#define SEEK_FROM_CURRENT 1
#define SEEK_FROM_END 2

/* ---- Records ------------------------------------------------------------- */
#pragma pack(push, 1)

typedef struct BitmapDesc BitmapDesc;
typedef struct FileInfo FileInfo;

/* Palette entry of hostSetPalette and of PaletteBlock. */
typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

/* Palette of a converted bitmap, handed out by convertStart. */
typedef struct PaletteBlock {
    uint8_t hostReserved[8];
    PaletteEntry entries[256];
} PaletteBlock;

struct FileInfo {
    uint8_t hostReserved0[4];
    int32_t format;
    uint8_t hostReserved1[32];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t hostReserved2[4];
    uint32_t sizeInBytes;
    uint16_t compression[14]; /* UTF-16LE, zero-terminated */
    uint8_t hostReserved3[16];
    int32_t trueColor;
};

typedef struct InfoRequest {
    uint32_t reserved0;
    int32_t file;
    FileInfo* info;
} InfoRequest;

struct BitmapDesc {
    uint8_t hostReserved0[12];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t hostReserved1[16];
    int32_t colorCount;
    uint8_t hostReserved2[4];
    int32_t rowOrder;
    int32_t colorOrder;
};

/* Receives each decoded row during fltLoad. HOST_CONTINUE asks for the next
 * row; any other value ends the load and becomes its result. */
typedef int32_t(SUNRAS_CALL* RowCallback)(FileInfo* info, BitmapDesc* bitmap, const uint8_t* rowBuffer,
                                          int32_t rowFlags, int32_t rowIndex, int32_t rowCount, uint32_t userData);

typedef struct LoadRequest {
    const void* fileName; /* the host's character type, handed to hostOpen unchanged */
    BitmapDesc* bitmap;
    uint8_t hostReserved0[4];
    RowCallback rowCallback;
    uint32_t userData;
    uint8_t hostReserved1[32];
    uint32_t readBufferSize;
    uint8_t hostReserved2[32];
    FileInfo* info;
} LoadRequest;

/* The host's conversion used by fltSave. convertStart succeeds with 1 or more;
 * convertRow succeeds with HOST_CONTINUE only; convertEnd's result is not used. */
typedef int32_t(SUNRAS_CALL* ConvertStart)(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                           uint32_t* flags, uint8_t** rowData, int32_t rowCount, uint32_t convParamA,
                                           uint32_t convParamB, PaletteBlock** palette);
typedef int32_t(SUNRAS_CALL* ConvertRow)(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                         int32_t rowCount, uint32_t flags, uint32_t convParamA, uint32_t convParamB,
                                         PaletteBlock* palette);
typedef int32_t(SUNRAS_CALL* ConvertEnd)(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags,
                                         uint8_t** rowData, PaletteBlock** palette);

typedef struct SaveRequest {
    const void* fileName;
    BitmapDesc* bitmap;
    int32_t bitsPerPixel;
    int32_t format;
    uint32_t flags;
    uint32_t convParamA;
    uint32_t convParamB;
    uint8_t hostReserved[1921];
    /* The host packs these three at odd offsets; they are read unaligned. */
    ConvertStart convertStart;
    ConvertEnd convertEnd;
    ConvertRow convertRow;
} SaveRequest;

#pragma pack(pop)

SUNRAS_CHECK(PaletteEntry_size, sizeof(PaletteEntry) == 4);
SUNRAS_CHECK(PaletteEntry_blue, offsetof(PaletteEntry, blue) == 0);
SUNRAS_CHECK(PaletteEntry_green, offsetof(PaletteEntry, green) == 1);
SUNRAS_CHECK(PaletteEntry_red, offsetof(PaletteEntry, red) == 2);
SUNRAS_CHECK(PaletteEntry_reserved, offsetof(PaletteEntry, reserved) == 3);
SUNRAS_CHECK(PaletteBlock_entries, offsetof(PaletteBlock, entries) == 8);
SUNRAS_CHECK(PaletteBlock_size, sizeof(PaletteBlock) == 8 + 4 * 256);

SUNRAS_CHECK(InfoRequest_reserved0, offsetof(InfoRequest, reserved0) == 0);
SUNRAS_CHECK(InfoRequest_file, offsetof(InfoRequest, file) == 4);
SUNRAS_CHECK(InfoRequest_info, offsetof(InfoRequest, info) == 8);
SUNRAS_CHECK(InfoRequest_size, sizeof(InfoRequest) == 12);

SUNRAS_CHECK(FileInfo_format, offsetof(FileInfo, format) == 4);
SUNRAS_CHECK(FileInfo_width, offsetof(FileInfo, width) == 40);
SUNRAS_CHECK(FileInfo_height, offsetof(FileInfo, height) == 44);
SUNRAS_CHECK(FileInfo_bitsPerPixel, offsetof(FileInfo, bitsPerPixel) == 48);
SUNRAS_CHECK(FileInfo_sizeInBytes, offsetof(FileInfo, sizeInBytes) == 56);
SUNRAS_CHECK(FileInfo_compression, offsetof(FileInfo, compression) == 60);
SUNRAS_CHECK(FileInfo_trueColor, offsetof(FileInfo, trueColor) == 104);
SUNRAS_CHECK(FileInfo_size, sizeof(FileInfo) == 108);

SUNRAS_CHECK(LoadRequest_fileName, offsetof(LoadRequest, fileName) == 0);
SUNRAS_CHECK(LoadRequest_bitmap, offsetof(LoadRequest, bitmap) == 4);
SUNRAS_CHECK(LoadRequest_rowCallback, offsetof(LoadRequest, rowCallback) == 12);
SUNRAS_CHECK(LoadRequest_userData, offsetof(LoadRequest, userData) == 16);
SUNRAS_CHECK(LoadRequest_readBufferSize, offsetof(LoadRequest, readBufferSize) == 52);
SUNRAS_CHECK(LoadRequest_info, offsetof(LoadRequest, info) == 88);
SUNRAS_CHECK(LoadRequest_size, sizeof(LoadRequest) == 92);

SUNRAS_CHECK(BitmapDesc_width, offsetof(BitmapDesc, width) == 12);
SUNRAS_CHECK(BitmapDesc_height, offsetof(BitmapDesc, height) == 16);
SUNRAS_CHECK(BitmapDesc_bitsPerPixel, offsetof(BitmapDesc, bitsPerPixel) == 20);
SUNRAS_CHECK(BitmapDesc_colorCount, offsetof(BitmapDesc, colorCount) == 40);
SUNRAS_CHECK(BitmapDesc_rowOrder, offsetof(BitmapDesc, rowOrder) == 48);
SUNRAS_CHECK(BitmapDesc_colorOrder, offsetof(BitmapDesc, colorOrder) == 52);
SUNRAS_CHECK(BitmapDesc_size, sizeof(BitmapDesc) == 56);

SUNRAS_CHECK(SaveRequest_fileName, offsetof(SaveRequest, fileName) == 0);
SUNRAS_CHECK(SaveRequest_bitmap, offsetof(SaveRequest, bitmap) == 4);
SUNRAS_CHECK(SaveRequest_bitsPerPixel, offsetof(SaveRequest, bitsPerPixel) == 8);
SUNRAS_CHECK(SaveRequest_format, offsetof(SaveRequest, format) == 12);
SUNRAS_CHECK(SaveRequest_flags, offsetof(SaveRequest, flags) == 16);
SUNRAS_CHECK(SaveRequest_convParamA, offsetof(SaveRequest, convParamA) == 20);
SUNRAS_CHECK(SaveRequest_convParamB, offsetof(SaveRequest, convParamB) == 24);
SUNRAS_CHECK(SaveRequest_convertStart, offsetof(SaveRequest, convertStart) == 1949);
SUNRAS_CHECK(SaveRequest_convertEnd, offsetof(SaveRequest, convertEnd) == 1953);
SUNRAS_CHECK(SaveRequest_convertRow, offsetof(SaveRequest, convertRow) == 1957);
SUNRAS_CHECK(SaveRequest_size, sizeof(SaveRequest) == 1961);

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- The nine kernel services ------------------------------------------------
 * Exported by the host's kernel library; the module reaches files, memory,
 * palettes and bitmap rows only through them. Win32: imported by ordinal only
 * (hostkernel.def lists the ordinals). Linux: undefined symbols of the module,
 * resolved from the kernel library the host process has loaded globally. */

/* A handle of 0 or more, negative on failure. */
int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission);
/* The result is not used. */
int32_t SUNRAS_CALL hostClose(int32_t handle);
/* Bytes read. Return count unless the file ends first (then fewer, 0 at the
 * end) or an error occurs (negative): loop over the platform's partial reads.
 * The module takes a short count as the end of the file (-7 in the header or
 * colour map, zero bytes in the pixels). A negative result fails fltLoad with
 * -7 when the rows would take a byte of that read; one past the end of the
 * file (the refill right after its last byte) is taken as the end. */
int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count);
/* New position counted from the start of the file; (0, SEEK_FROM_END) must
 * give the file's true size. */
int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin);
/* Bytes written; anything but count fails the save with -5. */
int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count);
/* A new block, or null (the module then fails with -1). Its contents need not
 * be zero. size may be 0: give a block then too. */
void* SUNRAS_CALL hostAlloc(uint32_t size);
/* Never called with null. The result is not used. */
int32_t SUNRAS_CALL hostFree(void* block);
/* count is 1 to 256; the entries die with the call, so the host keeps its own
 * copy. reserved is 0 in every entry. The result is not used. */
int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count);
/* Bytes copied from row rowIndex of the bitmap; anything but count fails the
 * save with -9. The bytes may be made on the fly; they go into the file as
 * they are. */
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count);

/* ---- The module's entry points ---------------------------------------------
 * Exported by name and, on Win32, at ordinals 100, 101 and 102. A host that
 * loads the module at run time finds them with dlsym or GetProcAddress and
 * calls them through the pointer types below. */
int32_t SUNRAS_CALL fltInfo(InfoRequest* request);
int32_t SUNRAS_CALL fltLoad(LoadRequest* request);
int32_t SUNRAS_CALL fltSave(SaveRequest* request);

#if defined(__cplusplus)
}
#endif

typedef int32_t(SUNRAS_CALL* FltInfoFunction)(InfoRequest* request);
typedef int32_t(SUNRAS_CALL* FltLoadFunction)(LoadRequest* request);
typedef int32_t(SUNRAS_CALL* FltSaveFunction)(SaveRequest* request);

/* Pointer types of the nine services, for a host that finds them at run time
 * (dlsym by name; GetProcAddress by name or by the ordinal below, as
 * MAKEINTRESOURCE(SUNRAS_ORDINAL_HOST_OPEN)). */
typedef int32_t(SUNRAS_CALL* HostOpenFunction)(const void* fileName, int32_t openFlags, int32_t permission);
typedef int32_t(SUNRAS_CALL* HostCloseFunction)(int32_t handle);
typedef int32_t(SUNRAS_CALL* HostReadFunction)(int32_t handle, void* buffer, uint32_t count);
typedef int32_t(SUNRAS_CALL* HostSeekFunction)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t(SUNRAS_CALL* HostWriteFunction)(int32_t handle, const void* buffer, uint32_t count);
typedef void*(SUNRAS_CALL* HostAllocFunction)(uint32_t size);
typedef int32_t(SUNRAS_CALL* HostFreeFunction)(void* block);
typedef int32_t(SUNRAS_CALL* HostSetPaletteFunction)(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count);
typedef int32_t(SUNRAS_CALL* HostGetRowFunction)(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count);

/* The ordinals of the kernel DLL's exports that sunras.dll imports, and of the
 * module's entry points (hostkernel.def and sunras.def of the package). */
#define SUNRAS_ORDINAL_HOST_SET_PALETTE 126
#define SUNRAS_ORDINAL_HOST_GET_ROW 129
#define SUNRAS_ORDINAL_HOST_CLOSE 188
#define SUNRAS_ORDINAL_HOST_OPEN 189
#define SUNRAS_ORDINAL_HOST_READ 190
#define SUNRAS_ORDINAL_HOST_SEEK 191
#define SUNRAS_ORDINAL_HOST_WRITE 192
#define SUNRAS_ORDINAL_HOST_ALLOC 282
#define SUNRAS_ORDINAL_HOST_FREE 283
#define SUNRAS_ORDINAL_FLT_INFO 100
#define SUNRAS_ORDINAL_FLT_LOAD 101
#define SUNRAS_ORDINAL_FLT_SAVE 102

#endif /* SUNRAS_H */
