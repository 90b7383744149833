// Four bytes at a time as one 32-bit word, for the run-length codec's word
// scans. Words are loaded little-endian (the module runs on x86 only): the
// byte at the lowest address is the lowest byte of the word.
#pragma once

#include <stdint.h>
#include <string.h>

inline uint32_t loadWord(const uint8_t* at) {
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

inline void storeWord(uint8_t* at, uint32_t word) { memcpy(at, &word, sizeof word); }

// The word whose four bytes are value.
inline uint32_t wordOfBytes(uint8_t value) { return value * 0x01010101u; }

// The high bit of every zero byte of word is set, and possibly of bytes above
// a zero byte too; the lowest one set marks the first zero byte exactly.
inline uint32_t zeroBytes(uint32_t word) { return (word - 0x01010101u) & ~word & 0x80808080u; }

// The place (0 to 3) of the lowest byte whose high bit marks is set, or of
// the lowest byte that differs when marks is the XOR of two words; marks must
// not be 0.
inline uint32_t firstMarkedByte(uint32_t marks) { return static_cast<uint32_t>(__builtin_ctz(marks)) >> 3; }
