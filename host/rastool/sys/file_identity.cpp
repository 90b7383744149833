/*
 * Fills a FileStamp from what the system reports, for an open descriptor or for a path. Both entry
 * points end in one converter per platform, so a stamp taken by name and one taken from a
 * descriptor carry the same units and can be compared field by field. On failure the converters
 * return before they write, which leaves the caller's stamp as it was.
 */
#include "host/rastool/sys/file_identity.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

namespace {
#if defined(_WIN32)
// stat keeps whole seconds and no file index: the handle's information has
// both, to 100 ns.
bool stampOfHandle(HANDLE handle, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return false;
    stamp->identity.device = information.dwVolumeSerialNumber;
    // The system gives 64-bit values as two 32-bit halves: high 1 and low 5 make 0x100000005.
    stamp->identity.index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    stamp->size =
        static_cast<int64_t>(static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow);
    stamp->modified = static_cast<int64_t>(static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                                           information.ftLastWriteTime.dwLowDateTime);
    // A constant keeps this field from ever making two stamps differ here.
    stamp->changed = 0;
    stamp->folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp->regular = !stamp->folder;
    return true;
}
#else
bool stampOfStat(int result, const struct stat& system, FileStamp* stamp) {
    if (result != 0)
        return false;
    stamp->identity.device = static_cast<uint64_t>(system.st_dev);
    stamp->identity.index = static_cast<uint64_t>(system.st_ino);
    stamp->size = static_cast<int64_t>(system.st_size);
    // Seconds and nanoseconds become one count, so 2 s and 5 ns give 2000000005.
    stamp->modified = static_cast<int64_t>(system.st_mtim.tv_sec) * 1000000000 + system.st_mtim.tv_nsec;
    stamp->changed = static_cast<int64_t>(system.st_ctim.tv_sec) * 1000000000 + system.st_ctim.tv_nsec;
    stamp->folder = S_ISDIR(system.st_mode);
    stamp->regular = S_ISREG(system.st_mode);
    return true;
}
#endif
}  // namespace

bool stampOfDescriptor(int descriptor, FileStamp* stamp) {
#if defined(_WIN32)
    return stampOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), stamp);
#else
    struct stat system;
    // The structure goes by reference and is read only after the result is checked, so a failed
    // call never exposes its unset fields.
    return stampOfStat(fstat(descriptor, &system), system, stamp);
#endif
}

bool stampOfPath(const std::string& path, FileStamp* stamp) {
#if defined(_WIN32)
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened, and its stamp would be
    // lost.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = stampOfHandle(file, stamp);
    CloseHandle(file);
    return known;
#else
    struct stat system;
    return stampOfStat(stat(path.c_str(), &system), system, stamp);
#endif
}
