// What every picture a rastool reader returns must be (image/picture.h): a
// layout of 1, 4, 8 or 24 bits, a block that holds every row, and rows whose
// bits past the last pixel and padding byte are 0 (writers copy rows as they
// are). Each check that fails prints what it found and aborts, so that
// libFuzzer keeps the input.
#pragma once

#include "host/rastool/image/picture.h"

// Checks the picture and reads every byte of it (AddressSanitizer sees a row
// outside the block).
void checkPicture(const Picture& picture);

// The colour of pixel (x, y) in any of the layouts.
Rgb colourAt(const Picture& picture, uint32_t x, uint32_t y);

[[noreturn]] void fuzzFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
