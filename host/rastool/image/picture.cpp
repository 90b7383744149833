/*
 * Gives decoded images their memory and keeps their rows in the layout the writers expect.
 * allocatePicture reads the dimensions and depth already set in the shape, has imageBytes turn
 * them into a byte count, and hands that to PixelBuffer, which takes either a mapped block or the
 * heap. The other functions fill or test the colour table and zero the unused end of a row.
 */
#include "host/rastool/image/picture.h"

#include <stdint.h>
#include <string.h>

#include <new>

#include "host/rastool/sys/huge_pages.h"
#include "host/rastool/sys/out_of_memory.h"
#include "raster/row_layout.h"

bool PixelBuffer::allocate(size_t size) {
    // The old block goes first, so its pixels are lost even when the new allocation fails.
    release();
#if RASTOOL_HAS_HUGE_PAGES
    if (size >= kHugePageWorthy) {
        if (!mapHugePageBlock(size, &mapping_))
            return false;
        bytes_ = mapping_.data;
        size_ = size;
        return true;
    }
#endif
    // An empty picture still gets one byte, so that null means only failure.
    bytes_ = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    size_ = bytes_ != nullptr ? size : 0;
    return bytes_ != nullptr;
}

void PixelBuffer::release() {
#if RASTOOL_HAS_HUGE_PAGES
    if (mapping_.base != nullptr) {
        unmapHugePageBlock(mapping_);
        mapping_ = HugePageBlock();
        // Null here makes the delete[] below do nothing for a mapped block.
        bytes_ = nullptr;
    }
#endif
    delete[] bytes_;
    bytes_ = nullptr;
    size_ = 0;
}

void useGreyLevels(ImageShape* shape) {
    shape->bitsPerPixel = 8;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        shape->colours[i] = Rgb{v, v, v};
    }
}

void useWhiteThenBlack(ImageShape* shape) {
    shape->bitsPerPixel = 1;
    memset(shape->colours, 0, sizeof shape->colours);
    shape->colours[0] = Rgb{255, 255, 255};
}

bool indicesAreGreyLevels(const ImageShape& shape) {
    if (shape.bitsPerPixel != 8)
        return false;
    for (uint32_t i = 0; i < 256; ++i)
        if (shape.colours[i] != Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)})
            return false;
    return true;
}

void clearRowTail(uint8_t* row, uint32_t width, int32_t bitsPerPixel) {
    // A Picture's row, whose length fits in 32 bits.
    const uint32_t used = static_cast<uint32_t>(unpaddedRowLength(width, bitsPerPixel));
    // Wrapping of the product is harmless, as 2^32 is a multiple of 8. Ten 1-bit pixels leave bits
    // = 2, and the mask 0xC0 keeps the top two.
    const uint32_t bits = width * static_cast<uint32_t>(bitsPerPixel) % 8;
    if (bits != 0)
        row[used - 1] &= static_cast<uint8_t>(0xFF << (8 - bits));
    if (paddedRowLength(used) > used)
        row[used] = 0;
}

size_t imageBytes(uint32_t width, uint32_t height, int32_t bitsPerPixel) {
    // The width limit keeps a row of eight bytes a pixel (a reader's 16-bit
    // colour and alpha) within 32 bits.
    if (width > 0x0FFFFFFF)
        return 0;
    const int64_t rowBytes = paddedRowLength(unpaddedRowLength(width, bitsPerPixel));
    // Multiplied in 64 bits: 30000 x 30000 at 24 bits is 2,700,000,000 bytes, past the limit, so
    // 0.
    const uint64_t bytes = rowBytes > 0 ? static_cast<uint64_t>(rowBytes) * height : 0;
    // Half the address space at most: a 32-bit process cannot hold more.
    return bytes <= 0x7FFFFFFFu ? static_cast<size_t>(bytes) : 0;
}

bool allocatePicture(Picture* picture, std::string* error) {
    const uint32_t width = picture->shape.width, height = picture->shape.height;
    const size_t bytes = imageBytes(width, height, picture->shape.bitsPerPixel);
    // Zero bytes is an error only when neither side is zero; an empty image passes.
    if (bytes == 0 && width != 0 && height != 0) {
        *error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels do not fit in the memory of a 32-bit process)";
        return false;
    }
    if (!picture->pixels.allocate(bytes)) {
        *error = outOfMemoryText(bytes);
        return false;
    }
    return true;
}
