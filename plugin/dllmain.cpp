// The module has no start-up or shut-down work: it keeps nothing.
#include "plugin/entry.h"

#if defined(_WIN32)
int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
#else
int32_t DllMain(void*, uint32_t, void*) { return 1; }
#endif
