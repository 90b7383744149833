// The palette a loaded bitmap gets, from the file's colour map or generated.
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
#pragma once

#include <stdint.h>

#include "sunras.h"

// Fills entries (room for 256) and returns how many it filled, 0 to 256.
// map holds the mapLength bytes read from the file; it is read only for
// RMT_EQUAL_RGB with a length of 3 or more, and never past its 768th byte.
// The reserved byte of every entry filled is 0.
uint32_t buildLoadPalette(uint16_t mapType, uint32_t mapLength, int32_t depth, const uint8_t* map,
                          PaletteEntry* entries);
