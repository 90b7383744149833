// Files and shell commands for the tests that run rastool as a user does.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

// The whole file, or "(none)" when it cannot be opened.
inline std::string fileBytes(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(none)";
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
    ASSERT_EQ(fclose(file), 0) << path;
}

#if !defined(_WIN32)
// Runs a shell command line; what it writes to standard output in *output, its
// exit status as the result (-1 when it did not exit).
inline int runShell(const std::string& commandLine, std::string* output) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    output->clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif
