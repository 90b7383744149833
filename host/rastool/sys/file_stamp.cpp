#include "host/rastool/sys/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/rastool/sys/file_io.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

bool stampOfDescriptor(int descriptor, FileStamp* stamp) {
#if defined(_WIN32)
    // stat keeps whole seconds and no file number: the handle's information
    // has both, to 100 ns.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    stamp->device = info.dwVolumeSerialNumber;
    stamp->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    stamp->size = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    stamp->modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                           info.ftLastWriteTime.dwLowDateTime);
    stamp->changed = 0;
    return true;
#else
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    stamp->device = static_cast<uint64_t>(status.st_dev);
    stamp->file = static_cast<uint64_t>(status.st_ino);
    stamp->size = static_cast<int64_t>(status.st_size);
    stamp->modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp->changed = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
#endif
}

bool stampOfPath(const std::string& path, FileStamp* stamp) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | fileOpenFlags());
    if (descriptor < 0)
        return false;
    const bool stamped = stampOfDescriptor(descriptor, stamp);
    close(descriptor);
    return stamped;
}
