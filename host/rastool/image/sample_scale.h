// A sample of maxval levels as an 8-bit one: the nearest of v * 255 / maxval,
// as pamdepth 255 rounds (netpbm maxvals, PNG's 16-bit samples alike).
#pragma once

#include <stdint.h>

inline uint8_t sampleTo8(uint32_t value, uint32_t maxval) {
    return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}
