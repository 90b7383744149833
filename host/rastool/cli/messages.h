// rastool's messages on standard error, every one formatted here:
//   rastool: FILE: what went wrong (the system's reason)
//   rastool: what went wrong           an error of no one file (the command line, the module)
//   rastool: warning: FILE: what
//   rastool: TEXT                      a note: the batch's summary and progress
// The system's reason is part of the message the lower layers give
// (systemErrorText in sys/file_io.h).
#pragma once

#include <stdio.h>

#include <string>

// "rastool: FILE: MESSAGE", or "rastool: MESSAGE" when file is empty.
void report(FILE* err, const std::string& file, const std::string& message);
// Nothing when warning is empty, or when warnings are not shown (--quiet).
void warn(FILE* err, const std::string& file, const std::string& warning);
// "rastool: TEXT" as a line, and without its line's end (a progress line
// ends with \r).
void note(FILE* err, const std::string& text);
std::string noteText(const std::string& text);
// Whether warn() writes anything; set once, before any command runs.
void showWarnings(bool shown);
bool warningsShown();
