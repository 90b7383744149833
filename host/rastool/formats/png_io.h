// PNG through stb_image and stb_image_write (Debian's libstb-dev).
//
// Read: every PNG that stb reads; grey and grey-alpha become grey pictures,
// a palette file (colour type 3) keeps its palette in its order, alpha is
// dropped and 16-bit samples are rounded to 8 bits (notes says so). Written:
// 8-bit grey for a grey source, else RGB.
#pragma once

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"

// The header chunks of a PNG file (for info).
bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error);

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes);
bool writePng(const std::string& path, const Picture& picture, std::string* error);
