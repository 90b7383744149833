/*
 * Overwrites a byte range inside an existing regular file: the size is checked first, then the
 * file is opened without creating or truncating it, positioned and written. Success also needs
 * close() to succeed, since a write error may surface only there.
 */
#include "host/rastool/sys/file_patch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/rastool/sys/file_io.h"

namespace {
#if defined(_WIN32)
const int kFlags = O_RDWR | O_BINARY;
#else
const int kFlags = O_RDWR | O_CLOEXEC;
#endif
}  // namespace

bool overwriteFileBytes(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t count,
                        std::string* error) {
    const int64_t size = regularFileSize(path);
    if (size < 0 || static_cast<uint64_t>(size) < offset + count) {
        *error = "cannot set the header of the file written (not a whole regular file)";
        return false;
    }
    const int file = ::open(path.c_str(), kFlags);
    if (file < 0) {
        *error = "cannot set the header of the file written (" + systemErrorText(errno) + ")";
        return false;
    }
    bool ok = lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    size_t done = 0;
    // write() may take fewer bytes than asked, so each pass goes on from done: with count 8 and a
    // first write of 5, the next sends 3 from bytes + 5.
    while (ok && done < count) {
        const auto wrote = ::write(file, bytes + done, static_cast<unsigned>(count - done));
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    // Saved before close(), which may change errno.
    const int reason = ok ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = ::close(file) == 0;
    if (!ok || !closed) {
        *error = "cannot set the header of the file written (" + systemErrorText(ok ? errno : reason) + ")";
        return false;
    }
    return true;
}
