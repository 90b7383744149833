// The substitute host's bitmap store.
//
// A BitmapDesc of this host carries its store in bytes the module never
// touches (the module uses bytes 12 to 55 only):
//   bytes 0-3   BITMAP_STORE_TAG, marks a descriptor that has a store
//   bytes 4-7   pointer to the BitmapStore
//   bytes 8-11  unused (zero)
// hostSetPalette copies the palette into the store; hostGetRow copies rows
// out of it. Rows are kept in the Sun Raster row layout of the bitmap's depth:
// rowBytes per row, padding included, row 0 first.
#pragma once

#include <stdint.h>
#include <string.h>

#include "sunras.h"

enum : uint32_t { BITMAP_STORE_TAG = 0x4D425253 };  // "SRBM" little-endian

struct BitmapStore {
    uint8_t* pixels;    // rows * rowBytes bytes, owned by whoever made the store
    uint32_t rowBytes;  // bytes of one stored row
    int32_t rows;
    int32_t paletteCount;  // entries set by hostSetPalette, 0..256
    PaletteEntry palette[256];
};

inline void attachStore(BitmapDesc* bitmap, BitmapStore* store) {
    const uint32_t tag = BITMAP_STORE_TAG;
    memcpy(bitmap->hostReserved0, &tag, 4);
    memcpy(bitmap->hostReserved0 + 4, &store, 4);
    memset(bitmap->hostReserved0 + 8, 0, 4);
}

// The store of a descriptor, or null when it has none.
inline BitmapStore* storeOf(const BitmapDesc* bitmap) {
    uint32_t tag = 0;
    memcpy(&tag, bitmap->hostReserved0, 4);
    if (tag != BITMAP_STORE_TAG)
        return nullptr;
    BitmapStore* store = nullptr;
    memcpy(&store, bitmap->hostReserved0 + 4, 4);
    return store;
}
