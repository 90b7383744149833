// rastool's one check of what the processor offers beyond the build's
// baseline, made once and kept: the row conversions (image/row_convert.cpp)
// pick their paths by it.
#pragma once

struct ProcessorFeatures {
    bool ssse3 = false;
    // AVX2, and the system saves its registers.
    bool avx2 = false;
};

// All false on a processor other than x86.
const ProcessorFeatures& processorFeatures();
