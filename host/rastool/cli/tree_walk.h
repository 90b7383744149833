// The inputs of convert --to: each file named, and every file below each
// folder named, walked recursively in the order of the names' bytes.
//
// A file found in a walk (not named one by one) is taken when its first bytes
// show a format rastool reads, or, when they show none, its name's extension
// does (so that a damaged x.ras is a failure with its message, not a silent
// skip); any other file is skipped and counted, as are devices, FIFOs and
// symbolic links to folders (followed only with --follow-links). A found file
// that would be its own output (x.png with --to png beside its input) is
// skipped too: it is the output of an earlier run. rastool's private folders
// of temporary files (.NAME.rastool-PID-N) and the --out-dir folder itself
// are never walked. A
// folder reached again below itself (a loop of links) is refused with a
// message, and so is a folder that cannot be read; the walk goes on.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

struct BatchInput {
    std::string argument;   // as named, or the path found (folder named/sub/NAME)
    std::string subFolder;  // found: its folder below the folder named ("" at the top), with a '/' at its end
};

struct BatchInputs {
    std::vector<BatchInput> inputs;
    // Folders not walked: the folder, and why.
    std::vector<std::pair<std::string, std::string>> refused;
    size_t skipped = 0;
};

struct TreeWalkRules {
    // Whether a file found would be its own output (the batch's naming rule).
    std::function<bool(const std::string& path)> isOwnOutput;
    std::string outDir;        // --out-dir: not walked
    bool followLinks = false;  // --follow-links
};

BatchInputs gatherBatchInputs(const std::vector<std::string>& arguments, const TreeWalkRules& rules);
