// 8-bit palette indices against the entries of a palette, a row at a time
// as the rows arrive: a PNG file may hold indices past its PLTE's entries, a
// Sun Raster file past its colour map's.
// Picked by processor_features.h: SSE2 (the largest index of each 16 bytes),
// or a plain path that finds in 32-bit words whether any index is past the
// entries, and looks for the largest only in a row that has one.
#pragma once

#include <stdint.h>

// The largest of count indices when it is entries or more; -1 when every
// index is below entries.
int32_t largestIndexPast(const uint8_t* indices, uint32_t count, uint32_t entries);
