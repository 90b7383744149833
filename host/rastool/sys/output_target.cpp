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
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {
// The file's name in its private folder.
const char kFileName[] = "new";

// ---- temporary files the signal handlers remove ------------------------------------
//
// A signal may come at any moment: the handler reads only these fixed slots,
// whose state says whether the paths in them are complete.
enum : int { SLOT_FREE = 0, SLOT_CLAIMED = 1, SLOT_ARMED = 2 };
enum : size_t { SLOT_PATH_ROOM = 4096 };

// No initializers: the slots are zeroed as any static data is (SLOT_FREE), and
// cost no page until one is used; an initializer made the compiler set every
// slot at start, touching 2 MiB (500 page faults) before any work.
static_assert(SLOT_FREE == 0, "a zeroed slot is free");
struct TemporarySlot {
    std::atomic<int> state;
    std::atomic<int> privateFolder;  // POSIX: the folder held open, once it is (-1 from the claim on)
    char folder[SLOT_PATH_ROOM];     // the private folder, which holds kFileName
};
enum : int { TEMPORARY_SLOTS = OUTPUT_TARGETS_AT_ONCE + OUTPUT_TARGETS_HELD };
TemporarySlot gSlots[TEMPORARY_SLOTS];
std::atomic<unsigned> gNameCounter{0};

// The threads that are making, moving or removing a temporary file, and
// whether a handler is removing them all for the end of the process. Every
// worker thread holds the signals back (sys/workers.h), and so does any
// thread while it changes a slot, so the handler runs on a thread that is
// changing none: it waits for the others to finish their step, and a thread
// that would begin one after that waits for the end.
std::atomic<int> gChanging{0};
std::atomic<bool> gEnding{false};

void waitForTheEnd() {
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

// One step that makes, moves or removes a temporary file (and its slot).
class TemporaryChange {
public:
    TemporaryChange() {
        ++gChanging;
        if (gEnding.load()) {
            --gChanging;
            waitForTheEnd();
        }
    }
    ~TemporaryChange() { --gChanging; }
    TemporaryChange(const TemporaryChange&) = delete;
    TemporaryChange& operator=(const TemporaryChange&) = delete;

private:
    CleanupSignalsHeld held_;  // taken first, given back last
};

void removeArmedTemporaries() {
    gEnding = true;
    // A moment at most (2 s) for the steps under way: they are a few calls.
    for (int waited = 0; waited < 2000 && gChanging.load() > 0; ++waited) {
#if defined(_WIN32)
        Sleep(1);
#else
        const struct timespec moment = {0, 1000000};
        nanosleep(&moment, nullptr);
#endif
    }
    for (TemporarySlot& slot : gSlots)
        if (slot.state.load() == SLOT_ARMED) {
#if defined(_WIN32)
            char file[SLOT_PATH_ROOM + sizeof kFileName + 1];
            const size_t length = strlen(slot.folder);
            memcpy(file, slot.folder, length);
            file[length] = '\\';
            memcpy(file + length + 1, kFileName, sizeof kFileName);
            DeleteFileA(file);
            RemoveDirectoryA(slot.folder);
#else
            // The file is made in the folder only once the folder is held.
            const int folder = slot.privateFolder.load();
            if (folder >= 0)
                unlinkat(folder, kFileName, 0);
            rmdir(slot.folder);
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

int processId() { return _getpid(); }
#else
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
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

int processId() { return static_cast<int>(getpid()); }
#endif

std::once_flag gHandlersInstalled;

// Called within a TemporaryChange.
int claimSlot() {
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        int expected = SLOT_FREE;
        if (gSlots[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) {
            gSlots[i].privateFolder = -1;
            return i;
        }
    }
    return -1;
}

// The paths, armed before the folder is made: a handler that finds it not
// made yet removes nothing.
void armSlot(int slot, const std::string& folder) {
    gSlots[slot].state = SLOT_CLAIMED;
    memcpy(gSlots[slot].folder, folder.c_str(), folder.size() + 1);
    gSlots[slot].state = SLOT_ARMED;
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
std::string temporaryName(const std::string& name) {
    const std::string kept = name.size() > 160 ? name.substr(0, 160) : name;
    return "." + kept + ".rastool-" + std::to_string(processId()) + "-" + std::to_string(gNameCounter++);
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
#else
bool isDeviceName(const std::string&) { return false; }

std::string standardTemporaryFolder() {
    const char* folder = getenv("TMPDIR");
    const std::string chosen = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
    return chosen.back() == '/' ? chosen : chosen + "/";
}

// The file that path stands for once every symbolic link is followed, also
// when that file does not exist yet (a dangling link): it is the file that
// is written, and the links stay. A link to one of the process's descriptors
// (/dev/stdout) stops there: the descriptor is written. False with a message
// for a loop.
bool followLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        int descriptor;
        struct stat status;
        if (namesOwnDescriptor(current, &descriptor) || lstat(current.c_str(), &status) != 0 ||
            !S_ISLNK(status.st_mode)) {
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

// The highest process number this system gives out.
unsigned long processNumberLimit() {
    unsigned long limit = 4194304;  // Linux's largest pid_max
    if (FILE* setting = fopen("/proc/sys/kernel/pid_max", "r")) {
        unsigned long read = 0;
        if (fscanf(setting, "%lu", &read) == 1 && read > 0)
            limit = read;
        fclose(setting);
    }
    return limit;
}

// Provably gone: a number this system can give out, and no process has it.
// A process that has ended but whose parent has not collected it yet (a
// zombie: state Z or X in /proc/PID/stat, after the name's closing
// parenthesis) holds no file and no lock any more: a batch killed by a
// program that has not waited for it yet is gone too.
bool endedUncollected(pid_t id) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(id));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char line[512];
    const ssize_t got = read(file, line, sizeof line - 1);
    close(file);
    if (got <= 0)
        return false;
    line[got] = 0;
    const char* end = strrchr(line, ')');
    return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

bool processGone(unsigned long id) {
    static const unsigned long limit = processNumberLimit();
    if (id == 0 || id > limit || id > static_cast<unsigned long>(INT_MAX))
        return false;
    const pid_t process = static_cast<pid_t>(id);
    return (kill(process, 0) != 0 && errno == ESRCH) || endedUncollected(process);
}

// Linux names an open file by its descriptor: a name that nobody else can
// change. Elsewhere the file is named in its private folder.
bool descriptorsHaveNames() {
    static const bool named = access("/proc/self/fd", X_OK) == 0;
    return named;
}
#endif

// ---- temporary files left behind ----------------------------------------------------
//
// A process killed with SIGKILL (or a power cut) leaves its private folder.
// Before a folder gets a temporary file of its own, the ones of rastool's
// making there whose process is gone are removed; each folder is looked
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

#if defined(_WIN32)
// The system refuses to delete a file that is still open, and a folder that
// holds anything.
void removeIfStale(const std::string& folder) {
    DeleteFileA((folder + "\\" + kFileName).c_str());
    RemoveDirectoryA(folder.c_str());
}
#else
// A private folder of this user's (mode 0700) that holds nothing but a file
// whose lock nobody holds: every rastool holds a lock on its file until it is
// in place or removed, so a file of a process in another PID namespace, or on
// another machine sharing the folder, is kept. Any other file or folder of
// the same name is someone else's.
void removeIfStale(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat status;
    bool ours = fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
                (status.st_mode & 077) == 0;
    bool hasFile = false;
    if (ours) {
        DIR* listing = fdopendir(dup(folder));
        ours = listing != nullptr;
        while (ours)
            if (const dirent* entry = readdir(listing)) {
                const bool dots = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
                hasFile = hasFile || strcmp(entry->d_name, kFileName) == 0;
                ours = dots || strcmp(entry->d_name, kFileName) == 0;
            } else {
                break;
            }
        if (listing != nullptr)
            closedir(listing);
    }
    if (ours && hasFile) {
        const int file = openat(folder, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ours = file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode) && flock(file, LOCK_EX | LOCK_NB) == 0;
        if (ours)
            unlinkat(folder, kFileName, 0);
        if (file >= 0)
            close(file);
    }
    if (ours)
        rmdir(path.c_str());
    close(folder);
}
#endif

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
        if (id != 0 && id != self && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && processGone(id))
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

// Copies a finished temporary file to where it goes (standard output, a
// descriptor, a pipe or a device).
bool copyOut(const std::string& path, const std::string& to, std::string* error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    OutputFile out;
    if (!out.create(to, error))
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

// For bench/ only (docs/benchmarks.md): RASTOOL_BENCH_NO_SYNC=1 leaves every
// sync out, to measure what the syncs cost. Not for use: a power cut may
// then leave an empty or partial OUT.
bool syncingOff() {
    static const bool off = [] {
        const char* value = getenv("RASTOOL_BENCH_NO_SYNC");
        return value != nullptr && strcmp(value, "1") == 0;
    }();
    return off;
}

#if !defined(_WIN32)
bool sameInode(int file, int folder, const char* name) {
    struct stat held, named;
    return fstat(file, &held) == 0 && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
#endif
}  // namespace

bool isOutputTemporaryName(const std::string& name) { return processOfTemporary(name.c_str()) != 0; }

void removeStaleTemporariesBeside(const std::string& out) { removeStaleTemporaries(folderOf(out)); }

bool OutputTarget::open(const std::string& out, Writer writer, std::string* error) {
    std::call_once(gHandlersInstalled, installHandlers);
    out_ = out;
    writePath_ = out;
    int descriptor;
    if (!namesOwnDescriptor(out, &descriptor) && !followLinks(out, &out_, error))
        return false;
    if (namesOwnDescriptor(out_, &descriptor)) {
        // Written as standard output is, in place; the module's file is
        // copied there once its header is set.
        writePath_ = out_;
        if (writer == Writer::Rastool)
            return true;
        copyTo_ = out_;
        return openTemporary(standardTemporaryFolder(), "rastool-standard-output", error);
    }
    struct stat status;
    const bool exists = stat(out_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (!exists && errno != ENOENT) {
        *error = "cannot write the file (" + systemErrorText(errno) + ")";
        return false;
    }
    if (isDeviceName(out) || (exists && !S_ISREG(status.st_mode))) {
        // A pipe, FIFO, socket or device: nothing to replace.
        if (writer == Writer::Rastool)
            return true;
        copyTo_ = out_;
        return openTemporary(standardTemporaryFolder(), "rastool-output", error);
    }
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
    const std::string folder = folderOf(out_);
    if (exists) {
        mode_ = static_cast<int>(status.st_mode & 07777);
#if !defined(_WIN32)
        owner_ = static_cast<long>(status.st_uid);
        group_ = static_cast<long>(status.st_gid);
#endif
    }
    return openTemporary(folder, out_.substr(folder.size()), error);
}

bool OutputTarget::openTemporary(const std::string& folder, const std::string& name, std::string* error) {
    removeStaleTemporaries(folder);
#if !defined(_WIN32)
    outFolder_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outFolder_ < 0) {
        *error = "cannot create the file (" + systemErrorText(errno) + ")";
        return false;
    }
#endif
    TemporaryChange change;
    slot_ = claimSlot();
    if (slot_ < 0) {
        *error = "more than " + std::to_string(TEMPORARY_SLOTS) + " outputs at once";
        abandon();
        return false;
    }
    int made = -1, reason = 0;
    std::string own;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        own = temporaryName(name);
        folder_ = folder + own;
        const std::string file = folder_ + "/" + kFileName;
        if (file.size() >= SLOT_PATH_ROOM) {
            folder_.clear();
            *error = "cannot create the file (" + systemErrorText(ENAMETOOLONG) + ")";
            abandon();
            return false;
        }
        armSlot(slot_, folder_);
#if defined(_WIN32)
        made = _mkdir(folder_.c_str());
#else
        made = mkdirat(outFolder_, own.c_str(), 0700);
#endif
        reason = errno;
        if (made != 0 && reason != EEXIST)
            break;
    }
    if (made != 0) {
        folder_.clear();
        if (mode_ >= 0 && (reason == EACCES || reason == EROFS || reason == EPERM))
            *error =
                "cannot create a temporary file in its folder to replace it safely (" + systemErrorText(reason) + ")";
        else
            *error = "cannot create the file (" + systemErrorText(reason) + ")";
        abandon();
        return false;
    }
#if defined(_WIN32)
    writePath_ = folder_ + "\\" + kFileName;
    const int file = _open(writePath_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    reason = errno;
    // Held open, the file could not be deleted by the console handler; it is
    // opened again to be synced.
    if (file >= 0)
        close(file);
#else
    // The folder made is this user's, 0700, or another user swapped a folder
    // of theirs in: then nothing is written.
    privateFolder_ = openat(outFolder_, own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (privateFolder_ < 0 || fstat(privateFolder_, &status) != 0 || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0) {
        *error = "cannot create the file (its private folder " + folder_ + " was replaced)";
        abandon();
        return false;
    }
    gSlots[slot_].privateFolder = privateFolder_;
    held_ = openat(privateFolder_, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    reason = errno;
    const int file = held_;
    // The lock tells other rastools that the file is not stale.
    if (held_ >= 0)
        flock(held_, LOCK_EX | LOCK_NB);
    // The file's own descriptor: what opens it gets this very file, and
    // nothing can make a new one in its folder once a handler has removed it.
    writePath_ = descriptorsHaveNames() ? "/proc/self/fd/" + std::to_string(held_) : folder_ + "/" + kFileName;
#endif
    if (file < 0) {
        *error = "cannot create the file (" + systemErrorText(reason) + ")";
        abandon();
        return false;
    }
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
    if (!copyTo_.empty()) {
        const bool copied = copyOut(writePath_, copyTo_, error);
        abandon();
        return copied;
    }
    beginSync();
    const bool done = finishSync(error) && moveIntoPlace(error) && syncFolder(error);
    abandon();
    return done;
}

uint64_t OutputTarget::writtenBytes() const {
#if defined(_WIN32)
    struct _stat64 status;
    return _stat64(writePath_.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
#else
    struct stat status;
    return held_ >= 0 && fstat(held_, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
#endif
}

void OutputTarget::beginSync() {
#if !defined(_WIN32)
    // The replaced file keeps its owner where the system allows it (root), and
    // its permissions, set after the owner since chown clears set-user-ID; a
    // new file gets the umask's.
    if (owner_ >= 0 && fchown(held_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
        // Not allowed for another user's file: the new file is the caller's.
    }
    if (mode_ >= 0)
        fchmod(held_, static_cast<mode_t>(mode_));
#if defined(__linux__)
    // The disk takes the files of a group together, while the first is
    // waited for; finishSync() still waits for each.
    if (!syncingOff())
        sync_file_range(held_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
#endif
}

bool OutputTarget::finishSync(std::string* error) {
    // The new bytes reach the disk before the name does: after a power cut
    // OUT is the old file or the whole new one. A write the disk refuses
    // only now (NFS, a full thin volume) fails here, and OUT stays. fsync,
    // not fdatasync: the permissions set above must not be lost either.
    if (syncingOff())
        return true;
#if defined(_WIN32)
    const int synced = _open(writePath_.c_str(), _O_WRONLY | _O_BINARY);
    const bool onDisk = synced >= 0 && _commit(synced) == 0;
    const int syncError = errno;
    if (synced >= 0)
        close(synced);
#else
    const bool onDisk = fsync(held_) == 0;
    const int syncError = errno;
#endif
    if (!onDisk)
        *error = "writing failed (" + systemErrorText(syncError) + ")";
    return onDisk;
}

bool OutputTarget::moveIntoPlace(std::string* error) {
    if (outputInterrupted()) {
        *error = "interrupted; the file was not replaced";
        return false;
    }
    const std::string outName = out_.substr(folderOf(out_).size());
    std::string reason;
    {
        TemporaryChange change;
#if defined(_WIN32)
        // Write-through: the move is on the disk when it returns.
        const DWORD flags = (syncingOff() ? 0 : MOVEFILE_WRITE_THROUGH) | (mayReplace_ ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExA(writePath_.c_str(), out_.c_str(), flags)) {
            const DWORD code = GetLastError();
            reason = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? std::string("exists")
                                                                               : windowsErrorText(code);
        }
#else
        // Only rastool can change its private folder; the look makes sure.
        if (!sameInode(held_, privateFolder_, kFileName)) {
            reason = "the file written is no longer in its private folder";
        } else if (mayReplace_) {
            if (renameat(privateFolder_, kFileName, outFolder_, outName.c_str()) != 0)
                reason = systemErrorText(errno);
        } else if (linkat(privateFolder_, kFileName, outFolder_, outName.c_str(), 0) != 0) {
            // Without replacing, a file that appeared at OUT meanwhile is kept:
            // link() fails when the name exists. A file system without hard
            // links (FAT, some network shares) gets a look before the rename.
            struct stat status;
            if (errno == EEXIST || fstatat(outFolder_, outName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                reason = "exists";
            else if (renameat(privateFolder_, kFileName, outFolder_, outName.c_str()) != 0)
                reason = systemErrorText(errno);
        }
#endif
    }
    if (!reason.empty())
        *error = reason == "exists" ? "exists (made while rastool wrote it), and is kept (--no-clobber)"
                                    : "cannot put the new file in place (" + reason + ")";
    return reason.empty();
}

bool OutputTarget::syncFolder(std::string* error) {
#if defined(_WIN32)
    (void)error;  // MoveFileEx wrote the move through
    return true;
#else
    // EINVAL: a file system with nothing to do there.
    if (syncingOff() || fsync(outFolder_) == 0 || errno == EINVAL)
        return true;
    *error = "is the new file, but its folder could not be synced, so a power cut may still undo it (" +
             systemErrorText(errno) + ")";
    return false;
#endif
}

std::string OutputTarget::folder() const { return folderOf(out_); }

void OutputTarget::releaseHeld() {
#if !defined(_WIN32)
    for (int* file : {&held_, &privateFolder_, &outFolder_}) {
        if (*file >= 0)
            close(*file);
        *file = -1;
    }
#endif
}

void OutputTarget::abandon() {
    if (slot_ < 0 && folder_.empty()) {
        releaseHeld();
        return;
    }
    TemporaryChange change;
    if (!folder_.empty()) {
#if defined(_WIN32)
        DeleteFileA((folder_ + "\\" + kFileName).c_str());
        RemoveDirectoryA(folder_.c_str());
#else
        if (privateFolder_ >= 0)
            unlinkat(privateFolder_, kFileName, 0);
        rmdir(folder_.c_str());
#endif
    }
    releaseSlot(slot_);
    slot_ = -1;
    releaseHeld();
    folder_.clear();
    writePath_.clear();
}
