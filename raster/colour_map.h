// The colour map, read and written: three planes of n bytes behind the header,
// all reds, then all greens, then all blues; entry i is (map[i], map[n + i],
// map[2n + i]). The loader's palette comes from the map or is generated:
//
//   map type              map length  depth  entries
//   RMT_EQUAL_RGB         3 or more   any    read: k = length / 3, entry i is
//                                            (map[i], map[k+i], map[2k+i])
//   RMT_EQUAL_RGB         1 or 2      any    none
//   RMT_RAW               -           1      white, black
//   RMT_RAW               -           8      16 greys 0, 17 ... 255
//   RMT_RAW               -           other  none
//   anything else, or     -           1      white, black
//   RMT_EQUAL_RGB with    -           8      256 greys 0 ... 255
//   length 0              -           other  none
//
// The writer always writes RMT_EQUAL_RGB with a length of 3 * N.
#pragma once

#include <stdint.h>

#include "raster/header.h"

// One entry of a colour map. The host's palette entries have their own layout
// (blue, green, red, reserved); loadsave/ converts between the two.
struct MapColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

enum : uint32_t {
    RASTER_MAX_MAP_ENTRIES = 256,
    RASTER_MAX_MAP_LENGTH = 768,  // 256 entries of three bytes
};

// ---- reading

// Bytes of colour map the loader reads from the file, which is also how far
// the map moves the pixel data: mapLength for RMT_EQUAL_RGB, else 0. A raw
// map (RMT_RAW) is neither read nor skipped: by the format's loading rules its
// bytes are the first pixel bytes, and the rows hosts have always received
// from such files depend on that.
inline uint32_t colourMapBytesRead(uint16_t mapType, uint16_t mapLength) {
    return mapType == RMT_EQUAL_RGB ? mapLength : 0;
}

// Fills colours (room for 256) and returns how many it filled, 0 to 256.
// map holds the mapLength bytes read from the file; it is read only for
// RMT_EQUAL_RGB with a length of 3 or more, and never past its 768th byte.
uint32_t loadedPalette(uint16_t mapType, uint32_t mapLength, int32_t depth, const uint8_t* map, MapColour* colours);

// ---- writing

// Bytes of the planar map of count entries.
inline uint32_t colourMapLength(uint32_t count) { return 3 * count; }

// Writes the planar map of colours 0..count-1 (colours may be null when count
// is 0) at map; returns colourMapLength(count).
uint32_t writeColourMap(const MapColour* colours, uint32_t count, uint8_t* map);
