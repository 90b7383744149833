#include "host/rastool/sys/same_file.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
#if defined(_WIN32)
struct FileIdentity {
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
};

bool identify(const std::string& path, FileIdentity* identity) {
    // No access asked for: a file that is open elsewhere is still described.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (known) {
        identity->volume = information.dwVolumeSerialNumber;
        identity->indexHigh = information.nFileIndexHigh;
        identity->indexLow = information.nFileIndexLow;
    }
    return known;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
#else
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

bool identify(const std::string& path, FileIdentity* identity) {
    // Only regular files: a terminal or /dev/null named twice is no loss.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    return true;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }
#endif
}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    FileIdentity first, second;
    return identify(a, &first) && identify(b, &second) && first == second;
}
