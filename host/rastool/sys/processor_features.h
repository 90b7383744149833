// rastool's one check of what the processor offers beyond the build's
// baseline, made once and kept. Every vector path of rastool is picked by it:
// the row conversions (image/row_convert.cpp), PNG's row filters
// (formats/row_filter.cpp) and the run-length walk's scan.
#pragma once

struct ProcessorFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    // AVX2, and the system saves its registers.
    bool avx2 = false;
};

// What the vector paths may use: the processor's features, less those a
// limit has taken away. All false on a processor other than x86.
const ProcessorFeatures& processorFeatures();

// From now on the paths use only what both the processor and limit have, so
// that a test can run each path, and the plain one, on the same inputs.
// Returns the features in use before. Call it while no other thread uses
// the paths.
ProcessorFeatures limitProcessorFeatures(const ProcessorFeatures& limit);
