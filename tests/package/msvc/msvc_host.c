/* A host in MSVC's style, linked with the package's sunras.lib and the
 * import library that lld-link made of its kernel DLL from
 * hostkernel-msvc.def: it calls the services itself (hostOpen, hostWrite)
 * by their decorated names, writes a 3 x 2 8-bit file, identifies and loads
 * it through the module, and prints "msvc host: loaded 3 x 2" with exit
 * status 0 when the rows are the file's. No C runtime: msvcHostMain is the
 * entry point. */
#include "msvc_kernel.h"

static const uint8_t kFile[40] = {
    0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 8,
    0,    0,    0,    1,    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0,
};

typedef struct Rows {
    uint8_t bytes[6];
    int32_t count;
} Rows;

static void zero(void* block, uint32_t size) {
    volatile uint8_t* bytes = (volatile uint8_t*)block;
    uint32_t i;
    for (i = 0; i < size; ++i) bytes[i] = 0;
}

static void say(const char* text) {
    uint32_t length = 0, done = 0;
    while (text[length] != 0) ++length;
    WriteFile(GetStdHandle(WIN_STD_OUTPUT_HANDLE), text, length, &done, 0);
}

static int32_t SUNRAS_CALL takeRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                   int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    Rows* rows = (Rows*)(uintptr_t)userData;
    int i;
    (void)info;
    (void)bitmap;
    (void)rowFlags;
    (void)rowCount;
    if (rowIndex >= 0 && rowIndex < 2)
        for (i = 0; i < 3; ++i) rows->bytes[rowIndex * 3 + i] = row[i];
    ++rows->count;
    return HOST_CONTINUE;
}

static int run(void) {
    const char* name = "msvc_host.ras";
    InfoRequest identify;
    LoadRequest load;
    FileInfo info;
    MsvcBitmap bitmap;
    Rows rows;
    int32_t file, i;
    file = hostOpen(name, OPEN_CREATE_TRUNCATE_BINARY, PERMISSION_WRITE);
    if (file < 0 || hostWrite(file, kFile, sizeof kFile) != (int32_t)sizeof kFile) {
        say("msvc host: cannot write its file\n");
        return 1;
    }
    hostClose(file);
    zero(&identify, sizeof identify);
    zero(&info, sizeof info);
    identify.file = hostOpen(name, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    identify.info = &info;
    if (identify.file < 0 || fltInfo(&identify) != RESULT_OK) {
        say("msvc host: fltInfo failed\n");
        return 1;
    }
    hostClose(identify.file);
    zero(&bitmap, sizeof bitmap);
    zero(&rows, sizeof rows);
    zero(&load, sizeof load);
    bitmap.desc.width = info.width;
    bitmap.desc.height = info.height;
    bitmap.desc.bitsPerPixel = info.bitsPerPixel;
    load.fileName = name;
    load.info = &info;
    load.bitmap = &bitmap.desc;
    load.rowCallback = takeRow;
    load.userData = (uint32_t)(uintptr_t)&rows;
    load.readBufferSize = 64;
    if (fltLoad(&load) != RESULT_OK || rows.count != 2 || bitmap.paletteCount != 256) {
        say("msvc host: fltLoad failed\n");
        return 1;
    }
    for (i = 0; i < 6; ++i)
        if (rows.bytes[i] != kFile[32 + i + i / 3]) {
            say("msvc host: wrong rows\n");
            return 1;
        }
    say("msvc host: loaded 3 x 2\n");
    return 0;
}

void __stdcall msvcHostMain(void) { ExitProcess((uint32_t)run()); }
