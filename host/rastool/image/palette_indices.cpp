#include "host/rastool/image/palette_indices.h"

#include <string.h>

#include "host/rastool/sys/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PALETTE_INDICES_SSE2 1
#endif

namespace {
uint32_t largestOf(const uint8_t* indices, uint32_t from, uint32_t count, uint32_t largest) {
    for (uint32_t x = from; x < count; ++x) largest = indices[x] > largest ? indices[x] : largest;
    return largest;
}

// Whether some index is past m, the largest entry, eight at a time in two
// 32-bit words without a branch a pixel. A byte b > m when, for m < 128, b
// has its top bit or (b & 0x7F) + (127 - m) carries into it; for m >= 128,
// b has its top bit and (b & 0x7F) + (255 - m) carries into it. The low seven
// bits of a byte plus at most 127 never carry into the next byte.
template <bool topHalf>
bool anyPast(const uint8_t* indices, uint32_t count, uint32_t m) {
    const uint32_t lowSeven = 0x7F7F7F7Fu, topBits = 0x80808080u;
    const uint32_t add = 0x01010101u * (127 - (m & 0x7F));
    uint32_t hits = 0, x = 0;
    for (; x + 8 <= count; x += 8) {
        uint32_t word[2];
        memcpy(word, indices + x, 8);
        if (topHalf)
            hits |= (((word[0] & lowSeven) + add) & word[0]) | (((word[1] & lowSeven) + add) & word[1]);
        else
            hits |= ((word[0] & lowSeven) + add) | word[0] | ((word[1] & lowSeven) + add) | word[1];
    }
    bool past = (hits & topBits) != 0;
    for (; x < count; ++x) past = past || indices[x] > m;
    return past;
}

#if PALETTE_INDICES_SSE2
__attribute__((target("sse2"))) uint32_t largestSse2(const uint8_t* indices, uint32_t count) {
    __m128i a = _mm_setzero_si128(), b = a;
    uint32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        a = _mm_max_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x)));
        b = _mm_max_epu8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x + 16)));
    }
    for (; x + 16 <= count; x += 16)
        a = _mm_max_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x)));
    a = _mm_max_epu8(a, b);
    a = _mm_max_epu8(a, _mm_srli_si128(a, 8));
    a = _mm_max_epu8(a, _mm_srli_si128(a, 4));
    a = _mm_max_epu8(a, _mm_srli_si128(a, 2));
    a = _mm_max_epu8(a, _mm_srli_si128(a, 1));
    return largestOf(indices, x, count, static_cast<uint32_t>(_mm_cvtsi128_si32(a)) & 0xFF);
}
#endif
}  // namespace

int32_t largestIndexPast(const uint8_t* indices, uint32_t count, uint32_t entries) {
    if (count == 0 || entries > 255)
        return -1;
    uint32_t largest = 0;
#if PALETTE_INDICES_SSE2
    if (processorFeatures().sse2) {
        largest = largestSse2(indices, count);
        return largest >= entries ? static_cast<int32_t>(largest) : -1;
    }
#endif
    const bool past = entries == 0 || (entries > 128 ? anyPast<true>(indices, count, entries - 1)
                                                     : anyPast<false>(indices, count, entries - 1));
    if (!past)
        return -1;
    largest = largestOf(indices, 0, count, 0);
    return static_cast<int32_t>(largest);
}
