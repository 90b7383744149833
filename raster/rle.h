// Byte-encoded run-length stream of ras_type 2 (RT_BYTE_ENCODED).
//
//   token     bytes              yields
//   literal   b (b != 80)        b
//   escape    80 00              80
//   run       80 n v (n 1..255)  n + 1 copies of v (2..256 bytes)
//
// The stream covers the padded rows back to back; runs cross row ends. It has
// no length field and no terminator: it runs from the first pixel byte to the
// end of the file, and its length is all the decoder is told.
#pragma once

#include <stdint.h>

#include "raster/byte_source.h"

enum : uint32_t {
    RLE_ESCAPE = 0x80,
    RLE_MAX_RUN = 256,
};

// The grammar of a token that starts with RLE_ESCAPE, by its count byte n:
// the bytes of the token (2 for an escape, 3 for a run) and the bytes it
// yields (0x80 once, or n + 1 copies of v). The module's decoder and
// rastool's walk (host/rastool/sunraster/rle_tokens.h), which tells a whole
// stream from a cut one, both read tokens by these.
inline uint32_t runTokenBytes(uint8_t count) { return count == 0 ? 2u : 3u; }
inline uint32_t runTokenYield(uint8_t count) { return count == 0 ? 1u : count + 1u; }

// Takes tokens from source until at least streamLength bytes are taken and
// writes what they yield to block from its first byte on.
//
// The count is tested only after a whole token, so a token begun before
// streamLength is completed from the source, up to two bytes past the stream
// (the loader's source yields zeros past the end of the file). The format's
// readers do so, and a stream cut inside a token still yields the token's
// bytes rather than losing them. The decoder also stops on the count alone,
// not when the image is complete: bytes that follow the image in the file are
// decoded into the block as well.
//
// Overflow policy: clip and stop. A token that would carry the output past
// capacity writes the bytes that fit; then decoding stops and no further byte
// is taken. Nothing is ever written past capacity.
//
// The bytes taken, their order and the moments the source refills are those
// of taking one byte at a time; literal stretches and runs are written in
// bulk from the spans the source hands out.
//
// Returns the number of bytes the tokens yielded into the block (at most
// capacity). The rest of the block, up to capacity, is set to zero, so bytes
// the stream does not reach read as 0 rather than as whatever the block held;
// nothing past capacity is written.
uint32_t decodeRunLength(ByteSource& source, uint32_t streamLength, uint8_t* block, uint32_t capacity);

// Encodes the length bytes of input into output, which must hold 2 * length
// bytes, and returns the stream's length, never more than 2 * length. Bytes of
// output past the stream may have been written over. Decoding the stream
// gives back the input exactly.
//
// The input is cut into groups, maximal sequences of equal bytes, without
// regard to rows; each group of N bytes v is written by the first rule that
// fits:
//
//   N = 1                        v, or 80 00 when v is 0x80
//   N = 2, v is 0x80             80 01 80
//   N = 2, the group ends input  80 01 v
//   N = 2                        v v
//   N = 3 .. 256                 80 (N - 1) v
//   N > 256                      80 FF v for each full 256, then the rest
//                                by the rules above (a rest of 2 is 80 01 v)
//
// Two of these look like slips and are not: a pair is two literals inside the
// input but a run token when it ends the input, and a rest of 2 after full
// runs is a run token. Both are how the format's writers have always ended a
// group, and files written byte for byte like theirs depend on them; every
// reader decodes either form alike.
uint32_t encodeRunLength(const uint8_t* input, uint32_t length, uint8_t* output);

// The same stream for an input that comes in pieces, such as the rows of an
// image as the host hands them out: encodeRunLengthPiece for each piece in
// turn, then finishRunLength, write exactly what encodeRunLength writes for
// the pieces put together. A group that reaches the end of a piece is held
// back until a byte ends it (runs go on across row ends), and only the last
// piece's ends the input.
//
//   RunLengthEncoder encoder = startRunLength(output);  // 2 * all the pieces
//   encodeRunLengthPiece(encoder, row, rowLength);       // for every row
//   uint32_t streamLength = finishRunLength(encoder);
struct RunLengthEncoder {
    uint8_t* output;     // the stream's first byte
    uint8_t* out;        // where the next token goes
    uint32_t heldCount;  // the group held back, 0 when none
    uint8_t heldValue;
    bool sse2;  // the path taken, chosen once at the start
};

RunLengthEncoder startRunLength(uint8_t* output);
void encodeRunLengthPiece(RunLengthEncoder& encoder, const uint8_t* piece, uint32_t length);
// Writes the group held back and returns the stream's length.
uint32_t finishRunLength(RunLengthEncoder& encoder);
