// Where to put the target of a large read() so that the system copies it
// at full speed.
//
// The kernel copies a read() out of the page cache with one string move.
// On the AMD EPYC machines this project runs on, that move runs 2.5 to 3
// times slower when the target's address lies 1 to 31 bytes past the
// source's modulo 64 (48 MiB from tmpfs: 38-51 ms against 11-20 ms for
// other placements, one thread, 64 KiB reads). That is not the whole rule
// (with the source at 60 modulo 64 every placement ran fast), but a target
// at the source's own place modulo 64 ran fast in every case measured. The
// source's place in its page is the file offset's, so a buffer that holds
// bytes read from a known offset starts at an address equal to that offset
// modulo 64.
#pragma once

#include <stddef.h>
#include <stdint.h>

const size_t kCopyAlignment = 64;

// The first address at or after block that equals fileOffset modulo 64:
// block needs kCopyAlignment - 1 bytes to spare.
inline uint8_t* placedForOffset(uint8_t* block, int64_t fileOffset) {
    const uintptr_t wanted = static_cast<uintptr_t>(fileOffset) & (kCopyAlignment - 1);
    const uintptr_t shift = (wanted - reinterpret_cast<uintptr_t>(block)) & (kCopyAlignment - 1);
    return block + shift;
}
