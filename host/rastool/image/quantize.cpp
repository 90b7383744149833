#include "host/rastool/image/quantize.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/row_convert.h"

namespace {
// 6 bits a channel: 262144 cells, fine enough that a cell's spread is small
// beside that of the colours chosen, coarse enough to cost one pass.
const uint32_t kCellBits = 6;
const uint32_t kCellShift = 8 - kCellBits;
const uint32_t kCellCount = 1u << (3 * kCellBits);
// k-means stops after so many rounds, or sooner once no colour moves by
// more than kSettled.
const int kRefinementRounds = 8;
const float kSettled = 0.25f;

struct Colour {
    float c[3];
};

struct Cell {
    Colour mean;
    double weight;  // pixels
};

// The nearest of a set of colours. They are sorted by the sum of their
// channels: the sums of two colours differ by at most sqrt(3) times their
// distance, so a search that goes out from the sum of the colour looked for
// stops on each side at the first colour whose sum is that far off.
class NearestColour {
public:
    explicit NearestColour(const std::vector<Colour>& colours) {
        std::vector<uint32_t> order(colours.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return sum(colours[a]) < sum(colours[b]); });
        for (uint32_t i : order) {
            sorted_.push_back(colours[i]);
            sums_.push_back(sum(colours[i]));
            index_.push_back(i);
        }
    }

    uint32_t find(const Colour& p) const {
        const float key = sum(p);
        const int32_t n = static_cast<int32_t>(sums_.size());
        int32_t high = static_cast<int32_t>(std::lower_bound(sums_.begin(), sums_.end(), key) - sums_.begin());
        int32_t low = high - 1;
        float best = 1e30f;
        int32_t found = 0;
        while (low >= 0 || high < n) {
            if (high < n) {
                const float apart = sums_[high] - key;
                if (apart * apart >= 3 * best) {
                    high = n;
                } else {
                    const float d = distance(p, sorted_[high]);
                    if (d < best)
                        best = d, found = high;
                    ++high;
                }
            }
            if (low >= 0) {
                const float apart = key - sums_[low];
                if (apart * apart >= 3 * best) {
                    low = -1;
                } else {
                    const float d = distance(p, sorted_[low]);
                    if (d < best)
                        best = d, found = low;
                    --low;
                }
            }
        }
        return index_[found];
    }

private:
    static float sum(const Colour& c) { return c.c[0] + c.c[1] + c.c[2]; }
    static float distance(const Colour& a, const Colour& b) {
        const float r = a.c[0] - b.c[0], g = a.c[1] - b.c[1], bl = a.c[2] - b.c[2];
        return r * r + g * g + bl * bl;
    }
    std::vector<Colour> sorted_;
    std::vector<float> sums_;
    std::vector<uint32_t> index_;
};

// The occupied cells of the histogram of a 24-bit picture.
std::vector<Cell> histogramOf(const Picture& picture) {
    const ImageShape& shape = picture.shape;
    const uint32_t red = shape.redFirst ? 0 : 2, blue = shape.redFirst ? 2 : 0;
    std::vector<uint32_t> count(kCellCount, 0);
    std::vector<uint64_t> sums(3 * static_cast<size_t>(kCellCount), 0);
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* p = picture.row(y);
        for (uint32_t x = 0; x < shape.width; ++x, p += 3) {
            const uint32_t r = p[red], g = p[1], b = p[blue];
            const uint32_t cell =
                (r >> kCellShift) << (2 * kCellBits) | (g >> kCellShift) << kCellBits | b >> kCellShift;
            ++count[cell];
            uint64_t* s = &sums[3 * static_cast<size_t>(cell)];
            s[0] += r;
            s[1] += g;
            s[2] += b;
        }
    }
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < kCellCount; ++i) {
        if (count[i] == 0)
            continue;
        const double n = count[i];
        const uint64_t* s = &sums[3 * static_cast<size_t>(i)];
        cells.push_back(
            Cell{{{static_cast<float>(s[0] / n), static_cast<float>(s[1] / n), static_cast<float>(s[2] / n)}}, n});
    }
    return cells;
}

// A run of cells, with what its squared error is made from.
struct Box {
    uint32_t begin = 0, end = 0;
    double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};

    void add(const Cell& cell, double sign = 1) {
        weight += sign * cell.weight;
        for (int c = 0; c < 3; ++c) {
            sum[c] += sign * cell.weight * cell.mean.c[c];
            squares[c] += sign * cell.weight * cell.mean.c[c] * cell.mean.c[c];
        }
    }
    double spread(int c) const { return weight > 0 ? squares[c] - sum[c] * sum[c] / weight : 0; }
    double error() const { return spread(0) + spread(1) + spread(2); }
    Colour mean() const {
        Colour m;
        for (int c = 0; c < 3; ++c) m.c[c] = static_cast<float>(sum[c] / weight);
        return m;
    }
};

Box boxOf(const std::vector<Cell>& cells, uint32_t begin, uint32_t end) {
    Box box;
    box.begin = begin;
    box.end = end;
    for (uint32_t i = begin; i < end; ++i) box.add(cells[i]);
    return box;
}

// Cuts box in two along its widest channel, where the halves' squared error
// adds up to least. False when it is one cell.
bool splitBox(std::vector<Cell>& cells, const Box& box, Box* low, Box* high) {
    if (box.end - box.begin < 2)
        return false;
    int axis = 0;
    for (int c = 1; c < 3; ++c)
        if (box.spread(c) > box.spread(axis))
            axis = c;
    std::sort(cells.begin() + box.begin, cells.begin() + box.end,
              [axis](const Cell& a, const Cell& b) { return a.mean.c[axis] < b.mean.c[axis]; });
    Box left;
    double bestError = -1;
    uint32_t cut = box.begin + 1;
    for (uint32_t i = box.begin; i + 1 < box.end; ++i) {
        left.add(cells[i]);
        Box right = box;
        right.weight -= left.weight;
        for (int c = 0; c < 3; ++c) right.sum[c] -= left.sum[c], right.squares[c] -= left.squares[c];
        const double e = left.error() + right.error();
        if (bestError < 0 || e < bestError) {
            bestError = e;
            cut = i + 1;
        }
    }
    *low = boxOf(cells, box.begin, cut);
    *high = boxOf(cells, cut, box.end);
    return true;
}

std::vector<Colour> cutIntoBoxes(std::vector<Cell>& cells, uint32_t limit) {
    std::vector<Box> boxes{boxOf(cells, 0, static_cast<uint32_t>(cells.size()))};
    while (boxes.size() < limit) {
        size_t worst = boxes.size();
        double worstError = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const double e = boxes[i].end - boxes[i].begin >= 2 ? boxes[i].error() : 0;
            if (e > worstError)
                worstError = e, worst = i;
        }
        Box low, high;
        if (worst == boxes.size() || !splitBox(cells, boxes[worst], &low, &high))
            break;
        boxes[worst] = low;
        boxes.push_back(high);
    }
    std::vector<Colour> means;
    for (const Box& b : boxes) means.push_back(b.mean());
    return means;
}

void refine(const std::vector<Cell>& cells, std::vector<Colour>* centres) {
    const size_t k = centres->size();
    for (int round = 0; round < kRefinementRounds; ++round) {
        const NearestColour nearest(*centres);
        std::vector<double> weight(k, 0), sum(3 * k, 0);
        for (const Cell& cell : cells) {
            const uint32_t i = nearest.find(cell.mean);
            weight[i] += cell.weight;
            for (int c = 0; c < 3; ++c) sum[3 * i + c] += cell.weight * cell.mean.c[c];
        }
        float moved = 0;
        for (size_t i = 0; i < k; ++i) {
            if (weight[i] == 0)
                continue;  // nothing nearest: stays where it is
            for (int c = 0; c < 3; ++c) {
                const float now = static_cast<float>(sum[3 * i + c] / weight[i]);
                moved = std::max(moved, fabsf(now - (*centres)[i].c[c]));
                (*centres)[i].c[c] = now;
            }
        }
        if (moved < kSettled)
            break;
    }
}

// The centres as 8-bit colours, each once.
std::vector<Rgb> paletteOf(const std::vector<Colour>& centres) {
    std::vector<Rgb> palette;
    ColourTable seen;
    for (const Colour& centre : centres) {
        uint8_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, centre.c[c] + 0.5f)));
        const Rgb colour{v[0], v[1], v[2]};
        if (seen.find(packRgb(colour)) >= 0)
            continue;
        seen.insert(packRgb(colour), 0);
        palette.push_back(colour);
    }
    return palette;
}

Colour colourOf(const Rgb& c) {
    return Colour{{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue)}};
}

// Each pixel of the 24-bit rows becomes, in place, the 8-bit index of its
// nearest colour, or (dither) of the nearest to it plus the errors spread
// to it: 7/16 to the next pixel of the row, 3/16, 5/16 and 1/16 to the
// pixels below it, behind and ahead.
void mapPixels(Picture* picture, const std::vector<Rgb>& palette, bool dither) {
    ImageShape& shape = picture->shape;
    const uint32_t width = shape.width;
    const uint32_t red = shape.redFirst ? 0 : 2, blue = shape.redFirst ? 2 : 0;
    const uint32_t wideBytes = picture->rowBytes(), narrowBytes = rowBytesOf(width, 8);
    std::vector<Colour> colours;
    for (const Rgb& c : palette) colours.push_back(colourOf(c));
    const NearestColour nearest(colours);
    std::vector<uint8_t> scratch(static_cast<size_t>(width) * 3 + 1);
    // Errors of this row and the next, one pixel of margin at each end.
    std::vector<float> here(3 * (static_cast<size_t>(width) + 2), 0.0f), below(here.size(), 0.0f);
    uint8_t* pixels = picture->pixels.data();
    for (uint32_t y = 0; y < shape.height; ++y) {
        // Index (x, y) lands before the pixels of row y + 1; the row itself
        // is read from a copy, since a row walked right to left would meet
        // its own indices.
        memcpy(scratch.data(), pixels + static_cast<size_t>(y) * wideBytes, static_cast<size_t>(width) * 3);
        uint8_t* out = pixels + static_cast<size_t>(y) * narrowBytes;
        const bool forward = y % 2 == 0;
        const int32_t step = forward ? 1 : -1;
        for (uint32_t n = 0; n < width; ++n) {
            const uint32_t x = forward ? n : width - 1 - n;
            const uint8_t* p = scratch.data() + 3 * static_cast<size_t>(x);
            Colour wanted{{static_cast<float>(p[red]), static_cast<float>(p[1]), static_cast<float>(p[blue])}};
            if (dither) {
                const float* e = &here[3 * (x + 1)];
                for (int c = 0; c < 3; ++c) wanted.c[c] = std::min(255.0f, std::max(0.0f, wanted.c[c] + e[c]));
            }
            const uint32_t index = nearest.find(wanted);
            out[x] = static_cast<uint8_t>(index);
            if (!dither)
                continue;
            const size_t ahead = 3 * (x + 1 + step), behind = 3 * (x + 1 - step), under = 3 * (x + 1);
            for (int c = 0; c < 3; ++c) {
                const float error = wanted.c[c] - colours[index].c[c];
                here[ahead + c] += error * (7.0f / 16);
                below[behind + c] += error * (3.0f / 16);
                below[under + c] += error * (5.0f / 16);
                below[ahead + c] += error * (1.0f / 16);
            }
        }
        clearRowTail(out, width, 8);
        if (dither) {
            here.swap(below);
            std::fill(below.begin(), below.end(), 0.0f);
        }
    }
    shape.bitsPerPixel = 8;
    shape.indicesInOrder = 0;
    memset(shape.colours, 0, sizeof shape.colours);
    for (size_t i = 0; i < palette.size(); ++i) shape.colours[i] = palette[i];
}

// An indexed picture as 24-bit rows, red first.
bool expandToColour(Picture* picture, std::string* error) {
    Picture wide;
    wide.shape = picture->shape;
    wide.shape.bitsPerPixel = 24;
    wide.shape.redFirst = true;
    if (!allocatePicture(&wide, error))
        return false;
    RowExpander expander;
    expander.setUp(picture->shape, PixelBytes::Rgb);
    for (uint32_t y = 0; y < picture->shape.height; ++y) {
        expander.expand(picture->row(y), picture->shape.width, wide.row(y));
        clearRowTail(wide.row(y), wide.shape.width, 24);
    }
    *picture = std::move(wide);
    return true;
}

// The shape of an indexed picture whose colours are those of its indices.
void describeColours(ImageShape* shape, uint32_t count) {
    shape->palette.assign(shape->colours, shape->colours + count);
    shape->naturalDepth = depthForColours(count);
    shape->grey = true;
    for (uint32_t i = 0; i < count; ++i) shape->grey = shape->grey && shape->colours[i].isGrey();
}
}  // namespace

bool reduceColours(Picture* picture, uint32_t limit, bool dither, std::string* error) {
    limit = std::max<uint32_t>(FEWEST_REDUCED_COLOURS, std::min<uint32_t>(MOST_REDUCED_COLOURS, limit));
    if (picture->shape.indexed()) {
        WritePalette fits;
        uint32_t found = 0;
        if (choosePalette(*picture, 8, &fits, &found) && found <= limit) {
            picture->shape.naturalDepth = depthForColours(found);
            return true;
        }
        if (!expandToColour(picture, error))
            return false;
    }
    if (indexInPlace(picture, limit)) {
        describeColours(&picture->shape, picture->shape.indicesInOrder);
        return true;
    }
    std::vector<Cell> cells = histogramOf(*picture);
    std::vector<Colour> centres = cutIntoBoxes(cells, limit);
    refine(cells, &centres);
    const std::vector<Rgb> palette = paletteOf(centres);
    mapPixels(picture, palette, dither);
    describeColours(&picture->shape, static_cast<uint32_t>(palette.size()));
    return true;
}
