/*
 * Takes a file's stamp by descriptor or by path; when the system gives no status, *stamp stays
 * untouched.
 */
#include "host/rastool/sys/file_stamp.h"

namespace {
// status is a reference, so its fields are read after the caller's status call has filled them.
bool stampOf(bool known, const FileStatus& status, FileStamp* stamp) {
    if (!known)
        return false;
    stamp->identity = status.identity;
    stamp->size = status.size;
    stamp->modified = status.modified;
    stamp->changed = status.changed;
    return true;
}
}  // namespace

bool stampOfDescriptor(int descriptor, FileStamp* stamp) {
    FileStatus status;
    return stampOf(statusOfDescriptor(descriptor, &status), status, stamp);
}

bool stampOfPath(const std::string& path, FileStamp* stamp) {
    FileStatus status;
    return stampOf(statusOfPath(path, &status), status, stamp);
}
