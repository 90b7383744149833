// convert --to FORMAT [--out-dir DIR] [--jobs N] IN...
//
// Each IN is written to DIR/NAME.FORMAT: DIR is IN's own folder unless
// --out-dir gives one, NAME is IN's file name without its extension. An
// output that would be one of the inputs, or the output of an earlier input,
// is a failure of that file; the others go on. Up to N files are converted
// at once (default: one a processor), as many as the memory holds
// (cli/batch_budget.h), each exactly as `convert IN OUT` would.
// Messages come one line a failure, then a summary ("12 converted, 1
// failed"); with standard error on a terminal a progress line shows the files
// done of the total.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "host/rastool/cli/options.h"
#include "host/rastool/sunraster/module_loader.h"

// The output of one input: DIR/NAME.FORMAT as above.
std::string batchOutputPath(const std::string& input, const std::string& format, const std::string& outDir);

int runBatch(const Options& options, ModuleLoader& loader, FILE* err);
