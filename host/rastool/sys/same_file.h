// Whether two names are one file: the same name, a symbolic link, a hard
// link, FORMAT:PATH spelt another way. Compared by identity (file_identity.h:
// device and inode; Win32 volume serial number and file index), so every way
// of naming a file is caught.
#pragma once

#include <string>

#include "host/rastool/sys/file_identity.h"

// The identity of a regular file (Win32: whatever is not a folder); false
// when the name is no such file (a new output is no other file). Only
// regular files: a terminal or /dev/null named twice is no loss.
bool identifyFile(const std::string& path, FileIdentity* identity);

// The identity of a folder; false when the name is no folder.
bool identifyFolder(const std::string& path, FileIdentity* identity);

// True when both names exist and are the same regular file. A name that does not
// exist (a new output) is no other file.
bool sameFile(const std::string& a, const std::string& b);
