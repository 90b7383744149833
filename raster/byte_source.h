// The loader's read buffer as a source of file bytes.
//
// Bytes are taken from a buffer of fixed size, strictly in order. Right after
// the buffer's last byte is taken, the buffer is refilled whole and taking
// starts again at its first byte, even when no further byte will be needed:
// the moments of the reads are part of the loader's contract with the host.
//
// Taking a byte never fails. A refill that finds the end of the file leaves
// zeros in the part of the buffer it could not fill, so bytes past the end of
// the data read as 0.
//
// Besides single bytes, the source hands out the span from the position to the
// end of the buffer, so callers can copy stretches in bulk.
#pragma once

#include <stdint.h>
#include <string.h>

class ByteSource {
public:
    // Fills the whole buffer of size bytes with the next bytes of the data,
    // zero past their end.
    typedef void (*Refill)(void* context, uint8_t* buffer, uint32_t size);

    // buffer must already hold its first fill; size is at least 1.
    ByteSource(uint8_t* buffer, uint32_t size, Refill refill, void* context)
        : buffer_(buffer), size_(size), position_(0), refill_(refill), context_(context) {}

    // Bytes from the position to the end of the buffer: always 1 or more.
    uint32_t available() const { return size_ - position_; }
    const uint8_t* cursor() const { return buffer_ + position_; }

    // Takes count bytes of the span, count <= available().
    void advance(uint32_t count) {
        position_ += count;
        if (position_ == size_) {
            refill_(context_, buffer_, size_);
            position_ = 0;
        }
    }

    uint8_t takeByte() {
        const uint8_t byte = buffer_[position_];
        advance(1);
        return byte;
    }

    // Takes count bytes into destination, a span at a time.
    void take(uint8_t* destination, uint32_t count) {
        while (count > 0) {
            const uint32_t piece = count < available() ? count : available();
            memcpy(destination, cursor(), piece);
            destination += piece;
            count -= piece;
            advance(piece);
        }
    }

private:
    uint8_t* buffer_;
    uint32_t size_;
    uint32_t position_;
    Refill refill_;
    void* context_;
};
