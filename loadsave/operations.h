// The three operations behind the entry points, each on a request that the
// entry point has found non-null. They reach files, memory and the bitmap only
// through the kernel services; the format's rules come from raster/.
#pragma once

#include <stdint.h>

#include "sunras.h"

// Recognises a Sun Raster file by its magic number and fills request.info.
int32_t identifyFile(InfoRequest& request);

// Reads the file into the host's bitmap, top row first.
int32_t loadFile(LoadRequest& request);

// Writes the host's bitmap as a plain or run-length file.
int32_t saveFile(SaveRequest& request);
