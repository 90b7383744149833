/*
 * Makes a message into one string, prefix and newline included, before a single fputs writes it;
 * report, warn and note all take the prefix from noteText.
 */
#include "host/rastool/cli/messages.h"

#include <atomic>

namespace {
// Atomic, so that threads may ask warn() for a line while another sets the flag.
std::atomic<bool> gWarningsShown{true};

std::string line(const char* kind, const std::string& file, const std::string& message) {
    return noteText(kind + (file.empty() ? std::string() : file + ": ") + message) + "\n";
}
}  // namespace

std::string noteText(const std::string& text) { return "rastool: " + text; }

void note(FILE* err, const std::string& text) { fputs((noteText(text) + "\n").c_str(), err); }

void report(FILE* err, const std::string& file, const std::string& message) {
    fputs(line("", file, message).c_str(), err);
}

void warn(FILE* err, const std::string& file, const std::string& warning) {
    if (!warning.empty() && gWarningsShown.load())
        fputs(line("warning: ", file, warning).c_str(), err);
}

void showWarnings(bool shown) { gWarningsShown = shown; }
bool warningsShown() { return gWarningsShown.load(); }
