/*
 * Moves bytes between descriptors and memory, with errors kept as errno values and turned into
 * text for the user. The free functions do the bounded transfers; InputFile and OutputFile put a
 * buffer over them. Each class remembers its first failure and starts no further transfer after
 * it, so a caller may check late without losing the cause. An InputFile is opened before it is
 * read; an OutputFile is created, filled, and then finished, since only finish reports a failed
 * last flush or close.
 */
#include "host/rastool/sys/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host/rastool/sys/interruption.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
#if defined(_WIN32)
const int kCreateMode = _S_IREAD | _S_IWRITE;
#else
// The process's umask takes away from these permissions when the file is created.
const int kCreateMode = 0666;
#endif
}  // namespace

int fileOpenFlags() {
#if defined(_WIN32)
    // In text mode the Win32 runtime would translate line ends and so change binary data.
    return O_BINARY;
#else
    return O_CLOEXEC;
#endif
}

long readSome(int file, uint8_t* bytes, size_t count) {
    const size_t piece = count < FILE_TRANSFER_SIZE ? count : FILE_TRANSFER_SIZE;
    for (;;) {
        const int got = ::read(file, bytes, static_cast<unsigned>(piece));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

size_t readFully(int file, uint8_t* bytes, size_t count, int* error) {
    *error = 0;
    size_t done = 0;
    while (done < count) {
        const long got = readSome(file, bytes + done, count - done);
        // Zero is the end of the data and leaves *error at 0; only a negative result records
        // errno, before another call can change it.
        if (got <= 0) {
            *error = got < 0 ? errno : 0;
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

int writeFully(int file, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // Asked before each piece, so a stop request takes effect between transfers. An
        // interrupted write also comes back here through continue, and is retried only if no stop
        // was asked for.
        if (outputInterrupted())
            return EINTR;
        const size_t piece = count - done < FILE_TRANSFER_SIZE ? count - done : FILE_TRANSFER_SIZE;
        const int put = ::write(file, bytes + done, static_cast<unsigned>(piece));
        if (put < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so -1 stands for it; systemErrorText has its own sentence
        // for negative values.
        if (put <= 0)
            return put < 0 ? errno : -1;
        done += static_cast<size_t>(put);
    }
    return 0;
}

std::string systemErrorText(int error) {
    if (error < 0)
        return "the disk took fewer bytes than were written (is it full?)";
    return strerror(error);
}

bool closeStream(FILE* stream, std::string* error) {
    // Cleared first, so that an errno left by some earlier call is not given as the reason for a
    // failed flush.
    errno = 0;
    const bool flushed = fflush(stream) == 0 && ferror(stream) == 0;
    const int flushError = errno;
    // The stream is closed even after a failed flush; flushError was saved before this because
    // fclose may overwrite errno.
    const bool closed = fclose(stream) == 0;
    if (flushed && closed)
        return true;
    // Some runtimes (msvcrt) keep no errno for a failed flush.
    const int reason = !flushed ? flushError : errno;
    *error = "writing failed (" + systemErrorText(reason != 0 ? reason : -1) + ")";
    return false;
}

int64_t regularFileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : -1;
}

bool checkReadable(const std::string& path, std::string* error) {
    if (path == "-")
        return true;
    // The destructor closes the file again, so the check leaves no descriptor open.
    InputFile file;
    return file.open(path, error);
}

InputFile::~InputFile() {
    if (file_ >= 0)
        close(file_);
}

int64_t InputFile::size() const {
    struct stat status;
    if (file_ < 0 || fstat(file_, &status) != 0)
        return -1;
    if (S_ISREG(status.st_mode))
        return static_cast<int64_t>(status.st_size);
#if defined(S_ISBLK)
    // A device's size is where its end is; the reads go on from here.
    if (S_ISBLK(status.st_mode)) {
        // The current offset must be read before the seek to the end, as it is what the last seek
        // restores.
        const off_t here = lseek(file_, 0, SEEK_CUR), end = lseek(file_, 0, SEEK_END);
        if (here < 0 || end < 0 || lseek(file_, here, SEEK_SET) != here)
            return -1;
        return static_cast<int64_t>(end);
    }
#endif
    return -1;
}

bool InputFile::open(const std::string& path, std::string* error) {
    file_ = ::open(path.c_str(), O_RDONLY | fileOpenFlags());
    struct stat status;
    if (file_ < 0) {
        // Win32 refuses to open a directory with "Permission denied".
        const int reason = errno;
        *error = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
                     ? "is a directory"
                     : "cannot open the file (" + systemErrorText(reason) + ")";
        return false;
    }
    // A directory opens on POSIX systems, and only its reads fail.
    if (fstat(file_, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(file_);
        // Marks the descriptor as closed, so the destructor does not close the same number twice.
        file_ = -1;
        *error = "is a directory";
        return false;
    }
    buffer_.reset(new uint8_t[FILE_TRANSFER_SIZE]);
    return true;
}

std::string readFailureText(int error) { return "reading the file failed (" + systemErrorText(error) + ")"; }

bool InputFile::readFailed(std::string* error) const {
    if (readError_ == 0)
        return false;
    *error = readFailureText(readError_);
    return true;
}

// Both counters are reset before the read, so a failure or the end of the file leaves an empty
// buffer and next() returns -1.
bool InputFile::refill() {
    position_ = 0;
    filled_ = 0;
    if (readError_ != 0)
        return false;
    const long got = readSome(file_, buffer_.get(), FILE_TRANSFER_SIZE);
    if (got < 0)
        readError_ = errno;
    filled_ = got > 0 ? static_cast<size_t>(got) : 0;
    return got > 0;
}

// With 100 bytes buffered and 1000 asked for, 100 are copied and 900 are read straight into
// target. The buffer is then empty, so a later refill goes on from the file's own position.
size_t InputFile::readBlock(uint8_t* target, size_t count) {
    const size_t buffered = filled_ - position_ < count ? filled_ - position_ : count;
    if (buffered > 0)  // an empty target (a row of no bytes) may be null
        memcpy(target, buffer_.get() + position_, buffered);
    position_ += buffered;
    if (buffered == count || readError_ != 0)
        return buffered;
    // A failed read ends the block early, as the end of the file does, and is kept.
    const size_t got = readFully(file_, target + buffered, count - buffered, &readError_);
    return buffered + got;
}

size_t InputFile::readPieces(uint8_t* target, size_t count, size_t pieceBytes, const PieceRead& done,
                             bool spreadWanted) {
    // A piece size of 0, or one above count, means a single piece.
    if (pieceBytes == 0 || pieceBytes > count)
        pieceBytes = count;
    const bool spread = spreadWanted && readError_ == 0 && canSpreadReads(file_);
    size_t read = 0;
    while (read < count) {
        // Bytes still in the buffer go out through readBlock first, as the file's offset is
        // already past them. A failed lseek gives -1 and falls back to the same piecewise path.
        const size_t rest = count - read;
        // Once the buffer is empty the file's position is the reader's.
        const int64_t offset =
            spread && position_ == filled_ && rest >= kSpreadReadLeast ? lseek(file_, 0, SEEK_CUR) : -1;
        if (offset >= 0) {
            const size_t got = spreadRead(file_, offset, target + read, rest, pieceBytes, done, &readError_);
            // Puts the file's offset just after the bytes received, where a later readBlock or
            // refill must continue.
            lseek(file_, static_cast<off_t>(offset + static_cast<int64_t>(got)), SEEK_SET);
            return read + got;
        }
        const size_t piece = rest < pieceBytes ? rest : pieceBytes;
        const size_t got = readBlock(target + read, piece);
        // A piece cut short by the end or a failure is counted in the result but not handed to
        // done. For 10 bytes in pieces of 4, done gets 4, 4 and 2.
        if (got == piece && done)
            done(target + read, piece);
        read += got;
        if (got < piece)
            break;
    }
    return read;
}

OutputFile::~OutputFile() {
    if (file_ >= 0)
        close(file_);
}

bool namesOwnDescriptor(const std::string& path, int* descriptor) {
    if (path == "-") {
        *descriptor = 1;
        return true;
    }
#if defined(_WIN32)
    return false;
#else
    if (path == "/dev/stdout" || path == "/dev/stderr") {
        *descriptor = path == "/dev/stdout" ? 1 : 2;
        return true;
    }
    const std::string ownProcess = "/proc/" + std::to_string(getpid()) + "/fd/";
    std::string digits;
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), ownProcess})
        if (path.compare(0, folder.size(), folder) == 0)
            digits = path.substr(folder.size());
    // Nine digits at most keep atoi within an int. "/dev/fd/3" leaves "3" and passes;
    // "/dev/fd/3/x" leaves "3/x" and is treated as an ordinary path.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *descriptor = atoi(digits.c_str());
    return true;
#endif
}

bool OutputFile::create(const std::string& path, std::string* error) {
    int descriptor = -1;
    const bool own = namesOwnDescriptor(path, &descriptor);
#if defined(_WIN32)
    if (own)
        _setmode(descriptor, _O_BINARY);
#endif
    // The duplicate shares offset and append mode with the original, and closing it in finish
    // leaves the process's own descriptor open. O_TRUNC applies only to a path opened here.
    file_ = own ? dup(descriptor) : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | fileOpenFlags(), kCreateMode);
    if (file_ < 0) {
        *error = "cannot create the file (" + systemErrorText(errno) + ")";
        return false;
    }
    capacity_ = FILE_TRANSFER_SIZE;
    buffer_.reset(new uint8_t[capacity_]);
    return true;
}

bool OutputFile::writeAll(const uint8_t* bytes, size_t count) {
    if (writeError_ == 0)
        writeError_ = writeFully(file_, bytes, count);
    return writeError_ == 0;
}

// The buffer is emptied even when the write failed, so the same bytes are not tried again;
// writeError_ keeps the failure.
bool OutputFile::flush() {
    const bool written = writeAll(buffer_.get(), used_);
    used_ = 0;
    return written;
}

// A count above the capacity always fails the first test too, so the old buffer has been flushed
// before it is replaced. With a capacity of 100 and 80 used, a request for 30 flushes and returns
// the buffer's start.
uint8_t* OutputFile::reserve(size_t count) {
    if (used_ + count > capacity_ && !flush())
        return nullptr;
    if (count > capacity_) {
        // A row wider than the buffer: grow it once, writes stay in pieces.
        buffer_.reset(new uint8_t[count]);
        capacity_ = count;
    }
    return writeError_ == 0 ? buffer_.get() + used_ : nullptr;
}

bool OutputFile::write(const void* bytes, size_t count) {
    if (used_ + count <= capacity_) {
        memcpy(buffer_.get() + used_, bytes, count);
        used_ += count;
        return writeError_ == 0;
    }
    // Earlier buffered bytes must go out first to keep the order; the block that did not fit is
    // then written directly, without a copy.
    return flush() && writeAll(static_cast<const uint8_t*>(bytes), count);
}

bool OutputFile::finish(std::string* error) {
    flush();
    // Closed whatever the flush gave; an error from close is recorded only when no write failed
    // before it, so the message names the first cause.
    const int closed = close(file_);
    file_ = -1;
    if (writeError_ == 0 && closed != 0)
        writeError_ = errno;
    if (writeError_ != 0) {
        *error = "writing failed (" + systemErrorText(writeError_) + ")";
        return false;
    }
    return true;
}
