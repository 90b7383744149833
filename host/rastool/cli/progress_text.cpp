/*
 * Builds the progress line from the batch's counters, leaving out parts that are zero or not yet
 * meaningful.
 */
#include "host/rastool/cli/progress_text.h"

#include <stdio.h>

namespace {
// 0:07, 12:30, 2:05:00.
std::string clockText(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 becomes 1:00 and not 0:60.
    const unsigned long whole = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
}
}  // namespace

std::string progressText(const BatchProgress& p) {
    std::string text = std::to_string(p.done) + " of " + std::to_string(p.total) + " files done";
    if (p.failed != 0)
        text += ", " + std::to_string(p.failed) + " failed";
    if (p.skipped != 0)
        text += ", " + std::to_string(p.skipped) + " skipped";
    // 100 of 400 files in 30 seconds gives 30 / 100 * 300 = 90, shown as 1:30. Requiring done > 0
    // also prevents a division by zero.
    if (p.done > 0 && p.done < p.total && p.seconds >= 1)
        text += ", about " +
                clockText(p.seconds / static_cast<double>(p.done) * static_cast<double>(p.total - p.done)) + " left";
    return text;
}
