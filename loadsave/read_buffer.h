// Filling the loader's read buffer from the file.
#pragma once

#include <stdint.h>

// One hostRead of the whole buffer, for the first fill and for every refill
// (a ByteSource::Refill; context points to the int32_t file handle). A short
// count is the end of the file, not an error; the part of the buffer the read
// did not fill is set to 0, so bytes past the end of the file are 0 and never
// stale or uninitialised.
void fillReadBuffer(void* context, uint8_t* buffer, uint32_t size);
