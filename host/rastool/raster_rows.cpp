/*
 * Translates single rows between the Sun Raster byte layout and RGB. For reading, setUpDecoder is
 * called once per file and fixes the colours and byte order that decodeRasterRow then applies to
 * each row. For writing, encodeRasterRow looks up palette indices and packs them, or reorders the
 * colour bytes, and clears the padding. Reordering goes through helpers that pick a byte-shuffle
 * version when the processor has SSSE3 and a plain one otherwise; both give the same bytes.
 */
#include "host/rastool/raster_rows.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define RASTOOL_HAS_SSSE3_PATH 1
#endif

uint32_t rasterRowBytes(uint32_t width, int32_t depth) {
    switch (depth) {
        // Rounds up to whole bytes: 9 pixels take (9 + 7) / 8 = 2 bytes, and at depth 4, 5 pixels
        // take 3.
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 24: return 3 * width;
        default: return 4 * width;
    }
}

// Rounds an odd count up to the next even one: 3 bytes become 4, while 4 stay 4.
uint32_t paddedRasterRowBytes(uint32_t width, int32_t depth) { return (rasterRowBytes(width, depth) + 1) / 2 * 2; }

void setUpDecoder(RowDecoder* decoder, int32_t depth, int32_t colorOrder, const PaletteEntry* palette, int32_t count) {
    decoder->depth = depth;
    decoder->redFirst = colorOrder == COLOR_ORDER_RGB;
    // Black everywhere first, so an index beyond a short palette has a defined colour.
    memset(decoder->colours, 0, sizeof decoder->colours);
    if (count > 0) {
        // A longer palette is cut here, since colours has 256 entries.
        const int32_t kept = count < 256 ? count : 256;
        for (int32_t i = 0; i < kept; ++i) decoder->colours[i] = Rgb{palette[i].red, palette[i].green, palette[i].blue};
        return;
    }
    if (depth == 1) {
        decoder->colours[0] = Rgb{255, 255, 255};
        return;  // entry 1 stays black
    }
    const int32_t levels = depth == 4 ? 16 : 256;
    // 17 spreads 16 levels over the full range: 0 x 17 = 0, 15 x 17 = 255.
    const int32_t step = depth == 4 ? 17 : 1;
    for (int32_t i = 0; i < levels; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * step);
        decoder->colours[i] = Rgb{v, v, v};
    }
}

namespace {
inline void putColour(const Rgb& c, uint8_t* rgb) {
    rgb[0] = c.red;
    rgb[1] = c.green;
    rgb[2] = c.blue;
}

// Copied with memcpy because a pixel's address need not be a multiple of 4.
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
        // Pixels straddle the words, so some bytes come from a neighbour. With the input bytes
        // numbered 0 to 11, the three stores write 2 1 0 5, then 4 3 8 7, then 6 11 10 9.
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
    // Green is byte 2 in both orders; red and blue trade places around it.
    const uint32_t r = redFirst ? 1 : 3, b = redFirst ? 3 : 1;
    for (uint32_t x = 0; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[r];
        out[1] = in[2];
        out[2] = in[b];
    }
}

#if RASTOOL_HAS_SSSE3_PATH
// The same with one byte shuffle per 16 bytes. Each step stores 16 bytes of
// which only the first 15 (or 12) are its own; the next step or the scalar
// rest rewrites the others, so the loops stop while enough pixels remain for
// that store to stay inside the output.
__attribute__((target("ssse3"))) void swapRedAndBlueShuffle(const uint8_t* in, uint32_t pixels, uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t x = 0;
    // Six pixels are 18 output bytes, enough for a 16-byte store. Five would be only 15, one byte
    // short, so they go to the word version.
    for (; x + 6 <= pixels; x += 5, in += 15, out += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    swapRedAndBlueWords(in, pixels - x, out);
}

__attribute__((target("ssse3"))) void dropPaddingShuffle(const uint8_t* in, uint32_t pixels, bool redFirst,
                                                         uint8_t* out) {
    // An index of -1 makes the shuffle write 0. Those four bytes lie past the 12 of this step and
    // are overwritten by what follows.
    const __m128i bgr = _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1);
    const __m128i rgb = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m128i order = redFirst ? rgb : bgr;
    uint32_t x = 0;
    // Advances by 4 pixels but asks for 6: with 5 left the output has 15 bytes, too few for the
    // 16-byte store.
    for (; x + 6 <= pixels; x += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    dropPaddingBytes(in, pixels - x, redFirst, out);
}

// The shuffle functions are built for SSSE3 whatever the rest of the program targets, so they may
// run only after this returns true. The processor is asked once and the answer kept.
bool haveSsse3() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}
#endif

void swapRedAndBlue(const uint8_t* in, uint32_t pixels, uint8_t* out) {
#if RASTOOL_HAS_SSSE3_PATH
    if (haveSsse3())
        return swapRedAndBlueShuffle(in, pixels, out);
#endif
    swapRedAndBlueWords(in, pixels, out);
}

void colourBytesOfPadded(const uint8_t* in, uint32_t pixels, bool redFirst, uint8_t* out) {
#if RASTOOL_HAS_SSSE3_PATH
    if (haveSsse3())
        return dropPaddingShuffle(in, pixels, redFirst, out);
#endif
    dropPaddingBytes(in, pixels, redFirst, out);
}

// Byte swizzles over whole rows: the colour bytes of a pixel start at offset
// `skip` of its `stride` bytes.
void swizzleToRgb(const uint8_t* row, uint32_t width, uint32_t stride, uint32_t skip, bool redFirst, uint8_t* rgb) {
    const uint8_t* p = row + skip;
    if (stride == 3) {
        if (redFirst)
            memcpy(rgb, p, static_cast<size_t>(width) * 3);
        else
            swapRedAndBlue(p, width, rgb);
        return;
    }
    // 32 bits: the padding byte comes first.
    colourBytesOfPadded(row, width, redFirst, rgb);
}
}  // namespace

void decodeRasterRow(const RowDecoder& decoder, const uint8_t* row, uint32_t width, uint8_t* rgb) {
    switch (decoder.depth) {
        case 1:
            // The highest bit is the leftmost pixel: pixel 10 is in byte 10 >> 3 = 1, shifted down
            // by 7 - 2 = 5.
            for (uint32_t x = 0; x < width; ++x)
                putColour(decoder.colours[(row[x >> 3] >> (7 - (x & 7))) & 1], rgb + 3 * x);
            break;
        case 4:
            // An even pixel is the high nibble, an odd one the low nibble.
            for (uint32_t x = 0; x < width; ++x)
                putColour(decoder.colours[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15], rgb + 3 * x);
            break;
        case 8:
            for (uint32_t x = 0; x < width; ++x) putColour(decoder.colours[row[x]], rgb + 3 * x);
            break;
        case 24: swizzleToRgb(row, width, 3, 0, decoder.redFirst, rgb); break;
        default: swizzleToRgb(row, width, 4, 1, decoder.redFirst, rgb); break;
    }
}

namespace {
inline uint8_t indexOf(const uint8_t* rgb, const WritePalette& palette) {
    if (palette.greyRamp)
        return rgb[0];
    // A colour missing from the table falls back to index 0, so the result is a valid index in
    // every case.
    const int32_t found = palette.index.find(packRgb(rgb));
    return static_cast<uint8_t>(found < 0 ? 0 : found);
}

// Depths 1, 4 and 8: bitsPerPixel-bit indices packed from the high end of
// each byte.
void packIndices(const uint8_t* rgb, uint32_t width, int32_t bitsPerPixel, const WritePalette& palette, uint8_t* row) {
    if (bitsPerPixel == 8) {
        // Runs of one colour are looked up once. A packed colour has 24 bits, so this start value
        // matches none and the first pixel is looked up.
        uint32_t last = 0xFFFFFFFF;
        uint8_t lastIndex = 0;
        for (uint32_t x = 0; x < width; ++x, rgb += 3) {
            const uint32_t c = packRgb(rgb);
            if (c != last) {
                last = c;
                lastIndex = indexOf(rgb, palette);
            }
            row[x] = lastIndex;
        }
        return;
    }
    const uint32_t perByte = 8 / static_cast<uint32_t>(bitsPerPixel);
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        // At depth 4, pixel 0 gets shift 8 - 4 x 1 = 4 and pixel 1 gets 0; at depth 1 the shifts
        // run from 7 down to 0.
        const uint32_t shift = 8 - static_cast<uint32_t>(bitsPerPixel) * (x % perByte + 1);
        row[x / perByte] |= static_cast<uint8_t>(indexOf(rgb, palette) << shift);
    }
}
}  // namespace

void encodeRasterRow(const uint8_t* rgb, uint32_t width, int32_t depth, const WritePalette& palette, uint8_t* row) {
    const uint32_t padded = paddedRasterRowBytes(width, depth);
    if (depth <= 8) {
        // packIndices ORs indices into the bytes at depths 1 and 4, so old contents would mix with
        // them. This also clears the padding.
        memset(row, 0, padded);
        packIndices(rgb, width, depth, palette, row);
        return;
    }
    uint8_t* p = row;
    if (depth == 24) {
        swapRedAndBlue(rgb, width, p);
    } else {
        for (uint32_t x = 0; x < width; ++x, rgb += 3, p += 4) {
            p[0] = 0;  // the padding byte comes first
            p[1] = rgb[2];
            p[2] = rgb[1];
            p[3] = rgb[0];
        }
    }
    // Happens at depth 24 with an odd width: 3 pixels are 9 bytes, padded to 10, and byte 9 is
    // cleared. Rows of 32 bits are even already.
    if (padded > rasterRowBytes(width, depth))
        row[padded - 1] = 0;
}
