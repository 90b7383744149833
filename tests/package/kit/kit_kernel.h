/* The kit hosts' bitmap and the two extra exports of their kernel library.
 *
 * The kernel exports two functions beside the nine services (on Win32 at
 * ordinals 1 and 2, below the services'): the module never sees them, and
 * the hosts use them to make the kernel misbehave in the ways the guide says
 * the module tolerates or does not. */
#ifndef KIT_KERNEL_H
#define KIT_KERNEL_H

#include "sunras.h"

typedef struct KitBitmap {
    BitmapDesc desc;           /* first member: (KitBitmap*)descPointer */
    PaletteEntry palette[256]; /* filled by hostSetPalette */
    int32_t paletteCount;      /* entries hostSetPalette gave, 0 if it was not called */
    int32_t reservedSeen;      /* a PaletteEntry.reserved byte other than 0 came */
    uint32_t rowBytes;         /* bytes of one stored row */
    uint8_t* pixels;           /* desc.height rows of rowBytes */
    int32_t storedRgb;         /* 24-bit rows stored red first: hostGetRow turns them round */
} KitBitmap;

#if defined(__cplusplus)
extern "C" {
#endif
/* hostRead brings at most this many bytes a call, as a kernel over a pipe or
 * a socket would without a loop; 0: no limit (it loops until count). */
void SUNRAS_CALL kitKernelSetReadLimit(uint32_t most);
/* What hostClose, hostFree and hostSetPalette return (their results are not
 * used); 1 by default. */
void SUNRAS_CALL kitKernelSetUnusedResults(int32_t value);
#if defined(__cplusplus)
}
#endif

#endif
