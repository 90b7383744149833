// The batch's progress line, shown on a terminal only:
//   "120 of 10000 files done, 2 failed, 3 skipped, about 1:42 left"
// The time left is the time so far over the files done, times the files
// left; it is shown once a file is done and a second has passed, so that the
// first files' start does not give a wild figure.
#pragma once

#include <stddef.h>

#include <string>

struct BatchProgress {
    size_t done = 0, total = 0, failed = 0, skipped = 0;
    double seconds = 0;  // since the batch started
};

std::string progressText(const BatchProgress& progress);
