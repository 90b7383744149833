// --files-from FILE and --files0-from FILE: the names of a command's files
// read from a list, one a line or NUL-separated (find -print0), so that
// millions of names pass without the system's limit on arguments. The list
// - is standard input.
//
// A name in a list is a file name as it stands: never FORMAT:PATH, never
// standard input. Such a name is given on as ./NAME, which every command
// reads as that file. Empty names (a blank line, two NULs) are skipped; a
// NUL byte in a list of lines is refused (it ends no name there: use
// --files0-from).
#pragma once

#include <string>
#include <vector>

struct NameList {
    std::string source;  // the list's file, or - for standard input
    char separator;      // '\n' or '\0'
};

// Appends the names of list to *names; false with a message (naming the
// list) when it cannot be read.
bool readNameList(const NameList& list, std::vector<std::string>* names, std::string* error);
