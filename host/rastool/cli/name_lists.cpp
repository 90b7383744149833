/*
 * Reads a list in blocks of 64 KiB and cuts it at the separator, byte by byte, so that a name may
 * run over from one block into the next. The names are appended to the caller's vector through
 * asFileName; those taken before an error stay there. A list opened here is closed on failure too,
 * and standard input is left open.
 */
#include "host/rastool/cli/name_lists.h"

#include <errno.h>
#include <fcntl.h>

#include "host/rastool/formats/formats.h"
#include "host/rastool/sys/file_io.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
// The name as a file name: ./NAME when it would read as FORMAT:PATH or as -.
std::string asFileName(const std::string& name) {
    // Only formatOfPrefix's answer counts here; the path it splits off is dropped.
    std::string path;
    if (name == kStandardStream || formatOfPrefix(name, &path) != FileFormat::Unknown)
        return "./" + name;
    return name;
}

std::string listName(const NameList& list) { return list.source == kStandardStream ? "standard input" : list.source; }
}  // namespace

bool readNameList(const NameList& list, std::vector<std::string>* names, std::string* error) {
    const bool standard = list.source == kStandardStream;
    const char* option = list.separator == '\0' ? "--files0-from " : "--files-from ";
    int file = 0;
    if (standard) {
#if defined(_WIN32)
        // In text mode Windows would drop bytes of \r\n pairs and stop at a Ctrl-Z.
        _setmode(0, _O_BINARY);
#endif
    } else {
        file = open(list.source.c_str(), O_RDONLY | fileOpenFlags());
        if (file < 0) {
            *error = option + listName(list) + ": cannot open the list (" + systemErrorText(errno) + ")";
            return false;
        }
    }
    std::string name;
    uint64_t line = 1;
    bool ok = true;
    uint8_t block[65536];
    int failure = 0;
    size_t got;
    while (ok && (got = readFully(file, block, sizeof block, &failure)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            const char c = static_cast<char>(block[i]);
            // Tested before the NUL below: in a NUL-separated list that byte ends a name and is
            // not refused.
            if (c == list.separator) {
                if (!name.empty())
                    names->push_back(asFileName(name));
                name.clear();
                ++line;
            } else if (c == '\0') {
                *error = option + listName(list) + ": line " + std::to_string(line) +
                         " holds a NUL byte, which no file name has (a list from find -print0 is read with "
                         "--files0-from)";
                ok = false;
                break;
            } else {
                name += c;
            }
        }
        if (got < sizeof block)
            break;
    }
    if (ok && failure != 0) {
        *error = option + listName(list) + ": reading the list failed (" + systemErrorText(failure) + ")";
        ok = false;
    }
    // The last name needs no separator after it; after a failed read it may be cut short, so it is
    // dropped.
    if (ok && !name.empty())
        names->push_back(asFileName(name));
    if (!standard)
        close(file);
    return ok;
}
