#include "host/rastool/picture.h"

#include <new>

bool PixelBuffer::allocate(size_t size) {
    bytes_.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    size_ = bytes_ ? size : 0;
    return bytes_ != nullptr;
}

size_t rgbImageBytes(uint32_t width, uint32_t height) {
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 3;
    // Half the address space at most: a 32-bit process cannot hold more.
    return bytes <= 0x7FFFFFFFu ? static_cast<size_t>(bytes) : 0;
}

bool allocatePicture(Picture* picture, std::string* error) {
    const uint32_t width = picture->shape.width, height = picture->shape.height;
    const size_t bytes = rgbImageBytes(width, height);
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
