// PNG read through png_decoder.h (libpng) into a Picture in the layout
// closest to the file's:
//   grey 1 bit            1-bit rows, 0 black and 1 white (natural depth 1)
//   grey 2 to 16 bits     8-bit grey levels (16 bits rounded)
//   palette               8-bit indices with the PLTE colours, the map kept
//   RGB                   24-bit rows (16 bits rounded)
// Alpha is dropped (notes says so). Indices past the palette are shown as
// black: they become the palette's black entry (one is added when it has
// none), and notes says so. The colour and text chunks go into the picture's
// keptChunks, and notes names them. Written by png_write.h.
#pragma once

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"

// The chunks before the first IDAT (for info): nothing past them is read.
// chunks (when given) gets the colour and text chunks among them.
bool readPngLayoutOf(const std::string& path, PngLayout* layout, std::string* error,
                     std::vector<KeptChunk>* chunks = nullptr);

// The whole file through the checks of readPng, without keeping the picture
// (for info --check): false with readPng's message for a file it refuses,
// or with what readPng warns of (indices past the palette). chunks (when
// given) gets the file's colour and text chunks (of a file refused, those
// before its damage).
bool checkPng(const std::string& path, std::string* error, std::vector<KeptChunk>* chunks = nullptr);

bool readPng(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes);
