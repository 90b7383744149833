// Inputs that can be read only once, as files with names.
//
// The module opens what it reads by name and seeks in it (to the end, for the
// file's size), and rastool opens an input several times (to find its format,
// to check it, to read it). Standard input, a pipe, a FIFO, a process
// substitution (/dev/fd/63), a socket or a character device cannot be handed
// over as they are: each is read once, from its first byte to its end, into
// a temporary file, which every reader then opens.
//
//   Linux  the temporary file is unlinked as soon as it is made and named
//          /proc/self/fd/N, so it never outlives the process, even one that
//          is killed
//   Win32  a file from GetTempFileName, removed when the spools go
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// True for "-" (standard input) and for a name of something that cannot be
// read twice from its start: a FIFO, pipe, socket or character device.
bool isReadOnce(const std::string& path);

enum : size_t { SPOOL_HEAD_BYTES = 32 };

class InputSpools {
public:
    // The most bytes a stream may hold, as its first bytes tell (the
    // module's reach for a Sun Raster file): one that holds more is refused
    // with refusal as soon as it passes the limit, not at its end.
    struct Limit {
        int64_t mostBytes = -1;  // -1: none
        std::string refusal;
    };

    // Sees the first bytes of a stream (SPOOL_HEAD_BYTES, fewer for a shorter
    // one) before the rest is read, and may set its limit; false with a
    // message stops the reading, so that an endless device (/dev/zero) that
    // holds no image is not copied for ever.
    using HeadCheck = std::function<bool(const uint8_t* head, size_t count, Limit* limit, std::string* error)>;

    InputSpools();
    ~InputSpools();
    InputSpools(const InputSpools&) = delete;
    InputSpools& operator=(const InputSpools&) = delete;

    // The name of a file that holds all of the stream name ("-": standard
    // input). A stream is read the first time it is asked for only: asked
    // again, under this name or another one for it, it gets the same file
    // (or the same failure). False with a message when it cannot be opened,
    // read or kept, or when check refuses it.
    bool path(const std::string& name, const HeadCheck& check, std::string* path, std::string* error);

private:
    struct Spool;
    std::vector<std::unique_ptr<Spool>> spools_;
};
