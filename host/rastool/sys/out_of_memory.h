// Memory that runs out, on any thread, is an error of the file being
// converted, never the end of the process: rastool's operator new throws
// OutOfMemory, which says how much was asked for; workers.h carries it to the
// thread that waits for the others, and the conversion reports it as
// "FILE: out of memory (needs N MiB)".
#pragma once

#include <stddef.h>

#include <new>
#include <string>

class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(size_t bytes) : bytes_(bytes) {}
    const char* what() const noexcept override { return "out of memory"; }
    size_t bytes() const { return bytes_; }

private:
    size_t bytes_;
};

// "out of memory (needs N MiB)", N the block that could not be had, rounded
// up; without the size when the failure did not say it.
std::string outOfMemoryText(const std::bad_alloc& failure);
// The same for a block of bytes that an allocator without exceptions (a
// mapping, zlib) could not get.
std::string outOfMemoryText(size_t bytes);
