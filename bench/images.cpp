/*
 * Builds test pictures and byte streams that come out the same on every run, since all their
 * randomness comes from a generator with fixed seeds. Each picture starts as zeroed rows of even
 * length and is then painted in place, later shapes covering earlier ones. The order of random
 * draws is part of the result, so adding or moving one changes every byte that depends on later
 * draws.
 */
#include "bench/images.h"

#include <stddef.h>

namespace {
// xorshift32: cheap and the same everywhere.
class Noise {
public:
    // The seed must not be zero: shifts and exclusive-ors of zero give zero for ever.
    explicit Noise(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Both ends are included, so between(-5, 5) takes next() % 11 and subtracts 5. low must not
    // exceed high; high = low - 1 would divide by zero.
    int32_t between(int32_t low, int32_t high) { return low + static_cast<int32_t>(next() % (high - low + 1)); }

private:
    uint32_t state_;
};

uint8_t clampByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

Image blankImage(int32_t width, int32_t height, int32_t depth) {
    Image image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    const uint32_t unpadded = static_cast<uint32_t>(width) * static_cast<uint32_t>(depth / 8);
    // Rounds up to an even length: 5 pixels of 24 bits take 15 bytes and get a row of 16. The pad
    // byte keeps its zero.
    image.rowLength = (unpadded + 1) / 2 * 2;
    image.rows.assign(static_cast<size_t>(image.rowLength) * static_cast<uint32_t>(height), 0);
    return image;
}

struct Rgb {
    uint8_t r, g, b;
};

// A colour of the flat image as it is stored: three bytes, or the index of
// the colour in a small palette.
void putPixel(Image& image, int32_t x, int32_t y, Rgb colour, uint8_t index) {
    // No bounds check here, so callers must keep x and y inside the image.
    uint8_t* row = image.rows.data() + static_cast<size_t>(y) * image.rowLength;
    if (image.depth == 8) {
        row[x] = index;
    } else {
        row[3 * x] = colour.b;
        row[3 * x + 1] = colour.g;
        row[3 * x + 2] = colour.r;
    }
}

void fillRect(Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour, uint8_t index) {
    for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < image.height; ++y)
        for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < image.width; ++x) putPixel(image, x, y, colour, index);
}
}  // namespace

Image photoImage(int32_t width, int32_t height, int32_t depth) {
    Image image = blankImage(width, height, depth);
    Noise noise(12345);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.rows.data() + static_cast<size_t>(y) * image.rowLength;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t across = x * 255 / width;
            const int32_t down = y * 255 / height;
            if (depth == 8) {
                // The mean lies in 0 to 254, so noise can carry it to -5 or 259; without the clamp
                // these would wrap to 251 and 3.
                row[x] = clampByte((across + down) / 2 + noise.between(-5, 5));
            } else {
                row[3 * x] = clampByte((across + down) / 2 + noise.between(-5, 5));
                row[3 * x + 1] = clampByte(down + noise.between(-5, 5));
                row[3 * x + 2] = clampByte(across + noise.between(-5, 5));
            }
        }
    }
    return image;
}

Image flatImage(int32_t width, int32_t height, int32_t depth) {
    const Rgb desktop = {0x50, 0x50, 0x50}, frame = {0xA0, 0xA0, 0xA0}, body = {0xFF, 0xFF, 0xFF},
              ink = {0x20, 0x20, 0x20}, panel = {0xF0, 0xF0, 0xF0};
    const Rgb titles[] = {{0x2B, 0x57, 0x9A}, {0x21, 0x73, 0x46}, {0xB7, 0x47, 0x2A}};
    Image image = blankImage(width, height, depth);
    fillRect(image, 0, 0, width, height, desktop, 1);
    fillRect(image, 0, height - 40, width, height, panel, 2);  // task bar
    Noise noise(777);
    const int32_t windows = 14;
    for (int32_t w = 0; w < windows; ++w) {
        // A window is at most half the image high and must fit above the 40 rows of the task bar,
        // which takes a height of at least 79.
        const int32_t ww = noise.between(width / 6, width / 2), wh = noise.between(height / 6, height / 2);
        const int32_t x0 = noise.between(0, width - ww), y0 = noise.between(0, height - 40 - wh);
        const uint8_t titleIndex = static_cast<uint8_t>(4 + w % 3);
        fillRect(image, x0, y0, x0 + ww, y0 + wh, frame, 3);
        fillRect(image, x0 + 1, y0 + 1, x0 + ww - 1, y0 + 25, titles[w % 3], titleIndex);
        fillRect(image, x0 + 1, y0 + 25, x0 + ww - 1, y0 + wh - 1, body, 7);
        // Lines of text: words of glyph columns, each column a short dark run.
        for (int32_t line = y0 + 36; line + 12 < y0 + wh - 8; line += 20) {
            int32_t x = x0 + 10;
            // The last glyph may start just before lineEnd and run 4 pixels on, which still ends
            // inside the window's border.
            const int32_t lineEnd = x0 + 10 + noise.between(ww / 4, ww - 20);
            while (x < lineEnd) {
                const int32_t word = noise.between(3, 9);
                for (int32_t c = 0; c < word && x < lineEnd; ++c, x += 7) {
                    // One draw shapes the whole glyph: its 60 pixels share 31 bits, reused from
                    // the 32nd pixel on. The diagonal gaps keep dark runs to two pixels.
                    const uint32_t glyph = noise.next();
                    for (int32_t gy = 0; gy < 12; ++gy)
                        for (int32_t gx = 0; gx < 5; ++gx)
                            if (((glyph >> ((gy * 5 + gx) % 31)) & 1) != 0 && (gy + gx) % 3 != 0)
                                putPixel(image, x + gx, line + gy, ink, 8);
                }
                x += 7;
            }
        }
    }
    return image;
}

Image runEndedImage(int32_t width, int32_t height, int32_t depth) {
    Image image = photoImage(width, height, depth);
    const int32_t strip = width / 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t grey = static_cast<uint8_t>(0x30 + y % 0xA0);
        // From a quarter of the width on, the row is one run, 3072 bytes for 4096 pixels of 8
        // bits; the next row's noise ends it.
        fillRect(image, strip, y, width, y + 1, Rgb{grey, grey, grey}, grey);
    }
    return image;
}

Bytes adversarialBytes(uint32_t length) {
    Bytes out;
    out.reserve(length);
    Noise noise(4242);
    while (out.size() < length) {
        uint8_t value = static_cast<uint8_t>(noise.next());
        // Keeps 0x80 out of the ordinary values, so it comes only from the first two cases, about
        // three bytes in seven.
        if (value == 0x80)
            value = 0x81;
        switch (noise.next() % 5) {
            case 0: out.push_back(0x80); break;
            case 1: out.insert(out.end(), {0x80, 0x80}); break;
            case 2: out.insert(out.end(), {value, value}); break;
            default: out.push_back(value); break;
        }
    }
    // A pair added at length - 1 overshoots by one byte, cut off here.
    out.resize(length);
    return out;
}
