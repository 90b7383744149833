// What the processor can do beyond the i686 baseline the module is built for.
// Asked of the processor on every call that wants to know, so the module keeps
// no state between calls.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define SUNRAS_X86 1
#endif

// True when the processor has SSE2 (every x86 processor since 2001; the
// compiler's baseline here is older).
inline bool processorHasSse2() {
#if SUNRAS_X86
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

// True when the processor has AVX2 and the system saves its registers (the
// 256-bit state enabled in XCR0).
inline bool processorHasAvx2() {
#if SUNRAS_X86
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const unsigned int sseAndAvxState = 0x6;
    if ((xcr0Low & sseAndAvxState) != sseAndAvxState)
        return false;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) != 0;
#else
    return false;
#endif
}
