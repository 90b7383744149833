#include "host/rastool/cli/version.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef SUNRAS_VERSION
#error "SUNRAS_VERSION comes from the build (the CMake project's version)"
#endif

namespace {
#if defined(_WIN32)
// "file version A.B.C.D" from the DLL's VS_VERSIONINFO, or why there is none.
std::string resourceVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return "no version resource";
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
        !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof *fixed)
        return "a version resource without a fixed file version";
    return "version resource " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}
#endif
}  // namespace

std::string versionText(ModuleLoader& loader) {
    std::string text = "rastool " SUNRAS_VERSION "\n";
    std::string error;
    const std::string path = modulePath();
    text += "sunras module " SUNRAS_VERSION " (built with rastool), " + path;
    if (loader.get(&error) == nullptr)
        text += ", which does not load: " + error;
#if defined(_WIN32)
    text += "; " + resourceVersion(path);
#endif
    return text + "\n";
}
