#include "host/rastool/image/palette_choice.h"

#include <string.h>

#include "raster/row_layout.h"

namespace {
const uint32_t kMaxMapEntries = 256;

bool allGrey(const std::vector<uint32_t>& colours) {
    for (uint32_t c : colours)
        if ((c >> 16) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF))
            return false;
    return true;
}

bool onlyBlackAndWhite(const std::vector<uint32_t>& colours) {
    for (uint32_t c : colours)
        if (c != 0 && c != 0xFFFFFF)
            return false;
    return true;
}

Rgb unpack(uint32_t c) {
    return Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// What a scan of the pixels found.
struct Found {
    std::vector<uint32_t> colours;  // distinct, in order of appearance
    bool usedIndex[256] = {};       // indexed pictures: the indices that occur
};

// 24 bits: the distinct colours in order of appearance, up to limit + 1 of
// them. A look-up costs less than a branch that photo-like pixels make
// unforeseeable, so each pixel is looked up.
void scanColours(const Picture& picture, uint32_t limit, Found* found) {
    const ImageShape& shape = picture.shape;
    const uint32_t red = shape.redFirst ? 0 : 2, blue = shape.redFirst ? 2 : 0;
    ColourTable seen;
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* p = picture.row(y);
        for (uint32_t x = 0; x < shape.width; ++x, p += 3) {
            const uint32_t c = static_cast<uint32_t>(p[red]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[blue];
            if (seen.find(c) < 0) {
                found->colours.push_back(c);
                if (found->colours.size() > limit)
                    return;
                seen.insert(c, 0);
            }
        }
    }
}

// Indexed layouts: the indices that occur, marked without a branch a
// pixel: whole bytes in a table of the 256 byte values (a byte of 1 or 4-bit
// pixels holds 8 or 2 of them), the pixels of a last partial byte one by
// one. Stops once every index has been seen.
void markIndices(const Picture& picture, bool used[256]) {
    const ImageShape& shape = picture.shape;
    const uint32_t bits = static_cast<uint32_t>(shape.bitsPerPixel);
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1, indices = 1u << bits;
    const uint32_t wholeBytes = shape.width / perByte, left = shape.width % perByte;
    uint8_t byteSeen[256] = {};
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (uint32_t x = 0; x < wholeBytes; ++x) byteSeen[row[x]] = 1;
        for (uint32_t p = 0; p < left; ++p) used[row[wholeBytes] >> (8 - bits * (p + 1)) & mask] = true;
        if (y % 16 != 15 && y + 1 != shape.height)
            continue;
        uint32_t count = 0;
        for (uint32_t b = 0; b < 256; ++b)
            if (byteSeen[b])
                for (uint32_t p = 0; p < perByte; ++p) used[b >> (8 - bits * (p + 1)) & mask] = true;
        for (uint32_t i = 0; i < indices; ++i) count += used[i] ? 1 : 0;
        if (count == indices)
            return;
    }
}

// The used indices in the order they first appear, up to the last of them
// to appear. A byte value met once holds no new index when met again, so
// each byte costs one look-up in a table of the 256 values, rarely false.
void orderIndices(const Picture& picture, const bool used[256], std::vector<uint8_t>* order) {
    const ImageShape& shape = picture.shape;
    const uint32_t bits = static_cast<uint32_t>(shape.bitsPerPixel);
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    const uint32_t wholeBytes = shape.width / perByte, left = shape.width % perByte;
    uint32_t total = 0;
    for (uint32_t i = 0; i < 256; ++i) total += used[i] ? 1 : 0;
    bool noted[256] = {}, byteMet[256] = {};
    const auto note = [&](uint32_t index) {
        if (!noted[index]) {
            noted[index] = true;
            order->push_back(static_cast<uint8_t>(index));
        }
    };
    for (uint32_t y = 0; y < shape.height && order->size() < total; ++y) {
        const uint8_t* row = picture.row(y);
        for (uint32_t x = 0; x < wholeBytes; ++x) {
            if (byteMet[row[x]])
                continue;
            byteMet[row[x]] = true;
            for (uint32_t p = 0; p < perByte; ++p) note(row[x] >> (8 - bits * (p + 1)) & mask);
        }
        for (uint32_t p = 0; p < left; ++p) note(row[wholeBytes] >> (8 - bits * (p + 1)) & mask);
    }
}

// The distinct colours of the indices in this order.
void coloursOf(const ImageShape& shape, const std::vector<uint8_t>& order, std::vector<uint32_t>* colours) {
    ColourTable seen;
    colours->clear();
    for (uint8_t i : order) {
        const uint32_t c = packRgb(shape.colours[i]);
        if (seen.find(c) < 0) {
            seen.insert(c, 0);
            colours->push_back(c);
        }
    }
}

void scanIndices(const Picture& picture, Found* found) {
    const uint32_t inOrder = picture.shape.indicesInOrder;
    for (uint32_t i = 0; i < inOrder && i < 256; ++i) found->usedIndex[i] = true;
    if (inOrder == 0)
        markIndices(picture, found->usedIndex);
    std::vector<uint8_t> inIndexOrder;
    for (uint32_t i = 0; i < 256; ++i)
        if (found->usedIndex[i])
            inIndexOrder.push_back(static_cast<uint8_t>(i));
    // In index order for now; putInOrderOfAppearance when that order counts.
    coloursOf(picture.shape, inIndexOrder, &found->colours);
}

void putInOrderOfAppearance(const Picture& picture, Found* found) {
    if (!picture.shape.indexed())
        return;  // scanColours found them in that order
    std::vector<uint8_t> order;
    for (uint32_t i = 0; i < picture.shape.indicesInOrder && i < 256; ++i) order.push_back(static_cast<uint8_t>(i));
    if (order.empty())
        orderIndices(picture, found->usedIndex, &order);
    coloursOf(picture.shape, order, &found->colours);
}

void scan(const Picture& picture, uint32_t limit, Found* found) {
    if (picture.shape.indexed())
        scanIndices(picture, found);
    else
        scanColours(picture, limit, found);
}

void useColours(const std::vector<Rgb>& colours, WritePalette* palette) {
    palette->colours = colours;
    palette->greyRamp = false;
    for (size_t i = 0; i < colours.size(); ++i) palette->index.insert(packRgb(colours[i]), static_cast<uint8_t>(i));
}

// The file's index of each index an indexed picture uses.
void mapIndices(const ImageShape& shape, const Found& found, WritePalette* palette) {
    palette->sameIndices = true;
    for (uint32_t i = 0; i < 256; ++i) {
        if (!found.usedIndex[i]) {
            palette->indexOf[i] = 0;
            continue;
        }
        const Rgb& c = shape.colours[i];
        const int32_t index = palette->greyRamp ? c.red : palette->index.find(packRgb(c));
        palette->indexOf[i] = static_cast<uint8_t>(index < 0 ? 0 : index);
        palette->sameIndices = palette->sameIndices && palette->indexOf[i] == i;
    }
}
}  // namespace

void ColourTable::insert(uint32_t rgb, uint8_t index) {
    uint32_t& block = blockOf_[rgb >> 8];
    if (block == 0) {
        block = static_cast<uint32_t>(entries_.size());
        entries_.resize(entries_.size() + 256, -1);
    }
    int16_t& entry = entries_[block + (rgb & 0xFF)];
    if (entry < 0)
        entry = index;
}

// Screen dumps and drawings are runs of one colour: with withRuns, four
// pixels that repeat the last colour looked up (its bytes four times over, as
// three words) take no look-up, and count in *runPixels. In a photo-like
// row the test costs more than it saves (it nearly always fails, yet the
// loop runs at half the speed), hence the choice a row at a time.
template <bool withRuns>
uint32_t ColourIndexer::indexPixels(const uint8_t* row, uint32_t width, uint8_t* out, uint32_t* runPixels) {
    ColourTable::View lookUp = table_.view();
    const uint8_t* p = row;
    // Set by every look-up; pixel 0 is always looked up, so no run is
    // tested before the first is set.
    uint32_t run[3] = {0, 0, 0};
    uint8_t runIndex = 0;
    uint32_t repeated = 0;
    for (uint32_t x = 0; x < width;) {
        if (withRuns && x != 0 && width - x >= 4) {
            uint32_t four[3];
            memcpy(four, p, 12);
            if (((four[0] ^ run[0]) | (four[1] ^ run[1]) | (four[2] ^ run[2])) == 0) {  // one branch, not three
                memset(out + x, runIndex, 4);
                x += 4;
                p += 12;
                repeated += 4;
                continue;
            }
        }
        // The table is keyed by the pixel's bytes as they lie (a 32-bit
        // load, but at a row's last pixel, whose next byte may be past the
        // rows); the colour is made only for a new one.
        uint32_t key;
        if (x + 1 < width) {
            memcpy(&key, p, 4);
            key &= 0xFFFFFF;  // little-endian: the pixel's three bytes
        } else {
            key = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
        }
        int32_t i = lookUp.find(key);
        if (i < 0) {
            if (count_ == limit_)
                return x;
            i = static_cast<int32_t>(count_);
            colours_[count_++] = Rgb{p[red_], p[1], p[blue_]};
            table_.insert(key, static_cast<uint8_t>(i));
            lookUp = table_.view();
        }
        out[x] = static_cast<uint8_t>(i);
        if (withRuns) {
            runIndex = static_cast<uint8_t>(i);
            run[0] = key | key << 24;
            run[1] = key >> 8 | key << 16;
            run[2] = key >> 16 | key << 8;
        }
        ++x;
        p += 3;
    }
    *runPixels = repeated;
    return width;
}

uint32_t ColourIndexer::indexRow(const uint8_t* row, uint32_t width, uint8_t* out) {
    // Runs are looked for in a row after one that was mostly runs, and in
    // every 16th row, so that a picture that changes is followed.
    const bool withRuns = runsPaid_ || rowsIndexed_ % 16 == 0;
    ++rowsIndexed_;
    uint32_t runPixels = 0;
    const uint32_t done =
        withRuns ? indexPixels<true>(row, width, out, &runPixels) : indexPixels<false>(row, width, out, &runPixels);
    if (withRuns)
        runsPaid_ = runPixels >= width / 2;
    return done;
}

void ColourIndexer::describe(ImageShape* shape) const {
    shape->bitsPerPixel = 8;
    shape->indicesInOrder = count_;
    memset(shape->colours, 0, sizeof shape->colours);
    for (uint32_t i = 0; i < count_; ++i) shape->colours[i] = colours_[i];
}

bool indexInPlace(Picture* picture, uint32_t limit) {
    ImageShape& shape = picture->shape;
    if (shape.indexed())
        return true;
    const uint32_t red = shape.redFirst ? 0 : 2, blue = shape.redFirst ? 2 : 0;
    const uint32_t wideBytes = picture->rowBytes(), narrowBytes = static_cast<uint32_t>(paddedRowLength(shape.width));
    uint8_t* pixels = picture->pixels.data();
    ColourIndexer indexer(limit, shape.redFirst);
    // Index (x, y) lands at y * narrowBytes + x, never past the pixel it
    // comes from (y * wideBytes + 3 * x), which has been read by then.
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* wideRow = pixels + static_cast<size_t>(y) * wideBytes;
        uint8_t* out = pixels + static_cast<size_t>(y) * narrowBytes;
        const uint32_t done = indexer.indexRow(wideRow, shape.width, out);
        if (done < shape.width) {
            // Back as it was, from the last index written to the first:
            // each colour lands at or past its index.
            const Rgb* colours = indexer.colours();
            for (uint32_t by = y + 1; by-- > 0;) {
                uint8_t* wide = pixels + static_cast<size_t>(by) * wideBytes;
                const uint8_t* narrow = pixels + static_cast<size_t>(by) * narrowBytes;
                for (uint32_t bx = by == y ? done : shape.width; bx-- > 0;) {
                    const Rgb& back = colours[narrow[bx]];
                    uint8_t* q = wide + 3 * bx;
                    q[red] = back.red;
                    q[1] = back.green;
                    q[blue] = back.blue;
                }
                clearRowTail(wide, shape.width, 24);
            }
            return false;
        }
        clearRowTail(out, shape.width, 8);
    }
    indexer.describe(&shape);
    return true;
}

int32_t depthForColours(uint32_t count) {
    if (count <= 2)
        return 1;
    if (count <= 16)
        return 4;
    return count <= kMaxMapEntries ? 8 : 24;
}

int32_t everyReaderDepth(const Rgb* colours, uint32_t count) {
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        if (colours[i] != white && colours[i] != black)
            return 8;
    return 1;
}

bool choosePalette(const Picture& picture, int32_t depth, WritePalette* palette, uint32_t* coloursFound) {
    const uint32_t capacity = 1u << depth;
    Found found;
    scan(picture, capacity, &found);
    if (found.colours.size() > capacity) {
        // Count on, for a message that names the depth that holds them.
        if (capacity < kMaxMapEntries && !picture.shape.indexed()) {
            found.colours.clear();
            scan(picture, kMaxMapEntries, &found);
        }
        *coloursFound = static_cast<uint32_t>(found.colours.size());
        return false;
    }
    *coloursFound = static_cast<uint32_t>(found.colours.size());
    const std::vector<uint32_t>& colours = found.colours;

    bool chosen = false;
    const std::vector<Rgb>& own = picture.shape.palette;
    if (!own.empty() && own.size() <= capacity) {
        ColourTable ownIndex;
        for (size_t i = 0; i < own.size(); ++i) ownIndex.insert(packRgb(own[i]), static_cast<uint8_t>(i));
        bool holdsAll = true;
        for (uint32_t c : colours) holdsAll = holdsAll && ownIndex.find(c) >= 0;
        if (holdsAll) {
            useColours(own, palette);
            chosen = true;
        }
    }
    if (!chosen && depth == 8 && allGrey(colours)) {
        palette->colours.clear();
        for (uint32_t level = 0; level < kMaxMapEntries; ++level) {
            const uint8_t v = static_cast<uint8_t>(level);
            palette->colours.push_back(Rgb{v, v, v});
        }
        palette->greyRamp = true;
        chosen = true;
    }
    if (!chosen) {
        std::vector<Rgb> inOrder;
        putInOrderOfAppearance(picture, &found);
        if (depth == 1 && onlyBlackAndWhite(colours))
            inOrder = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        else
            for (uint32_t c : colours) inOrder.push_back(unpack(c));
        useColours(inOrder, palette);
    }
    if (picture.shape.indexed())
        mapIndices(picture.shape, found, palette);
    return true;
}
