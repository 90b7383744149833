/*
 * Keeps one memory file open for the object's lifetime and swaps its contents on each hold; a
 * failed create, truncate or write aborts.
 */
#include "fuzz/bytes_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(const char* what) {
    perror(what);
    abort();
}
}  // namespace

BytesFile::BytesFile() {
    file_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (file_ < 0)
        fail("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(file_);
}

BytesFile::~BytesFile() { close(file_); }

void BytesFile::hold(const uint8_t* data, size_t size) {
    // Without this, a shorter input would keep the tail of a longer one before it.
    if (ftruncate(file_, 0) != 0)
        fail("ftruncate");
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(file_, data + done, size - done, static_cast<off_t>(done));
        // A write of 0 bytes also fails, since the loop would never advance.
        if (wrote <= 0)
            fail("pwrite");
        done += static_cast<size_t>(wrote);
    }
}
