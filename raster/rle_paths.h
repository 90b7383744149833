// The run-length codec's paths, for the codec's own files and its tests: not
// part of the codec's interface (raster/rle.h), which takes the widest path
// the processor allows.
//
// The SSE2 path works through 16-byte windows; the word path through 4-byte
// words, on every processor the module is built for. The AVX2 path is the
// SSE2 path with the decoder's main loop on 32-byte windows (long literal
// stretches and long runs take half the turns); the encoder works on it as on
// the SSE2 path. All must give the same results in everything (stream, bytes
// taken, refills, block contents), and the tests and the codec fuzzer hold
// them to that on every input.
#pragma once

#include <stdint.h>

#include "raster/byte_source.h"
#include "raster/cpu_features.h"
#include "raster/rle.h"

enum class RlePath { words, sse2, avx2 };

// Whether the processor can take the path.
inline bool processorHasRlePath(RlePath path) {
    switch (path) {
        case RlePath::avx2: return processorHasAvx2();
        case RlePath::sse2: return processorHasSse2();
        case RlePath::words: return true;
    }
    return false;
}

// The widest path the processor has.
inline RlePath processorRlePath() {
    if (processorHasRlePath(RlePath::avx2))
        return RlePath::avx2;
    return processorHasRlePath(RlePath::sse2) ? RlePath::sse2 : RlePath::words;
}

// decodeRunLength and encodeRunLength on the path given, one that
// processorHasRlePath allows.
uint32_t decodeRunLengthOn(RlePath path, ByteSource& source, uint32_t streamLength, uint8_t* block, uint32_t capacity);
uint32_t encodeRunLengthOn(RlePath path, const uint8_t* input, uint32_t length, uint8_t* output);
RunLengthEncoder startRunLengthOn(RlePath path, uint8_t* output);
