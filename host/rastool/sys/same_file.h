// Whether two names are one file: the same name, a symbolic link, a hard
// link, FORMAT:PATH spelt another way. Compared by device and inode (Win32:
// volume serial number and file index), so every way of naming a file is
// caught.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// What a file is, whatever its name: its device and inode (Win32: volume
// serial number and file index). Kept in hash sets, so that a batch finds the
// inputs that share a file by looking each one up once.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

struct FileIdentityHash {
    size_t operator()(const FileIdentity& identity) const {
        const uint64_t mixed = identity.index * 0x9E3779B97F4A7C15ull ^ identity.device;
        return static_cast<size_t>(mixed ^ mixed >> 32);
    }
};

// The identity of a regular file (POSIX; Win32: anything that opens); false
// when the name is no such file (a new output is no other file).
bool identifyFile(const std::string& path, FileIdentity* identity);

// The identity of a folder; false when the name is no folder.
bool identifyFolder(const std::string& path, FileIdentity* identity);

// True when both names exist and are the same regular file. A name that does not
// exist (a new output) is no other file.
bool sameFile(const std::string& a, const std::string& b);
