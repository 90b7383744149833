// PNG read by png_read.h, which checks every file whole and decodes one
// that is not interlaced; an interlaced one is then decoded by stb_image
// (Debian's libstb-dev): grey and grey-alpha become grey pictures, a palette
// file (colour type 3) keeps its palette in its order, alpha is dropped and
// 16-bit samples are rounded to 8 bits (notes says so). Written by
// png_write.h.
#pragma once

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"

// The header chunks of a PNG file (for info).
bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error);

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes);
