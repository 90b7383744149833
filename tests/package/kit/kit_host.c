/* A C host built from the unpacked package with find_package(sunras) or
 * pkg-config: it links the module (sunras::sunras, -lsunras, the import
 * library on Win32) and its kernel (kit_kernel.c), and checks the guide's
 * answers a host relies on, each where the guide gives it:
 *
 *   kit_host FOLDER
 *
 * One line a check, "ok: ..." or "FAIL: ..."; exit status 0 when all hold. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64
#endif

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kit_kernel.h"
#include "sunras.h"

static int failures = 0;
static char folder[900];
static uint32_t readBufferSize = 64; /* of every load: small, so the loads refill it */

static void check(int holds, const char* what) {
    printf("%s: %s\n", holds ? "ok" : "FAIL", what);
    if (!holds)
        ++failures;
}

static const char* pathOf(const char* name) {
    static char path[1024];
    sprintf(path, "%s/%s", folder, name);
    return path;
}

/* ---- files ------------------------------------------------------------------ */

static long fileSize(const char* path) {
    FILE* file = fopen(path, "rb");
    long size = -1;
    if (file != NULL && fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (file != NULL)
        fclose(file);
    return size;
}

/* The first size bytes of path, or all; null on failure. */
static uint8_t* readBytes(const char* path, long* size) {
    FILE* file = fopen(path, "rb");
    uint8_t* bytes = NULL;
    *size = fileSize(path);
    if (file != NULL && *size >= 0 && (bytes = (uint8_t*)malloc((size_t)*size + 1)) != NULL &&
        fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    if (file != NULL)
        fclose(file);
    return bytes;
}

static int writeBytes(const char* path, const uint8_t* bytes, long size) {
    FILE* file = fopen(path, "wb");
    int ok = file != NULL && fwrite(bytes, 1, (size_t)size, file) == (size_t)size;
    if (file != NULL)
        ok = fclose(file) == 0 && ok;
    return ok;
}

static uint32_t bigEndian(const uint8_t* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

static void putBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = (uint8_t)(value >> 24);
    bytes[1] = (uint8_t)(value >> 16);
    bytes[2] = (uint8_t)(value >> 8);
    bytes[3] = (uint8_t)value;
}

/* A Sun Raster file made by hand: header, map, data. */
static int writeRaster(const char* path, uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                       uint32_t mapType, const uint8_t* map, uint32_t mapLength, const uint8_t* data, uint32_t size) {
    uint8_t bytes[4096];
    putBigEndian(bytes, 0x59a66a95u);
    putBigEndian(bytes + 4, width);
    putBigEndian(bytes + 8, height);
    putBigEndian(bytes + 12, depth);
    putBigEndian(bytes + 16, size);
    putBigEndian(bytes + 20, type);
    putBigEndian(bytes + 24, mapType);
    putBigEndian(bytes + 28, mapLength);
    memcpy(bytes + 32, map, mapLength);
    memcpy(bytes + 32 + mapLength, data, size);
    return writeBytes(path, bytes, 32 + (long)mapLength + (long)size);
}

/* ---- rows and bitmaps ----------------------------------------------------------- */

static uint32_t unpaddedLength(int32_t width, int32_t depth) {
    return depth == 1   ? ((uint32_t)width + 7) / 8
           : depth == 4 ? ((uint32_t)width + 1) / 2
                        : (uint32_t)width * (uint32_t)depth / 8;
}

static uint32_t paddedLength(int32_t width, int32_t depth) { return (unpaddedLength(width, depth) + 1) / 2 * 2; }

static void newBitmap(KitBitmap* bitmap, int32_t width, int32_t height, int32_t depth) {
    memset(bitmap, 0, sizeof *bitmap);
    bitmap->desc.width = width;
    bitmap->desc.height = height;
    bitmap->desc.bitsPerPixel = depth;
    bitmap->desc.rowOrder = ROW_ORDER_TOP_DOWN;
    bitmap->desc.colorOrder = COLOR_ORDER_BGR;
    bitmap->rowBytes = paddedLength(width, depth);
    bitmap->pixels = (uint8_t*)calloc((size_t)(height > 0 ? height : 0) * bitmap->rowBytes + 1, 1);
}

/* A picture of some colours and runs: 8-bit indices below 40, or 24-bit
 * colours, red first when storedRgb (the kernel's hostGetRow turns them). */
static void paint(KitBitmap* bitmap, int32_t storedRgb) {
    int32_t x, y;
    bitmap->storedRgb = storedRgb;
    for (y = 0; y < bitmap->desc.height; ++y) {
        uint8_t* row = bitmap->pixels + (size_t)y * bitmap->rowBytes;
        for (x = 0; x < bitmap->desc.width; ++x) {
            const uint8_t value = (uint8_t)(y == 1 ? 0x80 : (x * 7 + y * 3) % 40);
            if (bitmap->desc.bitsPerPixel == 8) {
                row[x] = value;
            } else {
                row[3 * x] = value;
                row[3 * x + 1] = (uint8_t)(value + 1);
                row[3 * x + 2] = (uint8_t)(value + 2);
            }
        }
    }
    for (x = 0; x < 40; ++x) {
        bitmap->palette[x].red = (uint8_t)(x * 6);
        bitmap->palette[x].green = (uint8_t)(255 - x);
        bitmap->palette[x].blue = (uint8_t)x;
    }
    bitmap->paletteCount = bitmap->desc.bitsPerPixel == 8 ? 40 : 0;
}

/* ---- saving ------------------------------------------------------------------- */

typedef struct SaveJob {
    int32_t stopAtRow; /* convertRow answers 0 at this row; -1: never */
    BitmapDesc converted;
    KitBitmap* source;
    PaletteBlock palette;
    uint8_t row[4096];
} SaveJob;

/* The converted descriptor gets the source's width, height and colour count,
 * and garbage everywhere else: the module reads no other field of it. */
static int32_t SUNRAS_CALL startConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                           uint32_t* flags, uint8_t** rowData, int32_t rowCount, uint32_t convParamA,
                                           uint32_t convParamB, PaletteBlock** palette) {
    SaveJob* job = (SaveJob*)(uintptr_t)convParamA;
    int i;
    (void)flags;
    (void)rowCount;
    (void)convParamB;
    memset(&job->converted, 0x5A, sizeof job->converted);
    job->converted.width = bitmap->width;
    job->converted.height = bitmap->height;
    job->converted.colorCount = bitsPerPixel <= 8 ? job->source->paletteCount : -77;
    memset(&job->palette, 0x5A, sizeof job->palette);
    memcpy(job->palette.entries, job->source->palette, sizeof job->palette.entries);
    for (i = 0; i < 256; ++i) job->palette.entries[i].reserved = 0x5A; /* not read either */
    *convBitmap = &job->converted;
    *rowData = job->row;
    *palette = &job->palette;
    return 1;
}

static int32_t SUNRAS_CALL convertRow(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                      int32_t rowCount, uint32_t flags, uint32_t convParamA, uint32_t convParamB,
                                      PaletteBlock* palette) {
    const KitBitmap* source = (const KitBitmap*)bitmap;
    const SaveJob* job = (const SaveJob*)(uintptr_t)convParamA;
    (void)convBitmap;
    (void)rowCount;
    (void)flags;
    if (rowIndex == job->stopAtRow)
        return 0;
    (void)convParamB;
    (void)palette;
    return hostGetRow(bitmap, rowData, rowIndex, (int32_t)source->rowBytes) == (int32_t)source->rowBytes ? HOST_CONTINUE
                                                                                                         : 0;
}

static int32_t SUNRAS_CALL endConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags,
                                         uint8_t** rowData, PaletteBlock** palette) {
    (void)bitmap;
    (void)convBitmap;
    (void)flags;
    (void)rowData;
    (void)palette;
    return 1;
}

/* Saves source at depth, convertRow answering 0 at stopAtRow (-1: never). */
static int32_t saveStopping(const char* path, KitBitmap* source, int32_t format, int32_t depth, int32_t stopAtRow) {
    SaveJob job;
    SaveRequest request;
    memset(&job, 0, sizeof job);
    memset(&request, 0, sizeof request);
    job.stopAtRow = stopAtRow;
    job.source = source;
    request.fileName = path;
    request.bitmap = &source->desc;
    request.bitsPerPixel = depth;
    request.format = format;
    request.convParamA = (uint32_t)(uintptr_t)&job;
    request.convertStart = startConversion;
    request.convertEnd = endConversion;
    request.convertRow = convertRow;
    return fltSave(&request);
}

static int32_t save(const char* path, KitBitmap* source, int32_t format) {
    return saveStopping(path, source, format, source->desc.bitsPerPixel, -1);
}

/* ---- identifying and loading ------------------------------------------------------ */

static int32_t identify(const char* path, FileInfo* info) {
    InfoRequest request;
    int32_t result;
    memset(info, 0, sizeof *info);
    memset(&request, 0, sizeof request);
    request.file = hostOpen(path, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    request.info = info;
    if (request.file < 0)
        return RESULT_OPEN_FAILED;
    result = fltInfo(&request);
    hostClose(request.file);
    return result;
}

typedef struct LoadJob {
    int32_t stopAtRow; /* takeRow answers 0 at this row; -1: never */
    const LoadRequest* request;
    KitBitmap* bitmap;
    int32_t rows;
    int32_t flags[8];
    int pointersKept; /* every call had the request's info and bitmap */
} LoadJob;

static int32_t SUNRAS_CALL takeRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                   int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    LoadJob* job = (LoadJob*)(uintptr_t)userData;
    KitBitmap* target = job->bitmap;
    (void)rowCount;
    if (info != job->request->info || bitmap != job->request->bitmap || rowIndex != job->rows)
        job->pointersKept = 0;
    if (job->rows < 8)
        job->flags[job->rows] = rowFlags;
    if (rowIndex < target->desc.height)
        memcpy(target->pixels + (size_t)rowIndex * target->rowBytes, row,
               unpaddedLength(info->width, info->bitsPerPixel));
    ++job->rows;
    return rowIndex == job->stopAtRow ? 0 : HOST_CONTINUE;
}

/* Loads path into bitmap, made here height rows high (0: the file's height)
 * at bitmapDepth (0: the file's depth). */
static int32_t loadStopping(const char* path, KitBitmap* bitmap, int32_t height, int32_t bitmapDepth, LoadJob* job,
                            int32_t stopAtRow) {
    FileInfo info;
    LoadRequest request;
    int32_t result = identify(path, &info);
    memset(job, 0, sizeof *job);
    job->stopAtRow = stopAtRow;
    newBitmap(bitmap, info.width, height > 0 ? height : info.height, bitmapDepth > 0 ? bitmapDepth : info.bitsPerPixel);
    if (result != RESULT_OK)
        return result;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &bitmap->desc;
    request.rowCallback = takeRow;
    request.userData = (uint32_t)(uintptr_t)job;
    request.readBufferSize = readBufferSize;
    request.info = &info;
    job->request = &request;
    job->bitmap = bitmap;
    job->pointersKept = 1;
    result = fltLoad(&request);
    job->request = NULL;
    return result;
}

static int32_t load(const char* path, KitBitmap* bitmap, int32_t height, int32_t bitmapDepth, LoadJob* job) {
    return loadStopping(path, bitmap, height, bitmapDepth, job, -1);
}

/* The first count palette entries' colours agree. */
static int samePalette(const KitBitmap* a, const KitBitmap* b, int32_t count) {
    int32_t i;
    for (i = 0; i < count; ++i)
        if (a->palette[i].red != b->palette[i].red || a->palette[i].green != b->palette[i].green ||
            a->palette[i].blue != b->palette[i].blue)
            return 0;
    return 1;
}

/* Same unpadded pixels in both bitmaps, the loaded one blue first. */
static int samePixels(const KitBitmap* source, const KitBitmap* loaded) {
    const uint32_t length = unpaddedLength(source->desc.width, source->desc.bitsPerPixel);
    int32_t y;
    uint32_t i;
    for (y = 0; y < source->desc.height; ++y) {
        const uint8_t* a = source->pixels + (size_t)y * source->rowBytes;
        const uint8_t* b = loaded->pixels + (size_t)y * loaded->rowBytes;
        for (i = 0; i < length; ++i) {
            const uint32_t turned = source->storedRgb ? i - i % 3 + 2 - i % 3 : i;
            if (a[turned] != b[i])
                return 0;
        }
    }
    return 1;
}

/* ---- the checks ------------------------------------------------------------------ */

/* What a saved file holds: ras_length the unpadded, unencoded size, at an odd
 * width and for the run-length variant too; hostGetRow may make the rows on
 * the fly; the converted descriptor's other fields are not read; hostAlloc's
 * blocks are not zero; the results of hostClose, hostFree and hostSetPalette
 * are not used. */
static void savedFiles(void) {
    KitBitmap source, loaded;
    LoadJob job;
    long size;
    uint8_t* bytes;
    int32_t result;

    kitKernelSetUnusedResults(-1);
    newBitmap(&source, 5, 3, 24);
    paint(&source, 1);
    result = save(pathOf("rle24.ras"), &source, FORMAT_RASTER_RLE);
    bytes = readBytes(pathOf("rle24.ras"), &size);
    check(result == RESULT_OK && bytes != NULL && bigEndian(bytes + 16) == 45 && bigEndian(bytes + 20) == 2 &&
              size - 32 != 45,
          "run-length 5 x 3 x 24: ras_length 45, the unpadded unencoded size, not the stream's length");
    free(bytes);
    result = load(pathOf("rle24.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && samePixels(&source, &loaded) && job.pointersKept,
          "hostGetRow turning red-first rows round on the fly: the file has the turned rows");
    free(loaded.pixels);
    free(source.pixels);

    newBitmap(&source, 5, 3, 8);
    paint(&source, 0);
    result = save(pathOf("plain8.ras"), &source, FORMAT_RASTER);
    bytes = readBytes(pathOf("plain8.ras"), &size);
    check(result == RESULT_OK && bytes != NULL && bigEndian(bytes + 16) == 15 && size == 32 + 3 * 40 + 3 * 6,
          "plain 5 x 3 x 8: ras_length 15, rows of 6 bytes in the file");
    free(bytes);
    result = load(pathOf("plain8.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && samePixels(&source, &loaded) && loaded.paletteCount == 40 &&
              loaded.desc.colorCount == 40 && samePalette(&source, &loaded, 40) && !loaded.reservedSeen &&
              job.pointersKept,
          "plain 8 bits back: the 40 colours (saved from entries whose reserved was 0x5A), reserved 0 in each, "
          "rowCallback's info and bitmap the request's");
    free(loaded.pixels);
    free(source.pixels);
    kitKernelSetUnusedResults(1);
}

/* The host's own check of a plain file's size, as the guide gives it. */
static int plainFileShort(const char* path) {
    long size;
    uint8_t* bytes = readBytes(path, &size);
    int isShort = 1;
    if (bytes != NULL && size >= 32) {
        const uint32_t width = bigEndian(bytes + 4) & 0xFFFF, height = bigEndian(bytes + 8) & 0xFFFF;
        const uint32_t depth = bigEndian(bytes + 12) & 0xFFFF, mapType = bigEndian(bytes + 24) & 0xFFFF;
        const uint32_t mapLength = bigEndian(bytes + 28) & 0xFFFF;
        const long start = 32 + (mapType == 1 ? (long)mapLength : 0);
        const long unpadded = (long)unpaddedLength((int32_t)width, (int32_t)depth) * (long)height;
        isShort = size < start + unpadded; /* the loader's smaller row length */
    }
    free(bytes);
    return isShort;
}

/* A file cut short: fltLoad gives 1 and zero bytes for what is missing. */
static void shortFiles(void) {
    KitBitmap source, loaded;
    LoadJob job;
    long size;
    uint8_t* bytes;
    int32_t result;
    uint32_t i, zeros = 0;

    newBitmap(&source, 5, 3, 8);
    paint(&source, 0);
    save(pathOf("whole.ras"), &source, FORMAT_RASTER);
    bytes = readBytes(pathOf("whole.ras"), &size);
    writeBytes(pathOf("cut.ras"), bytes, size - 6);
    free(bytes);
    result = load(pathOf("cut.ras"), &loaded, 0, 0, &job);
    for (i = 0; i < 5; ++i) zeros += loaded.pixels[2 * loaded.rowBytes + i] == 0;
    check(plainFileShort(pathOf("cut.ras")) && !plainFileShort(pathOf("whole.ras")) && result == RESULT_OK &&
              job.rows == 3 && zeros == 5,
          "plain file without its last row: the host's size check finds it; fltLoad gives 1, that row zeros");
    free(loaded.pixels);

    save(pathOf("whole-rle.ras"), &source, FORMAT_RASTER_RLE);
    bytes = readBytes(pathOf("whole-rle.ras"), &size);
    writeBytes(pathOf("cut-rle.ras"), bytes, size - 6); /* the last row's 6 literals */
    free(bytes);
    result = load(pathOf("cut-rle.ras"), &loaded, 0, 0, &job);
    for (i = 0, zeros = 0; i < 5; ++i) zeros += loaded.pixels[2 * loaded.rowBytes + i] == 0;
    check(result == RESULT_OK && job.rows == 3 && zeros == 5,
          "run-length stream cut short: fltLoad gives 1, the bytes it does not reach zeros");
    free(loaded.pixels);
    free(source.pixels);
}

/* A 2-bit file: -27 with a bitmap of the file's depth (the bitmap is tested
 * first), -9 with a bitmap of a loadable depth. */
static void depthWithoutLayout(void) {
    const uint8_t data[4] = {0x1B, 0, 0x1B, 0};
    KitBitmap loaded;
    LoadJob job;
    FileInfo info;
    int32_t asFile, asEight;
    writeRaster(pathOf("two-bit.ras"), 4, 2, 2, 1, 0, NULL, 0, data, sizeof data);
    check(identify(pathOf("two-bit.ras"), &info) == RESULT_OK && info.bitsPerPixel == 2, "fltInfo reports depth 2");
    asFile = load(pathOf("two-bit.ras"), &loaded, 0, 0, &job);
    free(loaded.pixels);
    asEight = load(pathOf("two-bit.ras"), &loaded, 0, 8, &job);
    free(loaded.pixels);
    check(asFile == RESULT_BAD_DEPTH && asEight == RESULT_BAD_FORMAT,
          "2-bit file: -27 with a 2-bit bitmap, -9 with an 8-bit one");
}

/* Indices past the colour map's entries come as they are. */
static void indicesPastTheMap(void) {
    const uint8_t map[6] = {10, 20, 30, 40, 50, 60};
    const uint8_t data[2] = {1, 5};
    KitBitmap loaded;
    LoadJob job;
    int32_t result;
    writeRaster(pathOf("past-map.ras"), 2, 1, 8, 1, 1, map, sizeof map, data, sizeof data);
    result = load(pathOf("past-map.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && loaded.desc.colorCount == 2 && loaded.paletteCount == 2 && loaded.pixels[1] == 5 &&
              loaded.palette[1].red == 20 && loaded.palette[1].green == 40 && loaded.palette[1].blue == 60,
          "a 2-entry map with index 5 in the rows: 2 entries, the row byte 5 as it is");
    free(loaded.pixels);
}

/* The bitmap's height against the file's: rows follow the file, the last-row
 * flag the bitmap; a run-length file of more than the bitmap's rows + 1 is
 * refused. */
static void bitmapHeight(void) {
    KitBitmap source, loaded;
    LoadJob job;
    int32_t lower, oneLess;
    newBitmap(&source, 4, 3, 8);
    paint(&source, 0);
    save(pathOf("three-rows.ras"), &source, FORMAT_RASTER_RLE);
    free(source.pixels);
    lower = load(pathOf("three-rows.ras"), &loaded, 1, 0, &job);
    free(loaded.pixels);
    check(lower == RESULT_BAD_FORMAT, "run-length file of 3 rows into a bitmap of 1: -9");
    oneLess = load(pathOf("three-rows.ras"), &loaded, 2, 0, &job);
    free(loaded.pixels);
    check(oneLess == RESULT_OK && job.rows == 3 && job.flags[0] == 7 && job.flags[1] == 11 && job.flags[2] == 3,
          "run-length file of 3 rows into a bitmap of 2: 3 rows, flags 7, 11, 3");
}

/* A hostRead that brings fewer bytes than asked before the end of the file:
 * in the header a failure, in the pixels taken as the end of the file. */
static void shortReads(void) {
    KitBitmap source, loaded;
    LoadJob job;
    FileInfo info;
    int32_t identified, cut, whole;
    int rowFiveZero = 1;
    int32_t x;
    kitKernelSetReadLimit(16);
    identified = identify(pathOf("plain8.ras"), &info);
    kitKernelSetReadLimit(0);
    check(identified == RESULT_READ_FAILED, "hostRead bringing 16 of fltInfo's 30 bytes: -7");

    newBitmap(&source, 100, 10, 8);
    paint(&source, 0);
    save(pathOf("wide.ras"), &source, FORMAT_RASTER);
    readBufferSize = 4096;
    kitKernelSetReadLimit(160);
    cut = load(pathOf("wide.ras"), &loaded, 0, 0, &job);
    kitKernelSetReadLimit(0);
    for (x = 0; x < 100; ++x) rowFiveZero = rowFiveZero && loaded.pixels[5 * loaded.rowBytes + x] == 0;
    free(loaded.pixels);
    whole = load(pathOf("wide.ras"), &loaded, 0, 0, &job);
    readBufferSize = 64;
    check(cut == RESULT_OK && rowFiveZero && whole == RESULT_OK && samePixels(&source, &loaded),
          "hostRead bringing 160 of 4096 pixel bytes: result 1, rows past them zeros; whole reads: the picture");
    free(loaded.pixels);
    free(source.pixels);
}

/* ---- the guide's contract ----------------------------------------------------- */

static KitKernelWatch* watchFromNow(uint32_t failRead) {
    KitKernelWatch* watch = kitKernelWatch();
    memset(watch, 0, sizeof *watch);
    watch->failRead = failRead;
    return watch;
}

static int nothingHeld(const KitKernelWatch* watch) { return watch->liveBlocks == 0 && watch->openHandles == 0; }

/* A callback's answer other than 1 stops the load or save, with every block
 * freed and the file closed; a stopped save leaves only what was written. */
static void stopping(void) {
    KitBitmap source, loaded;
    LoadJob job;
    KitKernelWatch* watch;
    int32_t result;
    newBitmap(&source, 20, 6, 8);
    paint(&source, 0);
    save(pathOf("stop.ras"), &source, FORMAT_RASTER);
    watch = watchFromNow(0);
    result = loadStopping(pathOf("stop.ras"), &loaded, 0, 0, &job, 1);
    check(result == 0 && job.rows == 2 && nothingHeld(watch),
          "row function answering 0 at row 1: fltLoad returns 0, no more rows, every block freed, the file closed");
    free(loaded.pixels);
    watch = watchFromNow(0);
    result = saveStopping(pathOf("stop.ras"), &source, FORMAT_RASTER, 8, 2);
    check(result == 0 && fileSize(pathOf("stop.ras")) == 0 && nothingHeld(watch),
          "plain save of 20 x 6 stopped at row 2: result 0, the file left empty (under 32 KiB nothing is written yet)");

    /* A run-length save writes the header and the colour map before any row.
     * Its rows come from hostGetRow when the file has the source's depth, and
     * from convertRow otherwise (here 8 bits from 24-bit rows). */
    source.rowBytes = 19; /* the kernel's hostGetRow now refuses P = 20 bytes */
    watch = watchFromNow(0);
    result = save(pathOf("stop-rle.ras"), &source, FORMAT_RASTER_RLE);
    check(result == RESULT_BAD_FORMAT && fileSize(pathOf("stop-rle.ras")) == 32 + 3 * 40 && nothingHeld(watch),
          "run-length save of 20 x 6 x 8 whose hostGetRow brings less than P: -9, the file holds the header and the "
          "40-colour map (152 bytes), no row");
    free(source.pixels);
    newBitmap(&source, 20, 6, 24);
    paint(&source, 0);
    source.paletteCount = 40;
    watch = watchFromNow(0);
    result = saveStopping(pathOf("stop-rle.ras"), &source, FORMAT_RASTER_RLE, 8, 2);
    check(result == 0 && fileSize(pathOf("stop-rle.ras")) == 32 + 3 * 40 && nothingHeld(watch),
          "run-length save of 20 x 6 at 8 bits stopped by convertRow at row 2: result 0, the file holds the header "
          "and the 40-colour map (152 bytes), no row");
    free(source.pixels);
}

typedef struct Jump {
    jmp_buf back;
} Jump;

static int32_t SUNRAS_CALL jumpingRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                      int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    (void)info;
    (void)bitmap;
    (void)row;
    (void)rowFlags;
    (void)rowIndex;
    (void)rowCount;
    longjmp(((Jump*)(uintptr_t)userData)->back, 1);
}

/* A longjmp out of the row function leaves the module's frames behind: the
 * file it opened and its two blocks (the read buffer and the row buffer of a
 * plain load) are never released. */
static void leavingByLongjmp(void) {
    KitBitmap source, loaded;
    FileInfo info;
    LoadRequest request;
    KitKernelWatch* watch;
    Jump jump;
    int jumped = 0;
    newBitmap(&source, 20, 6, 8);
    paint(&source, 0);
    save(pathOf("jump.ras"), &source, FORMAT_RASTER);
    free(source.pixels);
    identify(pathOf("jump.ras"), &info);
    newBitmap(&loaded, info.width, info.height, info.bitsPerPixel);
    memset(&request, 0, sizeof request);
    request.fileName = pathOf("jump.ras");
    request.bitmap = &loaded.desc;
    request.rowCallback = jumpingRow;
    request.userData = (uint32_t)(uintptr_t)&jump;
    request.readBufferSize = readBufferSize;
    request.info = &info;
    watch = watchFromNow(0);
    if (setjmp(jump.back) == 0)
        fltLoad(&request);
    else
        jumped = 1;
    check(jumped && watch->liveBlocks == 2 && watch->openHandles == 1,
          "longjmp out of the row function: the module's 2 blocks and its open file are never released");
    free(loaded.pixels);
}

/* What each operation takes from hostAlloc, and which reads readBufferSize
 * sizes. */
static void memoryAndReads(void) {
    KitBitmap source, loaded;
    LoadJob job;
    KitKernelWatch* watch;
    int32_t result;
    uint8_t map[768];
    uint8_t data[2 * 64];
    newBitmap(&source, 301, 70, 8); /* P = 302 */
    paint(&source, 0);
    watch = watchFromNow(0);
    result = save(pathOf("memory.ras"), &source, FORMAT_RASTER_RLE);
    check(result == RESULT_OK && watch->largestBlock == 2 * 302 * 70 && nothingHeld(watch),
          "run-length save of 301 x 70 x 8: its largest block is 2 x P x H = 42280 bytes");
    watch = watchFromNow(0);
    result = save(pathOf("memory-plain.ras"), &source, FORMAT_RASTER);
    check(result == RESULT_OK && watch->largestBlock == 32768,
          "plain save: one output buffer of 32 KiB, whatever the size");
    watch = watchFromNow(0);
    result = load(pathOf("memory.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && watch->largestBlock == (70 + 1) * 302 && nothingHeld(watch),
          "run-length load into a bitmap of 70 rows: a decode block of (height + 1) x P = 21442 bytes");
    free(loaded.pixels);
    free(source.pixels);

    memset(map, 7, sizeof map);
    memset(data, 1, sizeof data);
    writeRaster(pathOf("big-map.ras"), 64, 2, 8, 1, 1, map, sizeof map, data, sizeof data);
    watch = watchFromNow(0);
    result = load(pathOf("big-map.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && watch->largestRead == 768 && readBufferSize == 64,
          "readBufferSize 64 sizes the pixel reads only: the 768-byte colour map comes in one read of 768");
    free(loaded.pixels);
}

/* A hostRead of the pixels that fails is -7, except the refill after the
 * last byte, which only finds the end. */
static void failedReads(void) {
    KitBitmap loaded;
    LoadJob job;
    KitKernelWatch* watch;
    int32_t result;
    uint8_t data[2 * 64];
    memset(data, 3, sizeof data);
    writeRaster(pathOf("fill.ras"), 64, 2, 8, 1, 0, NULL, 0, data, sizeof data);
    /* Reads of fltLoad: 1 the header's bytes 22-31, 2 the first fill, 3 the
     * refill after row 0, 4 the refill after the last byte. */
    watch = watchFromNow(0);
    result = load(pathOf("fill.ras"), &loaded, 0, 0, &job);
    free(loaded.pixels);
    check(result == RESULT_OK && watch->reads == 1 + 4, "64 x 2 x 8 with a read buffer of 64: four reads by fltLoad");
    watch = watchFromNow(1 + 3);
    result = load(pathOf("fill.ras"), &loaded, 0, 0, &job);
    free(loaded.pixels);
    check(result == RESULT_READ_FAILED && job.rows == 1 && nothingHeld(watch),
          "hostRead -1 for the pixels of row 1: -7, row 0 delivered, every block freed, the file closed");
    watch = watchFromNow(1 + 4);
    result = load(pathOf("fill.ras"), &loaded, 0, 0, &job);
    free(loaded.pixels);
    check(result == RESULT_OK && job.rows == 2, "hostRead -1 for the refill after the last byte: the end, result 1");
}

/* What fltLoad takes from FileInfo and what it reads again; types and map
 * types; fltInfo's handle and compression field; a rejected handle; a size
 * beyond 32 bits. */
static void loadRules(void) {
    KitBitmap loaded, plainLoaded;
    LoadJob job;
    FileInfo info;
    InfoRequest request;
    LoadRequest big;
    KitKernelWatch* watch;
    uint8_t data[2 * 4] = {10, 11, 12, 0, 13, 14, 15, 0};
    uint8_t map[6] = {1, 2, 3, 4, 5, 6};
    uint8_t header[32];
    int32_t result, handle, position;
    uint32_t type;
    int sameRows = 1;

    writeRaster(pathOf("type1.ras"), 3, 2, 8, 1, 0, NULL, 0, data, sizeof data);
    load(pathOf("type1.ras"), &plainLoaded, 0, 0, &job);
    for (type = 4; type <= 5; ++type) {
        writeRaster(pathOf("type.ras"), 3, 2, 8, type, 0, NULL, 0, data, sizeof data);
        result = load(pathOf("type.ras"), &loaded, 0, 0, &job);
        sameRows = sameRows && result == RESULT_OK && memcmp(loaded.pixels, plainLoaded.pixels, 2 * 4) == 0;
        free(loaded.pixels);
    }
    check(sameRows, "ras_type 4 and 5 load as plain rows, as ras_type 1");

    writeRaster(pathOf("maptype3.ras"), 3, 2, 8, 1, 3, map, sizeof map, data, sizeof data);
    result = load(pathOf("maptype3.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && loaded.paletteCount == 256 && loaded.pixels[0] == 1 && loaded.pixels[4] == 5,
          "ras_maptype 3: no map; its 6 bytes are read as pixels (rows from byte 32), 256 greys as without a map");
    free(loaded.pixels);
    writeRaster(pathOf("maptype2.ras"), 3, 2, 8, 1, 2, map, sizeof map, data, sizeof data);
    result = load(pathOf("maptype2.ras"), &loaded, 0, 0, &job);
    check(result == RESULT_OK && loaded.paletteCount == 16 && loaded.pixels[0] == 1,
          "ras_maptype 2 (raw): its bytes read as pixels too, 16 greys");
    free(loaded.pixels);

    /* FileInfo's width, height and depth are used as given: a FileInfo of 2 x 1
     * loads one row of 2 bytes from the 3 x 2 file. */
    identify(pathOf("type1.ras"), &info);
    info.width = 2;
    info.height = 1;
    newBitmap(&loaded, 2, 1, 8);
    memset(&job, 0, sizeof job);
    job.stopAtRow = -1;
    {
        LoadRequest request2;
        memset(&request2, 0, sizeof request2);
        request2.fileName = pathOf("type1.ras");
        request2.bitmap = &loaded.desc;
        request2.rowCallback = takeRow;
        request2.userData = (uint32_t)(uintptr_t)&job;
        request2.readBufferSize = readBufferSize;
        request2.info = &info;
        job.request = &request2;
        job.bitmap = &loaded;
        result = fltLoad(&request2);
    }
    check(result == RESULT_OK && job.rows == 1 && loaded.pixels[0] == 10 && loaded.pixels[1] == 11,
          "fltLoad takes width, height and depth from FileInfo as given, not from the file");
    free(loaded.pixels);

    memset(&info, 0x5A, sizeof info);
    memset(&request, 0, sizeof request);
    handle = hostOpen(pathOf("type1.ras"), OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    request.file = handle;
    request.info = &info;
    watch = watchFromNow(0);
    result = fltInfo(&request);
    position = hostSeek(handle, 0, SEEK_FROM_CURRENT);
    hostClose(handle);
    check(result == RESULT_OK && position == 30 && watch->largestBlock == 0 && watch->largestRead == 30,
          "fltInfo reads 30 bytes, takes no block, and leaves the handle at byte 30");
    check(info.compression[0] == 'N' && info.compression[4] == 0 && info.compression[5] == 0x5A5A &&
              info.compression[13] == 0x5A5A,
          "fltInfo writes the compression name and its terminator only: the units after it keep what they held");
    request.file = 4000;
    check(fltInfo(&request) == RESULT_READ_FAILED, "fltInfo with a handle the kernel rejects: -7");

    /* A run-length file of 65535 x 65535 at 24 bits needs a decode block
     * beyond 4 GiB: -1 before it is asked for. */
    memset(header, 0, sizeof header);
    putBigEndian(header, 0x59a66a95u);
    putBigEndian(header + 4, 65535);
    putBigEndian(header + 8, 65535);
    putBigEndian(header + 12, 24);
    putBigEndian(header + 20, 2);
    writeBytes(pathOf("huge.ras"), header, sizeof header);
    identify(pathOf("huge.ras"), &info);
    memset(&loaded, 0, sizeof loaded);
    loaded.desc.width = 65535;
    loaded.desc.height = 65535;
    loaded.desc.bitsPerPixel = 24;
    memset(&job, 0, sizeof job);
    memset(&big, 0, sizeof big);
    big.fileName = pathOf("huge.ras");
    big.bitmap = &loaded.desc;
    big.rowCallback = takeRow;
    big.userData = (uint32_t)(uintptr_t)&job;
    big.readBufferSize = readBufferSize;
    big.info = &info;
    job.request = &big;
    job.bitmap = &loaded;
    watch = watchFromNow(0);
    result = fltLoad(&big);
    check(result == RESULT_NO_MEMORY && watch->largestBlock == readBufferSize && job.rows == 0 && nothingHeld(watch),
          "a run-length load needing more than 4 GiB: -1, no hostAlloc of that size, no row");
    free(plainLoaded.pixels);
}

#if !defined(_WIN32)
typedef struct LargeRows {
    int32_t rows;
    uint8_t lastFirst; /* the first byte of the last row */
} LargeRows;

static int32_t SUNRAS_CALL countRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                    int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    LargeRows* large = (LargeRows*)(uintptr_t)userData;
    (void)bitmap;
    (void)rowFlags;
    (void)rowCount;
    if (rowIndex == info->height - 1)
        large->lastFirst = row[0];
    ++large->rows;
    return HOST_CONTINUE;
}

/* A plain file above 2 GiB (sparse: 65534 x 33000 at 8 bits, 2.16 GB of
 * rows) loads through a kernel with 64-bit offsets whose size seek answers
 * INT32_MAX: the rows are read in order, the last one too. */
static void largeFile(void) {
    const uint32_t width = 65534, height = 33000;
    const long long last = 32 + (long long)width * (height - 1);
    uint8_t header[32];
    FILE* file;
    FileInfo info;
    KitBitmap bitmap;
    LoadRequest request;
    LargeRows large;
    int32_t result;
    int written;
    memset(header, 0, sizeof header);
    putBigEndian(header, 0x59a66a95u);
    putBigEndian(header + 4, width);
    putBigEndian(header + 8, height);
    putBigEndian(header + 12, 8);
    putBigEndian(header + 20, 1);
    file = fopen(pathOf("large.ras"), "wb");
    written = file != NULL && fwrite(header, 1, sizeof header, file) == sizeof header &&
              fseeko(file, (off_t)last, SEEK_SET) == 0 && fputc(0x77, file) == 0x77 &&
              fseeko(file, (off_t)(last + width - 1), SEEK_SET) == 0 && fputc(0, file) == 0;
    if (file != NULL)
        written = fclose(file) == 0 && written;
    if (!written) {
        check(0, "a sparse file of 2.16 GB could not be made");
        return;
    }
    result = identify(pathOf("large.ras"), &info);
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.desc.width = info.width;
    bitmap.desc.height = info.height;
    bitmap.desc.bitsPerPixel = 8;
    memset(&large, 0, sizeof large);
    memset(&request, 0, sizeof request);
    request.fileName = pathOf("large.ras");
    request.bitmap = &bitmap.desc;
    request.rowCallback = countRow;
    request.userData = (uint32_t)(uintptr_t)&large;
    request.readBufferSize = 1u << 20;
    request.info = &info;
    if (result == RESULT_OK)
        result = fltLoad(&request);
    remove(pathOf("large.ras"));
    check(result == RESULT_OK && large.rows == (int32_t)height && large.lastFirst == 0x77,
          "a plain file of 2.16 GB through a kernel with 64-bit offsets: every row, the last one's bytes too");
}
#endif

int main(int argc, char** argv) {
    if (argc != 2 || strlen(argv[1]) >= sizeof folder) {
        fprintf(stderr, "usage: kit_host FOLDER\n");
        return 2;
    }
    strcpy(folder, argv[1]);
    printf("sunras.h %d.%d.%d\n", SUNRAS_VERSION_MAJOR, SUNRAS_VERSION_MINOR, SUNRAS_VERSION_PATCH);
    savedFiles();
    shortFiles();
    depthWithoutLayout();
    indicesPastTheMap();
    bitmapHeight();
    shortReads();
    stopping();
    memoryAndReads();
    failedReads();
    loadRules();
    leavingByLongjmp();
#if !defined(_WIN32)
    largeFile();
#endif
    return failures == 0 ? 0 : 1;
}
