/*
 * Reads one folder without descending into it, classifies each entry and sorts the result. The
 * POSIX branch asks lstat() about the entry itself and stat() about a link's target, while the
 * Win32 branch decides from the attributes the search returns, and so yields just File, Folder and
 * FolderLink.
 */
#include "host/rastool/sys/folder_entries.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/rastool/sys/file_io.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {
bool skipped(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// An empty folder leaves the name relative to the current one, and a separator is added only where
// none ends the folder: "a" and "a/" both give "a/b" for "b".
std::string joined(const std::string& folder, const char* name) {
    return folder.empty() || isPathSeparator(folder.back()) ? folder + name : folder + "/" + name;
}
}  // namespace

bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
    entries->clear();
#if defined(_WIN32)
    // The process's code page is UTF-8 (rastool.manifest): the names are.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(joined(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        // Nothing matched "*", as in an empty drive root, which has no "." entry: an empty list,
        // not a failure.
        if (why == ERROR_FILE_NOT_FOUND)
            return true;
        *error = "cannot read the folder (Windows error " + std::to_string(why) + ")";
        return false;
    }
    do {
        if (skipped(found.cFileName))
            continue;
        FolderEntry entry;
        entry.name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        // A junction or a folder's symbolic link is a reparse point.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::FolderLink : EntryKind::Folder;
        else
            entry.kind = EntryKind::File;
        entries->push_back(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
#else
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        *error = "cannot read the folder (" + systemErrorText(errno) + ")";
        return false;
    }
    // readdir() returns null both at the end and on an error, and only errno tells them apart, so
    // it must be 0 before each call.
    errno = 0;
    while (const dirent* found = readdir(listing)) {
        if (skipped(found->d_name))
            continue;
        FolderEntry entry;
        entry.name = found->d_name;
        const std::string path = joined(folder, found->d_name);
        struct stat own, target;
        if (lstat(path.c_str(), &own) != 0) {
            entry.kind = EntryKind::BrokenLink;  // gone since it was listed
        } else if (S_ISLNK(own.st_mode)) {
            // stat() follows the link, so it fails when the target is missing or the links form a
            // loop.
            if (stat(path.c_str(), &target) != 0)
                entry.kind = EntryKind::BrokenLink;
            else
                entry.kind = S_ISDIR(target.st_mode)   ? EntryKind::FolderLink
                             : S_ISREG(target.st_mode) ? EntryKind::File
                                                       : EntryKind::Other;
        } else {
            entry.kind = S_ISDIR(own.st_mode)   ? EntryKind::Folder
                         : S_ISREG(own.st_mode) ? EntryKind::File
                                                : EntryKind::Other;
        }
        entries->push_back(entry);
        // The lstat() and stat() calls above may have left an errno that would pass for a
        // readdir() failure.
        errno = 0;
    }
    // Kept before closedir() can change it.
    const int failure = errno;
    closedir(listing);
    if (failure != 0) {
        *error = "reading the folder failed (" + systemErrorText(failure) + ")";
        // The entries read so far stay in the list, unsorted.
        return false;
    }
#endif
    // Byte order, not a numeric or locale one: "a10" comes before "a2", and "Z" before "a".
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}
