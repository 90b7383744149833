// The batch's progress line: what it counts and the time it says is left.
#include <gtest/gtest.h>

#include "host/rastool/cli/progress_text.h"

TEST(ProgressText, CountsAndTimeLeft) {
    struct Case {
        BatchProgress progress;
        const char* text;
    };
    const Case cases[] = {
        // Nothing done yet, or under a second: no time left guessed.
        {{0, 10000, 0, 0, 0.0}, "0 of 10000 files done"},
        {{50, 10000, 0, 0, 0.5}, "50 of 10000 files done"},
        // 100 files in 2 s: 9900 more take 198 s.
        {{100, 10000, 0, 0, 2.0}, "100 of 10000 files done, about 3:18 left"},
        {{100, 10000, 2, 3, 2.0}, "100 of 10000 files done, 2 failed, 3 skipped, about 3:18 left"},
        // Hours, and nothing left at the end.
        {{1, 10000, 0, 0, 2.0}, "1 of 10000 files done, about 5:33:18 left"},
        {{10000, 10000, 1, 0, 200.0}, "10000 of 10000 files done, 1 failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressText(c.progress), c.text);
}
