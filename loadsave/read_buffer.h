// Filling the loader's read buffer from the file, and telling whether a failed
// read reached the bytes the load used.
#pragma once

#include <stdint.h>

#include "raster/byte_source.h"

// What the fills of one load have seen. Offsets count the pixel data's bytes
// from the first one read into the buffer.
struct ReadBufferState {
    int32_t file;
    uint32_t size;              // the read buffer's bytes
    uint32_t fills;             // the first fill and every refill so far
    int64_t firstFailedOffset;  // where the first failed fill's bytes start; -1: none failed
};

ReadBufferState startReadBuffer(int32_t file, uint32_t size);

// One hostRead of the whole buffer, for the first fill and for every refill
// (a ByteSource::Refill; context points to the ReadBufferState). A short count
// is the end of the file, not an error; the part of the buffer the read did
// not fill is set to 0, so bytes past the end of the file are 0 and never
// stale or uninitialised. A failed read (negative) fills nothing and is
// noted, so that the loader can refuse what it read.
void fillReadBuffer(void* context, uint8_t* buffer, uint32_t size);

// True when a fill failed whose bytes are data of the file (it starts before
// dataLength, the bytes from the data start to the end of the file) and the
// load took some of them. A failed fill past the end of the file, such as the
// refill right after its last byte, only finds the end: some kernels report
// the end as -1, and such a load is as sound as one that gets 0.
// Inline: a plain load asks after every row, and almost always no fill failed.
inline bool readFailureReached(const ReadBufferState& state, const ByteSource& source, uint32_t dataLength) {
    if (state.firstFailedOffset < 0 || state.firstFailedOffset >= dataLength)
        return false;
    // The buffer in hand is the one of the last fill: every fill before it
    // was taken whole, and of this one all but what is still available.
    const int64_t taken = static_cast<int64_t>(state.fills) * state.size - source.available();
    return state.firstFailedOffset < taken;
}
