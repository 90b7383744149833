#include "host/rastool/sys/output_target.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/interruption.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {
// ---- temporary files the signal handlers remove ------------------------------------
//
// A signal may come at any moment, on any thread: the handler reads only
// these fixed slots, whose state says whether the path in them is complete.
enum : int { SLOT_FREE = 0, SLOT_CLAIMED = 1, SLOT_ARMED = 2 };
enum : size_t { SLOT_PATH_ROOM = 4096 };

struct TemporarySlot {
    std::atomic<int> state{SLOT_FREE};
    char path[SLOT_PATH_ROOM];
};
TemporarySlot gSlots[OUTPUT_TARGETS_AT_ONCE];
std::atomic<unsigned> gNameCounter{0};

void removeArmedTemporaries() {
    for (TemporarySlot& slot : gSlots)
        if (slot.state.load() == SLOT_ARMED) {
#if defined(_WIN32)
            DeleteFileA(slot.path);
#else
            unlink(slot.path);
#endif
        }
}

#if defined(_WIN32)
// The console handler runs on a thread of its own while the conversion goes
// on, and a file the module still holds open cannot be deleted: it raises
// the flag that makes every writer and commit() fail, so the conversion
// unwinds and removes its file itself. A console being closed gives the
// process a few seconds only: then the files that can go are removed at once.
BOOL WINAPI onConsoleEvent(DWORD event) {
    markOutputInterrupted();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    removeArmedTemporaries();
    return FALSE;
}

void installHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

// Signals cannot come between the steps of open, commit and abandon on Win32:
// the handler only raises a flag there.
class SignalBlock {
public:
    SignalBlock() {}
    ~SignalBlock() {}
};

int processId() { return _getpid(); }
#else
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// SA_RESETHAND gives the signal its default action back on entry; raised
// again, it stays blocked until the handler returns and then ends the process
// as it would have without rastool's handler.
extern "C" void onSignal(int signal) {
    removeArmedTemporaries();
    raise(signal);
}

void installHandlers() {
    for (int signal : kCleanupSignals) {
        struct sigaction previous;
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

// Holds the cleanup signals back while a temporary file is created and
// recorded, renamed or removed, so that a handler never finds a slot half
// done and never removes a file that is already in place.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kCleanupSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

int processId() { return static_cast<int>(getpid()); }
#endif

std::once_flag gHandlersInstalled;

int claimSlot(const std::string& path) {
    if (path.size() >= SLOT_PATH_ROOM)
        return -1;
    for (int i = 0; i < OUTPUT_TARGETS_AT_ONCE; ++i) {
        int expected = SLOT_FREE;
        if (gSlots[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) {
            memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
            gSlots[i].state = SLOT_ARMED;
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0)
        gSlots[slot].state = SLOT_FREE;
}

// ---- names and the system ---------------------------------------------------------

std::string folderOf(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && !isPathSeparator(path[end - 1])) --end;
    return path.substr(0, end);  // with its separator, or empty for the current folder
}

// .NAME.rastool-PID-N beside NAME; NAME cut so that the name stays well under
// the 255 bytes a file system takes for one name.
std::string temporaryName(const std::string& folder, const std::string& name) {
    const std::string kept = name.size() > 160 ? name.substr(0, 160) : name;
    return folder + "." + kept + ".rastool-" + std::to_string(processId()) + "-" + std::to_string(gNameCounter++);
}

#if defined(_WIN32)
std::string windowsErrorText(DWORD code) {
    char text[256] = {0};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string result(text);
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    return result.empty() ? "Windows error " + std::to_string(code) : result;
}

// NUL, CON, COM1 and their like (with any extension: nul.ppm is NUL too), a
// pipe: what the system opens as anything but a file on a disk.
bool isDeviceName(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::string standardTemporaryFolder() {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

int createExclusive(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// Write-through: the move is on the disk when it returns.
bool replaceFile(const std::string& from, const std::string& to, bool mayReplace, std::string* reason) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(from.c_str(), to.c_str(), flags))
        return true;
    const DWORD code = GetLastError();
    *reason =
        code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? std::string("exists") : windowsErrorText(code);
    return false;
}

// The file a symbolic link names; Win32 paths are taken as they are.
bool followLinks(const std::string& path, std::string* target, std::string*) {
    *target = path;
    return true;
}

unsigned long linkCount(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known ? information.nNumberOfLinks : 1;
}

bool processGone(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process != nullptr) {
        CloseHandle(process);
        return false;
    }
    return GetLastError() == ERROR_INVALID_PARAMETER;
}

// A temporary file of a process that is gone: the system refuses to delete
// a file that is still open.
void removeIfStale(const std::string& path) { DeleteFileA(path.c_str()); }

// The file's bytes on the disk: FlushFileBuffers.
bool syncFile(int file) { return _commit(file) == 0; }
void syncFolder(const std::string&) {}  // MoveFileEx wrote through
#else
bool isDeviceName(const std::string&) { return false; }

std::string standardTemporaryFolder() {
    const char* folder = getenv("TMPDIR");
    const std::string chosen = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
    return chosen.back() == '/' ? chosen : chosen + "/";
}

int createExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Without mayReplace a file that appeared at to in the meantime is kept:
// link() fails when the name exists. A file system without hard links (FAT,
// some network shares) gets a look before the rename instead.
bool replaceFile(const std::string& from, const std::string& to, bool mayReplace, std::string* reason) {
    if (!mayReplace && link(from.c_str(), to.c_str()) == 0)
        return true;
    struct stat status;
    if (!mayReplace && (errno == EEXIST || lstat(to.c_str(), &status) == 0)) {
        *reason = "exists";
        return false;
    }
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    *reason = systemErrorText(errno);
    return false;
}

// The file that path stands for once every symbolic link is followed, also
// when that file does not exist yet (a dangling link): it is the file that
// is written, and the links stay. False with a message for a loop.
bool followLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *target = current;
            return true;
        }
        char named[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), named, sizeof named);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof named) {
            *error = "cannot read the symbolic link (" + systemErrorText(length < 0 ? errno : ENAMETOOLONG) + ")";
            return false;
        }
        const std::string next(named, static_cast<size_t>(length));
        current = next[0] == '/' ? next : folderOf(current) + next;
    }
    *error = "cannot write the file (" + systemErrorText(ELOOP) + ")";
    return false;
}

unsigned long linkCount(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<unsigned long>(status.st_nlink) : 1;
}

bool processGone(unsigned long id) {
    return id > 0 && id <= static_cast<unsigned long>(INT_MAX) && kill(static_cast<pid_t>(id), 0) != 0 &&
           errno == ESRCH;
}

// A temporary file whose lock nobody holds: every rastool that writes one
// holds a lock on it until it is in place or removed, so a file of a process
// in another PID namespace, or on another machine sharing the folder, is kept.
void removeIfStale(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return;
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && flock(file, LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
    close(file);
}

bool syncFile(int file) { return fsync(file) == 0; }

// The rename on the disk too. A file system that cannot sync a folder
// (EINVAL) has nothing more to do.
void syncFolder(const std::string& folder) {
    const int file = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file < 0)
        return;
    fsync(file);
    close(file);
}
#endif

// ---- temporary files left behind ----------------------------------------------------
//
// A process killed with SIGKILL (or a power cut) leaves its temporary file.
// Before a folder gets a temporary file of its own, the ones of rastool's
// pattern there whose process is gone are removed; each folder is looked
// through once a process.

// The process id in a name of rastool's pattern, .NAME.rastool-PID-N; 0 when
// the name is not one.
unsigned long processOfTemporary(const char* name) {
    if (name[0] != '.')
        return 0;
    const char* tag = nullptr;
    for (const char* at = strstr(name, ".rastool-"); at != nullptr; at = strstr(at + 1, ".rastool-")) tag = at;
    if (tag == nullptr || tag == name)
        return 0;
    const char* digits = tag + strlen(".rastool-");
    unsigned long id = 0;
    const char* c = digits;
    for (; *c >= '0' && *c <= '9' && c - digits < 10; ++c) id = id * 10 + static_cast<unsigned long>(*c - '0');
    if (c == digits || *c != '-' || c[1] == 0)
        return 0;
    for (++c; *c != 0; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    return id;
}

std::mutex gFoldersLock;
std::set<std::string> gFoldersSwept;

void removeStaleTemporaries(const std::string& folder) {
    {
        std::lock_guard<std::mutex> hold(gFoldersLock);
        if (!gFoldersSwept.insert(folder).second)
            return;
    }
    const unsigned long self = static_cast<unsigned long>(processId());
    std::vector<std::string> stale;
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const unsigned long id = processOfTemporary(entry.cFileName);
        if (id != 0 && id != self && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && processGone(id))
            stale.push_back(folder + entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const unsigned long id = processOfTemporary(entry->d_name);
        if (id != 0 && id != self && processGone(id))
            stale.push_back(folder + entry->d_name);
    }
    closedir(listing);
#endif
    for (const std::string& path : stale) removeIfStale(path);
}

void removeTemporary(const std::string& path) {
#if defined(_WIN32)
    DeleteFileA(path.c_str());
#else
    unlink(path.c_str());
#endif
}

// Copies a finished temporary file to standard output.
bool copyToStandardOutput(const std::string& path, std::string* error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    OutputFile out;
    if (!out.create("-", error))
        return false;
    std::unique_ptr<uint8_t[]> block(new uint8_t[FILE_TRANSFER_SIZE]);
    for (;;) {
        const size_t got = in.readBlock(block.get(), FILE_TRANSFER_SIZE);
        if (got == 0 || !out.write(block.get(), got))
            break;
    }
    std::string readError;
    const bool readFailed = in.readFailed(&readError);
    return out.finish(error) && !(readFailed && (*error = readError, true));
}
}  // namespace

bool OutputTarget::open(const std::string& out, Writer writer, std::string* error) {
    std::call_once(gHandlersInstalled, installHandlers);
    out_ = out;
    writePath_ = out;
    const bool standardOutput = out == "-";
    if (!standardOutput && !followLinks(out, &out_, error))
        return false;
    struct stat status;
    const bool exists = !standardOutput && stat(out_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (!exists && !standardOutput && errno != ENOENT) {
        *error = "cannot write the file (" + systemErrorText(errno) + ")";
        return false;
    }
    if ((standardOutput && writer == Writer::Rastool) || isDeviceName(out) || (exists && !S_ISREG(status.st_mode)))
        return true;  // written directly; nothing to replace, nothing to remove

    std::string folder, name;
    if (standardOutput) {
        toStandardOutput_ = true;
        folder = standardTemporaryFolder();
        name = "rastool-standard-output";
    } else {
        if (exists && !mayReplace_) {
            *error = "exists, and is kept (--no-clobber)";
            return false;
        }
        const unsigned long names = exists ? linkCount(out_) : 1;
        if (names > 1) {
            // A new file renamed over one of its names would part that name
            // from the others, which would keep the old bytes.
            *error = "has " + std::to_string(names) +
                     " names (hard links), and replacing it would part this one from the others; to write the "
                     "file itself in place, send the output to standard output (convert IN FORMAT:- > OUT)";
            return false;
        }
#if !defined(_WIN32)
        // A file that may not be written is not replaced either: rename()
        // would need only the folder's permission.
        if (exists && access(out_.c_str(), W_OK) != 0) {
            *error = "cannot write the file (" + systemErrorText(errno) + ")";
            return false;
        }
#endif
        folder = folderOf(out_);
        name = out_.substr(folder.size());
        if (exists) {
            mode_ = static_cast<int>(status.st_mode & 07777);
#if !defined(_WIN32)
            owner_ = static_cast<long>(status.st_uid);
            group_ = static_cast<long>(status.st_gid);
#endif
        }
    }
    removeStaleTemporaries(folder);
    SignalBlock block;
    int file = -1, createError = 0;
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary_ = temporaryName(folder, name);
        file = createExclusive(temporary_);
        createError = errno;
        if (file < 0 && createError != EEXIST)
            break;
    }
    if (file < 0) {
        temporary_.clear();
        if (exists && (createError == EACCES || createError == EROFS || createError == EPERM))
            *error = "cannot create a temporary file in its folder to replace it safely (" +
                     systemErrorText(createError) + ")";
        else
            *error = "cannot create the file (" + systemErrorText(createError) + ")";
        return false;
    }
#if defined(_WIN32)
    // Held open, the file could not be deleted by the console handler; it is
    // opened again to be synced.
    close(file);
#else
    // Held, with its lock, until the file is in place or removed: the lock
    // tells other rastools that the file is not stale.
    flock(file, LOCK_EX | LOCK_NB);
    held_ = file;
#endif
    slot_ = claimSlot(temporary_);
    if (slot_ < 0) {
        abandon();
        *error = "more than " + std::to_string(OUTPUT_TARGETS_AT_ONCE) +
                 " outputs at once, or a name too long to be removed on a signal";
        return false;
    }
    writePath_ = temporary_;
    return true;
}

bool OutputTarget::commit(std::string* error) {
    if (outputInterrupted()) {
        abandon();
        *error = "interrupted; the file was not replaced";
        return false;
    }
    if (direct())
        return true;
    if (toStandardOutput_) {
        const bool copied = copyToStandardOutput(temporary_, error);
        abandon();
        return copied;
    }
#if !defined(_WIN32)
    // The replaced file keeps its owner where the system allows it (root), and
    // its permissions, set after the owner since chown clears set-user-ID; a
    // new file gets the umask's.
    if (owner_ >= 0 && chown(temporary_.c_str(), static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
        // Not allowed for another user's file: the new file is the caller's.
    }
    if (mode_ >= 0)
        chmod(temporary_.c_str(), static_cast<mode_t>(mode_));
    const int synced = held_;
#else
    const int synced = _open(temporary_.c_str(), _O_WRONLY | _O_BINARY);
#endif
    // The new bytes reach the disk before the name does: after a power cut
    // OUT is the old file or the whole new one. A write the disk refuses
    // only now (NFS, a full thin volume) fails here, and OUT stays.
    const bool onDisk = synced >= 0 && syncFile(synced);
    const int syncError = synced >= 0 ? errno : EBADF;
#if defined(_WIN32)
    if (synced >= 0)
        close(synced);
#endif
    if (!onDisk) {
        abandon();
        *error = "writing failed (" + systemErrorText(syncError) + ")";
        return false;
    }
    SignalBlock block;
    std::string reason;
    if (!replaceFile(temporary_, out_, mayReplace_, &reason)) {
        *error = reason == "exists" ? "exists (made while rastool wrote it), and is kept (--no-clobber)"
                                    : "cannot put the new file in place (" + reason + ")";
        removeTemporary(temporary_);
    } else if (!mayReplace_) {
        removeTemporary(temporary_);  // linked: the new file is in place under its second name; renamed: gone
    }
    releaseSlot(slot_);
    slot_ = -1;
    releaseHeld();
    const bool done = reason.empty();
    if (done)
        syncFolder(folderOf(out_));
    temporary_.clear();
    return done;
}

void OutputTarget::releaseHeld() {
    if (held_ >= 0)
        close(held_);
    held_ = -1;
}

void OutputTarget::abandon() {
    if (temporary_.empty())
        return;
    SignalBlock block;
    removeTemporary(temporary_);
    releaseSlot(slot_);
    slot_ = -1;
    releaseHeld();
    temporary_.clear();
}
