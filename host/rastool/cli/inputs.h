// The image files a command reads, as its arguments name them.
//
//   FORMAT:PATH  the format named, whatever the file holds
//   PATH         the format the first bytes show: Sun Raster when the
//                module's fltInfo takes the file, PNG by its signature,
//                netpbm by "P1" to "P7"; only when none of these, the
//                format of the name's extension (so that the reader of that
//                format says what is wrong)
//   -            standard input, kept in a temporary file first
// A pipe, FIFO, process substitution or character device is read once into
// a temporary file too, as standard input is (host/rastool/sys/stdin_spool.h).
#pragma once

#include <string>

#include "host/rastool/formats/formats.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sys/stdin_spool.h"

struct ImageInput {
    std::string name;  // for messages: the argument without a FORMAT: prefix
    std::string path;  // the file to open (the spool for a stream)
    FileFormat format = FileFormat::Unknown;
};

// The largest Sun Raster file the module reads or writes: its file offsets
// and the size it takes from hostSeek are signed 32-bit values.
const int64_t kModuleFileLimit = 2147483647;

// Why a Sun Raster file of size bytes is beyond the module; empty when it is not.
std::string moduleLimitText(int64_t size);

// False with a message (for input->name) when the file cannot be opened,
// shows no format rastool reads, or is a Sun Raster file above
// kModuleFileLimit.
bool resolveInput(const std::string& argument, ModuleLoader& loader, InputSpools& spools, ImageInput* input,
                  std::string* error);
