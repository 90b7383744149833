// The entries of one folder, each with what it is, for walks through trees.
#pragma once

#include <string>
#include <vector>

#include "host/rastool/sys/same_file.h"

enum class EntryKind {
    File,        // a regular file, or a symbolic link to one
    Folder,      // a folder
    FolderLink,  // a symbolic link to a folder
    BrokenLink,  // a symbolic link to nothing
    Other,       // a device, FIFO, socket
};

struct FolderEntry {
    std::string name;  // the name in its folder, without the folder
    EntryKind kind = EntryKind::Other;
};

// The entries of folder ("." and ".." left out), sorted by their names'
// bytes so that a walk's order is the same on every run; false with the
// system's reason when the folder cannot be read.
bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error);
