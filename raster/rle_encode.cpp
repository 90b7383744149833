// encodeRunLength: the input is cut into groups of equal bytes, and each group
// is written by the rules of the format (raster/rle.h). Most of an image is
// literal stretches, bytes that are written as they are: a stretch is scanned
// and copied a window at a time (16 bytes on the SSE2 path, a word on the
// word path); only the bytes that end it, a 0x80 or the first of three equal
// bytes, are looked at one group at a time. On the SSE2 path, one loop takes a
// window and the group after it in each turn (encodeFarFromEndSse2); the loop
// of encodeRunLengthPiece takes the rest, and the whole piece on the word path.
#include "raster/cpu_features.h"
#include "raster/rle.h"
#include "raster/rle_paths.h"
#include "raster/words.h"

#if SUNRAS_X86
#include <emmintrin.h>
#endif

namespace {
// Copies the stretch of literals that starts at in to out and returns its
// end: the first 0x80, or the first byte of three equal ones (a pair inside
// the input is two literals).
//
// Each word is stored as it is scanned, so the last store may go up to three
// bytes past the stretch; the tokens that follow write over them, and since
// the encoded bytes never run ahead of twice the input, the stores stay in the
// output block. Words are scanned only where six bytes are left: the last few
// bytes, where a final pair may need a run token, go group by group. When the
// words run out, a pair may go on past the stretch's end (three equal bytes
// would have been marked), but that pair does not end the input, so its
// second byte, written alone, is the literal it would have been.
//
// Kept out of line: inlined, it leaves the group path of the caller short of
// registers (32-bit x86 has seven), which costs flat images a fifth of their
// speed.
__attribute__((noinline)) const uint8_t* copyLiteralStretch(const uint8_t* in, const uint8_t* end, uint8_t* out) {
    const uint8_t* at = in;
    if (end - in >= 6) {
        const uint8_t* const last = end - 6;
        for (; at <= last; at += 4) {
            const uint32_t here = loadWord(at);
            const uint32_t next = loadWord(at + 1);
            const uint32_t afterNext = loadWord(at + 2);
            const uint32_t marks =
                zeroBytes((here ^ next) | (here ^ afterNext)) | zeroBytes(here ^ wordOfBytes(RLE_ESCAPE));
            storeWord(out + (at - in), here);
            if (marks != 0)
                return at + firstMarkedByte(marks);
        }
    }
    return at;
}

#if SUNRAS_X86
// copyLiteralStretch 16 bytes at a time where 18 are left (the positions of
// a block are tested against the two bytes after them); the rest goes by
// words. It ends where the word scan would: on a marked byte, or no later
// than two bytes before the input's end, so a final pair is still left to
// the group rules.
__attribute__((target("sse2"), noinline)) const uint8_t* copyLiteralStretchSse2(const uint8_t* in, const uint8_t* end,
                                                                                uint8_t* out) {
    const __m128i escape = _mm_set1_epi8(static_cast<char>(RLE_ESCAPE));
    const uint8_t* at = in;
    while (end - at >= 18) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i afterNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        const __m128i three = _mm_and_si128(_mm_cmpeq_epi8(here, next), _mm_cmpeq_epi8(here, afterNext));
        const uint32_t marks =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(three, _mm_cmpeq_epi8(here, escape))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (at - in)), here);
        if (marks != 0)
            return at + __builtin_ctz(marks);
        at += 16;
    }
    return copyLiteralStretch(at, end, out + (at - in));
}
#endif

// True when the byte at in opens a token before any literal: a 0x80, or the
// first of three equal bytes.
bool opensToken(const uint8_t* in, const uint8_t* end) {
    return end - in >= 3 && (*in == RLE_ESCAPE || (in[1] == *in && in[2] == *in));
}

// The end of the group of bytes equal to *in.
const uint8_t* groupEnd(const uint8_t* in, const uint8_t* end) {
    const uint8_t value = *in;
    const uint32_t pattern = wordOfBytes(value);
    const uint8_t* at = in + 1;
    // Most groups end within the first word; long runs are compared a few
    // words at a time, then the word where the run ends.
    if (end - at >= 4) {
        const uint32_t differ = loadWord(at) ^ pattern;
        if (differ != 0)
            return at + firstMarkedByte(differ);
        at += 4;
    }
    while (end - at >= 16 && ((loadWord(at) ^ pattern) | (loadWord(at + 4) ^ pattern) | (loadWord(at + 8) ^ pattern) |
                              (loadWord(at + 12) ^ pattern)) == 0)
        at += 16;
    while (end - at >= 4) {
        const uint32_t differ = loadWord(at) ^ pattern;
        if (differ != 0)
            return at + firstMarkedByte(differ);
        at += 4;
    }
    while (at < end && *at == value) ++at;
    return at;
}

uint8_t* writeSingle(uint8_t* out, uint8_t value) {
    *out++ = value;
    if (value == RLE_ESCAPE)
        *out++ = 0;
    return out;
}

uint8_t* writeRun(uint8_t* out, uint8_t value, uint32_t copies) {
    *out++ = RLE_ESCAPE;
    *out++ = static_cast<uint8_t>(copies - 1);
    *out++ = value;
    return out;
}

// A group of copies bytes of value; endsInput when it is the input's last.
uint8_t* writeGroup(uint8_t* out, uint8_t value, uint32_t copies, bool endsInput) {
    if (copies == 2) {
        // A pair inside the input is two literals; a pair of 0x80, or one
        // that ends the input, is a run token. The last is the format's
        // writers' way of ending a stream, kept so that our files are byte
        // for byte theirs (raster/rle.h).
        if (value == RLE_ESCAPE || endsInput)
            return writeRun(out, value, 2);
        *out++ = value;
        *out++ = value;
        return out;
    }
    while (copies > RLE_MAX_RUN) {
        out = writeRun(out, value, RLE_MAX_RUN);
        copies -= RLE_MAX_RUN;
    }
    // The remainder, 1 to 256 copies; a remainder of 2 is a run token, not
    // two literals as a pair on its own would be: the writers' rule again.
    return copies == 1 ? writeSingle(out, value) : writeRun(out, value, copies);
}

#if SUNRAS_X86
// Far from the input's end, literal stretches and the groups that end them go
// through one loop: each turn stores a 16-byte window as literals, and unless
// the window is all literals, writes the group that ends them as a token. The
// group's length comes from one comparison of 16 bytes with their successors,
// so the common short runs of flat images (a token every 20 or so bytes) cost
// one turn each, with no scan to start and no branch on the group's length.
// Only a group longer than the window is measured and written on its own.
//
// A turn reads up to 32 bytes (a window of literals, then the 16 bytes of the
// group and one more), so it runs only where that many are left. It writes no
// group that reaches the end of the piece: that one may go on in the next
// piece or end the input. The loop stops at it, and says so, so that the
// caller holds it back as measured; otherwise the loop of
// encodeRunLengthPiece takes the rest. A window may end inside a pair, whose
// second byte the next turn then writes alone: the literal it would have been
// anyway.
const uint32_t kFarFromInputEnd = 32;

// groupEnd for groups longer than a window, 32 bytes at a time: flat images
// are mostly such groups, whole rows of one colour.
__attribute__((target("sse2"))) const uint8_t* longGroupEndSse2(const uint8_t* in, const uint8_t* end) {
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(*in));
    const uint8_t* at = in + 1;
    // 64 bytes a turn with one test while the run goes on; the turn in which
    // it ends is measured again 32 bytes at a time below.
    while (end - at >= 64) {
        const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), pattern);
        const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), pattern);
        const __m128i third = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)), pattern);
        const __m128i fourth = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)), pattern);
        const __m128i all = _mm_and_si128(_mm_and_si128(first, second), _mm_and_si128(third, fourth));
        if (_mm_movemask_epi8(all) != 0xFFFF)
            break;
        at += 64;
    }
    while (end - at >= 32) {
        const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), pattern);
        const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), pattern);
        const uint32_t equal =
            static_cast<uint32_t>(_mm_movemask_epi8(first)) | static_cast<uint32_t>(_mm_movemask_epi8(second)) << 16;
        if (equal != 0xFFFFFFFFu)
            return at + __builtin_ctz(~equal);
        at += 32;
    }
    return groupEnd(at - 1, end);
}

// Returns true when it stopped at a group that reaches the end, at *at.
__attribute__((target("sse2"))) bool encodeFarFromEndSse2(const uint8_t** at, const uint8_t* end, uint8_t** to) {
    const __m128i escape = _mm_set1_epi8(static_cast<char>(RLE_ESCAPE));
    const uint8_t* in = *at;
    uint8_t* out = *to;
    bool reachedEnd = false;
    while (!reachedEnd && static_cast<uint32_t>(end - in) >= kFarFromInputEnd) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
        const __m128i afterNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
        // Bit i of same: byte i of the window equals byte i + 1.
        const __m128i sameAsNext = _mm_cmpeq_epi8(here, next);
        const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(sameAsNext));
        const __m128i three = _mm_and_si128(sameAsNext, _mm_cmpeq_epi8(here, afterNext));
        const uint32_t marks =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(three, _mm_cmpeq_epi8(here, escape))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), here);
        if (marks == 0) {
            in += 16;
            out += 16;
            continue;
        }
        const uint32_t literals = static_cast<uint32_t>(__builtin_ctz(marks));
        in += literals;
        out += literals;
        // The group at in: a 0x80, or three equal bytes or more. Its length
        // is read off the window when the window holds its end, else off a
        // second window from in.
        uint32_t copies = static_cast<uint32_t>(__builtin_ctz(~(same >> literals))) + 1;
        if (copies > 16 - literals)
            copies = 0;
        // That group, and the ones right behind it that open a token too:
        // runs come back to back in flat images, and need no window of
        // literals to be found.
        do {
            const uint8_t value = *in;
            if (copies == 0) {
                const uint32_t sameFromGroup = static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1)))));
                copies = static_cast<uint32_t>(__builtin_ctz(~sameFromGroup)) + 1;
            }
            if (copies > 16) {
                const uint8_t* const group = longGroupEndSse2(in, end);
                // A group that reaches the end is the caller's to hold back.
                reachedEnd = group == end;
                if (reachedEnd)
                    break;
                copies = static_cast<uint32_t>(group - in);
            }
            if (copies <= RLE_MAX_RUN) {
                // A run token; a lone 0x80 is its escaped form, 80 00, and
                // the third byte is written over by what follows.
                out[0] = RLE_ESCAPE;
                out[1] = static_cast<uint8_t>(copies - 1);
                out[2] = value;
                out += copies != 1 ? 3 : 2;
            } else {
                out = writeGroup(out, value, copies, false);
            }
            in += copies;
            copies = 0;
        } while (static_cast<uint32_t>(end - in) >= kFarFromInputEnd &&
                 ((in[0] == RLE_ESCAPE) | ((in[1] == in[0]) & (in[2] == in[0]))));
    }
    *at = in;
    *to = out;
    return reachedEnd;
}
#endif

// The end of the group of bytes equal to *in, on the encoder's path.
const uint8_t* groupEndOn(bool sse2, const uint8_t* in, const uint8_t* end) {
#if SUNRAS_X86
    if (sse2)
        return longGroupEndSse2(in, end);
#else
    (void)sse2;
#endif
    return groupEnd(in, end);
}
}  // namespace

RunLengthEncoder startRunLength(uint8_t* output) { return startRunLengthOn(processorRlePath(), output); }

RunLengthEncoder startRunLengthOn(RlePath path, uint8_t* output) {
    // The AVX2 path encodes with the SSE2 path's windows.
    return RunLengthEncoder{output, output, 0, 0, path != RlePath::words};
}

void encodeRunLengthPiece(RunLengthEncoder& encoder, const uint8_t* piece, uint32_t length) {
    const uint8_t* in = piece;
    const uint8_t* const end = piece + length;
    if (in == end)
        return;
    // The group held back from the pieces before goes on as long as the bytes
    // equal it, and is written once a byte ends it.
    if (encoder.heldCount > 0) {
        if (*in == encoder.heldValue) {
            const uint8_t* const group = groupEndOn(encoder.sse2, in, end);
            encoder.heldCount += static_cast<uint32_t>(group - in);
            in = group;
            if (in == end)
                return;
        }
        encoder.out = writeGroup(encoder.out, encoder.heldValue, encoder.heldCount, false);
        encoder.heldCount = 0;
    }
    uint8_t* out = encoder.out;
#if SUNRAS_X86
    const bool sse2 = encoder.sse2;
    // The group that reaches the piece's end, when the loop stopped at it.
    bool atLastGroup = sse2 && encodeFarFromEndSse2(&in, end, &out);
#else
    bool atLastGroup = false;
#endif
    while (!atLastGroup) {
        // Flat images are mostly groups back to back, photographs mostly
        // literals: the scan for a stretch starts only where one can begin.
        if (!opensToken(in, end)) {
#if SUNRAS_X86
            const uint8_t* const stretchEnd =
                sse2 ? copyLiteralStretchSse2(in, end, out) : copyLiteralStretch(in, end, out);
#else
            const uint8_t* const stretchEnd = copyLiteralStretch(in, end, out);
#endif
            out += stretchEnd - in;
            in = stretchEnd;
        }
        // A stretch ends before the piece does: a group follows.
        const uint8_t* const group = groupEnd(in, end);
        atLastGroup = group == end;
        if (!atLastGroup) {
            out = writeGroup(out, *in, static_cast<uint32_t>(group - in), false);
            in = group;
        }
    }
    // The group that reaches the piece's end is held back: the next piece may
    // go on with it, and only the last piece's ends the input.
    encoder.heldValue = *in;
    encoder.heldCount = static_cast<uint32_t>(end - in);
    encoder.out = out;
}

uint32_t finishRunLength(RunLengthEncoder& encoder) {
    if (encoder.heldCount > 0)
        encoder.out = writeGroup(encoder.out, encoder.heldValue, encoder.heldCount, true);
    encoder.heldCount = 0;
    return static_cast<uint32_t>(encoder.out - encoder.output);
}

uint32_t encodeRunLength(const uint8_t* input, uint32_t length, uint8_t* output) {
    return encodeRunLengthOn(processorRlePath(), input, length, output);
}

uint32_t encodeRunLengthOn(RlePath path, const uint8_t* input, uint32_t length, uint8_t* output) {
    RunLengthEncoder encoder = startRunLengthOn(path, output);
    encodeRunLengthPiece(encoder, input, length);
    return finishRunLength(encoder);
}
