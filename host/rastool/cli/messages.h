// rastool's messages on standard error: "rastool: FILE: MESSAGE".
#pragma once

#include <stdio.h>

#include <string>

void report(FILE* err, const std::string& file, const std::string& message);
// Nothing when warning is empty, or when warnings are not shown (--quiet).
void warn(FILE* err, const std::string& file, const std::string& warning);
// Whether warn() writes anything; set once, before any command runs.
void showWarnings(bool shown);
bool warningsShown();
