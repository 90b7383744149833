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
bool statusOfHandle(HANDLE handle, FileStatus* status) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return false;
    status->identity.device = information.dwVolumeSerialNumber;
    status->identity.index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    status->size =
        static_cast<int64_t>(static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow);
    status->modified = static_cast<int64_t>(static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                                            information.ftLastWriteTime.dwLowDateTime);
    status->changed = 0;
    status->folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->regular = !status->folder;
    return true;
}
#else
void statusOfStat(const struct stat& system, FileStatus* status) {
    status->identity.device = static_cast<uint64_t>(system.st_dev);
    status->identity.index = static_cast<uint64_t>(system.st_ino);
    status->size = static_cast<int64_t>(system.st_size);
    status->modified = static_cast<int64_t>(system.st_mtim.tv_sec) * 1000000000 + system.st_mtim.tv_nsec;
    status->changed = static_cast<int64_t>(system.st_ctim.tv_sec) * 1000000000 + system.st_ctim.tv_nsec;
    status->folder = S_ISDIR(system.st_mode);
    status->regular = S_ISREG(system.st_mode);
}
#endif
}  // namespace

bool statusOfDescriptor(int descriptor, FileStatus* status) {
#if defined(_WIN32)
    return statusOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), status);
#else
    struct stat system;
    if (fstat(descriptor, &system) != 0)
        return false;
    statusOfStat(system, status);
    return true;
#endif
}

bool statusOfPath(const std::string& path, FileStatus* status) {
#if defined(_WIN32)
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = statusOfHandle(file, status);
    CloseHandle(file);
    return known;
#else
    struct stat system;
    if (stat(path.c_str(), &system) != 0)
        return false;
    statusOfStat(system, status);
    return true;
#endif
}
