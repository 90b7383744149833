// The host's decoded image: 8-bit red, green and blue per pixel, row after
// row from the top, plus what the source told about itself.
//
// Every format rastool reads becomes a Picture (or is streamed row by row in
// the same RGB form), and every writer takes it from there.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
    bool isGrey() const { return red == green && green == blue; }
};

// Pixel storage that is not cleared when it is made: every byte is written by
// the decoder, and clearing a 48 MiB block first would touch every page twice.
// Large buffers are mapped with transparent huge pages where the system has
// them, so that their first touch costs a few dozen page faults, not
// thousands.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer() { release(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    PixelBuffer(PixelBuffer&& other) noexcept { take(other); }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // False when the memory is not there.
    bool allocate(size_t size);
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    void release();
    void take(PixelBuffer& other) {
        bytes_ = other.bytes_;
        size_ = other.size_;
        mapping_ = other.mapping_;
        mappingLength_ = other.mappingLength_;
        other.bytes_ = nullptr;
        other.size_ = 0;
        other.mapping_ = nullptr;
        other.mappingLength_ = 0;
    }
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;  // set when bytes_ lies in a mapping of its own
    size_t mappingLength_ = 0;
};

// What a source says about its kind, shared by whole pictures and by streamed
// rows.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    // The Sun Raster depth that keeps the source as it is: the file's depth
    // for Sun Raster, 1 for black-and-white, 8 for grey, 24 for colour.
    int32_t naturalDepth = 24;
    // The source holds grey levels only (PGM, PBM, grey PNG, an indexed Sun
    // Raster file with a grey palette); grey writers then write one channel.
    bool grey = false;
    // The colour map of an indexed source, in its order; empty otherwise.
    // Writing at a depth of 8 or less keeps it when it still fits.
    std::vector<Rgb> palette;
};

struct Picture {
    ImageShape shape;
    PixelBuffer pixels;  // shape.width * shape.height * 3 bytes

    const uint8_t* row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * shape.width * 3; }
    uint8_t* row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * shape.width * 3; }
    Rgb at(uint32_t x, uint32_t y) const {
        const uint8_t* p = row(y) + static_cast<size_t>(x) * 3;
        return Rgb{p[0], p[1], p[2]};
    }
};

// Room for width x height RGB pixels; false with a message when the size does
// not fit in memory (size_t is 32 bits here).
bool allocatePicture(Picture* picture, std::string* error);

// Bytes of width x height RGB pixels, or 0 when they do not fit in a block
// this process can ask for.
size_t rgbImageBytes(uint32_t width, uint32_t height);
