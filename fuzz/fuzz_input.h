// Parameters of a fuzz run taken from the end of the input, so that the
// front stays a whole file (the seed corpus is plain Sun Raster files and
// streams). Past the front, a parameter reads as 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t take8() { return size_ > 0 ? data_[--size_] : 0; }
    uint16_t take16() { return static_cast<uint16_t>(take8() | take8() << 8); }
    uint32_t take32() { return static_cast<uint32_t>(take16()) | static_cast<uint32_t>(take16()) << 16; }

    // What is left in front of the parameters taken so far.
    const uint8_t* rest() const { return data_; }
    size_t restSize() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};
