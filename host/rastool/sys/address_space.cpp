/*
 * Works out how many more bytes the process can map. Win32 answers with one system query;
 * elsewhere the ranges of the process's own map list are added up and taken from an upper bound,
 * the lower of the highest mapped end and the limit in force. A source that cannot be read gives
 * UINT64_MAX, so a caller sees no bound rather than no room.
 */
#include "host/rastool/sys/address_space.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#endif

#if defined(_WIN32)
uint64_t addressSpaceLeft() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return UINT64_MAX;
    return status.ullAvailVirtual;
}
#else
uint64_t addressSpaceLeft() {
    // RLIMIT_AS counts every mapping, as /proc/self/maps lists them.
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return UINT64_MAX;
    uint64_t mapped = 0, reach = 0;
    char line[512];
    bool lineStart = true;  // a long line (a long path) comes in pieces
    while (fgets(line, sizeof line, maps) != nullptr) {
        const bool atStart = lineStart;
        size_t length = 0;
        while (line[length] != '\0') ++length;
        lineStart = length > 0 && line[length - 1] == '\n';
        if (!atStart)
            continue;
        char* end = nullptr;
        const uint64_t first = strtoull(line, &end, 16);
        if (end == line || *end != '-')
            continue;
        const uint64_t last = strtoull(end + 1, nullptr, 16);
        // An entry 08048000-0804a000 adds 0x2000 to mapped and raises reach to 0x804a000.
        if (last <= first)
            continue;
        mapped += last - first;
        if (last > reach)
            reach = last;
    }
    fclose(maps);
    // A 64-bit process's reach is beyond anything it will map.
    if (sizeof(void*) > 4)
        reach = UINT64_MAX;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(limit.rlim_cur) < reach)
        reach = static_cast<uint64_t>(limit.rlim_cur);
    // A limit can lie below what is already mapped; the unsigned difference would then wrap to a
    // huge number.
    return reach > mapped ? reach - mapped : 0;
}
#endif
