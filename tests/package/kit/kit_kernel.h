/* The kit hosts' bitmap and the three extra exports of their kernel library.
 *
 * The kernel exports three functions beside the nine services (on Win32 at
 * ordinals 1 to 3, below the services'): the module never sees them, and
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
/* What the kernel saw, and a read to fail; the host sets it to zeros (and
 * failRead) before a call and reads it after. */
typedef struct KitKernelWatch {
    uint32_t failRead;     /* this read call from now on (1: the next) returns -1; 0: none */
    uint32_t reads;        /* hostRead calls */
    uint32_t largestRead;  /* the largest count asked of hostRead */
    uint32_t largestBlock; /* the largest size asked of hostAlloc */
    int32_t liveBlocks;    /* blocks given and not freed */
    int32_t openHandles;   /* handles opened and not closed */
} KitKernelWatch;
KitKernelWatch* SUNRAS_CALL kitKernelWatch(void);
#if defined(__cplusplus)
}
#endif

#endif
