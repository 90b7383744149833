#include "host/rastool/formats/row_filter.h"

#include <stdlib.h>
#include <string.h>

namespace {
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = a + b - c;
    const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The filtered byte x of each type; a is the byte bpp to the left (0 before
// the row's start), b the byte above, c the one above a.
inline uint8_t filtered(int type, const uint8_t* row, const uint8_t* prior, uint32_t x, uint32_t bpp) {
    const uint8_t a = x >= bpp ? row[x - bpp] : 0;
    const uint8_t b = prior[x];
    const uint8_t c = x >= bpp ? prior[x - bpp] : 0;
    switch (type) {
        case 1: return static_cast<uint8_t>(row[x] - a);
        case 2: return static_cast<uint8_t>(row[x] - b);
        case 3: return static_cast<uint8_t>(row[x] - ((a + b) >> 1));
        case 4: return static_cast<uint8_t>(row[x] - paeth(a, b, c));
        default: return row[x];
    }
}

// A byte as a signed value's size, as libpng weighs a filter's output.
inline uint32_t weight(uint8_t v) { return v < 128 ? v : 256u - v; }

template <int type>
uint64_t sumOf(const uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp) {
    uint64_t sum = 0;
    for (uint32_t x = 0; x < count; ++x) sum += weight(filtered(type, row, prior, x, bpp));
    return sum;
}

template <int type>
void writeFiltered(const uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp, uint8_t* out) {
    for (uint32_t x = 0; x < count; ++x) out[x] = filtered(type, row, prior, x, bpp);
}
}  // namespace

void filterRow(const uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp, bool adaptive, uint8_t* out) {
    if (!adaptive) {
        out[0] = 0;
        memcpy(out + 1, row, count);
        return;
    }
    int best = 0;
    const uint64_t sums[5] = {sumOf<0>(row, prior, count, bpp), sumOf<1>(row, prior, count, bpp),
                              sumOf<2>(row, prior, count, bpp), sumOf<3>(row, prior, count, bpp),
                              sumOf<4>(row, prior, count, bpp)};
    uint64_t bestSum = sums[0];
    for (int t = 1; t < 5; ++t)
        if (sums[t] < bestSum) {
            bestSum = sums[t];
            best = t;
        }
    out[0] = static_cast<uint8_t>(best);
    switch (best) {
        case 1: writeFiltered<1>(row, prior, count, bpp, out + 1); break;
        case 2: writeFiltered<2>(row, prior, count, bpp, out + 1); break;
        case 3: writeFiltered<3>(row, prior, count, bpp, out + 1); break;
        case 4: writeFiltered<4>(row, prior, count, bpp, out + 1); break;
        default: memcpy(out + 1, row, count); break;
    }
}

