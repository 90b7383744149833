// first_touch BYTES...: takes a block of each size from the substitute
// kernel's hostAlloc, writes one byte of every 4 KiB page of it, and frees it.
//
// bench/compare.sh times it to measure a floor of the whole-process jobs: in
// a new process every block the module or rastool fills is fresh memory,
// whose pages the system maps and clears at their first touch (on these
// virtual machines several times slower than writing them afterwards). The
// job's own writes are not counted, only what the system does before them.
// Blocks are taken one after the other, as the jobs take theirs.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "sunras.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long long size = strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size > UINT32_MAX) {
            fprintf(stderr, "first_touch: not a size in bytes: %s\n", argv[i]);
            return 2;
        }
        volatile uint8_t* block = static_cast<volatile uint8_t*>(hostAlloc(static_cast<uint32_t>(size)));
        if (block == nullptr) {
            fprintf(stderr, "first_touch: no memory for %s bytes\n", argv[i]);
            return 1;
        }
        for (uint64_t at = 0; at < size; at += 4096) block[at] = 1;
        hostFree(const_cast<uint8_t*>(block));
    }
    return 0;
}
