// How much more this process may map: the room a batch shares out among the
// files it converts at once (cli/batch_budget.h). A 32-bit process runs out
// of addresses long before a machine runs out of memory: 2 GiB of user space
// on Win32 (4 GiB for a large-address-aware program on a 64-bit Windows), 4
// GiB (3 GiB on a 32-bit kernel) on Linux, and less under ulimit -v.
#pragma once

#include <stdint.h>

// Bytes of address space still free to this process. Linux: the lesser of
// RLIMIT_AS and the reach of its addresses (the end of its highest mapping,
// the stack's), less what is mapped now (/proc/self/maps). Win32: the user
// space not yet reserved (GlobalMemoryStatusEx's ullAvailVirtual). UINT64_MAX
// when the system cannot tell.
uint64_t addressSpaceLeft();
