// The one way rastool reads a Sun Raster file, for `convert` and for
// `info --check` alike:
//
//   judge   raster_check.h: refused, or converted with warnings
//   load    through the module (raster_io.h), each row to the sink; the
//           indices past the colour map are counted on the way. A
//           run-length stream is walked beside the load, on a second
//           thread, so that the file is read from the start once in the
//           time: the walk and the module each read it out of the page
//           cache the other fills (a stream that could not hold its
//           picture is walked first, and a cut one refused before the
//           module allocates anything). The rows of a file the walk then
//           finds cut are not used: convert commits no output
//   hold    the file must be the one that was judged: the module opens it
//           again by name, so its identity, size and times after the last
//           read must be those it had when it was opened for the check
//           (sys/file_identity.h); else "changed while it was read"
//
// Comparing stamps rather than handing the module the checked descriptor
// (/dev/fd/N) works the same on Win32, which has no such names, and also
// refuses a file rewritten in place while the module reads it.
#pragma once

#include <string>

#include "host/rastool/image/row_sink.h"
#include "host/rastool/sunraster/module.h"
#include "host/rastool/sunraster/raster_check.h"

// False with *error when the file is refused, cannot be read, or changed.
// *verdict receives what the read found: the file's facts (facts.known false
// when they could not be read; a run-length stream left unwalked when the
// header alone refuses the file), the refusal, and the warnings of a file that
// was read (the indices past the colour map among them).
bool readCheckedRaster(const ModuleEntries& module, const std::string& path, Partial partial, RowSink& sink,
                       RasterVerdict* verdict, std::string* error);
