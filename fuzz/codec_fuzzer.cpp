// The run-length codec on its own.
//
// Decoding: the front of the input is a stream of any bytes, decoded from a
// ByteSource of a buffer size taken from the input, with a stream length near
// the bytes' count, into a block of any capacity that has guard bytes on both
// sides (poisoned for AddressSanitizer as well). The output must match the
// reference decoder byte for byte, the guards must be untouched, the block
// past the output must be zero, and the source must have been taken exactly
// as far as the reference says.
//
// Encoding: the same bytes as an image, whole and in pieces of the buffer
// size (as rows). The stream must be the reference encoder's, the same either
// way, at most twice the input, and decode back to the input taking exactly
// its length.
//
// Both run on each of the codec's paths (raster/rle_paths.h) that the
// processor has: the word path, the SSE2 path and the AVX2 path.
//
// Trailing parameters (from the end): mode, capacity (16 bits), source
// buffer size - 1.
#include <sanitizer/asan_interface.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_kernel.h"
#include "fuzz/reference_rle.h"
#include "raster/rle.h"
#include "raster/rle_paths.h"

namespace {
const uint32_t kGuard = 64;
const uint8_t kGuardByte = 0xA5;
const uint8_t kStale = 0xCD;  // what the block holds before decoding

// memcmp, which must not see a null pointer even for no bytes.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t count) { return count == 0 || memcmp(a, b, count) == 0; }

// The stream as a ByteSource sees it: refills of the buffer's size, zeros
// once the stream is exhausted.
struct StreamFeed {
    const uint8_t* stream;
    uint32_t size;
    uint64_t fed;  // bytes of the stream handed out so far, zeros included
    uint32_t refills;
};

void feed(void* context, uint8_t* buffer, uint32_t size) {
    StreamFeed& f = *static_cast<StreamFeed*>(context);
    for (uint32_t i = 0; i < size; ++i) buffer[i] = reference::streamByte(f.stream, f.size, f.fed + i);
    f.fed += size;
}

void refill(void* context, uint8_t* buffer, uint32_t size) {
    ++static_cast<StreamFeed*>(context)->refills;
    feed(context, buffer, size);
}

// Bytes taken from a source: whole buffers refilled plus the position.
uint64_t takenFrom(const ByteSource& source, const uint8_t* buffer, const StreamFeed& f, uint32_t size) {
    return static_cast<uint64_t>(f.refills) * size + static_cast<uint32_t>(source.cursor() - buffer);
}

void checkDecode(RlePath path, const uint8_t* stream, uint32_t size, uint32_t streamLength, uint32_t capacity,
                 uint32_t bufferSize) {
    uint8_t* buffer = static_cast<uint8_t*>(malloc(bufferSize));
    StreamFeed f{stream, size, 0, 0};
    feed(&f, buffer, bufferSize);
    ByteSource source(buffer, bufferSize, refill, &f);

    uint8_t* guarded = static_cast<uint8_t*>(malloc(capacity + 2 * kGuard));
    uint8_t* block = guarded + kGuard;
    memset(guarded, kGuardByte, kGuard);
    memset(block, kStale, capacity);
    memset(block + capacity, kGuardByte, kGuard);
    ASAN_POISON_MEMORY_REGION(guarded, kGuard);
    ASAN_POISON_MEMORY_REGION(block + capacity, kGuard);

    const uint32_t written = decodeRunLengthOn(path, source, streamLength, block, capacity);

    ASAN_UNPOISON_MEMORY_REGION(guarded, kGuard);
    ASAN_UNPOISON_MEMORY_REGION(block + capacity, kGuard);
    for (uint32_t i = 0; i < kGuard; ++i) {
        FUZZ_CHECK(guarded[i] == kGuardByte, "decode wrote %u bytes before the block", kGuard - i);
        FUZZ_CHECK(block[capacity + i] == kGuardByte, "decode wrote past the block at +%u", i);
    }
    const reference::Decoded want = reference::decode(stream, size, streamLength, capacity);
    FUZZ_CHECK(written == want.bytes.size(), "decode wrote %u bytes, want %zu (stream length %u, capacity %u)", written,
               want.bytes.size(), streamLength, capacity);
    FUZZ_CHECK(sameBytes(block, want.bytes.data(), written), "decoded bytes differ from the reference");
    // The decoder clears the rest of its block: bytes the stream does not
    // reach read as 0, never as what the block held (nor as the leftovers
    // of wide stores past a run).
    for (uint32_t i = written; i < capacity; ++i)
        FUZZ_CHECK(block[i] == 0, "block byte %u past the output (%u bytes) is %02X, not 0", i, written, block[i]);
    const uint64_t taken = takenFrom(source, buffer, f, bufferSize);
    FUZZ_CHECK(taken == want.taken, "decode took %llu bytes, want %llu", static_cast<unsigned long long>(taken),
               static_cast<unsigned long long>(want.taken));
    free(guarded);
    free(buffer);
}

void checkRoundTrip(RlePath path, const uint8_t* input, uint32_t length, uint32_t bufferSize) {
    // Exactly twice the input: AddressSanitizer sees one byte more.
    uint8_t* encoded = static_cast<uint8_t*>(malloc(2 * length + 1));
    const uint32_t streamLength = encodeRunLengthOn(path, input, length, encoded);
    FUZZ_CHECK(streamLength <= 2 * length, "encode wrote %u bytes for %u", streamLength, length);
    const std::vector<uint8_t> want = reference::encode(input, length);
    FUZZ_CHECK(streamLength == want.size() && sameBytes(encoded, want.data(), streamLength),
               "encoded stream differs from the group table (%u bytes, want %zu)", streamLength, want.size());

    // The same input in pieces of the buffer's size, as rows: the same stream.
    uint8_t* inPieces = static_cast<uint8_t*>(malloc(2 * length + 1));
    RunLengthEncoder encoder = startRunLengthOn(path, inPieces);
    for (uint32_t at = 0; at < length; at += bufferSize)
        encodeRunLengthPiece(encoder, input + at, length - at < bufferSize ? length - at : bufferSize);
    const uint32_t piecesLength = finishRunLength(encoder);
    FUZZ_CHECK(piecesLength == streamLength && sameBytes(inPieces, encoded, streamLength),
               "the input in pieces of %u gives another stream (%u bytes, want %u)", bufferSize, piecesLength,
               streamLength);
    free(inPieces);

    uint8_t* buffer = static_cast<uint8_t*>(malloc(bufferSize));
    StreamFeed f{encoded, streamLength, 0, 0};
    feed(&f, buffer, bufferSize);
    ByteSource source(buffer, bufferSize, refill, &f);
    uint8_t* decoded = static_cast<uint8_t*>(malloc(length + 1));
    const uint32_t written = decodeRunLengthOn(path, source, streamLength, decoded, length);
    FUZZ_CHECK(written == length && sameBytes(decoded, input, length), "decode(encode(x)) != x");
    FUZZ_CHECK(takenFrom(source, buffer, f, bufferSize) == streamLength, "the stream does not end on a token");
    free(decoded);
    free(buffer);
    free(encoded);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.take8();
    const uint32_t capacity = in.take16();
    const uint32_t bufferSize = in.take8() + 1u;
    const uint8_t* stream = in.rest();
    const uint32_t length = static_cast<uint32_t>(in.restSize());

    // The stream length: the bytes' count, a little less, a little more (the
    // source then yields zeros), or nothing.
    const uint32_t delta = mode >> 2 & 7;
    uint32_t streamLength = length;
    switch (mode & 3) {
        case 1: streamLength = length > delta ? length - delta : 0; break;
        case 2: streamLength = length + delta; break;
        case 3: streamLength = mode & 0x20 ? 0 : capacity; break;
    }
    const RlePath paths[] = {RlePath::words, RlePath::sse2, RlePath::avx2};
    for (RlePath path : paths) {
        if (!processorHasRlePath(path))
            continue;
        checkDecode(path, stream, length, streamLength, capacity, bufferSize);
        checkRoundTrip(path, stream, length, bufferSize);
    }
    return 0;
}
