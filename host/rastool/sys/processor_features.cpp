/*
 * Keeps two records: what the processor has, detected once and constant, and what is in use, which
 * starts as a copy of it. Readers see the second; a limit rewrites it from the first, so a later,
 * wider limit brings features back.
 */
#include "host/rastool/sys/processor_features.h"

namespace {
ProcessorFeatures check() {
    ProcessorFeatures features;
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2") != 0;
    features.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return features;
}

const ProcessorFeatures& processorHas() {
    static const ProcessorFeatures features = check();
    return features;
}

ProcessorFeatures& inUse() {
    static ProcessorFeatures features = processorHas();
    return features;
}
}  // namespace

const ProcessorFeatures& processorFeatures() { return inUse(); }

ProcessorFeatures limitProcessorFeatures(const ProcessorFeatures& limit) {
    // A copy, not a reference, since the lines below overwrite the record.
    const ProcessorFeatures before = inUse();
    const ProcessorFeatures& has = processorHas();
    inUse().sse2 = has.sse2 && limit.sse2;
    inUse().ssse3 = has.ssse3 && limit.ssse3;
    inUse().avx2 = has.avx2 && limit.avx2;
    return before;
}
