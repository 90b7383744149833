/*
 * Picks the colour map for writing a picture at an indexed depth, without changing a colour.
 * choosePalette scans for the distinct colours, packed with red in the high byte and blue in the
 * low one, and returns false with their count when they exceed the depth's capacity. Otherwise it
 * settles on the picture's own map, the 256 grey levels, white and black, or the colours found,
 * and for an indexed picture also builds the table from old indices to new. ColourTable serves
 * both as the set of colours seen and as the lookup from colour to index.
 */
#include "host/rastool/palette_choice.h"

#include <string.h>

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
// them. Runs are common, so a pixel like the one before it is skipped.
void scanColours(const Picture& picture, uint32_t limit, Found* found) {
    const ImageShape& shape = picture.shape;
    const uint32_t red = shape.redFirst ? 0 : 2, blue = shape.redFirst ? 2 : 0;
    ColourTable seen;
    uint32_t last = 0xFFFFFFFF;  // no colour packs to this
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* p = picture.row(y);
        for (uint32_t x = 0; x < shape.width; ++x, p += 3) {
            const uint32_t c = static_cast<uint32_t>(p[red]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[blue];
            if (c == last)
                continue;
            last = c;
            if (seen.find(c) < 0) {
                found->colours.push_back(c);
                if (found->colours.size() > limit)
                    return;
                // The table is used as a set here: the stored 0 just makes find return a value
                // that is not negative.
                seen.insert(c, 0);
            }
        }
    }
}

// Indexed layouts: the indices in order of appearance, then their colours.
// A byte like the one before it holds no new index and is skipped whole.
void scanIndices(const Picture& picture, Found* found) {
    const ImageShape& shape = picture.shape;
    const uint32_t bits = static_cast<uint32_t>(shape.bitsPerPixel);
    // At 4 bits perByte is 2 and mask 15, so byte 0x5A yields index 5, then 10. At 1 bit, a width
    // of 10 is one whole byte and 2 pixels in the top bits of the next.
    const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    const uint32_t wholeBytes = shape.width / perByte, left = shape.width % perByte;
    uint8_t order[256];
    uint32_t count = 0;
    const auto note = [&](uint32_t index) {
        if (!found->usedIndex[index]) {
            found->usedIndex[index] = true;
            order[count++] = static_cast<uint8_t>(index);
        }
    };
    int32_t last = -1;
    // Once all 2^bits indices have been seen, no later row can add one.
    for (uint32_t y = 0; y < shape.height && count < (1u << bits); ++y) {
        const uint8_t* row = picture.row(y);
        for (uint32_t x = 0; x < wholeBytes; ++x) {
            if (row[x] == last)
                continue;
            last = row[x];
            for (uint32_t p = 0; p < perByte; ++p) note(row[x] >> (8 - bits * (p + 1)) & mask);
        }
        // The pixels of a last partial byte; its other bits are not pixels.
        for (uint32_t p = 0; p < left; ++p) note(row[wholeBytes] >> (8 - bits * (p + 1)) & mask);
        if (left > 0)
            last = -1;
    }
    ColourTable seen;
    for (uint32_t i = 0; i < count; ++i) {
        // Two indices may share a colour, which then counts once against the capacity.
        const uint32_t c = packRgb(shape.colours[order[i]]);
        if (seen.find(c) < 0) {
            seen.insert(c, 0);
            found->colours.push_back(c);
        }
    }
}

// limit holds for the 24-bit scan alone; an indexed picture has at most 256 colours and is counted
// in full.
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
        // The grey ramp leaves palette->index unfilled, because the level is itself the index.
        const int32_t index = palette->greyRamp ? c.red : palette->index.find(packRgb(c));
        palette->indexOf[i] = static_cast<uint8_t>(index < 0 ? 0 : index);
        // If index 3 repeats the colour of index 1 in a kept map, the lookup gives 1 for both, so
        // sameIndices turns false. Unused indices do not affect it.
        palette->sameIndices = palette->sameIndices && palette->indexOf[i] == i;
    }
}
}  // namespace

// Adds a block of 256 entries for each new red and green pair. Block numbers start at 1 because 0
// in blockOf_ means none yet: a first colour 0x123456 gets block 1, entry 0x56. A colour inserted
// again keeps its first index.
void ColourTable::insert(uint32_t rgb, uint8_t index) {
    uint16_t& block = blockOf_[rgb >> 8];
    if (block == 0) {
        entries_.resize(entries_.size() + 256, -1);
        block = static_cast<uint16_t>(entries_.size() / 256);
    }
    int16_t& entry = entries_[(block - 1) * 256 + (rgb & 0xFF)];
    if (entry < 0)
        entry = index;
}

int32_t depthForColours(uint32_t count) {
    if (count <= 2)
        return 1;
    if (count <= 16)
        return 4;
    return count <= kMaxMapEntries ? 8 : 24;
}

bool choosePalette(const Picture& picture, int32_t depth, WritePalette* palette, uint32_t* coloursFound) {
    // Indices are stored in a byte, so depth must be at most 8: depths 1, 4 and 8 give 2, 16 and
    // 256 entries.
    const uint32_t capacity = 1u << depth;
    Found found;
    scan(picture, capacity, &found);
    if (found.colours.size() > capacity) {
        // Count on, for a message that names the depth that holds them.
        if (capacity < kMaxMapEntries && !picture.shape.indexed()) {
            // The scan appends, so the list is emptied first. With 20 colours at depth 4 the first
            // scan stopped at 17; this one finds 20, for which depthForColours gives 8. A result
            // of 257 means more than 256.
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
    // The picture's own map is preferred, unused entries included, if it fits and holds each
    // colour found.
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
