/*
 * Shrinks 8-bit indices to PNG samples of 1, 2, 4 or 8 bits: one pass marks the indices a picture
 * uses, the form is chosen from those marks, and its value table gives the samples that are then
 * packed into bytes.
 */
#include "host/rastool/formats/png_depth.h"

#include <string.h>

uint8_t pngPaletteDepthFor(uint32_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

PngIndexForm pngIndexFormOf(const ImageShape& shape, const bool used[256]) {
    PngIndexForm form;
    int largest = 0;
    bool grey = true;
    for (int i = 0; i < 256; ++i)
        if (used[i]) {
            largest = i;
            grey = grey && shape.colours[i].isGrey();
        }
    const uint8_t paletteDepth = pngPaletteDepthFor(static_cast<uint32_t>(largest) + 1);
    if (grey) {
        // Stopping at the palette's depth keeps grey from costing more bits than the palette
        // would. Used levels 0, 85 and 255 at indices 0 to 2 allow 2 bits: step 255 fails on 85,
        // step 85 fits, and the samples are 0, 1 and 3.
        for (uint32_t depth = 1; depth <= paletteDepth; depth *= 2) {
            const uint32_t step = 255 / ((1u << depth) - 1);
            bool fits = true;
            for (int i = 0; i < 256 && fits; ++i) fits = !used[i] || shape.colours[i].red % step == 0;
            if (!fits)
                continue;
            form.grey = true;
            form.bitDepth = static_cast<uint8_t>(depth);
            for (int i = 0; i < 256; ++i) form.valueOf[i] = static_cast<uint8_t>(shape.colours[i].red / step);
            return form;
        }
    }
    form.bitDepth = paletteDepth;
    // Unused entries below the largest index stay, so the indices need no renumbering.
    form.palette.assign(shape.colours, shape.colours + largest + 1);
    for (int i = 0; i < 256; ++i) form.valueOf[i] = static_cast<uint8_t>(i);
    return form;
}

void indicesUsed(const Picture& picture, bool used[256]) {
    memset(used, 0, 256 * sizeof used[0]);
    for (uint32_t y = 0; y < picture.shape.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (uint32_t x = 0; x < picture.shape.width; ++x) used[row[x]] = true;
    }
}

void packPngSamples(const uint8_t* values, uint32_t width, uint8_t bitDepth, uint8_t* out) {
    if (bitDepth == 8) {
        memcpy(out, values, width);
        return;
    }
    const uint32_t perByte = 8u / bitDepth;
    const uint32_t mask = (1u << bitDepth) - 1;
    for (uint32_t x = 0; x < width; x += perByte) {
        uint32_t b = 0;
        // Positions past the width shift in zeros: 2-bit values 1, 2, 3 become 0x6C.
        for (uint32_t i = 0; i < perByte; ++i) b = b << bitDepth | (x + i < width ? values[x + i] & mask : 0u);
        out[x / perByte] = static_cast<uint8_t>(b);
    }
}
