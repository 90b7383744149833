// What rastool's command line asks for: the command and the value of each
// option (each option is defined once, in cli/option_table.cpp).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/rastool/cli/compare_metric.h"
#include "host/rastool/cli/name_lists.h"

enum class Command { Help, Version, Info, Convert, Compare };

struct Options {
    Command command = Command::Help;
    // With Command::Help: the command whose help was asked for (Help for the
    // overview).
    Command helpTopic = Command::Help;
    std::vector<std::string> files;
    // --files-from, --files0-from: lists whose names follow files (cli/name_lists.h).
    std::vector<NameList> nameLists;
    int32_t depth = 0;  // 0: follow the input
    bool runLength = false;
    bool partial = false;           // convert a Sun Raster file too short for its rows, missing rows as 0
    bool partialUnbounded = false;  // with partial: however large the picture is beside the file
    bool verbose = false;           // info: every header field
    bool check = false;             // info: exit 1 when a Sun Raster file is not whole
    bool json = false;              // info: one JSON object a line a file (cli/info_json.h)
    bool moduleBytes = false;       // convert: the Sun Raster file as the module wrote it, header untouched
    bool plain = false;             // convert: plain (ASCII) netpbm output
    bool quiet = false;             // no warnings, no batch summary or progress line; errors still
    bool noClobber = false;         // convert: an existing OUT is never replaced
    bool skipExisting = false;      // convert: an existing OUT is kept and counted as done
    // convert --to FORMAT: every file is an input, written as DIR/NAME.FORMAT.
    std::string batchFormat;   // empty: convert IN OUT
    std::string outDir;        // empty: each input's own folder
    bool followLinks = false;  // --follow-links: a walk follows symbolic links to folders
    unsigned jobs = 0;         // 0: one a processor
    uint64_t memory = 0;       // --memory: a batch's budget in bytes; 0: the address space left
    // convert: colour reduction and tone (cli/colour_steps.h).
    uint32_t colours = 0;    // --colors N: at most N colours; 0: the source's
    bool dither = false;     // --dither: --colors with Floyd-Steinberg
    bool grey = false;       // --grey: 8-bit grey levels
    bool mono = false;       // --mono: black and white
    bool threshold = false;  // --threshold: black and white by the threshold, not dithered
    int32_t alpha = -1;      // --alpha N: the first byte of a 32-bit pixel; -1: not given (0)
    // convert: zlib's level for PNG output, 0 to 9; -1: the default (6).
    int32_t level = -1;
    // compare --metric: the measure printed (cli/compare_metric.h).
    CompareMetric metric = CompareMetric::None;
};
