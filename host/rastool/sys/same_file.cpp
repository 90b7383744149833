/*
 * Asks the system for the pair of numbers it knows a file by, and compares two such pairs. Both
 * public lookups go through one identify per platform, whose folder flag picks the kind of thing
 * accepted. The output is written only on success, so a failed lookup leaves it as it was.
 */
#include "host/rastool/sys/same_file.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
#if defined(_WIN32)
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder; without it identifyFolder
// would fail for each one.
bool identify(const std::string& path, bool folder, FileIdentity* identity) {
    // No access asked for: a file that is open elsewhere is still described.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0 &&
                       (!folder || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    CloseHandle(file);
    if (known) {
        identity->device = information.dwVolumeSerialNumber;
        // High half 1 and low half 2 give 0x100000002. The cast comes before the shift, since a
        // 32-bit value cannot be shifted by 32.
        identity->index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    }
    return known;
}
#else
bool identify(const std::string& path, bool folder, FileIdentity* identity) {
    // Only regular files: a terminal or /dev/null named twice is no loss.
    struct stat status;
    // stat follows symbolic links, so a link gets the identity of its target.
    if (stat(path.c_str(), &status) != 0 || !(folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)))
        return false;
    identity->device = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    return true;
}
#endif
}  // namespace

bool identifyFile(const std::string& path, FileIdentity* identity) { return identify(path, false, identity); }

bool identifyFolder(const std::string& path, FileIdentity* identity) { return identify(path, true, identity); }

bool sameFile(const std::string& a, const std::string& b) {
    FileIdentity first, second;
    return identifyFile(a, &first) && identifyFile(b, &second) && first == second;
}
