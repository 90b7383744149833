/*
 * Finds the running program's folder, loads the sunras module and the kernel library from there,
 * and fills a table of five entry points. On Linux the kernel library has to be opened first,
 * because the module's undefined symbols are bound while it loads; on Windows the system loader
 * pulls the kernel library in with the module, so it is only looked up afterwards. Both branches
 * end in one shared check that no pointer is missing.
 */
#include "host/rastool/sunraster/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#ifndef SUNRAS_KERNEL_LIBRARY
// Has to be a string literal, since the messages below join it to their text by literal
// concatenation.
#define SUNRAS_KERNEL_LIBRARY "hostkernel.dll"
#endif

namespace {
#if defined(_WIN32)
std::string programFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // GetModuleFileNameA returns the buffer size when the path was cut and 0 when it failed. Both
    // give an empty string here, which has no slash, so the folder becomes ".".
    std::string folder(path, length < sizeof path ? length : 0);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

std::string lastErrorText() {
    char text[256] = {0};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string result(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result.empty() ? "Windows error " + std::to_string(GetLastError()) : result;
}

template <typename T>
T procedure(HMODULE library, const char* nameOrOrdinal) {
    // A missing export comes back null and is caught by the check at the end of loadModule.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, nameOrOrdinal)));
}
#else
std::string programFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; -1 on
    // failure gives an empty path and the folder ".".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

template <typename T>
T symbol(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}
#endif
}  // namespace

std::string modulePath() {
#if defined(_WIN32)
    return programFolder() + "\\sunras.dll";
#else
    return programFolder() + "/libsunras.so";
#endif
}

bool loadModule(ModuleEntries* entries, std::string* error) {
    const std::string folder = programFolder();
#if defined(_WIN32)
    const std::string modulePath = ::modulePath();
    HMODULE module = LoadLibraryA(modulePath.c_str());
    if (module == nullptr) {
        *error = "cannot load the module " + modulePath + " (" + lastErrorText() +
                 "); " SUNRAS_KERNEL_LIBRARY " must lie beside it";
        return false;
    }
    HMODULE kernel = GetModuleHandleA(SUNRAS_KERNEL_LIBRARY);
    if (kernel == nullptr) {
        *error = "the module did not bring the kernel library " SUNRAS_KERNEL_LIBRARY;
        return false;
    }
    entries->fltInfo = procedure<FltInfoFunction>(module, "fltInfo");
    entries->fltLoad = procedure<FltLoadFunction>(module, "fltLoad");
    entries->fltSave = procedure<FltSaveFunction>(module, "fltSave");
    entries->hostOpen = procedure<HostOpenFunction>(kernel, MAKEINTRESOURCEA(SUNRAS_ORDINAL_HOST_OPEN));
    entries->hostClose = procedure<HostCloseFunction>(kernel, MAKEINTRESOURCEA(SUNRAS_ORDINAL_HOST_CLOSE));
    const std::string where = modulePath;
#else
    const std::string kernelPath = folder + "/libhostkernel.so";
    const std::string modulePath = ::modulePath();
    // Global, so that the module's undefined services resolve to it.
    void* kernel = dlopen(kernelPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (kernel == nullptr) {
        *error = std::string("cannot load the kernel library (") + dlerror() + ")";
        return false;
    }
    // RTLD_NOW makes an unresolved service fail here, with a text from dlerror, instead of at the
    // first call into the module.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = std::string("cannot load the module (") + dlerror() + ")";
        return false;
    }
    entries->fltInfo = symbol<FltInfoFunction>(module, "fltInfo");
    entries->fltLoad = symbol<FltLoadFunction>(module, "fltLoad");
    entries->fltSave = symbol<FltSaveFunction>(module, "fltSave");
    entries->hostOpen = symbol<HostOpenFunction>(kernel, "hostOpen");
    entries->hostClose = symbol<HostCloseFunction>(kernel, "hostClose");
    const std::string where = modulePath + " and " + kernelPath;
#endif
    // On failure the entries found so far stay set, so the table is usable only after a true
    // result.
    if (!entries->fltInfo || !entries->fltLoad || !entries->fltSave || !entries->hostOpen || !entries->hostClose) {
        *error = "an entry point or kernel service is missing from " + where;
        return false;
    }
    return true;
}
