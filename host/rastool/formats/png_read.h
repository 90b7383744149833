// PNG read chunk by chunk from the file, never held whole, with the checks
// that make a damaged file an error as libpng makes it one: every chunk's CRC,
// the zlib stream of the IDAT chunks (its deflate data and its Adler-32
// check value), its length against the image's rows, and a file that ends
// before IEND. Messages name the cause and where it lies.
//
// A file that is not interlaced is decoded here, row by row as the stream
// inflates, into a Picture in the layout closest to the file's:
//   grey 1 bit            1-bit rows, 0 black and 1 white (natural depth 1)
//   grey 2 to 16 bits     8-bit grey levels (16 bits rounded)
//   palette               8-bit indices with the PLTE colours, the map kept
//   RGB                   24-bit rows (16 bits rounded)
// and alpha is dropped (notes says so). An interlaced file is only checked
// here; stb_image then decodes it (png_io.cpp).
#pragma once

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"

enum class PngReadResult { Decoded, Interlaced, Failed };

// Reads and checks the whole file: Decoded with the picture, Interlaced (the
// file is sound, the picture not made), or Failed with a message.
PngReadResult readPngStream(const std::string& path, Picture* picture, PngLayout* layout, std::string* error,
                            ReadNotes* notes);
