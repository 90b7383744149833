/* A host translation unit that includes nothing but sunras.h: compiled as
 * C99, C11, C++98 and C++11 with every warning an error (tests/CMakeLists.txt). It
 * uses every record, host function type, service and entry point, so a
 * declaration that C cannot parse, a struct named without `struct`, or a
 * pinned offset that moved fails the build of this file. */
#include "sunras.h"

/* Uses the public header from a plain host's side, so that the compiler checks its declarations
   against real uses. The four static callbacks must match the header's callback types exactly.
   hostThroughEveryDeclaration takes the entry points and services as typed pointers, then
   identifies, loads and saves one named file: takeRow goes into the load request, the three
   conversion functions into the save request. Its last expression draws in constants that nothing
   else here needs. */
static int32_t SUNRAS_CALL takeRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* rowBuffer, int32_t rowFlags,
                                   int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    (void)info;
    (void)bitmap;
    (void)userData;
    /* All bits of ROW_FLAGS_BASE must be present, but others may be set beside them, hence the
       mask before the comparison. Rows are accepted one at a time only. */
    return rowBuffer != NULL && (rowFlags & ROW_FLAGS_BASE) == ROW_FLAGS_BASE && rowIndex >= 0 && rowCount == 1
               ? HOST_CONTINUE
               : RESULT_BAD_FORMAT;
}

/* Names the source itself as the converted bitmap, so no second descriptor is needed. It allocates
   nothing. */
static int32_t SUNRAS_CALL startConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                           uint32_t* flags, uint8_t** rowData, int32_t rowCount, uint32_t convParamA,
                                           uint32_t convParamB, PaletteBlock** palette) {
    (void)bitsPerPixel;
    (void)rowCount;
    (void)convParamA;
    (void)convParamB;
    *convBitmap = bitmap;
    *rowData = NULL;
    *palette = NULL;
    /* flags is passed by pointer; the depth is accepted only if the caller has set FLAG_DEEP_COLOR
       there. */
    return (*flags & FLAG_DEEP_COLOR) ? RESULT_OK : RESULT_BAD_DEPTH;
}

static int32_t SUNRAS_CALL convertOneRow(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                         int32_t rowCount, uint32_t flags, uint32_t convParamA, uint32_t convParamB,
                                         PaletteBlock* palette) {
    (void)bitmap;
    (void)convBitmap;
    (void)rowIndex;
    (void)rowCount;
    (void)flags;
    (void)convParamA;
    (void)convParamB;
    /* Reaching down to red needs PaletteBlock and the type of its entries to be complete, not just
       declared. */
    rowData[0] = palette->entries[0].red;
    return HOST_CONTINUE;
}

/* Clears the caller's three pointers through the double pointers. Nothing is freed, as
   startConversion only lent the source bitmap. */
static int32_t SUNRAS_CALL endConversion(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags,
                                         uint8_t** rowData, PaletteBlock** palette) {
    (void)bitmap;
    (void)flags;
    *convBitmap = NULL;
    *rowData = NULL;
    *palette = NULL;
    return RESULT_OK;
}

/* The function is not static, so a prototype comes first: strict warning sets reject an external
   definition without one. */
int32_t hostThroughEveryDeclaration(const char* name);

int32_t hostThroughEveryDeclaration(const char* name) {
    FileInfo info;
    BitmapDesc bitmap;
    InfoRequest identify;
    LoadRequest load;
    SaveRequest save;
    PaletteEntry entry = {0, 0, 0, 0};
    uint8_t row[4];
    /* Each initialisation compiles cleanly only if the function's signature and calling convention
       match the pointer type, so a difference between the two declarations stops the build. The
       calls below then go through these pointers. */
    FltInfoFunction info_entry = fltInfo;
    FltLoadFunction load_entry = fltLoad;
    FltSaveFunction save_entry = fltSave;
    HostOpenFunction open_service = hostOpen;
    HostCloseFunction close_service = hostClose;
    HostReadFunction read_service = hostRead;
    HostSeekFunction seek_service = hostSeek;
    HostWriteFunction write_service = hostWrite;
    HostAllocFunction alloc_service = hostAlloc;
    HostFreeFunction free_service = hostFree;
    HostSetPaletteFunction palette_service = hostSetPalette;
    HostGetRowFunction row_service = hostGetRow;
    int32_t result;

    identify.reserved0 = 0;
    identify.file = open_service(name, OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    identify.info = &info;
    /* Puts the handle at the first byte before the file is identified. */
    seek_service(identify.file, 0, SEEK_FROM_START);
    result = info_entry(&identify);
    read_service(identify.file, row, sizeof row);
    /* The handle can go now, because load and save are given the file's name. */
    close_service(identify.file);
    /* Another format also ends the run here, with result passed on as it is, so RESULT_OK from
       this point does not mean that a load took place. */
    if (result != RESULT_OK || info.format != FORMAT_RASTER)
        return result;

    /* The bitmap has no initial values, so the size and depth found by the identification must be
       copied in before the descriptor is handed on. */
    bitmap.width = info.width;
    bitmap.height = info.height;
    bitmap.bitsPerPixel = info.bitsPerPixel;
    bitmap.rowOrder = ROW_ORDER_TOP_DOWN;
    bitmap.colorOrder = COLOR_ORDER_BGR;
    palette_service(&bitmap, &entry, 1);
    load.fileName = name;
    load.bitmap = &bitmap;
    load.rowCallback = takeRow;
    load.userData = 0;
    load.readBufferSize = 65536;
    load.info = &info;
    result = load_entry(&load);
    if (result != RESULT_OK)
        return result;

    /* The name is the one just loaded from, so the save is aimed at the same file. */
    save.fileName = name;
    save.bitmap = &bitmap;
    /* Asks for 24 bits whatever depth the file had. */
    save.bitsPerPixel = 24;
    save.format = FORMAT_RASTER_RLE;
    save.flags = 0;
    save.convParamA = 0;
    save.convParamB = 0;
    save.convertStart = startConversion;
    save.convertEnd = endConversion;
    save.convertRow = convertOneRow;
    result = save_entry(&save);
    /* All 4 bytes must come back. This is tested before the save's result, so a short row hides a
       failed save behind RESULT_BAD_FORMAT. */
    if (row_service(&bitmap, row, 0, (int32_t)sizeof row) != (int32_t)sizeof row)
        return RESULT_BAD_FORMAT;
    {
        void* block = alloc_service(16);
        /* Leaves before the free below, as there is no block to give back. */
        if (block == NULL)
            return RESULT_NO_MEMORY;
        /* A short count is a failure too, and it replaces whatever the save returned. The block is
           freed either way. */
        if (write_service(identify.file, block, 16) != 16)
            result = RESULT_WRITE_FAILED;
        free_service(block);
    }
    /* The whole && chain is the condition. When it holds, the return value is a sum that serves
       only to use each constant, so a caller cannot compare it with RESULT_OK to detect success.
       Otherwise result is returned. */
    return result == RESULT_OK && info.compression[0] != 0 && info.sizeInBytes > 0 && info.trueColor >= 0
               ? (ROW_ORDER_BOTTOM_UP + COLOR_ORDER_RGB + ROW_FLAG_FIRST + ROW_FLAG_LAST + OPEN_CREATE_TRUNCATE_BINARY +
                  PERMISSION_WRITE + SEEK_FROM_CURRENT + SEEK_FROM_END + RESULT_OPEN_FAILED + RESULT_NULL_ARGUMENT +
                  RESULT_CREATE_FAILED + RESULT_READ_FAILED + SUNRAS_VERSION_MAJOR + SUNRAS_VERSION_MINOR +
                  SUNRAS_VERSION_PATCH + SUNRAS_ORDINAL_HOST_OPEN + SUNRAS_ORDINAL_FLT_SAVE)
               : result;
}

#if defined(SUNRAS_CHECK_MUST_FAIL)
/* Shows that the check stops the build in this language: BitmapDesc is 56. */
SUNRAS_CHECK(must_fail, sizeof(BitmapDesc) == 55);
#endif
