/* The MSVC-style host's bitmap, shared with its kernel. */
#ifndef MSVC_KERNEL_H
#define MSVC_KERNEL_H

#include "msvc_win32.h"
#include "sunras.h"

typedef struct MsvcBitmap {
    BitmapDesc desc; /* first member: (MsvcBitmap*)descPointer */
    int32_t paletteCount;
} MsvcBitmap;

#endif
