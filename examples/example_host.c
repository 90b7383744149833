/* A small host of the sunras module, written from docs/hosting.md alone.
 *
 *   example_host MODULE FOLDER
 *
 * loads the module (sunras.dll or libsunras.so) at run time; its kernel
 * library (example_kernel.c) is linked to this program, so the module binds
 * to it. In FOLDER it writes a picture of its own at an odd and an even width
 * as source37.ppm and source36.ppm, saves each as plain and run-length Sun
 * Raster files at 8 and 24 bits (plain8_37.ras ... rle24_36.ras), identifies
 * each file, loads each back into a bitmap of its own, writes that as PPM and
 * compares its pixels with the source. Exit status 0 when every file comes
 * back with the source's pixels, 1 otherwise. check_with_reader.cmake then
 * reads the files with other programs. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "example_kernel.h"
#include "sunras.h"

/* ---- the module's entry points --------------------------------------------- */

typedef struct Module {
    FltInfoFunction info;
    FltLoadFunction load;
    FltSaveFunction save;
} Module;

/* The loaders hand out an object pointer; copying its bytes into the function
 * pointer is the conversion that C allows. */
static int openModule(const char* path, Module* module) {
    void* entries[3] = {NULL, NULL, NULL};
    const char* names[3] = {"fltInfo", "fltLoad", "fltSave"};
    int i;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
    for (i = 0; i < 3; ++i) {
        FARPROC found = GetProcAddress(library, names[i]);
        memcpy(&entries[i], &found, sizeof entries[i]);
    }
#else
    void* library = dlopen(path, RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    for (i = 0; i < 3; ++i) entries[i] = dlsym(library, names[i]);
#endif
    for (i = 0; i < 3; ++i) {
        if (entries[i] == NULL) {
            fprintf(stderr, "%s has no entry point %s\n", path, names[i]);
            return 0;
        }
    }
    memcpy(&module->info, &entries[0], sizeof module->info);
    memcpy(&module->load, &entries[1], sizeof module->load);
    memcpy(&module->save, &entries[2], sizeof module->save);
    return 1;
}

/* ---- the source picture ------------------------------------------------------ */

/* 37 columns, an odd width, so 8-bit rows carry a padding byte (38 bytes) and
 * 24-bit rows too (112 bytes); and 36, rows without one. 130 colours, colour
 * 128 grey 0x80 (the run-length escape byte in both depths), with rows of one
 * colour for runs. */
enum { ODD_WIDTH = 37, EVEN_WIDTH = 36, HEIGHT = 23, COLOURS = 130 };

static void colourOf(int index, uint8_t rgb[3]) {
    if (index == 128) {
        rgb[0] = rgb[1] = rgb[2] = 0x80;
        return;
    }
    rgb[0] = (uint8_t)(index * 2);
    rgb[1] = (uint8_t)(255 - index);
    rgb[2] = (uint8_t)(index * 37);
}

static int indexAt(int x, int y) { return y % 5 == 0 ? 128 : (x * 3 + y * 17) % COLOURS; }

/* Padded row length: rows are padded to 16 bits. */
static uint32_t rowLength(int32_t width, int32_t depth) {
    uint32_t unpadded = 0;
    switch (depth) {
        case 1: unpadded = ((uint32_t)width + 7) / 8; break;
        case 4: unpadded = ((uint32_t)width + 1) / 2; break;
        case 8: unpadded = (uint32_t)width; break;
        case 24: unpadded = 3 * (uint32_t)width; break;
        case 32: unpadded = 4 * (uint32_t)width; break;
    }
    return (unpadded + 1) / 2 * 2;
}

static int newBitmap(ExampleBitmap* bitmap, int32_t width, int32_t height, int32_t depth, int32_t rowOrder) {
    memset(bitmap, 0, sizeof *bitmap);
    bitmap->desc.width = width;
    bitmap->desc.height = height;
    bitmap->desc.bitsPerPixel = depth;
    bitmap->desc.rowOrder = rowOrder;
    bitmap->desc.colorOrder = COLOR_ORDER_BGR;
    bitmap->rowBytes = rowLength(width, depth);
    bitmap->pixels = calloc((size_t)height * bitmap->rowBytes + 1, 1);
    return bitmap->pixels != NULL;
}

/* The source as a bitmap of the depth to save, rows in the file's layout:
 * 8 bits top-down with a palette; 24 bits bottom-up (row 0 is the bottom row),
 * blue, green, red. */
static int sourceBitmap(int32_t width, int32_t depth, ExampleBitmap* bitmap) {
    const int32_t order = depth == 8 ? ROW_ORDER_TOP_DOWN : ROW_ORDER_BOTTOM_UP;
    int x, y, i;
    if (!newBitmap(bitmap, width, HEIGHT, depth, order))
        return 0;
    for (i = 0; i < COLOURS; ++i) {
        uint8_t rgb[3];
        colourOf(i, rgb);
        bitmap->palette[i].red = rgb[0];
        bitmap->palette[i].green = rgb[1];
        bitmap->palette[i].blue = rgb[2];
    }
    bitmap->paletteCount = depth == 8 ? COLOURS : 0;
    bitmap->desc.colorCount = bitmap->paletteCount;
    for (y = 0; y < HEIGHT; ++y) {
        const int stored = order == ROW_ORDER_BOTTOM_UP ? HEIGHT - 1 - y : y;
        uint8_t* row = bitmap->pixels + (size_t)stored * bitmap->rowBytes;
        for (x = 0; x < width; ++x) {
            if (depth == 8) {
                row[x] = (uint8_t)indexAt(x, y);
            } else {
                uint8_t rgb[3];
                colourOf(indexAt(x, y), rgb);
                row[3 * x] = rgb[2];
                row[3 * x + 1] = rgb[1];
                row[3 * x + 2] = rgb[0];
            }
        }
    }
    return 1;
}

/* ---- PPM ---------------------------------------------------------------------- */

static int writePpm(const char* path, int32_t width, int32_t height, const uint8_t* rgb) {
    FILE* file = fopen(path, "wb");
    int ok;
    if (file == NULL)
        return 0;
    ok = fprintf(file, "P6\n%ld %ld\n255\n", (long)width, (long)height) > 0;
    ok = ok && fwrite(rgb, 3, (size_t)width * height, file) == (size_t)width * height;
    ok = fclose(file) == 0 && ok;
    return ok;
}

/* ---- saving --------------------------------------------------------------------- */

/* One save's conversion. The converted descriptor comes first, so convertEnd,
 * which gets no convParamA, finds the job through *convBitmap. */
typedef struct SaveJob {
    BitmapDesc converted;
    const ExampleBitmap* source;
    PaletteBlock palette;
    uint8_t* rowData;
    int starts, rows, ends;
} SaveJob;

/* The source already has the requested depth: hand it out as it is. */
static int32_t SUNRAS_CALL startConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                           uint32_t* flags, uint8_t** rowData, int32_t rowCount, uint32_t convParamA,
                                           uint32_t convParamB, PaletteBlock** palette) {
    SaveJob* job = (SaveJob*)(uintptr_t)convParamA;
    (void)rowCount;
    (void)convParamB;
    ++job->starts;
    /* fltSave sets the deep-colour flag before this call for 24 and 32 bits. */
    if (bitsPerPixel != bitmap->bitsPerPixel || ((*flags & FLAG_DEEP_COLOR) != 0) != (bitsPerPixel > 8))
        return 0;
    job->converted = *bitmap;
    /* Above 8 bits neither colour count nor palette is read. */
    job->converted.colorCount = bitsPerPixel <= 8 ? job->source->paletteCount : 0;
    memcpy(job->palette.entries, job->source->palette, sizeof job->palette.entries);
    *convBitmap = &job->converted;
    *rowData = job->rowData;
    *palette = bitsPerPixel <= 8 ? &job->palette : NULL;
    return 1;
}

/* rowIndex is the source's stored row; its bytes already are the file's. */
static int32_t SUNRAS_CALL convertRow(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                      int32_t rowCount, uint32_t flags, uint32_t convParamA, uint32_t convParamB,
                                      PaletteBlock* palette) {
    SaveJob* job = (SaveJob*)convBitmap;
    (void)bitmap;
    (void)rowCount;
    (void)flags;
    (void)convParamA;
    (void)convParamB;
    (void)palette;
    if (rowIndex < 0 || rowIndex >= job->source->desc.height)
        return 0;
    memcpy(rowData, job->source->pixels + (size_t)rowIndex * job->source->rowBytes, job->source->rowBytes);
    ++job->rows;
    return HOST_CONTINUE;
}

/* Also called when convertStart stored nothing: then *convBitmap is null. */
static int32_t SUNRAS_CALL endConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags,
                                         uint8_t** rowData, PaletteBlock** palette) {
    (void)bitmap;
    (void)flags;
    if (*convBitmap != NULL)
        ++((SaveJob*)*convBitmap)->ends;
    *convBitmap = NULL;
    *rowData = NULL;
    *palette = NULL;
    return 1;
}

static int saveFile(const Module* module, const char* path, const ExampleBitmap* source, int32_t format) {
    SaveJob job;
    SaveRequest request;
    int32_t result;
    memset(&job, 0, sizeof job);
    memset(&request, 0, sizeof request);
    job.source = source;
    job.rowData = malloc(source->rowBytes);
    if (job.rowData == NULL)
        return 0;
    request.fileName = path;
    request.bitmap = (BitmapDesc*)&source->desc;
    request.bitsPerPixel = source->desc.bitsPerPixel;
    request.format = format;
    request.flags = 0;
    request.convParamA = (uint32_t)(uintptr_t)&job;
    request.convertStart = startConversion;
    request.convertEnd = endConversion;
    request.convertRow = convertRow;
    result = module->save(&request);
    free(job.rowData);
    if (result != RESULT_OK || job.starts != 1 || job.ends != 1) {
        fprintf(stderr, "%s: fltSave gave %ld (convertStart %d, convertEnd %d calls)\n", path, (long)result, job.starts,
                job.ends);
        return 0;
    }
    /* Plain rows come from convertRow; run-length rows of a source at the
     * file's depth come from hostGetRow. */
    if (job.rows != (format == FORMAT_RASTER_RLE ? 0 : HEIGHT)) {
        fprintf(stderr, "%s: convertRow was called %d times\n", path, job.rows);
        return 0;
    }
    return 1;
}

/* ---- identifying ------------------------------------------------------------------- */

static int identify(const Module* module, const char* path, FileInfo* info) {
    InfoRequest request;
    char compression[15];
    int32_t result;
    int i;
    memset(info, 0, sizeof *info);
    request.reserved0 = 0;
    request.file = hostOpen(path, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    request.info = info;
    if (request.file < 0) {
        fprintf(stderr, "%s: cannot open\n", path);
        return 0;
    }
    result = module->info(&request);
    hostClose(request.file);
    if (result != RESULT_OK) {
        fprintf(stderr, "%s: fltInfo gave %ld\n", path, (long)result);
        return 0;
    }
    for (i = 0; i < 14 && info->compression[i] != 0; ++i) compression[i] = (char)info->compression[i];
    compression[i] = 0;
    printf("%s: %ld x %ld, %ld bits, %s\n", path, (long)info->width, (long)info->height, (long)info->bitsPerPixel,
           compression);
    return 1;
}

/* ---- loading ---------------------------------------------------------------------- */

typedef struct LoadJob {
    ExampleBitmap* bitmap;
    uint8_t* rgb; /* width * height pixels, red, green, blue */
    int32_t rowsSeen;
} LoadJob;

/* The colour of palette index i: the module's palette, or for a 4-bit file
 * without a colour map (no palette given) 16 greys. */
static void paletteColour(const ExampleBitmap* bitmap, int i, uint8_t* rgb) {
    if (bitmap->paletteCount == 0) {
        rgb[0] = rgb[1] = rgb[2] = (uint8_t)(i * 17);
    } else {
        const PaletteEntry* entry = &bitmap->palette[i < bitmap->paletteCount ? i : 0];
        rgb[0] = entry->red;
        rgb[1] = entry->green;
        rgb[2] = entry->blue;
    }
}

/* Rows come top first in the file's layout; only the first L bytes of each
 * are pixels. */
static int32_t SUNRAS_CALL takeRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                   int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    LoadJob* job = (LoadJob*)(uintptr_t)userData;
    const int bgr = bitmap->colorOrder == COLOR_ORDER_BGR;
    uint8_t* out;
    int32_t x;
    if (rowIndex != job->rowsSeen || rowIndex >= info->height || rowCount != 1 ||
        (rowFlags & ROW_FLAGS_BASE) != ROW_FLAGS_BASE || ((rowFlags & ROW_FLAG_FIRST) != 0) != (rowIndex == 0) ||
        ((rowFlags & ROW_FLAG_LAST) != 0) != (rowIndex == bitmap->height - 1))
        return 0; /* not a result code: the host's own stop */
    out = job->rgb + (size_t)rowIndex * info->width * 3;
    for (x = 0; x < info->width; ++x, out += 3) {
        switch (info->bitsPerPixel) {
            case 1: paletteColour(job->bitmap, (row[x / 8] >> (7 - x % 8)) & 1, out); break;
            case 4: paletteColour(job->bitmap, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15, out); break;
            case 8: paletteColour(job->bitmap, row[x], out); break;
            case 24:
            case 32: {
                const uint8_t* pixel = info->bitsPerPixel == 24 ? row + 3 * x : row + 4 * x + 1;
                out[0] = bgr ? pixel[2] : pixel[0];
                out[1] = pixel[1];
                out[2] = bgr ? pixel[0] : pixel[2];
                break;
            }
        }
    }
    ++job->rowsSeen;
    return HOST_CONTINUE;
}

/* Loads the file into rgb (width * height * 3 bytes, allocated here). */
static int loadFile(const Module* module, const char* path, FileInfo* info, uint8_t** rgb) {
    ExampleBitmap bitmap;
    LoadRequest request;
    LoadJob job;
    int32_t result;
    *rgb = NULL;
    if (!newBitmap(&bitmap, info->width, info->height, info->bitsPerPixel, ROW_ORDER_TOP_DOWN))
        return 0;
    /* 0 until the module gives a palette: then the bitmap has none. */
    bitmap.desc.colorCount = 0;
    job.bitmap = &bitmap;
    job.rgb = malloc((size_t)info->width * info->height * 3 + 1);
    job.rowsSeen = 0;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &bitmap.desc;
    request.rowCallback = takeRow;
    request.userData = (uint32_t)(uintptr_t)&job;
    request.readBufferSize = 65536;
    request.info = info;
    result = job.rgb != NULL ? module->load(&request) : RESULT_NO_MEMORY;
    free(bitmap.pixels);
    if (result != RESULT_OK || job.rowsSeen != info->height) {
        fprintf(stderr, "%s: fltLoad gave %ld after %ld rows\n", path, (long)result, (long)job.rowsSeen);
        free(job.rgb);
        return 0;
    }
    if (info->bitsPerPixel <= 8 && bitmap.desc.colorCount != bitmap.paletteCount) {
        fprintf(stderr, "%s: colorCount %ld, palette of %ld\n", path, (long)bitmap.desc.colorCount,
                (long)bitmap.paletteCount);
        free(job.rgb);
        return 0;
    }
    *rgb = job.rgb;
    return 1;
}

/* ---- the round trips -------------------------------------------------------------- */

static int roundTrip(const Module* module, const char* folder, const char* name, int32_t width, int32_t depth,
                     int32_t format, const uint8_t* sourceRgb) {
    char path[1024], ppm[1024];
    ExampleBitmap source;
    FileInfo info;
    uint8_t* loaded = NULL;
    int ok;
    sprintf(path, "%.900s/%s_%ld.ras", folder, name, (long)width);
    sprintf(ppm, "%.900s/%s_%ld.ppm", folder, name, (long)width);
    if (!sourceBitmap(width, depth, &source))
        return 0;
    ok = saveFile(module, path, &source, format);
    free(source.pixels);
    ok = ok && identify(module, path, &info);
    if (ok && (info.width != width || info.height != HEIGHT || info.bitsPerPixel != depth ||
               info.compression[0] != (format == FORMAT_RASTER_RLE ? 'R' : 'N'))) {
        fprintf(stderr, "%s: identified wrongly\n", path);
        ok = 0;
    }
    ok = ok && loadFile(module, path, &info, &loaded);
    ok = ok && writePpm(ppm, width, HEIGHT, loaded);
    if (ok && memcmp(loaded, sourceRgb, (size_t)width * HEIGHT * 3) != 0) {
        fprintf(stderr, "%s: the pixels loaded back differ from the source\n", path);
        ok = 0;
    }
    free(loaded);
    printf("%s_%ld %s\n", name, (long)width, ok ? "matches the source" : "FAILED");
    return ok;
}

/* The picture at one width: its PPM, then the four round trips. */
static int roundTrips(const Module* module, const char* folder, int32_t width) {
    static uint8_t sourceRgb[ODD_WIDTH * HEIGHT * 3];
    char path[1024];
    int x, y, ok;
    for (y = 0; y < HEIGHT; ++y)
        for (x = 0; x < width; ++x) colourOf(indexAt(x, y), sourceRgb + 3 * (y * width + x));
    sprintf(path, "%.900s/source%ld.ppm", folder, (long)width);
    if (!writePpm(path, width, HEIGHT, sourceRgb)) {
        fprintf(stderr, "cannot write %s\n", path);
        return 0;
    }
    ok = roundTrip(module, folder, "plain8", width, 8, FORMAT_RASTER, sourceRgb);
    ok = roundTrip(module, folder, "rle8", width, 8, FORMAT_RASTER_RLE, sourceRgb) && ok;
    ok = roundTrip(module, folder, "plain24", width, 24, FORMAT_RASTER, sourceRgb) && ok;
    ok = roundTrip(module, folder, "rle24", width, 24, FORMAT_RASTER_RLE, sourceRgb) && ok;
    return ok;
}

int main(int argc, char** argv) {
    Module module;
    int ok;
    if (argc != 3) {
        fprintf(stderr, "usage: example_host MODULE FOLDER\n");
        return 2;
    }
    if (!openModule(argv[1], &module))
        return 2;
    ok = roundTrips(&module, argv[2], ODD_WIDTH);
    ok = roundTrips(&module, argv[2], EVEN_WIDTH) && ok;
    return ok ? 0 : 1;
}
