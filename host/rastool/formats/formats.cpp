/*
 * Tells a file's format from a FORMAT: prefix, from its extension or from its first bytes.
 * formatOfArgument tries the prefix and falls back on the extension, and formatOfPrefix has
 * formatOfPath look the prefix up, so one set of names serves both. formatOfSignature stands apart
 * and looks at content alone.
 */
#include "host/rastool/formats/formats.h"

#include <ctype.h>
#include <string.h>

#include "host/rastool/formats/png_chunks.h"

// Text for messages only: formatOfPath has its own comparisons, so a new extension has to be added
// in both places.
const char* const kKnownExtensions = ".ras .sun .rs .im1 .im8 .im24 .im32 .png .pbm .pgm .ppm .pam .pnm";

const char* const kStandardStream = "-";

FileFormat formatOfPrefix(const std::string& argument, std::string* path) {
    const size_t colon = argument.find(':');
    if (colon != std::string::npos && colon >= 2) {
        // The added dot makes the prefix look like an extension: "PPM:-" is looked up as ".PPM".
        // In "scan:1.png" the prefix is unknown, so the whole argument stays the path and .png
        // decides.
        const FileFormat prefixed = formatOfPath("." + argument.substr(0, colon));
        if (prefixed != FileFormat::Unknown) {
            *path = argument.substr(colon + 1);
            return prefixed;
        }
    }
    *path = argument;
    return FileFormat::Unknown;
}

FileFormat formatOfArgument(const std::string& argument, std::string* path) {
    const FileFormat prefixed = formatOfPrefix(argument, path);
    return prefixed != FileFormat::Unknown ? prefixed : formatOfPath(*path);
}

FileFormat formatOfPath(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "v1.2/out" has no extension. The npos test
    // matters because npos is the largest size_t, and without it "out.png" would count as having
    // its dot before a slash.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return FileFormat::Unknown;
    std::string ext;
    for (size_t i = dot + 1; i < path.size(); ++i)
        ext += static_cast<char>(tolower(static_cast<unsigned char>(path[i])));
    if (ext == "ras" || ext == "sun" || ext == "rs" || ext == "im1" || ext == "im8" || ext == "im24" || ext == "im32")
        return FileFormat::SunRaster;
    if (ext == "png")
        return FileFormat::Png;
    if (ext == "pbm")
        return FileFormat::Pbm;
    if (ext == "pgm")
        return FileFormat::Pgm;
    if (ext == "ppm")
        return FileFormat::Ppm;
    if (ext == "pam")
        return FileFormat::Pam;
    if (ext == "pnm")
        return FileFormat::Pnm;
    return FileFormat::Unknown;
}

FileFormat formatOfSignature(const uint8_t* bytes, size_t count) {
    if (hasPngSignature(bytes, count))
        return FileFormat::Png;
    // The count is tested first, so bytes[1] is never read from a file of one byte or none.
    if (count < 2 || bytes[0] != 'P')
        return FileFormat::Unknown;
    switch (bytes[1]) {
        case '1':
        case '4': return FileFormat::Pbm;
        case '2':
        case '5': return FileFormat::Pgm;
        case '3':
        case '6': return FileFormat::Ppm;
        case '7': return FileFormat::Pam;
        default: return FileFormat::Unknown;
    }
}

bool isNetpbm(FileFormat f) {
    return f == FileFormat::Pbm || f == FileFormat::Pgm || f == FileFormat::Ppm || f == FileFormat::Pam ||
           f == FileFormat::Pnm;
}

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::SunRaster: return "Sun Raster";
        case FileFormat::Png: return "PNG";
        case FileFormat::Pbm: return "PBM";
        case FileFormat::Pgm: return "PGM";
        case FileFormat::Ppm: return "PPM";
        case FileFormat::Pam: return "PAM";
        case FileFormat::Pnm: return "PNM";
        default: return "unknown";
    }
}

std::string unknownOutputFormatText() {
    return std::string("unknown file type: the name does not say which format to write; rastool writes ") +
           kKnownExtensions + ", or name the format as FORMAT:PATH (ppm:out.bin, ras:-)";
}
