// The run-length codec's two paths, for the codec's own files and its tests:
// not part of the codec's interface (raster/rle.h), which takes the path the
// processor allows.
//
// The SSE2 path works through 16-byte windows; the word path through 4-byte
// words, on every processor the module is built for. Both must give the same
// results in everything (stream, bytes taken, refills, block contents), and
// the tests and the codec fuzzer hold them to that on every input.
#pragma once

#include <stdint.h>

#include "raster/byte_source.h"
#include "raster/cpu_features.h"
#include "raster/rle.h"

enum class RlePath { words, sse2 };

// RlePath::sse2 where the processor has SSE2, else RlePath::words.
inline RlePath processorRlePath() { return processorHasSse2() ? RlePath::sse2 : RlePath::words; }

// decodeRunLength and encodeRunLength on the path given. RlePath::sse2 only
// on a processor with SSE2.
uint32_t decodeRunLengthOn(RlePath path, ByteSource& source, uint32_t streamLength, uint8_t* block, uint32_t capacity);
uint32_t encodeRunLengthOn(RlePath path, const uint8_t* input, uint32_t length, uint8_t* output);
RunLengthEncoder startRunLengthOn(RlePath path, uint8_t* output);
