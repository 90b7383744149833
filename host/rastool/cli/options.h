// rastool's command line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class Command { Help, Version, Info, Convert, Compare };

struct Options {
    Command command = Command::Help;
    // With Command::Help: the command whose help was asked for (Help for the
    // overview).
    Command helpTopic = Command::Help;
    std::vector<std::string> files;
    int32_t depth = 0;  // 0: follow the input
    bool runLength = false;
    bool partial = false;  // convert a Sun Raster file too short for its rows, missing rows as 0
    bool verbose = false;  // info: every header field
    bool plain = false;    // convert: plain (ASCII) netpbm output
    // convert --to FORMAT: every file is an input, written as DIR/NAME.FORMAT.
    std::string batchFormat;  // empty: convert IN OUT
    std::string outDir;       // empty: each input's own folder
    unsigned jobs = 0;        // 0: one a processor
    // convert: zlib's level for PNG output, 0 to 9; -1: the default (6).
    int32_t level = -1;
};

// False with a message for a command line that cannot be run.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error);

// The help text of a command, or the overview for Command::Help.
const char* helpText(Command topic);
