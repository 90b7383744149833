// PNG read through stb_image (Debian's libstb-dev), after png_check.h's
// checks of every CRC and of the zlib stream: a damaged or cut file is
// refused. Grey and grey-alpha become grey pictures (a 1-bit grey file one
// whose natural depth is 1), a palette file (colour type 3) keeps its
// palette in its order, alpha is dropped and 16-bit samples are rounded to 8
// bits (notes says so). Written by png_write.h.
#pragma once

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"

// The header chunks of a PNG file (for info).
bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error);

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes);
