// The run-length stream's tokens (raster/rle.h), walked without writing the
// bytes they yield: how many bytes a stream decodes to, and where a decode
// to a block of some capacity stops taking bytes: rastool tells a whole
// stream from a cut one the way the module's decoder reads it, by the same
// grammar, without linking the module's code. Inline, for the benchmark and
// the tests beside it.
//
//   token     bytes              yields
//   literal   b (b != 80)        1
//   escape    80 00              1
//   run       80 n v (n 1..255)  n + 1
//
// A token begun inside the stream and cut by its end is completed with zeros,
// as the loader's source gives past the end of the file: a cut 80 yields the
// one byte 80, a cut 80 n yields n + 1 zeros. The walk notes that it did so.
// Like the decoder, it stops taking tokens once the yield reaches capacity:
// the bytes after that token are not part of the picture.
//
// A stream comes in pieces (blocks of a file as they are read):
//   RunLengthWalk walk = startRunLengthWalk(capacity, sse2);
//   walkRunLengthPiece(walk, piece, length);   // for each piece in turn, until walk.full()
//   finishRunLengthWalk(walk);                 // completes a token cut by the end
#pragma once

#include <stdint.h>
#include <string.h>

#include "raster/cpu_features.h"
#include "raster/rle.h"

#if SUNRAS_X86
#include <emmintrin.h>
#endif

struct RunLengthWalk {
    uint64_t capacity;     // bytes the decode block holds
    uint64_t yielded;      // bytes the tokens taken so far yield, clipped to capacity
    uint64_t taken;        // stream bytes taken, those of a held token included
    uint64_t yieldBefore;  // the yield before the token that was cut, when cutToken
    uint32_t held;         // bytes of an unfinished token: 0, 1 (80) or 2 (80 n)
    uint8_t heldCount;     // its n, when held is 2
    bool cutToken;         // the stream ended inside a token (finishRunLengthWalk)
    bool sse2;             // literal stretches scanned 16 bytes a step (the processor has SSE2)

    bool full() const { return yielded >= capacity; }
};

// sse2: the caller's choice of path (rastool's from sys/processor_features).
inline RunLengthWalk startRunLengthWalk(uint64_t capacity, bool sse2) {
    RunLengthWalk walk;
    walk.capacity = capacity;
    walk.yielded = 0;
    walk.taken = 0;
    walk.yieldBefore = 0;
    walk.held = 0;
    walk.heldCount = 0;
    walk.cutToken = false;
    walk.sse2 = sse2;
    return walk;
}

inline void addRunLengthYield(RunLengthWalk& walk, uint64_t bytes) {
    const uint64_t room = walk.capacity - walk.yielded;
    walk.yielded += bytes < room ? bytes : room;
}

// The first RLE_ESCAPE in [p, limit), or limit: literal stretches of photos
// run some 150 bytes, for which a call of memchr costs as much as its scan.
inline const uint8_t* findEscapeBytes(const uint8_t* p, const uint8_t* limit) {
    const uint8_t* const near = limit - p < 16 ? limit : p + 16;
    while (p < near && *p != RLE_ESCAPE) ++p;
    if (p == near && p < limit) {
        const void* escape = memchr(p, RLE_ESCAPE, static_cast<size_t>(limit - p));
        p = escape != nullptr ? static_cast<const uint8_t*>(escape) : limit;
    }
    return p;
}

#if SUNRAS_X86
__attribute__((target("sse2"))) inline const uint8_t* findEscapeSse2(const uint8_t* p, const uint8_t* limit) {
    const __m128i escape = _mm_set1_epi8(static_cast<char>(RLE_ESCAPE));
    while (limit - p >= 16) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, escape)));
        if (marks != 0)
            return p + __builtin_ctz(marks);
        p += 16;
    }
    while (p < limit && *p != RLE_ESCAPE) ++p;
    return p;
}
#endif

#if SUNRAS_X86
// A bit for each RLE_ESCAPE of the 16 bytes at step.
__attribute__((target("sse2"))) inline unsigned escapesAt(const uint8_t* step, __m128i escape) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, escape)));
}

// Whole tokens from p, 16 bytes a step, while a step can neither run past
// end nor reach capacity; returns where the next token starts (the yield
// added to *yielded). Each step marks the step's RLE_ESCAPE bytes and takes
// the tokens at the marks in turn, the marks inside a token (its count and
// value bytes) cleared, the bytes between them literals: a page of text,
// a run every few bytes, then costs a few instructions a token, where
// finding each escape with its own scan cost a scan and a mispredicted exit
// a token (docs/benchmarks.md). A token's yield and length are raster/rle.h's
// (runTokenYield, runTokenBytes).
__attribute__((target("sse2"))) inline const uint8_t* walkTokensSse2(const uint8_t* p, const uint8_t* end,
                                                                     uint64_t* yielded, uint64_t capacity) {
    // A step's tokens start in its 16 bytes and end at most 2 bytes past
    // them, and yield at most 16 x 256 bytes.
    const uint64_t mostYield = 16 * 256;
    const __m128i escape = _mm_set1_epi8(static_cast<char>(RLE_ESCAPE));
    uint64_t y = *yielded;
    while (end - p >= 18 && capacity - y >= mostYield) {
        unsigned marks = escapesAt(p, escape);
        if (marks == 0) {
            // Literals: whole steps, until one holds an escape (its tokens
            // are taken below) or the next could pass end or come near
            // capacity.
            const uint64_t room = capacity - y - mostYield;
            const uint8_t* stop = end - 18;
            if (room < static_cast<uint64_t>(stop - p))
                stop = p + room;
            const uint8_t* const from = p;
            do p += 16;
            while (p <= stop && (marks = escapesAt(p, escape)) == 0);
            y += static_cast<uint64_t>(p - from);
            if (marks == 0)
                continue;
        }
        uint32_t stepYield = 0;  // at most 16 x 256
        unsigned next = 0;       // where the next token starts, from p
        while (marks != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(marks));
            const uint8_t count = p[at + 1];
            stepYield += at - next + runTokenYield(count);
            next = at + runTokenBytes(count);
            marks = next < 16 ? marks & (~0u << next) : 0;
        }
        if (next < 16) {
            stepYield += 16 - next;
            next = 16;
        }
        y += stepYield;
        p += next;
    }
    *yielded = y;
    return p;
}
#endif

inline const uint8_t* findEscape(const RunLengthWalk& walk, const uint8_t* p, const uint8_t* limit) {
#if SUNRAS_X86
    if (walk.sse2)
        return findEscapeSse2(p, limit);
#else
    (void)walk;
#endif
    return findEscapeBytes(p, limit);
}

// Takes tokens from the length bytes of piece until they end or the yield
// reaches capacity; returns the bytes of piece taken. Short literal
// stretches are scanned 16 bytes a step where the processor has SSE2, so the
// walk costs about one scan of the stream plus a little for each run token.
inline uint32_t walkRunLengthPiece(RunLengthWalk& walk, const uint8_t* piece, uint32_t length) {
    const uint8_t* p = piece;
    const uint8_t* const end = piece + length;
    // A token begun in the piece before.
    if (walk.held == 1 && p < end && !walk.full()) {
        walk.heldCount = *p++;
        walk.held = walk.heldCount == 0 ? 0 : 2;
        if (walk.held == 0)
            addRunLengthYield(walk, 1);
    }
    if (walk.held == 2 && p < end) {
        ++p;
        walk.held = 0;
        addRunLengthYield(walk, runTokenYield(walk.heldCount));
    }
    uint64_t yielded = walk.yielded;
    const uint64_t capacity = walk.capacity;
#if SUNRAS_X86
    // The piece's last bytes and the last steps before capacity are the
    // loop's below.
    if (walk.sse2 && walk.held == 0)
        p = walkTokensSse2(p, end, &yielded, capacity);
#endif
    while (p < end && yielded < capacity) {
        if (*p != RLE_ESCAPE) {
            // Literals, no further than capacity.
            const uint64_t room = capacity - yielded;
            const uint8_t* const limit = static_cast<uint64_t>(end - p) < room ? end : p + room;
            const uint8_t* const q = findEscape(walk, p + 1, limit);
            yielded += static_cast<uint64_t>(q - p);
            p = q;
            continue;
        }
        if (end - p >= 2 && static_cast<uint32_t>(end - p) >= runTokenBytes(p[1])) {  // escape or run
            const uint64_t room = capacity - yielded;
            const uint32_t run = runTokenYield(p[1]);
            yielded += run < room ? run : room;
            p += runTokenBytes(p[1]);
        } else {  // cut by the end of the piece
            walk.held = static_cast<uint32_t>(end - p);
            walk.heldCount = walk.held == 2 ? p[1] : 0;
            p = end;
        }
    }
    walk.yielded = yielded;
    const uint32_t taken = static_cast<uint32_t>(p - piece);
    walk.taken += taken;
    return taken;
}

// The end of the stream: a token cut by it is completed with zeros.
inline void finishRunLengthWalk(RunLengthWalk& walk) {
    if (walk.held == 0)
        return;
    walk.cutToken = true;
    walk.yieldBefore = walk.yielded;
    addRunLengthYield(walk, walk.held == 1 ? 1 : runTokenYield(walk.heldCount));
    walk.held = 0;
}

// The whole stream in one block.
inline RunLengthWalk walkRunLength(const uint8_t* stream, uint32_t length, uint64_t capacity, bool sse2) {
    RunLengthWalk walk = startRunLengthWalk(capacity, sse2);
    walkRunLengthPiece(walk, stream, length);
    if (!walk.full())
        finishRunLengthWalk(walk);
    return walk;
}
