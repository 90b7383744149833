// Byte-encoded run-length stream of ras_type 2 (RT_BYTE_ENCODED).
//
//   token     bytes              yields
//   literal   b (b != 80)        b
//   escape    80 00              80
//   run       80 n v (n 1..255)  n + 1 copies of v (2..256 bytes)
//
// The stream covers the padded rows back to back; runs cross row ends. It has
// no length field and no terminator.
#pragma once

#include <stdint.h>

#include "raster/byte_source.h"

enum : uint32_t {
    RLE_ESCAPE = 0x80,
    RLE_MAX_RUN = 256,
};

// Takes tokens from source until at least total bytes are taken, testing the
// count only after a whole token (so a token begun before the total is
// completed from the source), and writes what they yield to block from its
// first byte on.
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
uint32_t decodeRunLength(ByteSource& source, uint32_t total, uint8_t* block, uint32_t capacity);

// Encodes length bytes of input (0 or more) into output, which must hold
// 2 * length bytes; returns the length of the stream, never more than
// 2 * length. Bytes of output past the stream may have been written over.
// Decoding the stream gives back the input exactly.
uint32_t encodeRunLength(const uint8_t* input, int32_t length, uint8_t* output);

// The same two, with the 16-byte (SSE2) scans of literal stretches allowed or
// not. The functions above allow them where the processor has SSE2; the
// tests hold both paths to the same results.
uint32_t decodeRunLengthScanning(ByteSource& source, uint32_t total, uint8_t* block, uint32_t capacity,
                                 bool wideScans);
uint32_t encodeRunLengthScanning(const uint8_t* input, int32_t length, uint8_t* output, bool wideScans);
