/*
 * Gets and frees the memory of a decoded picture. allocatePicture takes the size from
 * rgbImageBytes and hands it to PixelBuffer::allocate, which uses a huge-page mapping for large
 * blocks and the heap otherwise. release tells the two apart by mapping_, which stays null for
 * heap memory.
 */
#include "host/rastool/picture.h"

#include <stdint.h>

#include <new>

#include "host/huge_pages.h"

bool PixelBuffer::allocate(size_t size) {
    release();
#if HOST_HAS_HUGE_PAGES
    MappedBlock block;
    if (size >= kHugePageWorthy) {
        if (!mapWithHugePages(size, 0, &block))
            return false;
        mapping_ = block.base;
        mappingLength_ = block.length;
        bytes_ = block.data;
        size_ = size;
        return true;
    }
#endif
    // A size of 0 still asks for one byte, so a null pointer means failure alone.
    bytes_ = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    size_ = bytes_ != nullptr ? size : 0;
    return bytes_ != nullptr;
}

void PixelBuffer::release() {
#if HOST_HAS_HUGE_PAGES
    if (mapping_ != nullptr) {
        unmapBlock(mapping_, mappingLength_);
        mapping_ = nullptr;
        // This pointed into the mapping just removed; null makes the delete[] below do nothing.
        bytes_ = nullptr;
    }
#endif
    delete[] bytes_;
    bytes_ = nullptr;
    size_ = 0;
}

size_t rgbImageBytes(uint32_t width, uint32_t height) {
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 3;
    // Half the address space at most: a 32-bit process cannot hold more.
    return bytes <= 0x7FFFFFFFu ? static_cast<size_t>(bytes) : 0;
}

bool allocatePicture(Picture* picture, std::string* error) {
    const uint32_t width = picture->shape.width, height = picture->shape.height;
    const size_t bytes = rgbImageBytes(width, height);
    // An empty image also gives 0 and is allowed. 30000 x 30000 x 3 = 2700000000 is over the limit
    // and refused.
    if (bytes == 0 && width != 0 && height != 0) {
        *error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels do not fit in the memory of a 32-bit process)";
        return false;
    }
    if (!picture->pixels.allocate(bytes)) {
        *error = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    return true;
}
