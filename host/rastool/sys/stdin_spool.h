// Standard input as a file with a name.
//
// The module opens what it reads by name and seeks in it (to the end, for the
// file's size), so a pipe cannot be handed over as it is: the stream is
// copied once into a temporary file, which every reader then opens.
//
//   Linux  the temporary file is unlinked as soon as it is made and named
//          /proc/self/fd/N, so it never outlives the process, even one that
//          is killed
//   Win32  a file from GetTempFileName, removed when the spool goes
#pragma once

#include <string>

class StandardInputSpool {
public:
    StandardInputSpool() = default;
    ~StandardInputSpool();
    StandardInputSpool(const StandardInputSpool&) = delete;
    StandardInputSpool& operator=(const StandardInputSpool&) = delete;

    // The name of a file that holds all of standard input; the stream is read
    // the first time only. False with a message when it cannot be kept.
    bool path(std::string* path, std::string* error);

private:
    bool spool(std::string* error);

    bool spooled_ = false;
    int descriptor_ = -1;
    std::string path_;
    std::string removeAtEnd_;  // a name to remove when the spool goes
};
