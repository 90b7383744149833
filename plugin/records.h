// Records, constants and host function types that cross the boundary between
// the host imaging toolkit and this filter module.
//
// The host defines these records, so every field sits at a fixed byte offset;
// the structs below are byte-packed and each offset is pinned by a
// static_assert. Bytes not named here belong to the host: the module never
// reads or writes the reserved members. The platform is 32-bit x86, so the
// records are little-endian and pointers are four bytes wide.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Entry points, kernel services and the host functions carried in the records
// all use one calling convention: __stdcall on Win32, the default (cdecl) on
// Linux.
#if defined(_WIN32)
#define SUNRAS_CALL __stdcall
#else
#define SUNRAS_CALL
#endif

static_assert(sizeof(void*) == 4, "the host boundary is 32-bit: build with -m32 or for i686");

// ---- Result codes -----------------------------------------------------------
enum : int32_t {
    RESULT_OK = 1,
    RESULT_NO_MEMORY = -1,
    RESULT_WRITE_FAILED = -5,
    RESULT_READ_FAILED = -7,
    RESULT_BAD_FORMAT = -9,
    RESULT_OPEN_FAILED = -10,
    RESULT_NULL_ARGUMENT = -13,
    RESULT_CREATE_FAILED = -14,
    RESULT_BAD_DEPTH = -27,
};

// ---- Format identifiers and enumerated values -------------------------------
enum : int32_t {
    FORMAT_RASTER = 55,       // FileInfo.format of every accepted file
    FORMAT_RASTER_RLE = 288,  // SaveRequest.format selecting the run-length variant
};

enum : int32_t {
    ROW_ORDER_TOP_DOWN = 1,
    ROW_ORDER_BOTTOM_UP = 4,
};

enum : int32_t {
    COLOR_ORDER_RGB = 0,
    COLOR_ORDER_BGR = 1,
};

enum : int32_t {
    ROW_FLAGS_BASE = 3,  // sent with every row
    ROW_FLAG_FIRST = 4,  // rowIndex 0
    ROW_FLAG_LAST = 8,   // rowIndex == BitmapDesc.height - 1
};

enum : uint32_t {
    FLAG_DEEP_COLOR = 0x1000,  // SaveRequest.flags, set for depths 24 and 32
};

#pragma pack(push, 1)

struct BitmapDesc;
struct FileInfo;

// Palette entry of hostSetPalette and of PaletteBlock.
struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

// Palette of a converted bitmap, handed out by convertStart.
struct PaletteBlock {
    uint8_t hostReserved[8];
    PaletteEntry entries[256];
};

struct FileInfo {
    uint8_t hostReserved0[4];
    int32_t format;
    uint8_t hostReserved1[32];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t hostReserved2[4];
    uint32_t sizeInBytes;
    uint16_t compression[14];  // UTF-16LE, zero-terminated
    uint8_t hostReserved3[16];
    int32_t trueColor;
};

struct InfoRequest {
    uint32_t reserved0;
    int32_t file;
    FileInfo* info;
};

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

// Receives each decoded row during fltLoad. 1 asks for the next row; any other
// value ends the load and becomes its result.
typedef int32_t(SUNRAS_CALL* RowCallback)(FileInfo* info, BitmapDesc* bitmap, const uint8_t* rowBuffer,
                                          int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                          uint32_t userData);

struct LoadRequest {
    const void* fileName;  // the host's character type, handed to hostOpen unchanged
    BitmapDesc* bitmap;
    uint8_t hostReserved0[4];
    RowCallback rowCallback;
    uint32_t userData;
    uint8_t hostReserved1[32];
    uint32_t readBufferSize;
    uint8_t hostReserved2[32];
    FileInfo* info;
};

// The host's conversion used by fltSave. convertStart succeeds with 1 or more;
// convertRow succeeds with exactly 1; convertEnd's result is not used.
typedef int32_t(SUNRAS_CALL* ConvertStart)(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                           uint32_t* flags, uint8_t** rowData, int32_t rowCount,
                                           uint32_t convParamA, uint32_t convParamB, PaletteBlock** palette);
typedef int32_t(SUNRAS_CALL* ConvertRow)(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData,
                                         int32_t rowIndex, int32_t rowCount, uint32_t flags, uint32_t convParamA,
                                         uint32_t convParamB, PaletteBlock* palette);
typedef int32_t(SUNRAS_CALL* ConvertEnd)(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags,
                                         uint8_t** rowData, PaletteBlock** palette);

struct SaveRequest {
    const void* fileName;
    BitmapDesc* bitmap;
    int32_t bitsPerPixel;
    int32_t format;
    uint32_t flags;
    uint32_t convParamA;
    uint32_t convParamB;
    uint8_t hostReserved[1921];
    // The host packs these three at odd offsets; they are read unaligned.
    ConvertStart convertStart;
    ConvertEnd convertEnd;
    ConvertRow convertRow;
};

#pragma pack(pop)

static_assert(sizeof(PaletteEntry) == 4, "PaletteEntry layout");
static_assert(offsetof(PaletteEntry, blue) == 0, "PaletteEntry.blue");
static_assert(offsetof(PaletteEntry, green) == 1, "PaletteEntry.green");
static_assert(offsetof(PaletteEntry, red) == 2, "PaletteEntry.red");
static_assert(offsetof(PaletteEntry, reserved) == 3, "PaletteEntry.reserved");
static_assert(offsetof(PaletteBlock, entries) == 8, "PaletteBlock entry 0");

static_assert(offsetof(InfoRequest, reserved0) == 0, "InfoRequest.reserved0");
static_assert(offsetof(InfoRequest, file) == 4, "InfoRequest.file");
static_assert(offsetof(InfoRequest, info) == 8, "InfoRequest.info");
static_assert(sizeof(InfoRequest) == 12, "InfoRequest size");

static_assert(offsetof(FileInfo, format) == 4, "FileInfo.format");
static_assert(offsetof(FileInfo, width) == 40, "FileInfo.width");
static_assert(offsetof(FileInfo, height) == 44, "FileInfo.height");
static_assert(offsetof(FileInfo, bitsPerPixel) == 48, "FileInfo.bitsPerPixel");
static_assert(offsetof(FileInfo, sizeInBytes) == 56, "FileInfo.sizeInBytes");
static_assert(offsetof(FileInfo, compression) == 60, "FileInfo.compression");
static_assert(offsetof(FileInfo, trueColor) == 104, "FileInfo.trueColor");
static_assert(sizeof(FileInfo) == 108, "FileInfo size");

static_assert(offsetof(LoadRequest, fileName) == 0, "LoadRequest.fileName");
static_assert(offsetof(LoadRequest, bitmap) == 4, "LoadRequest.bitmap");
static_assert(offsetof(LoadRequest, rowCallback) == 12, "LoadRequest.rowCallback");
static_assert(offsetof(LoadRequest, userData) == 16, "LoadRequest.userData");
static_assert(offsetof(LoadRequest, readBufferSize) == 52, "LoadRequest.readBufferSize");
static_assert(offsetof(LoadRequest, info) == 88, "LoadRequest.info");
static_assert(sizeof(LoadRequest) == 92, "LoadRequest size");

static_assert(offsetof(BitmapDesc, width) == 12, "BitmapDesc.width");
static_assert(offsetof(BitmapDesc, height) == 16, "BitmapDesc.height");
static_assert(offsetof(BitmapDesc, bitsPerPixel) == 20, "BitmapDesc.bitsPerPixel");
static_assert(offsetof(BitmapDesc, colorCount) == 40, "BitmapDesc.colorCount");
static_assert(offsetof(BitmapDesc, rowOrder) == 48, "BitmapDesc.rowOrder");
static_assert(offsetof(BitmapDesc, colorOrder) == 52, "BitmapDesc.colorOrder");
static_assert(sizeof(BitmapDesc) == 56, "BitmapDesc size");

static_assert(offsetof(SaveRequest, fileName) == 0, "SaveRequest.fileName");
static_assert(offsetof(SaveRequest, bitmap) == 4, "SaveRequest.bitmap");
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8, "SaveRequest.bitsPerPixel");
static_assert(offsetof(SaveRequest, format) == 12, "SaveRequest.format");
static_assert(offsetof(SaveRequest, flags) == 16, "SaveRequest.flags");
static_assert(offsetof(SaveRequest, convParamA) == 20, "SaveRequest.convParamA");
static_assert(offsetof(SaveRequest, convParamB) == 24, "SaveRequest.convParamB");
static_assert(offsetof(SaveRequest, convertStart) == 1949, "SaveRequest.convertStart");
static_assert(offsetof(SaveRequest, convertEnd) == 1953, "SaveRequest.convertEnd");
static_assert(offsetof(SaveRequest, convertRow) == 1957, "SaveRequest.convertRow");
static_assert(sizeof(SaveRequest) == 1961, "SaveRequest size");
