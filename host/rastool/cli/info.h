// rastool info: what an image file is, for every format rastool reads.
//
// One line a file by default:
//   Sun Raster  NAME: Sun Raster W x H, D bits, COMPRESSION, image B bytes
//               (fltInfo sizeInBytes S), file F bytes; type T (its name),
//               colour map ..., data at OFFSET, rows of R bytes + P padding;
//               STATE: "whole", "truncated: ..." (the rows missing), or
//               "trailing bytes: ..." (what follows the picture)
//   PNG         NAME: PNG W x H, D-bit COLOUR TYPE, ..., file F bytes, chunks
//               before the image data: gAMA, tEXt "Title" (--check: all of
//               them, "chunks: ...")
//   netpbm      NAME: PPM (P6, binary) W x H, maxval M, ...
// The image size B is the module's own measure (rows aligned to 32 bits,
// times the height) in 64-bit arithmetic; sizeInBytes is the same in the 32
// bits FileInfo has, so that the two differ for an image of 4 GiB or more.
//
// --verbose prints every header field as stored, and what the module makes of
// it, as rasttopnm -dumpheader does.
#pragma once

#include <stdio.h>

#include <string>

#include "host/rastool/cli/inputs.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_facts.h"

// The description of input; false with a message when it cannot be read.
// *whole (when not null: info --check) is false for a PNG file that convert
// refuses (the line then says why); Sun Raster and netpbm files are judged by
// checkImage.
bool describeImage(const ImageInput& input, ModuleLoader& loader, bool verbose, std::string* text, bool* whole,
                   std::string* error);

// info --check of a Sun Raster or netpbm file: true when `convert` takes the
// file without a word. The file is read whole by the reader `convert` uses,
// through the same verdict (sunraster/raster_read.h for Sun Raster); what
// convert would refuse or warn of is said on err in convert's words, and the
// result is false.
bool checkImage(const ImageInput& input, ModuleLoader& loader, FILE* err);

// The image size B (above): rows aligned to 32 bits, times the height, in
// 64 bits.
uint64_t rasterImageBytes(const FileInfo& info);

// A Sun Raster file's state, as info prints it: "whole", "truncated: ..."
// (what decodes, the rows missing), "trailing bytes: ..." or "not checked:
// ..." (info --json splits it at its first ": ").
std::string rasterStateText(const RasterFacts& facts);

// The state info prints for a judged Sun Raster file: rasterStateText, or
// "refused: ..." with why convert refuses a file whose bytes are all there.
std::string rasterVerdictText(const RasterVerdict& verdict);
