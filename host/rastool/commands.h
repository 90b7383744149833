// The three commands. Each returns the process's exit status: 0 success, 1
// the images differ (compare), 2 an error; messages go to stderr, results to
// stdout.
#pragma once

#include <stdio.h>

#include "host/rastool/formats.h"
#include "host/rastool/module.h"
#include "host/rastool/options.h"

// Loads the module the first time a command needs it.
class ModuleLoader {
public:
    const ModuleEntries* get(std::string* error);

private:
    ModuleEntries entries_;
    bool loaded_ = false;
};

int runInfo(const Options& options, ModuleLoader& module, FILE* out, FILE* err);
int runConvert(const Options& options, ModuleLoader& module, FILE* err);
// Why the options do not go with an output of this format (--depth and --rle
// with other than Sun Raster, --plain with other than PBM, PGM, PPM, PNM);
// empty when they do.
std::string optionsMisfit(const Options& options, FileFormat outFormat);

// convert IN OUT as the command line names them (FORMAT:PATH, -); the batch
// runs it for each of its files, on several threads at once.
int convertFile(const std::string& inArgument, const std::string& outArgument, const Options& options,
                ModuleLoader& loader, FILE* err);
int runCompare(const Options& options, ModuleLoader& module, FILE* out, FILE* err);
