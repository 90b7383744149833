/* The example host's bitmap, shared by the host (example_host.c) and its
 * kernel library (example_kernel.c).
 *
 * The module hands the kernel's hostSetPalette and hostGetRow the BitmapDesc
 * pointer that the host put into the request. The descriptor is the first
 * member here, so the kernel casts that pointer back to the whole bitmap and
 * reaches the palette and the pixels. */
#ifndef EXAMPLE_KERNEL_H
#define EXAMPLE_KERNEL_H

#include "sunras.h"

typedef struct ExampleBitmap {
    BitmapDesc desc;           /* first member: (ExampleBitmap*)descPointer */
    PaletteEntry palette[256]; /* filled by hostSetPalette */
    int32_t paletteCount;      /* entries hostSetPalette gave, 0 if it was not called */
    uint32_t rowBytes;         /* bytes of one stored row */
    uint8_t* pixels;           /* desc.height rows of rowBytes, in desc.rowOrder */
} ExampleBitmap;

#endif
