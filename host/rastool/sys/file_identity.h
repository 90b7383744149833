// What the system says of a file, asked in one place for every use: its
// identity (device and inode; on Win32 the volume serial number and the file
// index), its size, times of change and kind. The same-file checks
// (same_file.h) compare identities; a file read in several opens (rastool's
// check, then the module's load by name) is the same file, unchanged, only
// when its stamp at the first open equals the stamp after the last read, as
// tar compares them to say "file changed as we read it".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// What a file is, whatever its name. Kept in hash sets, so that a batch finds
// the inputs that share a file by looking each one up once.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

struct FileIdentityHash {
    size_t operator()(const FileIdentity& identity) const {
        const uint64_t mixed = identity.index * 0x9E3779B97F4A7C15ull ^ identity.device;
        return static_cast<size_t>(mixed ^ mixed >> 32);
    }
};

// What tells one state of a file from another.
struct FileStamp {
    FileIdentity identity;
    int64_t size = -1;
    int64_t modified = 0;  // nanoseconds on Linux, 100 ns units on Win32
    int64_t changed = 0;   // the inode's change time on Linux; 0 on Win32
    bool folder = false;
    bool regular = false;  // a regular file (Win32: whatever is not a folder)

    bool operator==(const FileStamp& other) const {
        return identity == other.identity && size == other.size && modified == other.modified &&
               changed == other.changed && folder == other.folder && regular == other.regular;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of an open file; false when the system gives none.
bool stampOfDescriptor(int descriptor, FileStamp* stamp);
// The stamp of the file a path names now (following links; Win32: opened
// with no access asked for, so that a file open elsewhere is still
// described); false when it names none.
bool stampOfPath(const std::string& path, FileStamp* stamp);
