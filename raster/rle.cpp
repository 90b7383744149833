/*
 * Converts between raw bytes and the escape-based run-length stream. The decoder pulls tokens from
 * a ByteSource and stops on the stream's byte count or a full block; the encoder cuts its input
 * into groups of equal bytes and picks a token form for each.
 */
#include "raster/rle.h"

#include <string.h>

uint32_t decodeRunLength(ByteSource& source, uint32_t total, uint8_t* block, uint32_t capacity) {
    uint32_t taken = 0;
    uint32_t written = 0;
    while (taken < total) {
        if (written == capacity)
            break;
        const uint8_t first = source.takeByte();
        ++taken;
        if (first != RLE_ESCAPE) {
            block[written++] = first;
            continue;
        }
        // Taken without testing total again, so a token begun on the last counted byte is still
        // completed.
        const uint8_t count = source.takeByte();
        ++taken;
        if (count == 0) {
            block[written++] = RLE_ESCAPE;
            continue;
        }
        const uint8_t value = source.takeByte();
        ++taken;
        uint32_t copies = count + 1u;
        // written is below capacity here, so the subtraction cannot wrap.
        if (copies > capacity - written)
            copies = capacity - written;
        memset(block + written, value, copies);
        written += copies;
    }
    return written;
}

namespace {
uint8_t* writeSingle(uint8_t* out, uint8_t value) {
    *out++ = value;
    if (value == RLE_ESCAPE)
        *out++ = 0;
    return out;
}

// copies must be 2 to 256: 1 would store a count of 0, which reads as an escaped 0x80.
uint8_t* writeRun(uint8_t* out, uint8_t value, uint32_t copies) {
    *out++ = RLE_ESCAPE;
    *out++ = static_cast<uint8_t>(copies - 1);
    *out++ = value;
    return out;
}
}  // namespace

uint32_t encodeRunLength(const uint8_t* input, int32_t length, uint8_t* output) {
    uint8_t* out = output;
    const uint32_t size = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint32_t i = 0;
    while (i < size) {
        const uint8_t value = input[i];
        uint32_t end = i + 1;
        while (end < size && input[end] == value)
            ++end;
        uint32_t group = end - i;
        if (group == 1) {
            out = writeSingle(out, value);
        } else if (group == 2) {
            // For a pair of 0x80 the run takes three bytes, where two escapes would take four.
            if (value == RLE_ESCAPE || end == size) {
                out = writeRun(out, value, 2);
            } else {
                *out++ = value;
                *out++ = value;
            }
        } else {
            // Strictly greater, so the rest is 1 to 256 and never 0: 600 leaves 88, 512 leaves
            // 256, and 257 leaves a single.
            while (group > RLE_MAX_RUN) {
                out = writeRun(out, value, RLE_MAX_RUN);
                group -= RLE_MAX_RUN;
            }
            out = group == 1 ? writeSingle(out, value) : writeRun(out, value, group);
        }
        i = end;
    }
    return static_cast<uint32_t>(out - output);
}
