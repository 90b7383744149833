// The fuzz input as a file with a name, for rastool's readers, which read
// files by name (and stat them for their size): a memory file (memfd) named
// /proc/self/fd/N, rewritten for each input, so a run touches no disk and
// each process of a -jobs or -fork campaign has its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

class BytesFile {
public:
    BytesFile();
    ~BytesFile();
    BytesFile(const BytesFile&) = delete;
    BytesFile& operator=(const BytesFile&) = delete;

    // Makes the file hold exactly these bytes; aborts when it cannot.
    void hold(const uint8_t* data, size_t size);
    const std::string& path() const { return path_; }

private:
    int file_ = -1;
    std::string path_;
};
