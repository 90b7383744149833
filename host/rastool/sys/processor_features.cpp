/*
 * Detects SSSE3 and AVX2 once, on the first call, and returns that same result afterwards.
 */
#include "host/rastool/sys/processor_features.h"

namespace {
ProcessorFeatures check() {
    ProcessorFeatures features;
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    features.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return features;
}
}  // namespace

const ProcessorFeatures& processorFeatures() {
    // Initialized once even when several threads call together.
    static const ProcessorFeatures features = check();
    return features;
}
