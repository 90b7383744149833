#include "host/rastool/sys/stdin_spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <memory>

#include "host/rastool/sys/file_io.h"

namespace {
// Copies from descriptor 0 to target; false with errno's text on an error.
bool copyStandardInput(int target, std::string* error) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[FILE_TRANSFER_SIZE]);
    for (;;) {
        const int got = read(0, buffer.get(), FILE_TRANSFER_SIZE);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = "reading standard input failed (" + systemErrorText(errno) + ")";
            return false;
        }
        if (got == 0)
            return true;
        int done = 0;
        while (done < got) {
            const int put = write(target, buffer.get() + done, static_cast<unsigned>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                *error =
                    "keeping standard input in a temporary file failed (" + systemErrorText(put < 0 ? errno : -1) + ")";
                return false;
            }
            done += put;
        }
    }
}
}  // namespace

StandardInputSpool::~StandardInputSpool() {
    if (descriptor_ >= 0)
        close(descriptor_);
    if (!removeAtEnd_.empty())
        remove(removeAtEnd_.c_str());
}

bool StandardInputSpool::path(std::string* path, std::string* error) {
    if (!spooled_) {
        spooled_ = true;
        if (!spool(error)) {
            path_.clear();
            return false;
        }
    }
    if (path_.empty()) {
        *error = "standard input could not be kept";
        return false;
    }
    *path = path_;
    return true;
}

#if defined(_WIN32)
bool StandardInputSpool::spool(std::string* error) {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "ras", 0, name) == 0) {
        *error = "no temporary file for standard input (GetTempFileName failed)";
        return false;
    }
    removeAtEnd_ = name;
    descriptor_ = open(name, O_WRONLY | O_TRUNC | O_BINARY);
    if (descriptor_ < 0) {
        *error = std::string("cannot create the temporary file ") + name + " (" + systemErrorText(errno) + ")";
        return false;
    }
    _setmode(0, _O_BINARY);
    const bool copied = copyStandardInput(descriptor_, error);
    const bool closed = close(descriptor_) == 0;
    descriptor_ = -1;
    if (copied && !closed)
        *error = "keeping standard input in a temporary file failed (" + systemErrorText(errno) + ")";
    path_ = name;
    return copied && closed;
}
#else
bool StandardInputSpool::spool(std::string* error) {
    const char* folder = getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/rastool-stdin-XXXXXX";
    descriptor_ = mkostemp(&pattern[0], O_CLOEXEC);
    if (descriptor_ < 0) {
        *error = "cannot create a temporary file for standard input in " + pattern.substr(0, pattern.rfind('/')) +
                 " (" + systemErrorText(errno) + ")";
        return false;
    }
    // Named through /proc once unlinked, when /proc is there; else by its
    // own name until the spool goes.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(descriptor_);
    if (access(byDescriptor.c_str(), R_OK) == 0 && unlink(pattern.c_str()) == 0) {
        path_ = byDescriptor;
    } else {
        path_ = pattern;
        removeAtEnd_ = pattern;
    }
    return copyStandardInput(descriptor_, error);
}
#endif
