// The three commands. Each returns the process's exit status: 0 success, 1
// the images differ (compare), 2 an error; messages go to stderr, results to
// stdout.
#pragma once

#include <stdio.h>

#include "host/rastool/cli/options.h"
#include "host/rastool/sunraster/module_loader.h"

int runInfo(const Options& options, ModuleLoader& module, FILE* out, FILE* err);
int runConvert(const Options& options, ModuleLoader& module, FILE* err);
int runCompare(const Options& options, ModuleLoader& module, FILE* out, FILE* err);
