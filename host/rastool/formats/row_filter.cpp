#include "host/rastool/formats/row_filter.h"

#include <stdlib.h>
#include <string.h>

namespace {
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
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
inline uint32_t weight(uint8_t v) { return static_cast<uint32_t>(abs(static_cast<int8_t>(v))); }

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
    // The five sums in one pass; 32-bit sums are safe for 2^24 bytes.
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    // The first pixel has nothing to its left: a and c are 0.
    const uint32_t lead = bpp < count ? bpp : count;
    for (uint32_t x = 0; x < lead; ++x) {
        const uint8_t v = row[x], b = prior[x];
        sums[0] += weight(v);
        sums[1] += weight(v);
        sums[2] += weight(static_cast<uint8_t>(v - b));
        sums[3] += weight(static_cast<uint8_t>(v - (b >> 1)));
        sums[4] += weight(static_cast<uint8_t>(v - b));
    }
    // 32-bit sums are safe for 2^24 bytes.
    for (uint32_t start = lead; start < count; start += 1u << 24) {
        const uint32_t end = count - start > (1u << 24) ? start + (1u << 24) : count;
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (uint32_t x = start; x < end; ++x) {
            const uint8_t a = row[x - bpp], b = prior[x], c = prior[x - bpp], v = row[x];
            s0 += weight(v);
            s1 += weight(static_cast<uint8_t>(v - a));
            s2 += weight(static_cast<uint8_t>(v - b));
            s3 += weight(static_cast<uint8_t>(v - ((a + b) >> 1)));
            s4 += weight(static_cast<uint8_t>(v - paeth(a, b, c)));
        }
        sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4;
    }
    int best = 0;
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


bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp) {
    const uint32_t lead = bpp < count ? bpp : count;
    switch (type) {
        case 0: return true;
        case 1:
            for (uint32_t x = lead; x < count; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - bpp]);
            return true;
        case 2:
            for (uint32_t x = 0; x < count; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
            return true;
        case 3:
            for (uint32_t x = 0; x < lead; ++x) row[x] = static_cast<uint8_t>(row[x] + (prior[x] >> 1));
            for (uint32_t x = lead; x < count; ++x)
                row[x] = static_cast<uint8_t>(row[x] + ((row[x - bpp] + prior[x]) >> 1));
            return true;
        case 4:
            for (uint32_t x = 0; x < lead; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
            for (uint32_t x = lead; x < count; ++x)
                row[x] = static_cast<uint8_t>(row[x] + paeth(row[x - bpp], prior[x], prior[x - bpp]));
            return true;
        default: return false;
    }
}
