#include "host/rastool/picture.h"

#include <stdint.h>

#include <new>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace {
const size_t kLargeBuffer = 4u << 20;
const size_t kHugePage = 2u << 20;
}  // namespace

bool PixelBuffer::allocate(size_t size) {
    release();
#if !defined(_WIN32)
    if (size >= kLargeBuffer && size <= SIZE_MAX - kHugePage) {
        const size_t length = size + kHugePage;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return false;
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
        madvise(reinterpret_cast<void*>(aligned), size & ~(kHugePage - 1), MADV_HUGEPAGE);
        mapping_ = base;
        mappingLength_ = length;
        bytes_ = reinterpret_cast<uint8_t*>(aligned);
        size_ = size;
        return true;
    }
#endif
    bytes_ = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    size_ = bytes_ != nullptr ? size : 0;
    return bytes_ != nullptr;
}

void PixelBuffer::release() {
#if !defined(_WIN32)
    if (mapping_ != nullptr) {
        munmap(mapping_, mappingLength_);
        mapping_ = nullptr;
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
