// What a Sun Raster file is, decided once (judgeRasterFile) from the file's
// facts (raster_facts.h: the header, the size, and for a run-length file one
// walk of its stream's tokens), for `convert` and for `info --check` alike:
// `info --check` passes exactly the files that `convert` takes without a
// word. The pixels go only through the module, which keeps the format's
// lenient rules (it loads a short file as if the missing rows were 0, reads
// each header field from its last two bytes, takes every type but 2 as plain
// rows); rastool, as the host, is where a person is protected from them:
//
//   refused                                   why
//   ras_width, ras_height, ras_depth,         the module reads only the last two
//   ras_maptype, ras_maplength above 65535    bytes and would see another value
//   ras_type 4 (TIFF), 5 (IFF), above 5       not pixel rows; the module would
//                                             decode their bytes as if they were
//   width or height 0                         no pixels: no reader takes the output
//   a colour map over 768 bytes, a depth      the module refuses them
//   other than 1, 4, 8, 24 and 32
//   a plain file shorter than its rows        the picture is not all there
//   a run-length stream that decodes to less  the file was cut, whatever its
//   than the padded rows, or ends inside a    ras_length says (writers fill it
//   token                                     in different ways)
//   plain rows of odd length stored           no writer known leaves rows
//   unpadded (the file is exactly that long)  unpadded: padded rows cut short
//
//   warned     bytes after the picture (a damaged height, or another file's tail)
//              ras_maptype 2 and above: what the module does with the map bytes
//              a colour map whose length is not a multiple of 3
//              pixel indices past the colour map (found by the load:
//              raster_read.h)
//
// With partial, a cut file and unpadded rows are converted anyway (the
// module gives 0 for the missing rows), with a warning, as long as the
// picture is at most kPartialGrowth times the pixel bytes the file holds (or
// kPartialFloor bytes): a few bytes of a cut file never become gigabytes,
// and the bound is checked before anything is allocated; only when asked
// (--partial-unbounded) is a larger picture made of them. A file that does not
// begin with the magic number, or ends inside its header or colour map, is
// left to the module to refuse. The header values the module refuses itself
// (a colour map over 768 bytes, a depth without a row layout) are refused
// before it is called, in the words explainBadFormat gives for its refusal.
#pragma once

#include <string>
#include <vector>

#include "host/rastool/sunraster/raster_facts.h"

// How many times the pixel bytes present a picture converted with --partial
// may be.
const uint64_t kPartialGrowth = 64;
// A picture of at most so many bytes is converted with --partial however
// little of it the file holds.
const uint64_t kPartialFloor = 1 << 20;

// How a cut file, or one of rows stored unpadded, is taken: refused, or
// converted anyway (--partial) within the bound above, or whatever its size
// (--partial-unbounded).
enum class Partial { Refused, Bounded, Unbounded };

struct RasterVerdict {
    RasterFacts facts;
    std::string refusal;                // why the file is not converted (empty: it is)
    bool refusedForDamage = false;      // the refusal is the file's damage: cut, or rows stored unpadded
    std::vector<std::string> warnings;  // what is said of a file that is converted
    bool clean() const { return refusal.empty() && warnings.empty(); }
};

// Judges the file at path as convert takes it (partial: --partial and
// --partial-unbounded). False with *error only when it cannot be read.
bool judgeRasterFile(const std::string& path, Partial partial, RasterVerdict* verdict, std::string* error);

// The same from verdict->facts, read whole (a run-length stream walked).
void judgeRasterFacts(Partial partial, RasterVerdict* verdict);
// Only what the header alone refuses (its fields, its type, no pixels, what
// the module refuses): the judgement that comes before a load the walk runs
// beside.
void judgeRasterHeader(RasterVerdict* verdict);

// Why fltLoad returned RESULT_BAD_FORMAT for this file, read from its header:
// a colour map over 768 bytes, a depth without a row layout, or a size the
// module refuses.
std::string explainBadFormat(const std::string& path);
