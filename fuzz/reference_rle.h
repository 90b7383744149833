// A plain model of the byte-encoded run-length stream, written from the
// format's rules and nothing else, against which the module's codec and the
// loader are compared. Slow and obvious on purpose.
#pragma once

#include <stdint.h>

#include <vector>

namespace reference {

// Byte i of a stream of size bytes, 0 past its end: what the loader's read
// buffer yields once the file is exhausted.
inline uint8_t streamByte(const uint8_t* stream, uint32_t size, uint64_t i) { return i < size ? stream[i] : 0; }

struct Decoded {
    std::vector<uint8_t> bytes;  // at most capacity
    uint64_t taken;              // bytes taken from the stream
};

// Tokens until at least streamLength bytes are taken (a token begun before
// then is completed); a token that would pass capacity is cut to what fits,
// and decoding ends as soon as the output is full.
inline Decoded decode(const uint8_t* stream, uint32_t size, uint64_t streamLength, uint64_t capacity) {
    Decoded out{{}, 0};
    uint64_t& i = out.taken;
    while (i < streamLength && out.bytes.size() < capacity) {
        const uint8_t b = streamByte(stream, size, i++);
        if (b != 0x80) {
            out.bytes.push_back(b);
            continue;
        }
        const uint8_t n = streamByte(stream, size, i++);
        if (n == 0) {
            out.bytes.push_back(0x80);
            continue;
        }
        const uint8_t v = streamByte(stream, size, i++);
        for (uint32_t k = 0; k <= n && out.bytes.size() < capacity; ++k) out.bytes.push_back(v);
    }
    return out;
}

// The group table: each maximal group of N equal bytes v, in turn.
inline std::vector<uint8_t> encode(const uint8_t* input, uint32_t length) {
    std::vector<uint8_t> out;
    auto single = [&out](uint8_t v) {
        out.push_back(v);
        if (v == 0x80)
            out.push_back(0);
    };
    auto run = [&out](uint8_t v, uint32_t copies) {
        out.push_back(0x80);
        out.push_back(static_cast<uint8_t>(copies - 1));
        out.push_back(v);
    };
    for (uint32_t start = 0; start < length;) {
        const uint8_t v = input[start];
        uint32_t end = start;
        while (end < length && input[end] == v) ++end;
        const uint32_t n = end - start;
        const bool last = end == length;
        if (n == 1) {
            single(v);
        } else if (n == 2 && (v == 0x80 || last)) {
            run(v, 2);
        } else if (n == 2) {
            out.push_back(v);
            out.push_back(v);
        } else {
            const uint32_t chunks = (n + 255) / 256;
            for (uint32_t k = 0; k + 1 < chunks; ++k) run(v, 256);
            const uint32_t rest = n - 256 * (chunks - 1);
            if (rest == 1)
                single(v);
            else
                run(v, rest);
        }
        start = end;
    }
    return out;
}

}  // namespace reference
