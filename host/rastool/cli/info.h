// rastool info: what an image file is, for every format rastool reads.
//
// One line a file by default:
//   Sun Raster  NAME: Sun Raster W x H, D bits, COMPRESSION, image B bytes
//               (fltInfo sizeInBytes S), file F bytes; type T (its name),
//               colour map ..., data at OFFSET, rows of R bytes + P padding;
//               STATE: "whole", "truncated: ..." (the rows missing),
//               "refused: ..." (why convert refuses it) or "trailing
//               bytes: ..." (what follows the picture)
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
#include <vector>

#include "host/rastool/cli/inputs.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_facts.h"

// What info --check finds of a file, in convert's words: whole when
// `convert` takes it without a word; else why convert refuses it or cannot
// read it (error), or what it warns of, said on standard error after the
// file's line (a damaged PNG file's line alone says why).
struct CheckFindings {
    bool whole = true;
    std::string error;
    std::vector<std::string> warnings;
};

// The description of input; false with a message when it cannot be read.
// findings (when not null: info --check) receives what convert would say of
// the file: the file is then read whole by the reader `convert` uses, through
// the same verdict (sunraster/raster_read.h for Sun Raster).
bool describeImage(const ImageInput& input, ModuleLoader& loader, bool verbose, std::string* text,
                   CheckFindings* findings, std::string* error);

// A Sun Raster file as every form of info judges it (the line, --verbose and
// --json): what fltInfo says of it, and convert's verdict without --partial.
// With findings (info --check), the file is read as convert reads it (its
// run-length stream walked once, beside the module's load) and findings gets
// what convert says; without, its facts are read (the stream walked) and
// judged. False with a message when the file cannot be read.
struct RasterJudgement {
    FileInfo info;
    RasterVerdict verdict;
};
bool judgeRasterForInfo(const ImageInput& input, ModuleLoader& loader, RasterJudgement* judgement,
                        CheckFindings* findings, std::string* error);

// info --check of a netpbm file: read whole by convert's reader.
void checkNetpbmFile(const ImageInput& input, CheckFindings* findings);

// The image size B (above): rows aligned to 32 bits, times the height, in
// 64 bits.
uint64_t rasterImageBytes(const FileInfo& info);

// A judged Sun Raster file's state, as info prints it: "whole",
// "truncated: ..." (what decodes, the rows missing), "refused: ..." (why
// convert refuses a file, when that is not the cut: its header, rows stored
// unpadded) or "trailing bytes: ..." (info --json splits it at its first
// ": ").
std::string rasterVerdictText(const RasterVerdict& verdict);
