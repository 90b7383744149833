#include "host/rastool/image/row_convert.h"

#include <string.h>

#include "host/rastool/sys/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define RASTOOL_HAS_SSSE3_PATH 1
#endif

namespace {
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Swaps the first and third byte of every 3-byte pixel: blue-green-red to
// red-green-blue and back. Four pixels at a time as three 32-bit words
// (little-endian: byte 0 is the low byte), the rest one by one.
void swapRedAndBlueWords(const uint8_t* in, uint32_t pixels, uint8_t* out) {
    uint32_t x = 0;
    for (; x + 4 <= pixels; x += 4, in += 12, out += 12) {
        const uint32_t w0 = load32(in), w1 = load32(in + 4), w2 = load32(in + 8);
        store32(out, (w0 >> 16 & 0xFF) | (w0 & 0xFF00) | (w0 & 0xFF) << 16 | (w1 >> 8 & 0xFF) << 24);
        store32(out + 4, (w1 & 0xFF) | (w0 >> 24) << 8 | (w2 & 0xFF) << 16 | (w1 & 0xFF000000));
        store32(out + 8, (w1 >> 16 & 0xFF) | (w2 >> 24) << 8 | (w2 & 0xFF0000) | (w2 >> 8 & 0xFF) << 24);
    }
    for (; x < pixels; ++x, in += 3, out += 3) {
        const uint8_t first = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = first;
    }
}

// Colour bytes of 4-byte pixels (padding first) to 3-byte RGB, one by one.
void dropPaddingBytes(const uint8_t* in, uint32_t pixels, bool redFirst, uint8_t* out) {
    const uint32_t r = redFirst ? 1 : 3, b = redFirst ? 3 : 1;
    for (uint32_t x = 0; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[r];
        out[1] = in[2];
        out[2] = in[b];
    }
}

// 3-byte pixels to 4-byte ones, the padding byte first, then blue green red.
void addPaddingBytes(const uint8_t* in, uint32_t pixels, bool redFirst, uint8_t padding, uint8_t* out) {
    const uint32_t r = redFirst ? 0 : 2, b = redFirst ? 2 : 0;
    for (uint32_t x = 0; x < pixels; ++x, in += 3, out += 4) {
        out[0] = padding;
        out[1] = in[b];
        out[2] = in[1];
        out[3] = in[r];
    }
}

#if RASTOOL_HAS_SSSE3_PATH
// The same 16 pixels (48 bytes, three vectors) at a time. Pixel 5 straddles
// the first two vectors and pixel 10 the last two, so each vector of the
// output is the shuffle of its own input vector with the bytes its
// neighbours give it (a shuffle of a neighbour, other bytes cleared) or'ed
// in. All three are loaded before any is stored, so the swap works in place,
// and no store overlaps another: a loop of 15-byte steps with overlapping
// 16-byte stores ran about half again as long (each fourth store split
// across cache lines), and in place it stalled on every load after a store
// that overlapped it.
__attribute__((target("ssse3"))) void swapRedAndBlueShuffle(const uint8_t* in, uint32_t pixels, uint8_t* out) {
    const char no = -1;  // a shuffle index with its top bit set gives 0
    // Output byte i (of 48) is input byte 3k + 2 - (i - 3k) for the pixel k
    // it lies in. The first vector: bytes 0-14 from its own, 15 from byte 17.
    const __m128i firstOwn = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, no);
    const __m128i firstFromSecond = _mm_setr_epi8(no, no, no, no, no, no, no, no, no, no, no, no, no, no, no, 1);
    // The second: 16 and 18-29 from its own, 17 from byte 15, 30 from 32.
    const __m128i secondFromFirst = _mm_setr_epi8(no, 15, no, no, no, no, no, no, no, no, no, no, no, no, no, no);
    const __m128i secondOwn = _mm_setr_epi8(0, no, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, no, 15);
    const __m128i secondFromThird = _mm_setr_epi8(no, no, no, no, no, no, no, no, no, no, no, no, no, no, 0, no);
    // The third: 32 from byte 30, 33-47 from its own.
    const __m128i thirdFromSecond = _mm_setr_epi8(14, no, no, no, no, no, no, no, no, no, no, no, no, no, no, no);
    const __m128i thirdOwn = _mm_setr_epi8(no, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    uint32_t x = 0;
    for (; x + 16 <= pixels; x += 16, in += 48, out += 48) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i outFirst =
            _mm_or_si128(_mm_shuffle_epi8(first, firstOwn), _mm_shuffle_epi8(second, firstFromSecond));
        const __m128i outSecond =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, secondFromFirst), _mm_shuffle_epi8(second, secondOwn)),
                         _mm_shuffle_epi8(third, secondFromThird));
        const __m128i outThird =
            _mm_or_si128(_mm_shuffle_epi8(second, thirdFromSecond), _mm_shuffle_epi8(third, thirdOwn));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), outFirst);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), outSecond);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), outThird);
    }
    swapRedAndBlueWords(in, pixels - x, out);
}

// Two such groups of 16 pixels (96 bytes) at a time, one in each 128-bit
// lane: the shuffles of AVX2 work within a lane, so each lane does what one
// vector of the 16-pixel step does, with the same indices. Each lane's
// vectors are loaded from, and stored to, its own group. All six halves are
// loaded before any is stored, so the swap still works in place. Half the
// instructions a pixel of the 16-pixel step bring it close to memcpy's speed
// (docs/benchmarks.md); the rest of a row goes 16 pixels at a time.
__attribute__((target("avx2"))) void swapRedAndBlueTwoLanes(const uint8_t* in, uint32_t pixels, uint8_t* out) {
    const char no = -1;
    const __m256i firstOwn = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, no, 2, 1, 0, 5, 4, 3, 8,
                                              7, 6, 11, 10, 9, 14, 13, 12, no);
    const __m256i firstFromSecond = _mm256_setr_epi8(no, no, no, no, no, no, no, no, no, no, no, no, no, no, no, 1, no,
                                                     no, no, no, no, no, no, no, no, no, no, no, no, no, no, 1);
    const __m256i secondFromFirst = _mm256_setr_epi8(no, 15, no, no, no, no, no, no, no, no, no, no, no, no, no, no, no,
                                                     15, no, no, no, no, no, no, no, no, no, no, no, no, no, no);
    const __m256i secondOwn = _mm256_setr_epi8(0, no, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, no, 15, 0, no, 4, 3, 2, 7,
                                               6, 5, 10, 9, 8, 13, 12, 11, no, 15);
    const __m256i secondFromThird = _mm256_setr_epi8(no, no, no, no, no, no, no, no, no, no, no, no, no, no, 0, no, no,
                                                     no, no, no, no, no, no, no, no, no, no, no, no, no, 0, no);
    const __m256i thirdFromSecond = _mm256_setr_epi8(14, no, no, no, no, no, no, no, no, no, no, no, no, no, no, no, 14,
                                                     no, no, no, no, no, no, no, no, no, no, no, no, no, no, no);
    const __m256i thirdOwn = _mm256_setr_epi8(no, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, no, 3, 2, 1, 6, 5,
                                              4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    uint32_t x = 0;
    for (; x + 32 <= pixels; x += 32, in += 96, out += 96) {
        const __m256i first =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 48), reinterpret_cast<const __m128i*>(in));
        const __m256i second =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 64), reinterpret_cast<const __m128i*>(in + 16));
        const __m256i third =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 80), reinterpret_cast<const __m128i*>(in + 32));
        const __m256i outFirst =
            _mm256_or_si256(_mm256_shuffle_epi8(first, firstOwn), _mm256_shuffle_epi8(second, firstFromSecond));
        const __m256i outSecond = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(first, secondFromFirst), _mm256_shuffle_epi8(second, secondOwn)),
            _mm256_shuffle_epi8(third, secondFromThird));
        const __m256i outThird =
            _mm256_or_si256(_mm256_shuffle_epi8(second, thirdFromSecond), _mm256_shuffle_epi8(third, thirdOwn));
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 48), reinterpret_cast<__m128i*>(out), outFirst);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 64), reinterpret_cast<__m128i*>(out + 16), outSecond);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 80), reinterpret_cast<__m128i*>(out + 32), outThird);
    }
    swapRedAndBlueShuffle(in, pixels - x, out);
}

// 4-byte pixels (padding first) to their colour bytes, four pixels a
// shuffle. Each step stores 16 bytes of which only the first 12 are its own;
// the next step or the scalar rest rewrites the others, so the loop stops
// while enough pixels remain for that store to stay inside the output.
__attribute__((target("ssse3"))) void dropPaddingShuffle(const uint8_t* in, uint32_t pixels, bool redFirst,
                                                         uint8_t* out) {
    const __m128i bgr = _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1);
    const __m128i rgb = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m128i order = redFirst ? rgb : bgr;
    uint32_t x = 0;
    for (; x + 6 <= pixels; x += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    dropPaddingBytes(in, pixels - x, redFirst, out);
}

// 3-byte pixels to 4-byte ones with the padding byte first, blue green red
// after it (redFirst: the 3 bytes are red green blue). 16 bytes are read for
// the 12 of four pixels, so the loop stops while two more pixels remain. The
// shuffle leaves the padding bytes 0; the padding is or'ed in.
__attribute__((target("ssse3"))) void addPaddingShuffle(const uint8_t* in, uint32_t pixels, bool redFirst,
                                                        uint8_t padding, uint8_t* out) {
    const __m128i fromRgb = _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9);
    const __m128i fromBgr = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i order = redFirst ? fromRgb : fromBgr;
    const __m128i pad = _mm_set1_epi32(padding);  // byte 0 of each pixel
    uint32_t x = 0;
    for (; x + 6 <= pixels; x += 4, in += 12, out += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order), pad));
    addPaddingBytes(in, pixels - x, redFirst, padding, out);
}

// 4-bit indices to 3-byte pixels, 16 pixels (8 source bytes) a step. The
// indices, high nibble first, pick each pixel's three bytes from three
// tables of 16 (planes[k][i]: byte k of colour i), a shuffle each; three
// shuffles a vector of the output then lay the three planes out as 3-byte
// pixels (output byte j of 48 is plane j % 3 of pixel j / 3). Returns the
// source bytes done; a table look-up a byte was a little over three times
// as slow (docs/benchmarks.md).
//
// kPlaneLayout[v][k]: for output vector v, plane k, the pixel whose byte k
// lies at each place (-1: another plane's). The AVX2 step uses the same in
// both lanes.
const int8_t kPlaneLayout[3][3][16] = {
    {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
     {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
     {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
    {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
     {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
     {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
    {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
     {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
     {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
};

__attribute__((target("ssse3"))) inline __m128i load16(const void* bytes) {
    return _mm_loadu_si128(static_cast<const __m128i*>(bytes));
}

__attribute__((target("ssse3"))) uint32_t nibblesToThreeShuffle(const uint8_t planes[3][16], const uint8_t* row,
                                                                uint32_t count, uint8_t* out) {
    const __m128i plane0 = load16(planes[0]);
    const __m128i plane1 = load16(planes[1]);
    const __m128i plane2 = load16(planes[2]);
    const __m128i first0 = load16(kPlaneLayout[0][0]), first1 = load16(kPlaneLayout[0][1]),
                  first2 = load16(kPlaneLayout[0][2]);
    const __m128i second0 = load16(kPlaneLayout[1][0]), second1 = load16(kPlaneLayout[1][1]),
                  second2 = load16(kPlaneLayout[1][2]);
    const __m128i third0 = load16(kPlaneLayout[2][0]), third1 = load16(kPlaneLayout[2][1]),
                  third2 = load16(kPlaneLayout[2][2]);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8, out += 48) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
        const __m128i indices =
            _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), _mm_and_si128(bytes, nibble));
        const __m128i c0 = _mm_shuffle_epi8(plane0, indices);
        const __m128i c1 = _mm_shuffle_epi8(plane1, indices);
        const __m128i c2 = _mm_shuffle_epi8(plane2, indices);
        const __m128i outFirst = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, first0), _mm_shuffle_epi8(c1, first1)),
                                              _mm_shuffle_epi8(c2, first2));
        const __m128i outSecond = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(c0, second0), _mm_shuffle_epi8(c1, second1)), _mm_shuffle_epi8(c2, second2));
        const __m128i outThird = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, third0), _mm_shuffle_epi8(c1, third1)),
                                              _mm_shuffle_epi8(c2, third2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), outFirst);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), outSecond);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), outThird);
    }
    return x;
}

// The same, 32 pixels (16 source bytes) a step, 16 in each 128-bit lane:
// the first 8 source bytes' pixels in the low lane, the next 8's in the high
// one, each lane shuffled as one vector of the 16-pixel step and stored to
// its own 48 bytes.
__attribute__((target("avx2"))) inline __m256i bothLanes(const void* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(bytes)));
}

__attribute__((target("avx2"))) uint32_t nibblesToThreeTwoLanes(const uint8_t planes[3][16], const uint8_t* row,
                                                                uint32_t count, uint8_t* out) {
    const __m256i plane0 = bothLanes(planes[0]);
    const __m256i plane1 = bothLanes(planes[1]);
    const __m256i plane2 = bothLanes(planes[2]);
    const __m256i first0 = bothLanes(kPlaneLayout[0][0]), first1 = bothLanes(kPlaneLayout[0][1]),
                  first2 = bothLanes(kPlaneLayout[0][2]);
    const __m256i second0 = bothLanes(kPlaneLayout[1][0]), second1 = bothLanes(kPlaneLayout[1][1]),
                  second2 = bothLanes(kPlaneLayout[1][2]);
    const __m256i third0 = bothLanes(kPlaneLayout[2][0]), third1 = bothLanes(kPlaneLayout[2][1]),
                  third2 = bothLanes(kPlaneLayout[2][2]);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16, out += 96) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), low = _mm_and_si128(bytes, nibble);
        const __m256i indices = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(high, low)),
                                                        _mm_unpackhi_epi8(high, low), 1);
        const __m256i c0 = _mm256_shuffle_epi8(plane0, indices);
        const __m256i c1 = _mm256_shuffle_epi8(plane1, indices);
        const __m256i c2 = _mm256_shuffle_epi8(plane2, indices);
        const __m256i outFirst =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, first0), _mm256_shuffle_epi8(c1, first1)),
                            _mm256_shuffle_epi8(c2, first2));
        const __m256i outSecond =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, second0), _mm256_shuffle_epi8(c1, second1)),
                            _mm256_shuffle_epi8(c2, second2));
        const __m256i outThird =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, third0), _mm256_shuffle_epi8(c1, third1)),
                            _mm256_shuffle_epi8(c2, third2));
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 48), reinterpret_cast<__m128i*>(out), outFirst);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 64), reinterpret_cast<__m128i*>(out + 16), outSecond);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 80), reinterpret_cast<__m128i*>(out + 32), outThird);
    }
    return x + nibblesToThreeShuffle(planes, row + x, count - x, out);
}
#endif

}  // namespace

// In place (in == out) works too: each step reads its bytes before it stores
// them.
void swapRedAndBlue(const uint8_t* in, uint32_t pixels, uint8_t* out) {
#if RASTOOL_HAS_SSSE3_PATH
    if (processorFeatures().avx2)
        return swapRedAndBlueTwoLanes(in, pixels, out);
    if (processorFeatures().ssse3)
        return swapRedAndBlueShuffle(in, pixels, out);
#endif
    swapRedAndBlueWords(in, pixels, out);
}

void colourBytesOfPadded(const uint8_t* in, uint32_t pixels, bool redFirst, uint8_t* out) {
#if RASTOOL_HAS_SSSE3_PATH
    if (processorFeatures().ssse3)
        return dropPaddingShuffle(in, pixels, redFirst, out);
#endif
    dropPaddingBytes(in, pixels, redFirst, out);
}

void RowExpander::setUp(const ImageShape& shape, PixelBytes target, uint8_t padding) {
    bits_ = shape.bitsPerPixel;
    padding_ = padding;
    target_ = target;
    size_ = target == PixelBytes::Grey ? 1 : target == PixelBytes::PaddedBgr ? 4 : 3;
    swap_ = (target == PixelBytes::Rgb) != shape.redFirst;
    if (!shape.indexed())
        return;
    uint8_t entries[256 * 4];
    for (uint32_t i = 0; i < 256; ++i) {
        const Rgb& c = shape.colours[i];
        uint8_t* e = entries + i * size_;
        switch (target) {
            case PixelBytes::Grey: e[0] = c.red; break;
            case PixelBytes::Rgb: e[0] = c.red, e[1] = c.green, e[2] = c.blue; break;
            case PixelBytes::Bgr: e[0] = c.blue, e[1] = c.green, e[2] = c.red; break;
            case PixelBytes::PaddedBgr: e[0] = padding, e[1] = c.blue, e[2] = c.green, e[3] = c.red; break;
        }
    }
    buildTables(entries);
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t k = 0; k < 3; ++k) nibblePlanes_[k][i] = size_ == 3 ? entries[i * 3 + k] : 0;
}

void RowExpander::setUpIndices(int32_t bitsPerPixel, const uint8_t entries[256]) {
    bits_ = bitsPerPixel;
    target_ = PixelBytes::Grey;
    size_ = 1;
    swap_ = false;
    buildTables(entries);
}

void RowExpander::buildTables(const uint8_t* entries) {
    const uint32_t perByte = 8 / static_cast<uint32_t>(bits_);
    const uint32_t mask = (1u << bits_) - 1;
    bytesPerSourceByte_ = perByte * size_;
    // 3 and 6 bytes go as one store of 4 or 8 (see expandWhole): their
    // slots are that long.
    slot_ = bytesPerSourceByte_ == 3 ? 4 : bytesPerSourceByte_ == 6 ? 8 : bytesPerSourceByte_;
    byteTable_.assign(256 * slot_, 0);
    for (uint32_t b = 0; b < 256; ++b) {
        uint8_t* out = byteTable_.data() + b * slot_;
        for (uint32_t p = 0; p < perByte; ++p) {
            const uint32_t index = b >> (8 - static_cast<uint32_t>(bits_) * (p + 1)) & mask;
            memcpy(out + p * size_, entries + index * size_, size_);
        }
    }
}

namespace {
// The bytes of each whole source byte from its table slot, Step bytes a
// source byte; Slot > Step: one store of Slot bytes, whose last bytes the
// next store overwrites, the last one exact. The sizes are constants, so the
// copies are a move or two. Four source bytes a turn while one more
// follows them, their look-ups independent and their stores at fixed
// offsets from one pointer: 8-bit rows to red-green-blue ran faster so
// than one byte a turn (docs/benchmarks.md).
template <uint32_t Step, uint32_t Slot>
void expandWhole(const uint8_t* table, const uint8_t* row, uint32_t count, uint8_t* out) {
    uint32_t x = 0;
    for (; x + 4 < count; x += 4, out += 4 * Step) {
        const uint32_t first = row[x], second = row[x + 1], third = row[x + 2], fourth = row[x + 3];
        memcpy(out, table + first * Slot, Slot);
        memcpy(out + Step, table + second * Slot, Slot);
        memcpy(out + 2 * Step, table + third * Slot, Slot);
        memcpy(out + 3 * Step, table + fourth * Slot, Slot);
    }
    if (Slot > Step)
        for (; x + 1 < count; ++x, out += Step) memcpy(out, table + row[x] * Slot, Slot);
    for (; x < count; ++x, out += Step) memcpy(out, table + row[x] * Slot, Step);
}
}  // namespace

void RowExpander::expand(const uint8_t* row, uint32_t width, uint8_t* out) const {
    if (bits_ > 8) {
        if (target_ == PixelBytes::Grey) {
            for (uint32_t x = 0; x < width; ++x) out[x] = row[3 * x];
        } else if (target_ == PixelBytes::PaddedBgr) {
            // swap_: the row is red green blue.
#if RASTOOL_HAS_SSSE3_PATH
            if (processorFeatures().ssse3)
                return addPaddingShuffle(row, width, swap_, padding_, out);
#endif
            addPaddingBytes(row, width, swap_, padding_, out);
        } else if (swap_) {
            swapRedAndBlue(row, width, out);
        } else {
            memcpy(out, row, static_cast<size_t>(width) * 3);
        }
        return;
    }
    const uint8_t* table = byteTable_.data();
    const uint32_t perByte = 8 / static_cast<uint32_t>(bits_);
    const uint32_t wholeBytes = width / perByte;
    const uint32_t step = bytesPerSourceByte_;
    switch (step) {
        case 1:
            for (uint32_t x = 0; x < wholeBytes; ++x) out[x] = table[row[x]];
            break;
        case 2: expandWhole<2, 2>(table, row, wholeBytes, out); break;
        case 3: expandWhole<3, 4>(table, row, wholeBytes, out); break;
        case 4: expandWhole<4, 4>(table, row, wholeBytes, out); break;
        case 6: {
            uint32_t done = 0;
#if RASTOOL_HAS_SSSE3_PATH
            if (processorFeatures().avx2)
                done = nibblesToThreeTwoLanes(nibblePlanes_, row, wholeBytes, out);
            else if (processorFeatures().ssse3)
                done = nibblesToThreeShuffle(nibblePlanes_, row, wholeBytes, out);
#endif
            expandWhole<6, 8>(table, row + done, wholeBytes - done, out + static_cast<size_t>(done) * 6);
            break;
        }
        case 8: expandWhole<8, 8>(table, row, wholeBytes, out); break;
        case 24: expandWhole<24, 24>(table, row, wholeBytes, out); break;
        default: expandWhole<32, 32>(table, row, wholeBytes, out); break;
    }
    const uint32_t left = width - wholeBytes * perByte;
    if (left > 0)
        memcpy(out + static_cast<size_t>(wholeBytes) * step, table + row[wholeBytes] * slot_, left * size_);
}

void packIndices(const uint8_t* indices, uint32_t width, int32_t bitsPerPixel, uint8_t* row) {
    if (bitsPerPixel == 8) {
        if (row != indices)
            memcpy(row, indices, width);
    } else if (bitsPerPixel == 4) {
        uint32_t x = 0;
        for (; x + 2 <= width; x += 2) row[x / 2] = static_cast<uint8_t>(indices[x] << 4 | (indices[x + 1] & 15));
        if (x < width)
            row[x / 2] = static_cast<uint8_t>(indices[x] << 4);
    } else {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            uint32_t b = 0;
            for (uint32_t i = 0; i < 8; ++i) b = b << 1 | (indices[x + i] & 1u);
            row[x / 8] = static_cast<uint8_t>(b);
        }
        if (x < width) {
            uint32_t b = 0;
            for (uint32_t i = 0; i < 8; ++i) b = b << 1 | (x + i < width ? indices[x + i] & 1u : 0u);
            row[x / 8] = static_cast<uint8_t>(b);
        }
    }
    clearRowTail(row, width, bitsPerPixel);
}

void indexByteTable(int32_t bitsPerPixel, const uint8_t map[256], uint8_t table[256]) {
    const uint32_t bits = static_cast<uint32_t>(bitsPerPixel);
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t mapped = 0;
        for (uint32_t p = 0; p < perByte; ++p) {
            const uint32_t shift = 8 - bits * (p + 1);
            mapped |= (map[b >> shift & mask] & mask) << shift;
        }
        table[b] = static_cast<uint8_t>(mapped);
    }
}
