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

#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/interruption.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <limits.h>
#include <pthread.h>
#include <signal.h>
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

bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    *reason = windowsErrorText(GetLastError());
    return false;
}

// The file a symbolic link names; Win32 paths are taken as they are.
std::string linkTarget(const std::string& path) { return path; }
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

bool replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    *reason = systemErrorText(errno);
    return false;
}

std::string linkTarget(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), free);
    return resolved ? std::string(resolved.get()) : path;
}
#endif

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
    return out.finish(error);
}
}  // namespace

bool OutputTarget::open(const std::string& out, Writer writer, std::string* error) {
    std::call_once(gHandlersInstalled, installHandlers);
    out_ = out;
    writePath_ = out;
    const bool standardOutput = out == "-";
    struct stat status;
    const bool exists = !standardOutput && stat(out.c_str(), &status) == 0;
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
        out_ = linkTarget(out);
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
    close(file);
    slot_ = claimSlot(temporary_);
    if (slot_ < 0) {
        removeTemporary(temporary_);
        temporary_.clear();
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
#endif
    SignalBlock block;
    std::string reason;
    if (!replaceFile(temporary_, out_, &reason)) {
        *error = "cannot put the new file in place (" + reason + ")";
        removeTemporary(temporary_);
    }
    releaseSlot(slot_);
    slot_ = -1;
    const bool done = reason.empty();
    temporary_.clear();
    return done;
}

void OutputTarget::abandon() {
    if (temporary_.empty())
        return;
    SignalBlock block;
    removeTemporary(temporary_);
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}
