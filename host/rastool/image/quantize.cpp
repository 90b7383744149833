#include "host/rastool/image/quantize.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/row_convert.h"
#include "raster/row_layout.h"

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

// The nearest of a set of at most 256 colours (channels 0 to 255). Colour
// space is cut into cubes of 16 values a side; the first time a colour in a
// cube is looked up, the cube gets the list of the colours that can be the
// nearest to any point in it (those whose least distance to the cube is no
// more than the greatest distance of the colour farthest from none of it);
// a look-up then measures only those, a few where there are many colours.
class NearestColour {
public:
    explicit NearestColour(const std::vector<Colour>& colours)
        : colours_(colours), listOf_(kCubes * kCubes * kCubes, -1) {}

    uint32_t find(const Colour& p) {
        const uint32_t cube = cubeOf(p.c[0]) << (2 * kCubeBits) | cubeOf(p.c[1]) << kCubeBits | cubeOf(p.c[2]);
        if (listOf_[cube] < 0)
            makeList(cube);
        const uint16_t* list = &lists_[static_cast<size_t>(listOf_[cube])];
        uint32_t found = list[1];
        float best = distance(p, colours_[found]);
        const float* least = &leasts_[static_cast<size_t>(listOf_[cube])];
        for (uint32_t i = 1; i < list[0] && least[1 + i] < best; ++i) {
            const float d = distance(p, colours_[list[1 + i]]);
            if (d < best)
                best = d, found = list[1 + i];
        }
        return found;
    }

private:
    static const uint32_t kCubeBits = 4, kCubes = 1u << kCubeBits, kSide = 256 / kCubes;
    static uint32_t cubeOf(float v) {
        const int32_t i = static_cast<int32_t>(v) / static_cast<int32_t>(kSide);
        return i < 0 ? 0u : i >= static_cast<int32_t>(kCubes) ? kCubes - 1 : static_cast<uint32_t>(i);
    }
    static float distance(const Colour& a, const Colour& b) {
        const float r = a.c[0] - b.c[0], g = a.c[1] - b.c[1], bl = a.c[2] - b.c[2];
        return r * r + g * g + bl * bl;
    }
    // The list: its length, then the indices (at least the colour whose
    // farthest point of the cube is nearest), nearest to the cube first;
    // leasts_ holds each one's least distance to the cube beside it, so that
    // a look-up stops at the first that cannot be nearer than the best.
    void makeList(uint32_t cube) {
        float low[3], high[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t at = cube >> (kCubeBits * (2 - c)) & (kCubes - 1);
            low[c] = static_cast<float>(at * kSide);
            high[c] = static_cast<float>((at + 1) * kSide);
        }
        std::vector<float> least(colours_.size());
        float bound = 1e30f;
        for (size_t i = 0; i < colours_.size(); ++i) {
            float nearest = 0, farthest = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = colours_[i].c[c];
                const float below = low[c] - v, above = v - high[c];
                const float out = below > 0 ? below : above > 0 ? above : 0;
                nearest += out * out;
                const float far = std::max(fabsf(v - low[c]), fabsf(v - high[c]));
                farthest += far * far;
            }
            least[i] = nearest;
            bound = std::min(bound, farthest);
        }
        std::vector<uint16_t> chosen;
        for (size_t i = 0; i < colours_.size(); ++i)
            if (least[i] <= bound)
                chosen.push_back(static_cast<uint16_t>(i));
        std::sort(chosen.begin(), chosen.end(), [&](uint16_t a, uint16_t b) { return least[a] < least[b]; });
        listOf_[cube] = static_cast<int32_t>(lists_.size());
        lists_.push_back(static_cast<uint16_t>(chosen.size()));
        leasts_.push_back(0);
        for (uint16_t i : chosen) {
            lists_.push_back(i);
            leasts_.push_back(least[i]);
        }
    }

    std::vector<Colour> colours_;
    std::vector<int32_t> listOf_;  // offset of each cube's list in lists_, -1: not made yet
    std::vector<uint16_t> lists_;
    std::vector<float> leasts_;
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
            Cell{{{static_cast<float>(static_cast<double>(s[0]) / n), static_cast<float>(static_cast<double>(s[1]) / n),
                   static_cast<float>(static_cast<double>(s[2]) / n)}},
                 n});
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
    std::sort(cells.begin() + static_cast<std::ptrdiff_t>(box.begin),
              cells.begin() + static_cast<std::ptrdiff_t>(box.end),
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
        NearestColour nearest(*centres);
        std::vector<double> weight(k, 0), sum(3 * k, 0);
        for (const Cell& cell : cells) {
            const uint32_t i = nearest.find(cell.mean);
            weight[i] += cell.weight;
            for (uint32_t c = 0; c < 3; ++c) sum[3 * i + c] += cell.weight * cell.mean.c[c];
        }
        float moved = 0;
        for (size_t i = 0; i < k; ++i) {
            if (weight[i] == 0)
                continue;  // nothing nearest: stays where it is
            for (size_t c = 0; c < 3; ++c) {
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
    const uint32_t wideBytes = picture->rowBytes(), narrowBytes = static_cast<uint32_t>(paddedRowLength(width));
    std::vector<Colour> colours;
    for (const Rgb& c : palette) colours.push_back(colourOf(c));
    NearestColour nearest(colours);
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
            // The pixel after x in this row's direction, the one before it.
            const size_t ahead = 3 * static_cast<size_t>(forward ? x + 2 : x),
                         behind = 3 * static_cast<size_t>(forward ? x : x + 2),
                         under = 3 * (static_cast<size_t>(x) + 1);
            for (size_t c = 0; c < 3; ++c) {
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
    picture->takeRowsOf(std::move(wide));
    return true;
}

// The shape of an indexed picture whose colours are those of its indices.
void describeColours(ImageShape* shape, uint32_t count) {
    shape->palette.assign(shape->colours, shape->colours + count);
    shape->naturalDepth = everyReaderDepth(shape->colours, count);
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
            // Its colours as the depth that holds them has them (a map of
            // its own stays): writers that choose by the colours (PNM) then
            // see the picture's, not the reader's layout.
            // Sun Raster gets the depth every reader takes.
            ImageShape& shape = picture->shape;
            const int32_t fitting = depthForColours(found);
            WritePalette own;
            if (shape.palette.empty() && choosePalette(*picture, fitting, &own, &found))
                shape.palette = own.colours;
            WritePalette two;
            shape.naturalDepth = fitting == 1 && choosePalette(*picture, 1, &two, &found)
                                     ? everyReaderDepth(two.colours.data(), static_cast<uint32_t>(two.colours.size()))
                                     : 8;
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
