// The module's exported entry points (plugin/entry_points.cpp, plugin/dllmain.cpp).
// Their prototypes are in sunras.h; this adds the export attribute and the
// system loader's entry.
#pragma once

#include "sunras.h"

#if defined(_WIN32)
#define SUNRAS_EXPORT  // exports and ordinals come from plugin/sunras.def
#else
#define SUNRAS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#if defined(_WIN32)
// The system loader's entry. The DLL has no C runtime start-up code (it is
// linked with -nostdlib and --entry): the loader calls DllMain directly.
SUNRAS_EXPORT int __stdcall DllMain(void* module, unsigned long reason, void* reserved);
#else
SUNRAS_EXPORT int32_t DllMain(void* module, uint32_t reason, void* reserved);
#endif
SUNRAS_EXPORT int32_t SUNRAS_CALL fltInfo(InfoRequest* request);
SUNRAS_EXPORT int32_t SUNRAS_CALL fltLoad(LoadRequest* request);
SUNRAS_EXPORT int32_t SUNRAS_CALL fltSave(SaveRequest* request);
}
