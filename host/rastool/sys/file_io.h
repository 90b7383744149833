// The files rastool reads and writes itself (netpbm; the Sun Raster files go
// through the module and the kernel, PNG through libpng).
// Transfers are kept to FILE_TRANSFER_SIZE per call (sys/transfer_size.h).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "host/rastool/sys/spread_read.h"
#include "host/rastool/sys/transfer_size.h"

// A character that ends a folder's name in a path: '/', and on Win32 also '\\'
// and the ':' of a drive.
inline bool isPathSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// The flags every open of rastool's own files carries: O_BINARY on Win32,
// O_CLOEXEC elsewhere.
int fileOpenFlags();

// The transfers of rastool's own files, in calls of at most
// FILE_TRANSFER_SIZE, each retried when a signal interrupts it.
// readSome: one read() of up to count bytes, its result (-1: errno says why).
long readSome(int file, uint8_t* bytes, size_t count);
// readFully: up to count bytes, fewer only at the end of the file or on a
// failure; *error receives errno then, else 0.
size_t readFully(int file, uint8_t* bytes, size_t count, int* error);
// writeFully: all count bytes; 0, or errno of the failure (-1: the system
// took none, EINTR: the user asked rastool to stop).
int writeFully(int file, const uint8_t* bytes, size_t count);

// Text for the C runtime's last error, for messages.
std::string systemErrorText(int error);

// Flushes and closes a stream of the C runtime (standard output, at the
// end); false with a message when a write or the close failed, so that an
// answer lost on a full disk or a closed pipe is an error.
bool closeStream(FILE* stream, std::string* error);

// The size of a regular file (64 bits, in the 32-bit builds too); -1 for
// anything else or a name that cannot be looked up.
int64_t regularFileSize(const std::string& path);

// True when path names something rastool can open for reading ("-" is
// standard input); else false with "is a directory" or the system's reason.
bool checkReadable(const std::string& path, std::string* error);

// The message for a read of an input that failed: "reading the file failed
// (the system's reason)", never the end of the file.
std::string readFailureText(int error);

// A file read through a buffer, byte by byte for headers and in blocks for
// pixels. A read that fails ends the data as the end of the file does, and
// keeps errno: a reader that finds its data short asks readError() first, so
// that a failing disk is never reported as a cut file.
class InputFile {
public:
    ~InputFile();
    bool open(const std::string& path, std::string* error);
    // The next byte, or -1 at the end of the file.
    int next() {
        if (position_ == filled_ && !refill())
            return -1;
        return buffer_[position_++];
    }
    // Reads up to count bytes: what the buffer holds, then straight from the
    // file into target. Fewer than count only at the end of the file.
    size_t readBlock(uint8_t* target, size_t count);
    // readBlock of count bytes cut into pieces of pieceBytes (the last may be
    // shorter), each handed to done (when set) once it is in place. With
    // spread, a large rest of a regular file is read by several threads at
    // once (sys/spread_read.h), which call done too: done must then be safe to
    // call for different pieces at the same time. Fewer than count bytes only
    // at the end of the file or on a failed read.
    size_t readPieces(uint8_t* target, size_t count, size_t pieceBytes, const PieceRead& done, bool spread);
    // errno of the first read that failed, or 0; no byte is read after it.
    int readError() const { return readError_; }
    // True when a read failed, with readFailureText in *error.
    bool readFailed(std::string* error) const;
    int descriptor() const { return file_; }
    // The bytes the open file holds: a regular file's size, a block device's
    // (a disk or a loop device, read in place); -1 for a stream, whose end
    // only its reads find.
    int64_t size() const;

private:
    bool refill();

    int file_ = -1;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t position_ = 0;
    size_t filled_ = 0;
    int readError_ = 0;
};

// True when path names one of the process's own open descriptors, which is
// then written as it is (its offset and append mode kept) rather than opened
// again: "-" (1), and on POSIX /dev/stdout (1), /dev/stderr (2), /dev/fd/N,
// /proc/self/fd/N and /proc/PID/fd/N of this process (N).
bool namesOwnDescriptor(const std::string& path, int* descriptor);

// A file written through one buffer, every write and the close checked. It
// removes nothing: a file is written to the path of an OutputTarget
// (host/rastool/output_target.h), which puts it in place or removes it.
class OutputFile {
public:
    ~OutputFile();
    // "-" is standard output; a name of one of the process's descriptors
    // (namesOwnDescriptor) is that descriptor.
    bool create(const std::string& path, std::string* error);
    // Room for count bytes in the buffer, to be filled and then taken with
    // advance(count); null when an earlier write failed.
    uint8_t* reserve(size_t count);
    void advance(size_t count) { used_ += count; }
    bool write(const void* bytes, size_t count);
    // Writes what is buffered and closes; false with a message when any write
    // or the close failed.
    bool finish(std::string* error);

private:
    bool flush();
    bool writeAll(const uint8_t* bytes, size_t count);

    int file_ = -1;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    int writeError_ = 0;  // errno of the first failed write, or -1 for a short one
};
