/*
 * Writes errors and warnings as single lines to the stream passed in; warnings first pass one flag
 * for the whole process, atomic because conversions on several threads may read it.
 */
#include "host/rastool/cli/messages.h"

#include <atomic>

namespace {
std::atomic<bool> gWarningsShown{true};
}  // namespace

void report(FILE* err, const std::string& file, const std::string& message) {
    fprintf(err, "rastool: %s: %s\n", file.c_str(), message.c_str());
}

void warn(FILE* err, const std::string& file, const std::string& warning) {
    if (!warning.empty() && gWarningsShown.load())
        fprintf(err, "rastool: warning: %s: %s\n", file.c_str(), warning.c_str());
}

void showWarnings(bool shown) { gWarningsShown = shown; }
bool warningsShown() { return gWarningsShown.load(); }
