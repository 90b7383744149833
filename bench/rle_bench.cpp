// The run-length codec alone, in memory, against memcpy of the same bytes:
// decode and encode of four inputs of 16.5 MiB each (photo-like, flat, rows
// ending in long runs and adversarial), and of 8-bit photo-like and flat
// images of 16 MiB. The images are encoded whole and row by row, as the saver
// hands the encoder its rows.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/images.h"
#include "bench/ratio_reporter.h"
#include "raster/rle.h"

namespace {
struct Input {
    const char* name;
    Bytes bytes;
    Bytes stream;        // the encoded bytes, one spare byte at the end
    Bytes target;        // decoded or encoded into, touched before timing
    uint32_t rowLength;  // 0: not an image
};

const int32_t kWidth = 4096;
const int32_t kHeight = 1408;  // 4096 x 1408 x 3 bytes: 16.5 MiB

Input makeInput(const char* name, Bytes bytes, uint32_t rowLength) {
    Input input{name, std::move(bytes), Bytes(), Bytes(), rowLength};
    input.stream.resize(2 * input.bytes.size() + 1);
    const uint32_t length =
        encodeRunLength(input.bytes.data(), static_cast<uint32_t>(input.bytes.size()), input.stream.data());
    input.stream.resize(length + 1);
    input.target.assign(2 * input.bytes.size(), 0);
    return input;
}

void neverRefilled(void*, uint8_t*, uint32_t) {
    fprintf(stderr, "the whole stream is in the buffer: no refill expected\n");
    abort();
}

void copyBytes(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    for (auto _ : state) {
        memcpy(input.target.data(), input.bytes.data(), input.bytes.size());
        benchmark::ClobberMemory();
    }
}

// The whole stream in one buffer, one byte longer than the stream so that
// decoding ends without a refill.
void decode(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    const uint32_t streamLength = static_cast<uint32_t>(input.stream.size() - 1);
    uint32_t written = 0;
    for (auto _ : state) {
        ByteSource source(input.stream.data(), static_cast<uint32_t>(input.stream.size()), neverRefilled, nullptr);
        written = decodeRunLength(source, streamLength, input.target.data(), static_cast<uint32_t>(input.bytes.size()));
        benchmark::ClobberMemory();
    }
    if (written != input.bytes.size() || memcmp(input.target.data(), input.bytes.data(), written) != 0)
        state.SkipWithError("decoded bytes differ from the input");
}

void encode(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    uint32_t length = 0;
    for (auto _ : state) {
        length = encodeRunLength(input.bytes.data(), static_cast<uint32_t>(input.bytes.size()), input.target.data());
        benchmark::ClobberMemory();
    }
    if (length != input.stream.size() - 1 || memcmp(input.target.data(), input.stream.data(), length) != 0)
        state.SkipWithError("encoded bytes differ from the first encoding");
    state.counters["stream/input"] = static_cast<double>(length) / static_cast<double>(input.bytes.size());
}

// The rows one by one through one encoder: groups that reach a row's end are
// held back until the next row ends them.
void encodeRows(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    const uint32_t size = static_cast<uint32_t>(input.bytes.size());
    uint32_t length = 0;
    for (auto _ : state) {
        RunLengthEncoder encoder = startRunLength(input.target.data());
        for (uint32_t at = 0; at < size; at += input.rowLength)
            encodeRunLengthPiece(encoder, input.bytes.data() + at, input.rowLength);
        length = finishRunLength(encoder);
        benchmark::ClobberMemory();
    }
    if (length != input.stream.size() - 1 || memcmp(input.target.data(), input.stream.data(), length) != 0)
        state.SkipWithError("the rows encoded one by one differ from the whole encoded");
}

// An image's rows, and the benchmarks' name for it.
Input makeImageInput(const char* name, const Image& image) { return makeInput(name, image.rows, image.rowLength); }

struct Goals {
    double decode, encode;  // fractions of memcpy; 0: none set
};
}  // namespace

int main(int argc, char** argv) {
    // 8-bit images, 16 MiB each, hold far more tokens per byte than 24-bit
    // ones: shown beside them, with the same goals.
    static Input inputs[] = {
        makeImageInput("photo24", photoImage(kWidth, kHeight, 24)),
        makeImageInput("flat24", flatImage(kWidth, kHeight, 24)),
        makeImageInput("runends24", runEndedImage(kWidth, kHeight, 24)),
        makeInput("adversarial", adversarialBytes(static_cast<uint32_t>(kWidth) * kHeight * 3), 0),
        makeImageInput("photo8", photoImage(kWidth, kWidth, 8)),
        makeImageInput("flat8", flatImage(kWidth, kWidth, 8)),
    };
    const Goals goals[] = {{0.15, 0.1}, {0.3, 0.15}, {0, 0}, {0, 0}, {0.15, 0.1}, {0.3, 0.15}};
    for (size_t i = 0; i < sizeof inputs / sizeof inputs[0]; ++i) {
        const Input& input = inputs[i];
        const std::string name = input.name;
        const uint64_t bytes = input.bytes.size();
        registerBaseline("memcpy/" + name, copyBytes, &input, bytes);
        registerMeasure("decode/" + name, decode, &input, bytes, "memcpy/" + name, goals[i].decode);
        registerMeasure("encode/" + name, encode, &input, bytes, "memcpy/" + name, goals[i].encode);
        if (input.rowLength != 0)
            registerMeasure("encoderows/" + name, encodeRows, &input, bytes, "memcpy/" + name, goals[i].encode);
    }
    return runWithRatios(argc, argv);
}
