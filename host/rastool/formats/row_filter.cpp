/*
 * Picks and applies a PNG filter for a row being written, and undoes it for one being read.
 * filterRow makes two passes: the first weighs what each of the five types would give, the second
 * writes the bytes of the lightest. Both handle the first pixel apart, then take 16 bytes at a
 * time where the processor has SSE2 and leave the rest to scalar loops, so the two paths must
 * agree byte for byte. unfilterRow is scalar and shares only paeth with them.
 */
#include "host/rastool/formats/row_filter.h"

#include <stdlib.h>
#include <string.h>

#include "host/rastool/sys/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define ROW_FILTER_SSE2 1
#endif

namespace {
// With the estimate p = a + b - c, its distances to a, b and c reduce to the differences below.
// Ties go to a, then b, as PNG demands, or a reader would predict another byte. For a = 10, b =
// 20, c = 12 the distances are 8, 2 and 6, which gives b.
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// The filtered byte of each type for v, with a the byte bpp to the left, b
// the byte above, c the one above a (a and c 0 before the row's start).
inline uint8_t filtered(int type, uint8_t v, uint8_t a, uint8_t b, uint8_t c) {
    // Differences are kept modulo 256, so the reader's addition gets v back: 5 - 250 is stored as
    // 11, and 11 + 250 wraps to 5.
    switch (type) {
        case 1: return static_cast<uint8_t>(v - a);
        case 2: return static_cast<uint8_t>(v - b);
        case 3: return static_cast<uint8_t>(v - ((a + b) >> 1));
        case 4: return static_cast<uint8_t>(v - paeth(a, b, c));
        default: return v;
    }
}

// A byte as a signed value's size, as libpng weighs a filter's output.
inline uint32_t weight(uint8_t v) { return static_cast<uint32_t>(abs(static_cast<int8_t>(v))); }

// Bytes from to to (from >= bpp): each type's sum, added to sums.
void addSums(const uint8_t* row, const uint8_t* prior, uint32_t from, uint32_t to, uint32_t bpp, uint64_t sums[5]) {
    // 32-bit sums are safe for 2^24 bytes.
    for (uint32_t start = from; start < to; start += 1u << 24) {
        const uint32_t end = to - start > (1u << 24) ? start + (1u << 24) : to;
        // A weight is at most 128, so a block's sum is at most 2^31.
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
}

void writeBytes(int type, const uint8_t* row, const uint8_t* prior, uint32_t from, uint32_t to, uint32_t bpp,
                uint8_t* out) {
    // The left neighbour comes from the raw row, not from out, so no byte waits for one written
    // before it.
    for (uint32_t x = from; x < to; ++x) out[x] = filtered(type, row[x], row[x - bpp], prior[x], prior[x - bpp]);
}

#if ROW_FILTER_SSE2
// 16 bytes at a time: the four filters' outputs from the same loads.
struct Filtered16 {
    __m128i sub, up, average, paeth;
};

// The larger of v and -v; values here stay within 510 of 0, so negating them cannot overflow.
__attribute__((target("sse2"))) inline __m128i absolute16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth's predictor of 8 pixels' bytes in 16-bit lanes.
__attribute__((target("sse2"))) inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i towardB = _mm_sub_epi16(b, c), towardA = _mm_sub_epi16(a, c);
    const __m128i pa = absolute16(towardB), pb = absolute16(towardA);
    const __m128i pc = absolute16(_mm_add_epi16(towardB, towardA));
    // Strict comparisons keep paeth's ties: a is dropped only for a smaller distance, and b yields
    // only when pc is below pb.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
    return _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
}

// Reads bytes x - bpp to x + 15 of both rows, so x must be at least bpp and 16 bytes must remain.
__attribute__((target("sse2"))) inline Filtered16 filter16(const uint8_t* row, const uint8_t* prior, uint32_t x,
                                                           uint32_t bpp) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x - bpp));
    const __m128i zero = _mm_setzero_si128();
    // _mm_avg_epu8 rounds up; the filter rounds down.
    const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    const __m128i low = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    Filtered16 f;
    f.sub = _mm_sub_epi8(v, a);
    f.up = _mm_sub_epi8(v, b);
    // For a = 3 and b = 4 the rounded-up 4 loses the odd bit of a ^ b and becomes 3, as in
    // filtered.
    f.average = _mm_sub_epi8(v, average);
    // The pack's saturation changes nothing, as a predictor is one of the input bytes.
    f.paeth = _mm_sub_epi8(v, _mm_packus_epi16(low, high));
    return f;
}

// The weights of 16 bytes summed into two 64-bit lanes.
__attribute__((target("sse2"))) inline __m128i weights16(__m128i v) {
    // Negative bytes get a mask of all ones, which the next line uses to negate them. -128 stays
    // 0x80, which the unsigned sum counts as 128, just as weight does.
    const __m128i negative = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    return _mm_sad_epu8(_mm_sub_epi8(_mm_xor_si128(v, negative), negative), _mm_setzero_si128());
}

// From from (>= bpp) while 16 bytes remain; returns where it stopped.
__attribute__((target("sse2"))) uint32_t addSumsSse2(const uint8_t* row, const uint8_t* prior, uint32_t from,
                                                     uint32_t to, uint32_t bpp, uint64_t sums[5]) {
    __m128i total[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                        _mm_setzero_si128()};
    uint32_t x = from;
    for (; x + 16 <= to; x += 16) {
        const Filtered16 f = filter16(row, prior, x, bpp);
        total[0] = _mm_add_epi64(total[0], weights16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))));
        total[1] = _mm_add_epi64(total[1], weights16(f.sub));
        total[2] = _mm_add_epi64(total[2], weights16(f.up));
        total[3] = _mm_add_epi64(total[3], weights16(f.average));
        total[4] = _mm_add_epi64(total[4], weights16(f.paeth));
    }
    for (int t = 0; t < 5; ++t) {
        uint64_t lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), total[t]);
        sums[t] += lanes[0] + lanes[1];
    }
    return x;
}

__attribute__((target("sse2"))) uint32_t writeBytesSse2(int type, const uint8_t* row, const uint8_t* prior,
                                                        uint32_t from, uint32_t to, uint32_t bpp, uint8_t* out) {
    uint32_t x = from;
    for (; x + 16 <= to; x += 16) {
        const Filtered16 f = filter16(row, prior, x, bpp);
        // Any type but 1 to 3 gives Paeth here; filterRow has copied a type 0 row before this
        // point.
        const __m128i chosen = type == 1 ? f.sub : type == 2 ? f.up : type == 3 ? f.average : f.paeth;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), chosen);
    }
    return x;
}

#endif
}  // namespace

void filterRow(const uint8_t* row, const uint8_t* prior, uint32_t count, uint32_t bpp, bool adaptive, uint8_t* out) {
    if (!adaptive) {
        out[0] = 0;
        memcpy(out + 1, row, count);
        return;
    }
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    // The first pixel has nothing to its left: a and c are 0.
    const uint32_t lead = bpp < count ? bpp : count;
    for (uint32_t x = 0; x < lead; ++x) {
        const uint8_t v = row[x], b = prior[x];
        for (int t = 0; t < 5; ++t) sums[t] += weight(filtered(t, v, 0, b, 0));
    }
    uint32_t x = lead;
#if ROW_FILTER_SSE2
    // Returns the first byte not yet summed, where addSums goes on: the last few bytes after SSE2,
    // or all after the first pixel without it.
    if (processorFeatures().sse2)
        x = addSumsSse2(row, prior, x, count, bpp, sums);
#endif
    addSums(row, prior, x, count, bpp, sums);
    // Ties keep the lowest type. A first row of 10, 10, 10, 10 at bpp 1 sums to 40, 10, 40, 25 and
    // 10, so sub wins over Paeth and the output is 1, 10, 0, 0, 0.
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (sums[t] < sums[best])
            best = t;
    out[0] = static_cast<uint8_t>(best);
    uint8_t* bytes = out + 1;
    if (best == 0) {
        memcpy(bytes, row, count);
        return;
    }
    for (uint32_t i = 0; i < lead; ++i) bytes[i] = filtered(best, row[i], 0, prior[i], 0);
    x = lead;
#if ROW_FILTER_SSE2
    if (processorFeatures().sse2)
        x = writeBytesSse2(best, row, prior, x, count, bpp, bytes);
#endif
    writeBytes(best, row, prior, x, count, bpp, bytes);
}

// Must run left to right: row[x - bpp] has to be undone already when x needs it.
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
            // With a and c 0, paeth returns b, so the first pixel is undone as for type 2.
            for (uint32_t x = 0; x < lead; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
            for (uint32_t x = lead; x < count; ++x)
                row[x] = static_cast<uint8_t>(row[x] + paeth(row[x - bpp], prior[x], prior[x - bpp]));
            return true;
        default: return false;
    }
}
