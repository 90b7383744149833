#include "raster/colour_map.h"

namespace {
MapColour entry(uint8_t red, uint8_t green, uint8_t blue) { return MapColour{red, green, blue}; }

// Entry j is the grey step * j.
uint32_t greyRamp(uint32_t count, uint32_t step, MapColour* entries) {
    for (uint32_t j = 0; j < count; ++j) {
        const uint8_t grey = static_cast<uint8_t>(j * step);
        entries[j] = entry(grey, grey, grey);
    }
    return count;
}

// Index 0 white and index 1 black, as Sun's monochrome frame buffers show a
// 1-bit image.
uint32_t whiteBlack(MapColour* entries) {
    entries[0] = entry(255, 255, 255);
    entries[1] = entry(0, 0, 0);
    return 2;
}

// Three planes of k bytes; the one or two bytes past them belong to no entry.
// The loader refuses longer maps; the clamp keeps every index inside 768 bytes.
uint32_t planarMap(uint32_t mapLength, const uint8_t* map, MapColour* entries) {
    const uint32_t length = mapLength < RASTER_MAX_MAP_LENGTH ? mapLength : RASTER_MAX_MAP_LENGTH;
    const uint32_t count = length / 3;
    for (uint32_t i = 0; i < count; ++i) entries[i] = entry(map[i], map[count + i], map[2 * count + i]);
    return count;
}
}  // namespace

uint32_t loadedPalette(uint16_t mapType, uint32_t mapLength, int32_t depth, const uint8_t* map, MapColour* entries) {
    if (mapType == RMT_EQUAL_RGB && mapLength > 0)
        return planarMap(mapLength, map, entries);
    if (depth == 1)  // RMT_RAW at depth 1 gets white, black like every other map type.
        return whiteBlack(entries);
    // An 8-bit file with a raw map gets 16 greys, 0, 17 ... 255, not 256: the
    // format's loading rules ask for this ramp, and indices above 15 have no
    // entry. Hosts see such files as they always have with this filter.
    if (depth == 8)
        return mapType == RMT_RAW ? greyRamp(16, 17, entries) : greyRamp(256, 1, entries);
    return 0;
}

uint32_t writeColourMap(const MapColour* colours, uint32_t count, uint8_t* map) {
    uint8_t* reds = map;
    uint8_t* greens = reds + count;
    uint8_t* blues = greens + count;
    for (uint32_t i = 0; i < count; ++i) {
        reds[i] = colours[i].red;
        greens[i] = colours[i].green;
        blues[i] = colours[i].blue;
    }
    return colourMapLength(count);
}
