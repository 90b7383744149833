// Run-length codec: the token and grouping rules, the overflow policy, the
// bytes taken from the loader's read buffer whatever its size, and rows
// encoded one by one. Every case runs on the word path and on each wider path
// the processor has (SSE2, AVX2), which must agree in everything.
#include "raster/rle.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "raster/rle_paths.h"
#include "tests/test_support.h"

namespace {
// The loader's read buffer over data: bufferSize bytes, filled first at
// construction and refilled whole, zero past the end of the data.
class BufferedData {
public:
    BufferedData(const Bytes& data, uint32_t bufferSize)
        : data_(data), buffer_(bufferSize), source_(fill(buffer_), bufferSize, refill, this) {}

    ByteSource& source() { return source_; }
    uint32_t refills() const { return refills_; }
    // Bytes taken so far: those of the earlier fills and those of the current
    // one up to the position.
    uint64_t taken() const {
        return static_cast<uint64_t>(refills_) * buffer_.size() + (buffer_.size() - source_.available());
    }

private:
    uint8_t* fill(Bytes& buffer) {
        for (uint8_t& byte : buffer) byte = next_ < data_.size() ? data_[next_++] : 0;
        return buffer.data();
    }
    static void refill(void* context, uint8_t*, uint32_t) {
        BufferedData* self = static_cast<BufferedData*>(context);
        self->fill(self->buffer_);
        ++self->refills_;
    }

    const Bytes data_;
    size_t next_ = 0;
    Bytes buffer_;
    uint32_t refills_ = 0;
    ByteSource source_;
};

struct Decoded {
    Bytes out;
    uint64_t taken;
    bool blockIntact;  // the rest of the block zero, nothing written past it
};

bool operator==(const Decoded& a, const Decoded& b) { return a.out == b.out && a.taken == b.taken; }

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    return os << "out " << hex(d.out) << ", taken " << d.taken;
}

const uint8_t kGuard = 0xEE;

// Decodes into a block of capacity bytes followed by guard bytes, all
// prefilled with the guard value, through a read buffer of bufferSize bytes;
// checks that the refills came right after each bufferSize-th byte taken.
Decoded decodeOn(RlePath path, const Bytes& stream, uint32_t streamLength, uint32_t capacity, uint32_t bufferSize) {
    BufferedData data(stream, bufferSize);
    Bytes block(capacity + 64, kGuard);
    const uint32_t written = decodeRunLengthOn(path, data.source(), streamLength, block.data(), capacity);
    Decoded d;
    d.taken = data.taken();
    EXPECT_EQ(data.refills(), d.taken / bufferSize) << "buffer of " << bufferSize;
    EXPECT_LE(written, capacity);
    d.out.assign(block.begin(), block.begin() + written);
    d.blockIntact = true;
    for (size_t i = written; i < block.size(); ++i)
        d.blockIntact = d.blockIntact && block[i] == (i < capacity ? 0 : kGuard);
    return d;
}

// The paths beside the word path that the processor has.
std::vector<RlePath> widePaths() {
    std::vector<RlePath> paths;
    for (RlePath path : {RlePath::sse2, RlePath::avx2})
        if (processorHasRlePath(path))
            paths.push_back(path);
    return paths;
}

const char* pathName(RlePath path) {
    switch (path) {
        case RlePath::words: return "word";
        case RlePath::sse2: return "SSE2";
        case RlePath::avx2: return "AVX2";
    }
    return "?";
}

// The word path and the wide ones.
std::vector<RlePath> allPaths() {
    std::vector<RlePath> paths = widePaths();
    paths.insert(paths.begin(), RlePath::words);
    return paths;
}

// Every path the processor has, which must agree in everything.
Decoded decode(const Bytes& stream, uint32_t streamLength, uint32_t capacity, uint32_t bufferSize) {
    const Decoded words = decodeOn(RlePath::words, stream, streamLength, capacity, bufferSize);
    for (RlePath path : widePaths()) {
        const Decoded wide = decodeOn(path, stream, streamLength, capacity, bufferSize);
        EXPECT_EQ(wide, words) << "the " << pathName(path) << " and word paths differ on " << hex(stream);
        EXPECT_EQ(wide.blockIntact, words.blockIntact) << pathName(path) << " path, " << hex(stream);
    }
    return words;
}

// The decoding rules one byte at a time, bytes past the stream's end read as 0:
// the model the decoder is held to.
Decoded modelDecode(const Bytes& stream, uint32_t streamLength, uint32_t capacity) {
    Decoded d{{}, 0, true};
    auto take = [&]() -> uint8_t { return d.taken < stream.size() ? stream[d.taken++] : (++d.taken, 0); };
    while (d.taken < streamLength && d.out.size() < capacity) {
        const uint8_t first = take();
        uint32_t copies = 1;
        uint8_t value = first;
        if (first == RLE_ESCAPE) {
            const uint8_t count = take();
            if (count != 0) {
                copies = count + 1u;
                value = take();
            }
        }
        for (uint32_t i = 0; i < copies && d.out.size() < capacity; ++i) d.out.push_back(value);
    }
    return d;
}

// The grouping rules one group at a time: the model the encoder is held to.
Bytes modelEncode(const Bytes& input) {
    Bytes out;
    auto single = [&](uint8_t v) {
        out.push_back(v);
        if (v == RLE_ESCAPE)
            out.push_back(0);
    };
    auto run = [&](uint8_t v, size_t copies) {
        out.push_back(RLE_ESCAPE);
        out.push_back(static_cast<uint8_t>(copies - 1));
        out.push_back(v);
    };
    for (size_t i = 0; i < input.size();) {
        const uint8_t v = input[i];
        size_t n = 1;
        while (i + n < input.size() && input[i + n] == v) ++n;
        const bool last = i + n == input.size();
        if (n == 1) {
            single(v);
        } else if (n == 2) {
            if (v == RLE_ESCAPE || last)
                run(v, 2);
            else
                out.insert(out.end(), {v, v});
        } else {
            size_t rest = n;
            for (; rest > RLE_MAX_RUN; rest -= RLE_MAX_RUN) run(v, RLE_MAX_RUN);
            if (rest == 1)
                single(v);
            else
                run(v, rest);
        }
        i += n;
    }
    return out;
}

// Input and output in blocks of their exact sizes, so that a read or write
// past either is caught under AddressSanitizer.
Bytes encodeOn(RlePath path, const Bytes& input) {
    const Bytes exact(input);
    Bytes output(2 * input.size());  // the bound the saver allocates
    const uint32_t length = encodeRunLengthOn(path, exact.data(), static_cast<uint32_t>(exact.size()),
                                              output.empty() ? nullptr : output.data());
    EXPECT_LE(length, output.size());
    output.resize(length);
    return output;
}

// Every path the processor has, which must write the same stream.
Bytes encode(const Bytes& input) {
    const Bytes words = encodeOn(RlePath::words, input);
    for (RlePath path : widePaths()) {
        const Bytes wide = encodeOn(path, input);
        EXPECT_TRUE(wide == words) << "the " << pathName(path) << " and word paths differ on " << hex(input) << ": "
                                   << hex(wide) << " and " << hex(words);
    }
    return words;
}

// Buffer sizes that cut tokens at every place, and one that never does.
const uint32_t kBufferSizes[] = {1, 2, 3, 1 << 16};

const uint32_t kLargeBlock = 4096;
}  // namespace

TEST(DecodeRunLength, TokensStreamLengthsAndBytesTaken) {
    const uint32_t kWhole = UINT32_MAX;  // the length of the bytes given
    struct Case {
        Bytes stream;
        uint32_t streamLength;
        Bytes out;
        uint64_t taken;
    } cases[] = {
        {bytes({1, 2, 3}), kWhole, bytes({1, 2, 3}), 3},              // literals
        {bytes({0x80, 0}), kWhole, bytes({0x80}), 2},                 // escaped escape
        {bytes({0x80, 0, 0x80, 0}), kWhole, bytes({0x80, 0x80}), 4},  //
        {bytes({0x80, 1, 0x41}), kWhole, bytes({0x41, 0x41}), 3},     // shortest run
        {bytes({0x80, 0xFF, 0x41}), kWhole, repeat(0x41, 256), 3},    // longest run
        {bytes({0x80, 1, 0x80}), kWhole, bytes({0x80, 0x80}), 3},     // run of 0x80
        {bytes({0x80, 0x80, 0x41}), kWhole, repeat(0x41, 129), 3},    // count byte 0x80
        {bytes({1, 0x80, 0, 2, 0x80, 3, 9, 4}), kWhole, bytes({1, 0x80, 2, 9, 9, 9, 9, 4}), 8},
        {bytes({0x80, 0xFF, 0x41, 0x80, 0, 0x41}), kWhole, concat({repeat(0x41, 256), bytes({0x80, 0x41})}), 6},
        {bytes({0x80, 5, 0x41, 0x80, 0, 7}), kWhole, concat({repeat(0x41, 6), bytes({0x80, 7})}), 6},
        {bytes({1, 2}), 0, Bytes(), 0},  // a stream of 0 bytes: nothing taken
        // The count is tested after a whole token: a run begun before the
        // stream's end is completed, and nothing more is taken.
        {bytes({1, 0x80, 2, 0x41, 9}), 2, bytes({1, 0x41, 0x41, 0x41}), 4},
        {bytes({1, 0x80, 2, 0x41, 9}), 3, bytes({1, 0x41, 0x41, 0x41}), 4},
        {bytes({1, 0x80, 0, 9}), 2, bytes({1, 0x80}), 3},
        // A stream cut inside a token is completed with the zeros past the
        // end of the data.
        {bytes({0x41, 0x80, 5}), kWhole, concat({bytes({0x41}), repeat(0, 6)}), 4},
        {bytes({0x41, 0x80}), kWhole, bytes({0x41, 0x80}), 3},
    };
    for (const Case& c : cases) {
        const uint32_t streamLength =
            c.streamLength == kWhole ? static_cast<uint32_t>(c.stream.size()) : c.streamLength;
        for (uint32_t bufferSize : kBufferSizes) {
            const Decoded d = decode(c.stream, streamLength, kLargeBlock, bufferSize);
            EXPECT_EQ(d, (Decoded{c.out, c.taken, true}))
                << hex(c.stream) << " stream length " << streamLength << ", buffer of " << bufferSize;
            EXPECT_TRUE(d.blockIntact) << hex(c.stream);
        }
    }
}

// Clip and stop: the token that reaches the end of the block writes what
// fits, no further byte is taken, and no byte past the block is touched
// (guard bytes).
TEST(DecodeRunLength, OverflowClipsAndStops) {
    struct Case {
        Bytes stream;
        uint32_t capacity;
        Bytes out;
        uint64_t taken;
    } cases[] = {
        {bytes({0x80, 9, 0x41, 1, 2}), 4, repeat(0x41, 4), 3},  // a run clipped, 01 not taken
        {bytes({7, 0x80, 0xFF, 0x41, 2}), 200, concat({bytes({7}), repeat(0x41, 199)}), 4},
        {bytes({0x80, 3, 0x41, 9}), 4, repeat(0x41, 4), 3},      // a run that just fits
        {bytes({1, 2, 3, 4, 5}), 3, bytes({1, 2, 3}), 3},        // literals
        {bytes({1, 2, 0x80, 0, 3}), 3, bytes({1, 2, 0x80}), 4},  // escaped escape last
        {bytes({1, 2, 3}), 0, Bytes(), 0},                       // no room at all
    };
    for (const Case& c : cases)
        for (uint32_t bufferSize : kBufferSizes) {
            const Decoded d = decode(c.stream, static_cast<uint32_t>(c.stream.size()), c.capacity, bufferSize);
            EXPECT_EQ(d, (Decoded{c.out, c.taken, true})) << hex(c.stream) << ", buffer of " << bufferSize;
            EXPECT_TRUE(d.blockIntact) << hex(c.stream) << ", buffer of " << bufferSize;
        }
}

// Runs are set in wide stores far from the block's end and exactly near it:
// every capacity across a stream of long and short runs.
TEST(DecodeRunLength, ClipsAtEveryCapacity) {
    const Bytes stream = bytes({0x80, 0xFF, 0x41, 0x80, 0xFE, 0x42, 1,    0x80, 0x10, 0x43, 0x80,
                                0,    0x80, 2,    0x44, 0x80, 1,    0x45, 2,    0x80, 0xFF, 0x46});
    const uint32_t streamLength = static_cast<uint32_t>(stream.size());
    for (uint32_t capacity = 0; capacity <= 800; ++capacity) {
        const Decoded model = modelDecode(stream, streamLength, capacity);
        for (uint32_t bufferSize : kBufferSizes) {
            const Decoded d = decode(stream, streamLength, capacity, bufferSize);
            ASSERT_EQ(d, model) << "capacity " << capacity << ", buffer of " << bufferSize;
            ASSERT_TRUE(d.blockIntact) << "capacity " << capacity << ", buffer of " << bufferSize;
        }
    }
}

TEST(EncodeRunLength, GroupingRules) {
    const Bytes tail = bytes({0x42, 0x43});
    const Bytes chunk = bytes({0x80, 0xFF, 0x41});
    struct Case {
        Bytes input;
        Bytes stream;
    } cases[] = {
        {Bytes(), Bytes()},
        {bytes({1, 2, 3, 4, 5}), bytes({1, 2, 3, 4, 5})},
        {bytes({5}), bytes({5})},
        {bytes({0x80}), bytes({0x80, 0})},
        // Pairs: two literals inside the input, a run token at its end.
        {bytes({5, 5}), bytes({0x80, 1, 5})},
        {bytes({5, 5, 6, 7}), bytes({5, 5, 6, 7})},
        {bytes({1, 5, 5}), bytes({1, 0x80, 1, 5})},
        {bytes({1, 1, 2, 2}), bytes({1, 1, 0x80, 1, 2})},
        {bytes({0x80, 0x80}), bytes({0x80, 1, 0x80})},
        {bytes({1, 0x80, 0x80, 2, 3}), bytes({1, 0x80, 1, 0x80, 2, 3})},
        // Groups of three and more, adjacent groups.
        {bytes({1, 7, 7, 7}), bytes({1, 0x80, 2, 7})},
        {bytes({7, 7, 7, 8, 9}), bytes({0x80, 2, 7, 8, 9})},
        {bytes({2, 2, 2, 0x80}), bytes({0x80, 2, 2, 0x80, 0})},
        {bytes({1, 4, 4, 4, 4, 9}), bytes({1, 0x80, 3, 4, 9})},
        {bytes({1, 1, 1, 2, 2, 2}), bytes({0x80, 2, 1, 0x80, 2, 2})},
        {bytes({1, 1, 1, 2, 2}), bytes({0x80, 2, 1, 0x80, 1, 2})},
        {bytes({1, 0x80, 0x80, 0x80, 2, 3}), bytes({1, 0x80, 2, 0x80, 2, 3})},
        // Chunks of 256 and the remainder: 1 is the single form, 2 a run.
        {concat({repeat(0x41, 255), tail}), concat({bytes({0x80, 0xFE, 0x41}), tail})},
        {concat({repeat(0x41, 256), tail}), concat({chunk, tail})},
        {concat({repeat(0x41, 257), tail}), concat({chunk, bytes({0x41}), tail})},
        {concat({repeat(0x41, 258), tail}), concat({chunk, bytes({0x80, 1, 0x41}), tail})},
        {concat({repeat(0x41, 513), tail}), concat({chunk, chunk, bytes({0x41}), tail})},
        {concat({repeat(0x41, 769), tail}), concat({chunk, chunk, chunk, bytes({0x41}), tail})},
        {concat({bytes({0x42}), repeat(0x41, 258)}), concat({bytes({0x42}), chunk, bytes({0x80, 1, 0x41})})},
        {concat({repeat(0x80, 257), bytes({2, 3})}), bytes({0x80, 0xFF, 0x80, 0x80, 0, 2, 3})},
        // The byte 0x80 alone, and the worst case of twice the input.
        {bytes({1, 0x80, 2, 3}), bytes({1, 0x80, 0, 2, 3})},
        {bytes({0x80, 0x81}), bytes({0x80, 0, 0x81})},
        {bytes({0x80, 1, 0x80, 1}), bytes({0x80, 0, 1, 0x80, 0, 1})},
        // A whole image: the group of five 03 crosses the row end.
        {bytes({1, 2, 3, 3, 3, 3, 3, 9}), bytes({1, 2, 0x80, 4, 3, 9})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encode(c.input)), hex(c.stream)) << hex(c.input);
        EXPECT_EQ(modelEncode(c.input), c.stream) << hex(c.input);  // the model agrees with the table
    }
}

namespace {
// Groups of values and lengths where the rules change: 0x80, pairs, and runs
// around the chunk size; now and then a long stretch of literals.
Bytes richInput(std::mt19937& random) {
    static const uint8_t kValues[] = {0x80, 0x80, 0x41, 0x00, 0xFF, 0x01};
    static const uint32_t kLengths[] = {1, 1, 2, 2, 3, 4, 5, 255, 256, 257, 258, 511, 512, 513};
    Bytes input;
    const uint32_t groups = random() % 40;
    for (uint32_t g = 0; g < groups; ++g) {
        if (random() % 8 == 0) {
            const uint32_t length = 1 + random() % 700;
            for (uint32_t i = 0; i < length; ++i)
                input.push_back(static_cast<uint8_t>(i % 2 == 0 ? i / 2 % 0x7F : 0x90 + i % 0x60));
            continue;
        }
        const uint8_t value = random() % 4 == 0 ? static_cast<uint8_t>(random()) : kValues[random() % 6];
        const uint32_t length = random() % 3 == 0 ? 1 + random() % 12 : kLengths[random() % 14];
        input.insert(input.end(), length, value);
    }
    return input;
}
}  // namespace

TEST(RunLengthCodec, RoundTripOnRichInputs) {
    std::mt19937 random(20240601);
    for (int n = 0; n < 400; ++n) {
        const Bytes input = richInput(random);
        const Bytes stream = encode(input);
        ASSERT_EQ(hex(stream), hex(modelEncode(input))) << "input " << hex(input);
        ASSERT_LE(stream.size(), 2 * input.size());
        const uint32_t streamLength = static_cast<uint32_t>(stream.size());
        for (uint32_t bufferSize : kBufferSizes) {
            const Decoded d = decode(stream, streamLength, static_cast<uint32_t>(input.size()) + 1, bufferSize);
            ASSERT_EQ(d, (Decoded{input, streamLength, true})) << "buffer of " << bufferSize;
        }
    }
}

// Arbitrary streams, stream lengths and blocks: every way a token can be cut
// by the buffer, by the stream's end, by the end of the data or by the block.
TEST(DecodeRunLength, MatchesTheModelOnArbitraryStreams) {
    std::mt19937 random(7);
    static const uint8_t kBytes[] = {0x80, 0x80, 0x80, 0x00, 0x01, 0xFF, 0x41};
    for (int n = 0; n < 600; ++n) {
        Bytes stream(random() % 64);
        for (uint8_t& byte : stream) byte = random() % 3 == 0 ? static_cast<uint8_t>(random()) : kBytes[random() % 7];
        const uint32_t streamLength = static_cast<uint32_t>(random() % (stream.size() + 4));
        const uint32_t capacity = static_cast<uint32_t>(random() % 600);
        const Decoded model = modelDecode(stream, streamLength, capacity);
        for (uint32_t bufferSize : {1u, 2u, 3u, 5u, 1u << 16}) {
            const Decoded d = decode(stream, streamLength, capacity, bufferSize);
            ASSERT_EQ(d, model) << hex(stream) << " stream length " << streamLength << " capacity " << capacity
                                << ", buffer of " << bufferSize;
            ASSERT_TRUE(d.blockIntact);
        }
    }
}

namespace {
// A stream of the tokens images are made of: literal stretches of up to 40
// bytes, escaped escapes, short and long runs.
Bytes tokenStream(std::mt19937& random, uint32_t length) {
    Bytes stream;
    while (stream.size() < length) {
        switch (random() % 4) {
            case 0: stream.insert(stream.end(), {0x80, 0}); break;
            case 1: {
                const uint32_t count = random() % 2 == 0 ? 1 + random() % 40 : 200 + random() % 56;
                stream.insert(stream.end(), {0x80, static_cast<uint8_t>(count), static_cast<uint8_t>(random())});
                break;
            }
            default:
                for (uint32_t n = random() % 41; n > 0; --n) {
                    const uint8_t byte = static_cast<uint8_t>(random());
                    stream.push_back(byte != RLE_ESCAPE ? byte : 0x7F);
                }
        }
    }
    return stream;
}
}  // namespace

// Longer streams, where the SSE2 and AVX2 paths take most tokens in their one
// loop and must hand over exactly where the stream, the buffer or the block
// comes near: stream lengths around the end of the data, blocks around the
// decoded size, buffers that end inside that loop's reach (16 + 2 bytes, and
// 32 + 2 on the AVX2 path).
TEST(DecodeRunLength, LongStreamsMatchTheModelNearEveryEnd) {
    std::mt19937 random(1414);
    for (int n = 0; n < 300; ++n) {
        const Bytes stream = tokenStream(random, random() % 700);
        const uint32_t size = static_cast<uint32_t>(stream.size());
        const uint32_t whole = static_cast<uint32_t>(modelDecode(stream, size, UINT32_MAX).out.size());
        const uint32_t streamLengths[] = {size, size > 3 ? size - random() % 4 : 0, size + random() % 4};
        const uint32_t capacities[] = {whole, whole + 1, whole > 0 ? whole - 1 : 0, whole + random() % 300,
                                       whole > 0 ? random() % whole : 0};
        for (uint32_t streamLength : streamLengths)
            for (uint32_t capacity : capacities) {
                const Decoded model = modelDecode(stream, streamLength, capacity);
                for (uint32_t bufferSize : {1u, 17u, 19u, 37u, 1024u}) {
                    const Decoded d = decode(stream, streamLength, capacity, bufferSize);
                    ASSERT_EQ(d, model) << hex(stream) << " stream length " << streamLength << " capacity " << capacity
                                        << ", buffer of " << bufferSize;
                    ASSERT_TRUE(d.blockIntact);
                }
            }
    }
}

// A token after every length of literal stretch, with every read buffer up to
// a few bytes past two of the widest windows: the token then lies at every
// place of a window and is cut by the buffer's end at every byte, where the
// wide loops must leave it to the exact one (the buffer is a block of its own
// size, so a byte read past it shows under AddressSanitizer).
TEST(DecodeRunLength, TokensCutByTheBufferAtEveryPlaceOfAWindow) {
    const Bytes tokens[] = {bytes({0x80, 5, 0x41}), bytes({0x80, 0}), bytes({0x80, 0xFF, 0x42})};
    for (const Bytes& token : tokens)
        for (uint32_t literals = 0; literals <= 70; ++literals) {
            Bytes stream;
            for (uint32_t i = 0; i < literals; ++i) stream.push_back(static_cast<uint8_t>(1 + i % 100));
            stream = concat({stream, token, repeat(0x43, 40)});
            const uint32_t streamLength = static_cast<uint32_t>(stream.size());
            const Decoded model = modelDecode(stream, streamLength, kLargeBlock);
            for (uint32_t bufferSize = 1; bufferSize <= 72; ++bufferSize) {
                const Decoded d = decode(stream, streamLength, kLargeBlock, bufferSize);
                ASSERT_EQ(d, model) << hex(stream) << ", buffer of " << bufferSize;
                ASSERT_TRUE(d.blockIntact) << hex(stream) << ", buffer of " << bufferSize;
            }
        }
}

// Every group that ends a literal stretch, at every place in the encoder's
// windows and at every distance from the input's end: the SSE2 path reads a
// group's length off a window, or off a second one when the window does not
// hold its end, and leaves the last 32 bytes to the group rules.
TEST(EncodeRunLength, GroupsAtEveryPlaceOfAWindow) {
    const Bytes groups[] = {
        bytes({0x41}),     bytes({0x41, 0x41}),
        repeat(0x41, 3),   repeat(0x41, 16),
        repeat(0x41, 17),  repeat(0x41, 18),
        repeat(0x41, 33),  repeat(0x41, 256),
        repeat(0x41, 257), repeat(0x41, 258),
        bytes({0x80}),     bytes({0x80, 0x80}),
        repeat(0x80, 17),  bytes({0x41, 0x41, 0x80, 0x80, 0x42, 0x42, 0x42}),
    };
    // Literals with no two equal neighbours, and none equal to a group's byte.
    auto literals = [](uint32_t count) {
        Bytes out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(0x10 + i % 7));
        return out;
    };
    for (const Bytes& group : groups)
        for (uint32_t before = 0; before <= 40; ++before)
            for (uint32_t after = 0; after <= 40; ++after) {
                const Bytes input = concat({literals(before), group, literals(after)});
                const Bytes stream = encode(input);
                const Bytes model = modelEncode(input);
                ASSERT_TRUE(stream == model)
                    << "input " << hex(input) << ": " << hex(stream) << ", want " << hex(model);
            }
}

// Runs longer than a window are measured 64 bytes a turn, then 32, then a
// word and a byte at a time on the SSE2 path: runs of every length across
// those steps, ending at every distance from the input's end.
TEST(EncodeRunLength, LongRunsOfEveryLengthAndDistanceFromTheEnd) {
    for (uint32_t copies = 17; copies <= 200; ++copies)
        for (uint32_t after = 0; after <= 70; ++after) {
            Bytes input = concat({bytes({0x10, 0x11}), repeat(0x41, copies)});
            for (uint32_t i = 0; i < after; ++i) input.push_back(static_cast<uint8_t>(0x20 + i % 5));
            const Bytes stream = encode(input);
            const Bytes model = modelEncode(input);
            ASSERT_TRUE(stream == model) << "input " << hex(input) << ": " << hex(stream) << ", want " << hex(model);
        }
}

namespace {
// The input in pieces cut at the given lengths (the rest as one last piece),
// encoded piece by piece on path.
Bytes encodeInPieces(RlePath path, const Bytes& input, const std::vector<uint32_t>& cuts) {
    Bytes output(2 * input.size() + 1);
    RunLengthEncoder encoder = startRunLengthOn(path, output.data());
    size_t at = 0;
    for (uint32_t cut : cuts) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(cut, input.size() - at));
        const Bytes exact(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + piece));
        encodeRunLengthPiece(encoder, exact.data(), piece);
        at += piece;
    }
    const Bytes rest(input.begin() + static_cast<std::ptrdiff_t>(at), input.end());
    encodeRunLengthPiece(encoder, rest.data(), static_cast<uint32_t>(rest.size()));
    output.resize(finishRunLength(encoder));
    return output;
}
}  // namespace

// Rows encoded one by one must give the stream of the whole image: groups
// that cross a piece's end, and the pair rule only for the last piece's end.
TEST(EncodeRunLength, PiecesGiveTheStreamOfTheWhole) {
    struct Case {
        Bytes input;
        std::vector<uint32_t> cuts;
        Bytes stream;
    } cases[] = {
        {repeat(7, 4), {2}, bytes({0x80, 3, 7})},            // a run across a piece's end
        {bytes({1, 5, 5}), {2}, bytes({1, 0x80, 1, 5})},     // the final pair, cut
        {bytes({5, 5, 6}), {1}, bytes({5, 5, 6})},           // a pair inside, cut
        {bytes({5, 5, 6}), {2}, bytes({5, 5, 6})},           // a pair that ends a piece only
        {bytes({0x80, 0x80}), {1}, bytes({0x80, 1, 0x80})},  // 0x80 twice, cut
        {bytes({1, 2}), {0, 0, 1, 0}, bytes({1, 2})},        // empty pieces
        {repeat(0x41, 300), {200}, bytes({0x80, 0xFF, 0x41, 0x80, 0x2B, 0x41})},
        {concat({repeat(0x41, 257), bytes({2})}), {100, 157}, bytes({0x80, 0xFF, 0x41, 0x41, 2})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encode(c.input)), hex(c.stream)) << hex(c.input);
        for (RlePath path : allPaths())
            EXPECT_EQ(hex(encodeInPieces(path, c.input, c.cuts)), hex(c.stream)) << hex(c.input);
    }
    std::mt19937 random(99);
    for (int n = 0; n < 400; ++n) {
        const Bytes input = richInput(random);
        std::vector<uint32_t> cuts;
        for (uint32_t left = static_cast<uint32_t>(input.size()); left > 0;) {
            const uint32_t cut = random() % 3 == 0 ? random() % 4 : random() % 300;
            cuts.push_back(cut);
            left -= std::min(cut, left);
        }
        const Bytes whole = modelEncode(input);
        for (RlePath path : allPaths())
            ASSERT_TRUE(encodeInPieces(path, input, cuts) == whole) << "input " << hex(input);
    }
}

// A row that ends in a run is the saver's common case: the SSE2 path measures
// the run to the row's end in its window loop and holds it back as measured.
// Runs of every length past a window, after literals that put them at every
// place of one, with the next row going on with the run or not.
TEST(EncodeRunLength, RowsEndingInRunsHoldTheRunBack) {
    auto literals = [](uint32_t count) {
        Bytes out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(0x10 + i % 7));
        return out;
    };
    for (uint8_t value : {uint8_t{0x41}, uint8_t{0x80}})
        for (uint32_t before = 0; before <= 40; ++before)
            for (uint32_t copies = 17; copies <= 300; copies += copies < 80 ? 1 : 37)
                for (const Bytes& nextRow : {concat({bytes({value}), literals(20)}), literals(20)}) {
                    const Bytes row = concat({literals(before), repeat(value, copies)});
                    const Bytes input = concat({row, nextRow});
                    const Bytes whole = modelEncode(input);
                    for (RlePath path : allPaths())
                        ASSERT_TRUE(encodeInPieces(path, input, {static_cast<uint32_t>(row.size())}) == whole)
                            << pathName(path) << " path, rows " << hex(row) << " and " << hex(nextRow);
                }
}
