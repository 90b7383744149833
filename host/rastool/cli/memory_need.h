// What one file of a batch takes of the address space at its peak, told from
// its header before it starts, so that the batch starts no more files at once
// than its budget holds (cli/batch_budget.h). Measured for each way a file
// goes (bench/memory_need.py finds the least `ulimit -v` each conversion
// needs; docs/rastool.md has the table):
//
//   P  the picture as rastool holds it: width x height x 3 bytes for
//      colour (4 for a 32-bit Sun Raster file), x 1 for grey and indices,
//      the width / 8 for 1 bit
//   a file's own                      6 MiB (its reader, writer and messages)
//   the picture held whole            P: any conversion but the streamed one
//                                     (a Sun Raster IN to PNG or netpbm
//                                     without --colors: its rows pass one by
//                                     one)
//   24- and 32-bit rows streamed to   width x height: kept as indices while
//   PNG                               their colours are counted (png_rows.h)
//   a run-length Sun Raster IN        its padded rows once more (the module
//                                     decodes the stream whole) + 12 MiB
//   an interlaced PNG IN              its rows as stored (libpng holds them)
//   --colors, --grey, --mono, to PGM  width x height (a byte a pixel more)
//   or PBM of a picture held whole
//   a run-length Sun Raster OUT       3 x its padded rows (the encoder's room)
//   a PNG OUT                         1 MiB a compression thread
//
// and an eighth more of the sum, for what the measures did not reach.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/cli/options.h"

// The need of a file whose header cannot be read (it fails at once when it
// is converted), that names no format rastool knows, or that is read once (a
// pipe, FIFO or device: its header is not read before the conversion).
const uint64_t kUnknownNeed = 64ull << 20;

// The bytes of address space that converting inArgument to the batch's
// format (options.batchFormat, the options of each file) takes at its peak;
// saturates at UINT64_MAX for a header that asks for more than any process
// has.
uint64_t conversionNeed(const std::string& inArgument, const Options& options);
