// File formats, chosen by the file name's extension (any letter case).
#pragma once

#include <string>

enum class FileFormat { SunRaster, Png, Pbm, Pgm, Ppm, Pam, Pnm, Unknown };

FileFormat formatOfPath(const std::string& path);

// A command-line file argument: PATH, whose extension gives the format, or
// FORMAT:PATH with a known extension as FORMAT (ppm:-, ras:/dev/null), which
// gives the format whatever PATH is called. *path receives PATH.
FileFormat formatOfArgument(const std::string& argument, std::string* path);

// The PATH that stands for standard output (netpbm output only).
extern const char* const kStandardOutput;
const char* formatName(FileFormat format);

// The extensions rastool knows, for messages and help.
extern const char* const kKnownExtensions;
