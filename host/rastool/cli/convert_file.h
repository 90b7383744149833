// convert IN OUT: one conversion, as the command line names its files
// (FORMAT:PATH, -). The convert command runs it once, the batch once for
// each of its files, on several threads at once.
#pragma once

#include <stdio.h>

#include <string>

#include "host/rastool/cli/colour_steps.h"
#include "host/rastool/cli/options.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sys/output_group.h"

// Why the options do not go with an output of this format (--depth and --rle
// with other than Sun Raster, --plain with other than PBM, PGM, PPM, PNM);
// empty when they do.
std::string optionsMisfit(const Options& options, FileFormat outFormat);

// Whether the rows of IN pass to OUT one by one (a Sun Raster IN to PNG or
// netpbm without --colors: the module's rowCallback straight to the writer),
// rather than the picture read whole first.
bool streamsRows(FileFormat inFormat, FileFormat outFormat, const ColourSteps& steps);

// The process's exit status for this one conversion. With a group (a
// batch's), a written file is handed to it to be put in place with others:
// success then means written, and the group names OUT if it fails later.
int convertFile(const std::string& inArgument, const std::string& outArgument, const Options& options,
                ModuleLoader& loader, FILE* err, OutputGroup* group = nullptr);
