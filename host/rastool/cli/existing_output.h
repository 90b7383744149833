// --skip-existing: an OUT that is already there is kept and counted as done,
// so that a rerun after an interrupted batch converts only what is missing.
// Every OUT rastool writes appears whole or not at all (a temporary file
// renamed over it), so an OUT that exists is a finished one, or the user's.
#pragma once

#include <string>

// True when the output argument (FORMAT:PATH or PATH) names a regular file
// that exists (through a symbolic link too); standard output, devices and
// pipes never count as existing.
bool outputExists(const std::string& outArgument);
