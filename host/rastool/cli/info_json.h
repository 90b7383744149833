// rastool info --json: one JSON object a line a file, for programs that take
// an inventory of an archive. The field names are stable (docs/rastool.md,
// "info --json"):
//   every file   file (the name as given; file_hex too, its bytes in
//                hexadecimal, when the name is not UTF-8), format ("sunraster",
//                "png", "pbm", "pgm", "ppm", "pam"), file_bytes, width,
//                height, verdict ("whole", "truncated", "trailing bytes", "refused",
//                "damaged", "not checked"), damage (what is wrong, or null),
//                warnings (what convert warns of, in its words: the header's
//                and the stream's; with --check also what the load finds)
//   Sun Raster   depth, compression (fltInfo's), the eight header fields as
//                stored (ras_magic ... ras_maplength), type_name,
//                map_type_name, colour_map_entries, data_offset, image_bytes
//   PNG          bit_depth, colour_type, interlaced, palette_entries,
//                transparency, chunks (the colour and text chunks rastool
//                keeps, in the file's order: {"type": "tEXt", "keyword":
//                "Title"}, keyword for text chunks only)
//   netpbm       magic ("P1" .. "P7"), maxval, channels, tuple_type
//   not a picture file, error (the message rastool gives)
// Written with nlohmann::json (Debian's nlohmann-json3-dev); a name that is
// not UTF-8 is written with U+FFFD in place of each bad byte.
#pragma once

#include <string>

#include "host/rastool/cli/info.h"
#include "host/rastool/cli/inputs.h"
#include "host/rastool/sunraster/module_loader.h"

// The line (with its newline) of a file that was found to be a picture;
// findings (when not null: info --check --json) as describeImage gives them
// (cli/info.h), from the same judge. False with a message when it cannot be
// read.
bool describeImageJson(const ImageInput& input, ModuleLoader& loader, std::string* line, CheckFindings* findings,
                       std::string* error);

// The line of a file that is no picture, or cannot be read.
std::string errorJson(const std::string& name, const std::string& error);
