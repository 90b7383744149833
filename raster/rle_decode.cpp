// decodeRunLength: literal stretches are copied and runs set in bulk, a span of
// the source at a time. Only a token that the end of the source's buffer cuts
// off is taken byte by byte, so that its later bytes come after the refill,
// exactly where taking one byte at a time would have them.
//
// On the SSE2 and AVX2 paths, one loop takes a window of literals (16 bytes
// on the SSE2 path, 32 on the AVX2 path) and the token after it in each turn,
// as long as the span, the stream and the block leave room for a whole turn
// (decodeFarFromEnds, one body for both, built for each instruction set); the
// loop of decodeSpan takes the rest exactly, and the whole span on the word
// path.
//
// Literal stretches and runs are stored a word or a window at a time and may
// spill a few bytes past their end, never past the block: the tokens that
// follow write over those bytes, and after the last token the rest of the
// block is zeroed.
#include <string.h>

#include "raster/cpu_features.h"
#include "raster/rle.h"
#include "raster/rle_paths.h"
#include "raster/words.h"

#if SUNRAS_X86
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {
struct Decoding {
    uint8_t* out;
    uint8_t* blockEnd;
    uint32_t streamLeft;  // bytes of the stream not taken yet
    bool sse2;            // the 16-byte windows of RlePath::sse2 (and of RlePath::avx2 near the ends)
    bool avx2;            // the 32-byte windows of RlePath::avx2 far from the ends
};

uint32_t smallest(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The count is tested only after a whole token, so a token may take up to two
// bytes more than are left of the stream.
uint32_t leftAfter(uint32_t streamLeft, uint32_t taken) { return taken < streamLeft ? streamLeft - taken : 0; }

// Far from the block's end a run is set 16 bytes at a time, and the last
// stores may go up to 15 bytes past the run, though never past 256 bytes from
// its start: the tokens that follow write over them, and what is left past the
// last one is zeroed at the end. This keeps the common short runs to one pass
// of one loop; an exact memset, or the string instruction the compiler puts
// in its place, costs several times more on them.
const uint32_t kRoomForWideRun = RLE_MAX_RUN;

// Literal stretches are scanned a word at a time up to this length.
const uint32_t kWordsForLiterals = 256;

uint8_t* setWideRun(uint8_t* out, uint8_t value, uint32_t copies) {
    const uint32_t pattern = wordOfBytes(value);
    uint8_t* const runEnd = out + copies;
    do {
        storeWord(out, pattern);
        storeWord(out + 4, pattern);
        storeWord(out + 8, pattern);
        storeWord(out + 12, pattern);
        out += 16;
    } while (out < runEnd);
    return runEnd;
}

// Near the block's end, exact. Clip: the copies that do not fit are dropped,
// and the full block ends the decoding.
uint8_t* setRun(uint8_t* out, const uint8_t* blockEnd, uint8_t value, uint32_t copies) {
    const uint32_t room = static_cast<uint32_t>(blockEnd - out);
    if (room >= kRoomForWideRun)
        return setWideRun(out, value, copies);
    copies = smallest(copies, room);
    memset(out, value, copies);
    return out + copies;
}

// Copies the literals from p on, up to the first escape and at most limit of
// them, to out; returns how many. The first 256 go a word at a time, each
// word stored as it is scanned, so up to three bytes past the stretch may be
// written (never past limit): the tokens that follow write over them. A longer
// stretch goes on with memchr and memcpy, whose calls cost more than the
// words on the short stretches that photographs are made of.
uint32_t copyLiterals(uint8_t* out, const uint8_t* p, uint32_t limit) {
    const uint32_t escapes = wordOfBytes(RLE_ESCAPE);
    uint32_t literals = 0;
    while (limit - literals >= 4 && literals < kWordsForLiterals) {
        const uint32_t word = loadWord(p + literals);
        storeWord(out + literals, word);
        const uint32_t marks = zeroBytes(word ^ escapes);
        if (marks != 0)
            return literals + firstMarkedByte(marks);
        literals += 4;
    }
    const void* escape = memchr(p + literals, RLE_ESCAPE, limit - literals);
    const uint32_t end = escape != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(escape) - p) : limit;
    memcpy(out + literals, p + literals, end - literals);
    return end;
}

#if SUNRAS_X86
// The windows of the SSE2 and AVX2 paths: their width and the two operations
// the wide loops need of them. Each operation is built for its instruction
// set and takes and returns no vector, so a loop over them is written once
// (decodeFarFromEnds) and built for each set inside a function of that set's
// target, which inlines the operations.
//
//   kWidth              the window's bytes
//   copyWindow(o, p)    stores the window at p to o; returns a bit for each
//                       escape in it, bit i for byte i
//   setRunBlock(o, v)   stores kRunBlock bytes v from o on: runs are set 32
//                       bytes a turn on both paths
const uint32_t kRunBlock = 32;

struct Sse2Windows {
    static const uint32_t kWidth = 16;

    __attribute__((target("sse2"))) static uint32_t copyWindow(uint8_t* out, const uint8_t* p) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), window);
        const __m128i escape = _mm_set1_epi8(static_cast<char>(RLE_ESCAPE));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, escape)));
    }

    __attribute__((target("sse2"))) static void setRunBlock(uint8_t* out, uint8_t value) {
        const __m128i run = _mm_set1_epi8(static_cast<char>(value));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), run);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), run);
    }
};

struct Avx2Windows {
    static const uint32_t kWidth = 32;

    __attribute__((target("avx2"))) static uint32_t copyWindow(uint8_t* out, const uint8_t* p) {
        const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), window);
        const __m256i escape = _mm256_set1_epi8(static_cast<char>(RLE_ESCAPE));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(window, escape)));
    }

    __attribute__((target("avx2"))) static void setRunBlock(uint8_t* out, uint8_t value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set1_epi8(static_cast<char>(value)));
    }
};

// copyLiterals 16 bytes at a time: each block of 16 is stored as it is
// scanned, so up to 15 bytes past the stretch may be written, never past
// limit. The rest, under 16 bytes, goes by words.
__attribute__((target("sse2"))) uint32_t copyLiteralsSse2(uint8_t* out, const uint8_t* p, uint32_t limit) {
    uint32_t literals = 0;
    while (limit - literals >= Sse2Windows::kWidth) {
        const uint32_t marks = Sse2Windows::copyWindow(out + literals, p + literals);
        if (marks != 0)
            return literals + static_cast<uint32_t>(__builtin_ctz(marks));
        literals += Sse2Windows::kWidth;
    }
    return literals + copyLiterals(out + literals, p + literals, limit - literals);
}

// Where the window and the largest run fit, the tokens go through one loop
// with no branch on their kind: each turn stores a window of literals, and
// unless the window is all literals, one token after them. An escaped escape
// is a run of one 0x80 (its count byte is 0), so it shares the run's stores;
// a run is set 32 bytes at a time. Flat images, short runs and short literal
// stretches back to back, then cost one turn per token instead of a literal
// scan and a run call each, with branches the processor cannot foresee
// between them. The wider window of the AVX2 path gives the long literal
// stretches of photographs and the long runs of flat images half the turns.
//
// A turn reads up to a window and two bytes of the span (the window and the
// two bytes of a token it ends in) and writes up to a window and 256 bytes of
// the block (the window, then up to a window less one of literals and a run of
// 256), so it runs only where that many are left; the loop of decodeSpan
// takes the last ones exactly. The stores past a run's end, up to 31 bytes,
// are written over by the next turn.
template <class Windows>
void decodeFarFromEnds(const uint8_t** at, const uint8_t* lastStart, uint8_t** to, const uint8_t* blockEnd) {
    const uint32_t farFromSpanEnd = Windows::kWidth + 2;
    const uint32_t farFromBlockEnd = Windows::kWidth + RLE_MAX_RUN;
    const uint8_t* p = *at;
    uint8_t* out = *to;
    while (static_cast<uint32_t>(lastStart - p) >= farFromSpanEnd &&
           static_cast<uint32_t>(blockEnd - out) >= farFromBlockEnd) {
        const uint32_t marks = Windows::copyWindow(out, p);
        if (marks == 0) {
            p += Windows::kWidth;
            out += Windows::kWidth;
            continue;
        }
        const uint32_t literals = static_cast<uint32_t>(__builtin_ctz(marks));
        p += literals;
        out += literals;
        // The token at p, and the ones right behind it: runs come back to
        // back in flat images, and need no window to be found.
        do {
            // p[2] is read for an escaped escape too, and not used.
            const uint32_t count = p[1];
            const uint8_t value = count != 0 ? p[2] : static_cast<uint8_t>(RLE_ESCAPE);
            const uint32_t copies = count + 1;
            Windows::setRunBlock(out, value);
            for (uint32_t set = kRunBlock; set < copies; set += kRunBlock) Windows::setRunBlock(out + set, value);
            out += copies;
            p += count != 0 ? 3 : 2;
        } while (static_cast<uint32_t>(lastStart - p) >= farFromSpanEnd &&
                 static_cast<uint32_t>(blockEnd - out) >= farFromBlockEnd && *p == RLE_ESCAPE);
    }
    *at = p;
    *to = out;
}

// decodeFarFromEnds built for each instruction set, its operations inlined.
__attribute__((target("sse2"), flatten)) void decodeFarFromEndsSse2(const uint8_t** at, const uint8_t* lastStart,
                                                                    uint8_t** to, const uint8_t* blockEnd) {
    decodeFarFromEnds<Sse2Windows>(at, lastStart, to, blockEnd);
}

__attribute__((target("avx2"), flatten)) void decodeFarFromEndsAvx2(const uint8_t** at, const uint8_t* lastStart,
                                                                    uint8_t** to, const uint8_t* blockEnd) {
    decodeFarFromEnds<Avx2Windows>(at, lastStart, to, blockEnd);
}
#endif

// Decodes the tokens that lie whole in span, until decoding is done or a token
// goes on past the span's end. Returns the bytes of span taken.
uint32_t decodeSpan(Decoding& d, const uint8_t* span, uint32_t length) {
    const uint8_t* p = span;
    const uint8_t* const end = span + length;
    // A token may begin while some of the stream is left.
    const uint8_t* const lastStart = span + smallest(length, d.streamLeft);
    uint8_t* out = d.out;
    uint8_t* const blockEnd = d.blockEnd;
#if SUNRAS_X86
    if (d.avx2)
        decodeFarFromEndsAvx2(&p, lastStart, &out, blockEnd);
    else if (d.sse2)
        decodeFarFromEndsSse2(&p, lastStart, &out, blockEnd);
#endif
    while (p < lastStart && out < blockEnd) {
        if (*p != RLE_ESCAPE) {
            // Literals up to the next escape, but none past the stream or the
            // room left: each literal is a token of its own.
            const uint32_t limit =
                smallest(static_cast<uint32_t>(lastStart - p), static_cast<uint32_t>(blockEnd - out));
#if SUNRAS_X86
            const uint32_t literals = d.sse2 ? copyLiteralsSse2(out, p, limit) : copyLiterals(out, p, limit);
#else
            const uint32_t literals = copyLiterals(out, p, limit);
#endif
            out += literals;
            p += literals;
        } else if (end - p >= 3 && p[1] != 0) {
            out = setRun(out, blockEnd, p[2], p[1] + 1u);
            p += 3;
        } else if (end - p >= 2 && p[1] == 0) {
            *out++ = RLE_ESCAPE;
            p += 2;
        } else {
            break;
        }
    }
    const uint32_t taken = static_cast<uint32_t>(p - span);
    d.out = out;
    d.streamLeft = leftAfter(d.streamLeft, taken);
    return taken;
}

// One token, a byte at a time, each byte taken only when it is needed.
void decodeTokenByBytes(Decoding& d, ByteSource& source) {
    const uint8_t first = source.takeByte();
    if (first != RLE_ESCAPE) {
        *d.out++ = first;
        d.streamLeft = leftAfter(d.streamLeft, 1);
        return;
    }
    const uint8_t count = source.takeByte();
    if (count == 0) {
        *d.out++ = RLE_ESCAPE;
        d.streamLeft = leftAfter(d.streamLeft, 2);
        return;
    }
    d.out = setRun(d.out, d.blockEnd, source.takeByte(), count + 1u);
    d.streamLeft = leftAfter(d.streamLeft, 3);
}
}  // namespace

uint32_t decodeRunLength(ByteSource& source, uint32_t streamLength, uint8_t* block, uint32_t capacity) {
    return decodeRunLengthOn(processorRlePath(), source, streamLength, block, capacity);
}

uint32_t decodeRunLengthOn(RlePath path, ByteSource& source, uint32_t streamLength, uint8_t* block, uint32_t capacity) {
    Decoding d = {block, block + capacity, streamLength, path != RlePath::words, path == RlePath::avx2};
    while (d.streamLeft > 0 && d.out < d.blockEnd) {
        const uint32_t available = source.available();
        const uint32_t taken = decodeSpan(d, source.cursor(), available);
        // Taking the span's last byte refills the buffer, as it would have
        // after that byte alone.
        source.advance(taken);
        if (taken < available && d.streamLeft > 0 && d.out < d.blockEnd)
            decodeTokenByBytes(d, source);
    }
    // Bytes the stream did not reach read as 0, not as what the block held.
    if (d.out < d.blockEnd)
        memset(d.out, 0, static_cast<size_t>(d.blockEnd - d.out));
    return static_cast<uint32_t>(d.out - block);
}
