// The token walk (host/rastool/sunraster/rle_tokens.h) that tells a whole run-length stream
// from a cut one, on streams of 48 MiB, against memcpy of the same stream
// bytes and against the module's decode of it.
#include <string.h>

#include "bench/images.h"
#include "bench/ratio_reporter.h"
#include "host/rastool/sunraster/rle_tokens.h"
#include "raster/cpu_features.h"
#include "raster/rle.h"

namespace {
// One test picture with its encoded form. The benchmarks get a pointer to it and share its
// buffers, so target holds whatever the last of them wrote.
struct Input {
    const char* name;
    Bytes picture;  // the padded rows
    Bytes stream;   // their run-length stream, one spare byte at the end
    Bytes target;
};

const int32_t kWidth = 4096;
const int32_t kHeight = 4096;  // 4096 x 4096 x 3 bytes: 48 MiB of rows

Input makeInput(const char* name, Bytes picture) {
    Input input{name, std::move(picture), Bytes(), Bytes()};
    // Sized for two stream bytes per picture byte plus the spare one, then cut to the length the
    // encoder returns plus one.
    input.stream.resize(2 * input.picture.size() + 1);
    const uint32_t length =
        encodeRunLength(input.picture.data(), static_cast<uint32_t>(input.picture.size()), input.stream.data());
    input.stream.resize(length + 1);
    // Both copyStream and decode write here, the first a stream and the second a picture. Either
    // can be the longer, so the larger size is taken.
    input.target.assign(input.picture.size() > input.stream.size() ? input.picture.size() : input.stream.size(), 0);
    return input;
}

// Leaves out the spare byte; makeInput keeps at least that one, so the subtraction cannot wrap.
uint32_t streamLength(const Input& input) { return static_cast<uint32_t>(input.stream.size() - 1); }

void copyStream(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    for (auto _ : state) {
        memcpy(input.target.data(), input.stream.data(), streamLength(input));
        benchmark::ClobberMemory();
    }
}

void walk(benchmark::State& state, const void* argument) {
    const Input& input = *static_cast<const Input*>(argument);
    // Declared outside the loop so that the last pass's result can be checked once timing is over.
    RunLengthWalk result = startRunLengthWalk(0, processorHasSse2());
    for (auto _ : state) {
        result = walkRunLength(input.stream.data(), streamLength(input), input.picture.size(), processorHasSse2());
        // The walk's result is otherwise unused inside the loop, so this keeps the compiler from
        // dropping the work.
        benchmark::DoNotOptimize(result);
    }
    if (result.yielded != input.picture.size() || result.cutToken)
        state.SkipWithError("the walk did not count the picture");
}

void neverRefilled(void*, uint8_t*, uint32_t) {}

void decode(benchmark::State& state, const void* argument) {
    Input& input = *static_cast<Input*>(const_cast<void*>(argument));
    for (auto _ : state) {
        // Decoding consumes the source, so each pass starts a new one. It spans the spare byte
        // too, while decodeRunLength is told the length without it.
        ByteSource source(input.stream.data(), static_cast<uint32_t>(input.stream.size()), neverRefilled, nullptr);
        benchmark::DoNotOptimize(decodeRunLength(source, streamLength(input), input.target.data(),
                                                 static_cast<uint32_t>(input.picture.size())));
        benchmark::ClobberMemory();
    }
}
}  // namespace

int main(int argc, char** argv) {
    // Static because the registered benchmarks keep pointers to these elements until runWithRatios
    // runs them.
    static Input inputs[] = {
        makeInput("photo24", photoImage(kWidth, kHeight, 24).rows),
        makeInput("flat24", flatImage(kWidth, kHeight, 24).rows),
        makeInput("adversarial", adversarialBytes(static_cast<uint32_t>(kWidth) * kHeight * 3)),
    };
    for (const Input& input : inputs) {
        const std::string name = input.name;
        // Stream bytes, not picture bytes: decode's MB/s therefore counts what it reads, however
        // many bytes it writes.
        const uint64_t bytes = streamLength(input);
        registerBaseline("memcpy/" + name, copyStream, &input, bytes);
        registerMeasure("walk/" + name, walk, &input, bytes, "memcpy/" + name, 0);
        registerMeasure("decode/" + name, decode, &input, bytes, "memcpy/" + name, 0);
    }
    return runWithRatios(argc, argv);
}
