// File formats: an input's is shown by its first bytes, an output's is chosen
// by its name's extension (any letter case); FORMAT:PATH names either.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum class FileFormat { SunRaster, Png, Pbm, Pgm, Ppm, Pam, Pnm, Unknown };

FileFormat formatOfPath(const std::string& path);

// The format a FORMAT:PATH argument names (ppm:-, ras:/dev/null), with PATH
// in *path; Unknown, and the whole argument in *path, when it names none.
// FORMAT is one of the extensions rastool knows, of two letters at least so
// that a Windows drive (C:) is never a format.
FileFormat formatOfPrefix(const std::string& argument, std::string* path);

// FORMAT:PATH's format, else PATH's extension's; *path receives PATH.
FileFormat formatOfArgument(const std::string& argument, std::string* path);

// The format that a file's first bytes show: the PNG signature, or "P1" to
// "P7" for netpbm (PBM, PGM, PPM for plain and binary forms, PAM). Sun Raster
// is the module's to recognise, through fltInfo. Unknown otherwise.
FileFormat formatOfSignature(const uint8_t* bytes, size_t count);

bool isNetpbm(FileFormat format);

// The PATH that stands for standard input or output.
extern const char* const kStandardStream;
const char* formatName(FileFormat format);

// The extensions rastool knows, for messages and help.
extern const char* const kKnownExtensions;

// Message for an output whose format its name does not give.
std::string unknownOutputFormatText();
