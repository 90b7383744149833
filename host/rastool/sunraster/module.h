// The sunras module as a host loads it, and the kernel services rastool
// calls itself.
//
//   Linux  dlopen("libhostkernel.so", RTLD_GLOBAL), so that the module's
//          undefined services resolve to it, then dlopen("libsunras.so");
//          both from the folder of the running program (/proc/self/exe).
//   Win32  LoadLibrary("sunras.dll") from the program's folder; the system
//          loader brings the kernel library it imports from the same folder.
//          The services rastool needs are taken from the kernel library by
//          ordinal, as the module imports them.
//
// The module's code is never linked into rastool: it is reached only through
// these pointers.
#pragma once

#include <string>

#include "sunras.h"

// The pointer types and the ordinals are sunras.h's, as any host takes them.
struct ModuleEntries {
    FltInfoFunction fltInfo = nullptr;
    FltLoadFunction fltLoad = nullptr;
    FltSaveFunction fltSave = nullptr;
    HostOpenFunction hostOpen = nullptr;
    HostCloseFunction hostClose = nullptr;
};

// Loads the kernel library and the module from the program's folder; they
// stay loaded until the process ends. False with a message naming what is
// missing.
bool loadModule(ModuleEntries* entries, std::string* error);

// The file loadModule loads the module from.
std::string modulePath();
