/* The host the documents' commands build, as myhost.c (its kernel is
 * kit_kernel.c, as mykernel.c): it links the module and its kernel, writes a
 * 3 x 2 8-bit Sun Raster file, identifies and loads it through the module,
 * and says what came back:
 *
 *   myhost            prints "myhost: loaded 3 x 2, rows 01 02 03 / 04 05 06"
 *
 * Exit status 0 when the rows are the file's. */
#include <stdio.h>
#include <string.h>

#include "kit_kernel.h"
#include "sunras.h"

static const uint8_t kFile[] = {
    0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8, /* magic, width 3, height 2, depth 8 */
    0,    0,    0,    8,    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, /* length 8, plain, no map */
    1,    2,    3,    0,    4, 5, 6, 0,                         /* two rows of 3, padded to 4 */
};

typedef struct Rows {
    uint8_t bytes[2][3];
    int32_t count;
} Rows;

static int32_t SUNRAS_CALL takeRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t rowFlags,
                                   int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    Rows* rows = (Rows*)(uintptr_t)userData;
    (void)info;
    (void)bitmap;
    (void)rowFlags;
    (void)rowCount;
    if (rowIndex >= 0 && rowIndex < 2)
        memcpy(rows->bytes[rowIndex], row, 3);
    ++rows->count;
    return HOST_CONTINUE;
}

int main(void) {
    const char* name = "myhost.ras";
    FILE* out = fopen(name, "wb");
    InfoRequest identify;
    LoadRequest load;
    FileInfo info;
    KitBitmap bitmap;
    Rows rows;
    int32_t result;
    if (out == NULL || fwrite(kFile, 1, sizeof kFile, out) != sizeof kFile || fclose(out) != 0) {
        fprintf(stderr, "myhost: cannot write %s\n", name);
        return 1;
    }
    memset(&identify, 0, sizeof identify);
    memset(&info, 0, sizeof info);
    identify.file = hostOpen(name, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    identify.info = &info;
    result = identify.file >= 0 ? fltInfo(&identify) : RESULT_OPEN_FAILED;
    if (identify.file >= 0)
        hostClose(identify.file);
    if (result != RESULT_OK) {
        fprintf(stderr, "myhost: fltInfo gave %d\n", (int)result);
        return 1;
    }
    memset(&bitmap, 0, sizeof bitmap);
    memset(&rows, 0, sizeof rows);
    bitmap.desc.width = info.width;
    bitmap.desc.height = info.height;
    bitmap.desc.bitsPerPixel = info.bitsPerPixel;
    memset(&load, 0, sizeof load);
    load.fileName = name;
    load.info = &info;
    load.bitmap = &bitmap.desc;
    load.rowCallback = takeRow;
    load.userData = (uint32_t)(uintptr_t)&rows;
    load.readBufferSize = 4096;
    result = fltLoad(&load);
    if (result != RESULT_OK || rows.count != 2 || memcmp(rows.bytes[0], kFile + 32, 3) != 0 ||
        memcmp(rows.bytes[1], kFile + 36, 3) != 0) {
        fprintf(stderr, "myhost: fltLoad gave %d and %d rows\n", (int)result, (int)rows.count);
        return 1;
    }
    printf("myhost: loaded %d x %d, rows %02x %02x %02x / %02x %02x %02x\n", (int)info.width, (int)info.height,
           rows.bytes[0][0], rows.bytes[0][1], rows.bytes[0][2], rows.bytes[1][0], rows.bytes[1][1], rows.bytes[1][2]);
    return 0;
}
