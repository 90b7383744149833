// PNG's row filters (type 0 none, 1 sub, 2 up, 3 average, 4 Paeth) and the
// choice of one a row as libpng makes it by default: the filter whose output
// bytes, taken as signed, have the smallest sum of absolute values.
#pragma once

#include <stdint.h>

// Writes the filter type and the filtered row (1 + count bytes) at out.
// prior: the raw row above (zeros for the first row). bpp: bytes a pixel
// (1 for pixels of less than a byte). adaptive false: type 0.
void filterRow(const uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp, bool adaptive, uint8_t* out);

// Undoes the filter of one row in place (count bytes after the type byte).
// prior: the row above as undone (zeros for the first row). False for a
// type that is not one of the five.
bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp);
