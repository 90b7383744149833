// What rastool checks in a Sun Raster file before the module loads it, from
// the file's facts (raster_facts.h: the header, the size, and for a
// run-length file one walk of its stream's tokens); the pixels go only
// through the module. The module keeps the format's lenient rules (it loads a
// short file as if the missing rows were 0, reads each header field from its
// last two bytes, takes every type but 2 as plain rows); rastool, as the host,
// is where a person is protected from them:
//
//   refused                                   why
//   ras_width, ras_height, ras_depth,         the module reads only the last two
//   ras_maptype, ras_maplength above 65535    bytes and would see another value
//   ras_type 4 (TIFF), 5 (IFF), above 5       not pixel rows; the module would
//                                             decode their bytes as if they were
//   a plain file shorter than its rows        the picture is not all there
//   a run-length stream that decodes to less  the file was cut, whatever its
//   than the padded rows, or ends inside a    ras_length says (writers fill it
//   token                                     in different ways)
//
//   warned     ras_maptype 2 and above: what the module does with the map bytes
//              plain rows of odd length stored unpadded (the file is exactly
//              that long): read so, as the module does, though no writer known
//              leaves rows unpadded
//
// With partial, a truncated file is converted anyway (the module gives 0 for
// the missing rows), with a warning. A file that does not begin with the
// magic number, or ends inside its header or colour map, is left to the
// module to refuse, as are the header values it refuses itself
// (explainBadFormat).
#pragma once

#include <string>

// False with *error when the file must not be loaded; *warning receives a note
// (or stays empty) for a file that is loaded.
bool checkRasterFile(const std::string& path, bool partial, std::string* error, std::string* warning);

// Why fltLoad returned RESULT_BAD_FORMAT for this file, read from its header:
// a colour map over 768 bytes, a depth without a row layout, or a size the
// module refuses.
std::string explainBadFormat(const std::string& path);
