// Whether two names are one file: the same name, a symbolic link, a hard
// link, FORMAT:PATH spelt another way. Compared by device and inode (Win32:
// volume serial number and file index), so every way of naming a file is
// caught.
#pragma once

#include <string>

// True when both names exist and are the same regular file. A name that does not
// exist (a new output) is no other file.
bool sameFile(const std::string& a, const std::string& b);
