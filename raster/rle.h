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
// Returns the number of bytes written (at most capacity). Bytes of the block
// past that are not touched.
uint32_t decodeRunLength(ByteSource& source, uint32_t total, uint8_t* block, uint32_t capacity);

// Encodes length bytes of input (0 or more) into output, which must hold
// 2 * length bytes; returns the number of bytes written, never more than
// 2 * length. Decoding the result gives back the input exactly.
uint32_t encodeRunLength(const uint8_t* input, int32_t length, uint8_t* output);
