/*
 * Builds rastool's version report as one string, tries to load the module before printing it, and
 * turns the outcome into the exit status. The order matters: the line on out can then say that the
 * module does not load, and the loader's error text is kept for the message on err. On Win32 the
 * same line also carries the file version stored in the DLL.
 */
#include "host/rastool/cli/version.h"

#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/messages.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef SUNRAS_VERSION
#error "SUNRAS_VERSION comes from the build (the CMake project's version)"
#endif

namespace {
#if defined(_WIN32)
const char* const kPathSeparators = "/\\";
const char* const kModuleFiles = "hostkernel.dll and sunras.dll";
#else
const char* const kPathSeparators = "/";
const char* const kModuleFiles = "libhostkernel.so and libsunras.so";
#endif

#if defined(_WIN32)
// "file version A.B.C.D" from the DLL's VS_VERSIONINFO, or why there is none.
std::string resourceVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return "no version resource";
    std::string block(size, '\0');
    // Will point into block, so it is valid only while block lives.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
        !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof *fixed)
        return "a version resource without a fixed file version";
    // Each DWORD holds two parts, the high word first: 0x00010002 gives 1.2.
    return "version resource " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}
#endif
}  // namespace

int runVersion(ModuleLoader& loader, FILE* out, FILE* err) {
    std::string text = "rastool " SUNRAS_VERSION "\n";
    std::string error;
    const std::string path = modulePath();
    text += "sunras module " SUNRAS_VERSION " (built with rastool), " + path;
    const bool loaded = loader.get(&error) != nullptr;
    if (!loaded)
        text += ", which does not load";
#if defined(_WIN32)
    text += "; " + resourceVersion(path);
#endif
    fputs((text + "\n").c_str(), out);
    if (loaded)
        return kExitSuccess;
    // A path without a separator gives the current folder, "."; /opt/rt/libsunras.so gives
    // /opt/rt.
    const size_t slash = path.find_last_of(kPathSeparators);
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    report(err, "",
           "cannot load the kernel library or the module: " + error + "; rastool needs " + std::string(kModuleFiles) +
               " in its own folder, " + folder);
    return kExitError;
}
