// The token walk against the module's decoder: on any stream, cut anywhere,
// for any capacity and however the stream is cut into pieces, the walk counts
// the bytes the decoder writes and takes the stream bytes it takes.
#include "host/rastool/sunraster/rle_tokens.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/byte_source.h"
#include "raster/cpu_features.h"
#include "raster/rle.h"

namespace {
typedef std::vector<uint8_t> Stream;

// The loader's source over the stream: zeros past its end.
struct ZeroPadded {
    const Stream* data;
    size_t next = 0;
    uint64_t taken = 0;  // bytes handed out, those past the end included
    static void refill(void* context, uint8_t* buffer, uint32_t size) {
        ZeroPadded* self = static_cast<ZeroPadded*>(context);
        for (uint32_t i = 0; i < size; ++i)
            buffer[i] = self->next < self->data->size() ? (*self->data)[self->next++] : 0;
    }
};

struct Decoded {
    uint32_t written;
    uint64_t taken;  // stream bytes the decoder took, zeros past the end included
};

Decoded decodeWithModule(const Stream& stream, uint32_t capacity) {
    ZeroPadded data{&stream};
    const uint32_t bufferSize = 1;  // so the bytes taken are the refills
    uint8_t buffer[1];
    ZeroPadded::refill(&data, buffer, bufferSize);
    struct Counting {
        ZeroPadded* data;
        static void refill(void* context, uint8_t* buffer, uint32_t size) {
            Counting* self = static_cast<Counting*>(context);
            ++self->data->taken;
            ZeroPadded::refill(self->data, buffer, size);
        }
    } counting{&data};
    ByteSource source(buffer, bufferSize, Counting::refill, &counting);
    std::vector<uint8_t> block(capacity + 1);
    const uint32_t written = decodeRunLength(source, static_cast<uint32_t>(stream.size()), block.data(), capacity);
    return Decoded{written, data.taken};
}

// Tokens of every kind, runs of the longest and shortest, escapes, literals.
Stream randomStream(std::mt19937& random) {
    Stream stream;
    const uint32_t tokens = random() % 60;
    for (uint32_t t = 0; t < tokens; ++t) {
        switch (random() % 7) {
            case 0: stream.insert(stream.end(), {0x80, 0x00}); break;
            case 1:
                stream.insert(stream.end(),
                              {0x80, static_cast<uint8_t>(1 + random() % 255), static_cast<uint8_t>(random())});
                break;
            case 2: stream.insert(stream.end(), {0x80, 0xFF, 0x80}); break;
            case 6:  // longest runs back to back: the most bytes 16 stream bytes yield
                for (uint32_t n = 1 + random() % 12; n > 0; --n) stream.insert(stream.end(), {0x80, 0xFF, 0x00});
                break;
            case 3:  // a literal stretch past the short step, found with memchr
                for (uint32_t n = 16 + random() % 400; n > 0; --n)
                    stream.push_back(static_cast<uint8_t>(random() % 0x80));
                break;
            default:
                for (uint32_t n = random() % 20; n > 0; --n) {
                    const uint8_t byte = static_cast<uint8_t>(random());
                    stream.push_back(byte == 0x80 ? 0x7F : byte);
                }
        }
    }
    return stream;
}

// sse2 false: the literal stretches scanned a byte at a time and with memchr,
// as on a processor without SSE2.
RunLengthWalk walkInPieces(const Stream& stream, uint64_t capacity, std::mt19937& random, bool sse2) {
    RunLengthWalk walk = startRunLengthWalk(capacity, processorHasSse2() && sse2);
    size_t at = 0;
    while (at < stream.size() && !walk.full()) {
        const uint32_t piece = static_cast<uint32_t>(
            std::min<size_t>(random() % 4 == 0 ? 1 + random() % 200 : 1 + random() % 7, stream.size() - at));
        const uint32_t taken = walkRunLengthPiece(walk, stream.data() + at, piece);
        EXPECT_TRUE(taken == piece || walk.full());
        at += taken;
    }
    if (!walk.full())
        finishRunLengthWalk(walk);
    return walk;
}

TEST(RunLengthWalk, CountsWhatTheDecoderWritesOnRandomCutStreams) {
    std::mt19937 random(2023);
    for (int round = 0; round < 4000; ++round) {
        Stream stream = randomStream(random);
        if (!stream.empty() && random() % 2 == 0)
            stream.resize(random() % stream.size());  // cut anywhere, inside a token too
        // Small capacities, ones the 16-byte steps stop short of (4096
        // bytes before them), and one past what a stream yields.
        const uint32_t kind = random() % 4;
        const uint32_t capacity = kind == 0   ? static_cast<uint32_t>(random() % 600)
                                  : kind == 1 ? static_cast<uint32_t>(4000 + random() % 6000)
                                              : 40000;
        const Decoded decoded = decodeWithModule(stream, capacity);
        const RunLengthWalk whole =
            walkRunLength(stream.data(), static_cast<uint32_t>(stream.size()), capacity, processorHasSse2());
        const RunLengthWalk pieces = walkInPieces(stream, capacity, random, true);
        const RunLengthWalk bytewise = walkInPieces(stream, capacity, random, false);
        for (const RunLengthWalk& walk : {whole, pieces, bytewise}) {
            ASSERT_EQ(walk.yielded, decoded.written) << "round " << round;
            EXPECT_EQ(walk.taken, std::min<uint64_t>(decoded.taken, stream.size())) << "round " << round;
            EXPECT_EQ(walk.cutToken, decoded.taken > stream.size()) << "round " << round;
            if (walk.cutToken) {
                EXPECT_LT(walk.yieldBefore, walk.yielded);
            }
        }
    }
}

TEST(RunLengthWalk, NamesTheCutToken) {
    struct Case {
        Stream stream;
        uint64_t yielded, yieldBefore;
        bool cut;
    };
    const Case cases[] = {
        {{1, 2, 3}, 3, 0, false},
        {{1, 0x80}, 2, 1, true},        // 80 completed as an escape
        {{1, 0x80, 0x04}, 6, 1, true},  // 80 04 completed with a zero value: 5 bytes
        {{0x80, 0x04, 9}, 5, 0, false},
        {{0x80, 0x00, 0x80, 0x00}, 2, 0, false},
        {{}, 0, 0, false},
    };
    for (const Case& c : cases) {
        const RunLengthWalk walk =
            walkRunLength(c.stream.data(), static_cast<uint32_t>(c.stream.size()), 1000, processorHasSse2());
        EXPECT_EQ(walk.yielded, c.yielded);
        EXPECT_EQ(walk.cutToken, c.cut);
        if (c.cut) {
            EXPECT_EQ(walk.yieldBefore, c.yieldBefore);
        }
    }
    // Capacity reached inside a run: the run is clipped, nothing after it taken.
    const Stream full = {0x80, 0x09, 7, 1, 2};
    const RunLengthWalk walk = walkRunLength(full.data(), 5, 4, processorHasSse2());
    EXPECT_EQ(walk.yielded, 4u);
    EXPECT_EQ(walk.taken, 3u);
}
}  // namespace
