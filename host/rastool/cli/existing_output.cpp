/*
 * Tells whether an output argument, stripped of its format prefix, already names a regular file.
 */
#include "host/rastool/cli/existing_output.h"

#include "host/rastool/formats/formats.h"
#include "host/rastool/sys/file_io.h"

bool outputExists(const std::string& outArgument) {
    std::string path;
    formatOfPrefix(outArgument, &path);
    return path != kStandardStream && regularFileSize(path) >= 0;
}
