// File formats, chosen by the file name's extension (any letter case).
#pragma once

#include <string>

enum class FileFormat { SunRaster, Png, Pbm, Pgm, Ppm, Pam, Pnm, Unknown };

FileFormat formatOfPath(const std::string& path);
const char* formatName(FileFormat format);

// The extensions rastool knows, for messages and help.
extern const char* const kKnownExtensions;
