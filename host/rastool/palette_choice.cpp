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

// The distinct colours in order of appearance, up to limit + 1 of them.
std::vector<uint32_t> distinctColours(const Picture& picture, uint32_t limit) {
    std::vector<uint32_t> found;
    ColourIndex seen;
    const uint8_t* p = picture.pixels.data();
    const size_t count = static_cast<size_t>(picture.shape.width) * picture.shape.height;
    uint32_t last = 0xFFFFFFFF;  // no colour packs to this
    for (size_t i = 0; i < count; ++i, p += 3) {
        const uint32_t c = packRgb(p);
        if (c == last)
            continue;  // runs are common; skip the lookup
        last = c;
        if (seen.find(c) < 0) {
            found.push_back(c);
            if (found.size() > limit)
                break;
            seen.insert(c, static_cast<uint8_t>(found.size() - 1));
        }
    }
    return found;
}

void useColours(const std::vector<Rgb>& colours, WritePalette* palette) {
    palette->colours = colours;
    palette->greyRamp = false;
    for (size_t i = 0; i < colours.size(); ++i) {
        const Rgb& c = colours[i];
        const uint8_t bytes[3] = {c.red, c.green, c.blue};
        palette->index.insert(packRgb(bytes), static_cast<uint8_t>(i));
    }
}
}  // namespace

ColourIndex::ColourIndex() { memset(values_, 0xFF, sizeof values_); }

uint32_t ColourIndex::slotOf(uint32_t rgb) const { return (rgb * 2654435761u) >> 22; }

int32_t ColourIndex::find(uint32_t rgb) const {
    for (uint32_t slot = slotOf(rgb);; slot = (slot + 1) % kSlots) {
        if (values_[slot] < 0)
            return -1;
        if (keys_[slot] == rgb)
            return values_[slot];
    }
}

void ColourIndex::insert(uint32_t rgb, uint8_t index) {
    uint32_t slot = slotOf(rgb);
    while (values_[slot] >= 0) {
        if (keys_[slot] == rgb)
            return;
        slot = (slot + 1) % kSlots;
    }
    keys_[slot] = rgb;
    values_[slot] = index;
}

int32_t depthForColours(uint32_t count) {
    if (count <= 2)
        return 1;
    if (count <= 16)
        return 4;
    return count <= kMaxMapEntries ? 8 : 24;
}

bool choosePalette(const Picture& picture, int32_t depth, WritePalette* palette, uint32_t* coloursFound) {
    const uint32_t capacity = 1u << depth;
    const std::vector<uint32_t> colours = distinctColours(picture, kMaxMapEntries);
    *coloursFound = static_cast<uint32_t>(colours.size());
    if (colours.size() > capacity)
        return false;

    const std::vector<Rgb>& own = picture.shape.palette;
    if (!own.empty() && own.size() <= capacity) {
        WritePalette candidate;
        useColours(own, &candidate);
        bool holdsAll = true;
        for (uint32_t c : colours) holdsAll = holdsAll && candidate.index.find(c) >= 0;
        if (holdsAll) {
            *palette = candidate;
            return true;
        }
    }
    if (depth == 8 && allGrey(colours)) {
        palette->colours.clear();
        for (uint32_t level = 0; level < kMaxMapEntries; ++level) {
            const uint8_t v = static_cast<uint8_t>(level);
            palette->colours.push_back(Rgb{v, v, v});
        }
        palette->greyRamp = true;
        return true;
    }
    std::vector<Rgb> chosen;
    if (depth == 1 && onlyBlackAndWhite(colours))
        chosen = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    else
        for (uint32_t c : colours) chosen.push_back(unpack(c));
    useColours(chosen, palette);
    return true;
}
