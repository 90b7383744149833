// What tells one state of a file from another: its identity (file_identity.h),
// size and times of change, as tar compares them to say "file changed as we
// read it". A file read in several opens (rastool's check, then the module's
// load by name) is the same file, unchanged, only when its stamp at the first
// open equals the stamp after the last read.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/sys/file_identity.h"

struct FileStamp {
    FileIdentity identity;
    int64_t size = -1;
    int64_t modified = 0;  // nanoseconds on Linux, 100 ns units on Win32
    int64_t changed = 0;   // the inode's change time on Linux; 0 on Win32

    bool operator==(const FileStamp& other) const {
        return identity == other.identity && size == other.size && modified == other.modified &&
               changed == other.changed;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of an open file; false when the system gives none.
bool stampOfDescriptor(int descriptor, FileStamp* stamp);
// The stamp of the file a path names now; false when it names none.
bool stampOfPath(const std::string& path, FileStamp* stamp);
