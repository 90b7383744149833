// The checks that make a damaged PNG an error, as libpng makes it one: every
// chunk's CRC, the zlib stream of the IDAT chunks (its deflate data and its
// Adler-32 check value), its length against the image's rows, and a file
// that ends before IEND.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/rastool/formats/png_chunks.h"

// False with a message that names the cause and where it lies. layout: the
// file's header (readPngLayout), for the length of the image data.
bool checkPngFile(const uint8_t* bytes, size_t count, const PngLayout& layout, std::string* error);
