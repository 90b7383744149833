/*
 * Copies a stream once and answers later requests for it from the kept result. path() looks for a
 * spool with the stream's identity; when there is none it adds one and fills it: the source is
 * opened, its first bytes go to the caller's check, and only then is a temporary file made and the
 * rest copied. The path handed back works while the InputSpools object lives, since its spools own
 * the descriptor and the file.
 */
#include "host/rastool/sys/stdin_spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/rastool/sys/file_io.h"

namespace {
bool writeFully(int target, const uint8_t* bytes, size_t count, std::string* error) {
    const int failure = ::writeFully(target, bytes, count);
    if (failure != 0)
        *error = "keeping it in a temporary file failed (" + systemErrorText(failure) + ")";
    return failure == 0;
}

// Where a stream is kept: a new temporary file open for writing, and the
// name its readers open. False with a message.
bool makeTemporary(int* descriptor, std::string* path, std::string* removeAtEnd, std::string* error) {
#if defined(_WIN32)
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "ras", 0, name) == 0) {
        *error = "no temporary file to keep it in (GetTempFileName failed)";
        return false;
    }
    *removeAtEnd = name;
    *descriptor = open(name, O_WRONLY | O_TRUNC | O_BINARY);
    // removeAtEnd is set before this test, so the file GetTempFileNameA has already created is
    // removed even when it cannot be opened.
    if (*descriptor < 0) {
        *error = std::string("cannot create the temporary file ") + name + " (" + systemErrorText(errno) + ")";
        return false;
    }
    *path = name;
    return true;
#else
    const char* folder = getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/rastool-stdin-XXXXXX";
    *descriptor = mkostemp(&pattern[0], O_CLOEXEC);
    if (*descriptor < 0) {
        *error = "cannot create a temporary file to keep it in, in " + pattern.substr(0, pattern.rfind('/')) + " (" +
                 systemErrorText(errno) + ")";
        return false;
    }
    // Named through /proc once unlinked, when /proc is there; else by its
    // own name until the spools go.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(*descriptor);
    // /proc must prove usable while the file still has a name to fall back on. Opening the /proc
    // name gives a reader its own position at byte 0, though this descriptor stands at the end
    // after the copy; the descriptor must stay open for that name to work.
    if (access(byDescriptor.c_str(), R_OK) == 0 && unlink(pattern.c_str()) == 0) {
        *path = byDescriptor;
    } else {
        *path = pattern;
        *removeAtEnd = pattern;
    }
    return true;
#endif
}

// What a stream is, so that one named twice is read once. Win32 gives pipes
// no identity: there a stream is known by its name alone.
std::string identityOf(const std::string& name) {
    struct stat status;
    const bool standard = name == "-";
#if defined(_WIN32)
    (void)status;
    return standard ? std::string("-") : "name:" + name;
#else
    // fstat on descriptor 0 gives standard input the same identity as a name such as /dev/stdin,
    // so both share one spool. The prefix keeps a fallback apart from a real pair: the name 5:12
    // becomes name:5:12.
    if ((standard ? fstat(0, &status) : stat(name.c_str(), &status)) != 0)
        return standard ? std::string("-") : "name:" + name;
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(status.st_ino));
#endif
}
}  // namespace

bool isReadOnce(const std::string& path) {
    if (path == "-")
        return true;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
#if defined(_WIN32)
    return (status.st_mode & _S_IFMT) == _S_IFIFO || (status.st_mode & _S_IFMT) == _S_IFCHR;
#else
    return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
#endif
}

struct InputSpools::Spool {
    std::string identity;
    bool ok = false;
    int descriptor = -1;
    std::string path, error, removeAtEnd;

    ~Spool() {
        // Closed first, as Win32 does not remove a file this process still holds open this way.
        if (descriptor >= 0)
            close(descriptor);
        if (!removeAtEnd.empty())
            remove(removeAtEnd.c_str());
    }

    // Reads the stream into the temporary file; false with a message.
    bool fill(const std::string& name, const HeadCheck& check) {
        const bool standard = name == "-";
        int source = 0;
        if (!standard) {
            source = open(name.c_str(), O_RDONLY | fileOpenFlags());
            if (source < 0) {
                error = "cannot open the file (" + systemErrorText(errno) + ")";
                return false;
            }
        }
#if defined(_WIN32)
        else {
            // Text mode would turn CR LF into LF and stop at a Ctrl-Z byte.
            _setmode(0, _O_BINARY);
        }
#endif
        const bool copied = copy(source, standard, check);
        if (!standard)
            close(source);
        return copied;
    }

    bool copy(int source, bool standard, const HeadCheck& check) {
        const std::string what = standard ? "reading standard input" : "reading it";
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[FILE_TRANSFER_SIZE]);
        int failure = 0;
        const size_t head = readFully(source, buffer.get(), SPOOL_HEAD_BYTES, &failure);
        if (failure != 0) {
            error = what + " failed (" + systemErrorText(failure) + ")";
            return false;
        }
        InputSpools::Limit limit;
        // Runs before makeTemporary, so a refused stream leaves no file behind.
        if (check && !check(buffer.get(), head, &limit, &error))
            return false;
        int64_t total = static_cast<int64_t>(head);
        if (!makeTemporary(&descriptor, &path, &removeAtEnd, &error) ||
            !writeFully(descriptor, buffer.get(), head, &error))
            return false;
        // A shorter head means the stream has ended: if it held 20 bytes, all 20 are in the file
        // by now, and another read could wait on a terminal for more input.
        if (head == SPOOL_HEAD_BYTES) {
            for (;;) {
                const long got = readSome(source, buffer.get(), FILE_TRANSFER_SIZE);
                if (got < 0) {
                    error = what + " failed (" + systemErrorText(errno) + ")";
                    return false;
                }
                if (got == 0)
                    break;
                total += got;
                // Tested before the write, so the read that passes the limit is not kept. With
                // mostBytes 100, the 32 head bytes and a read of 68 make exactly 100 and pass; one
                // byte more is refused.
                if (limit.mostBytes >= 0 && total > limit.mostBytes) {
                    error = limit.refusal;
                    return false;
                }
                if (!writeFully(descriptor, buffer.get(), static_cast<size_t>(got), &error))
                    return false;
            }
        }
#if defined(_WIN32)
        // Readers open the file by name: it is closed once it is whole.
        const int closed = close(descriptor);
        // Reset even when the close failed, so that the destructor does not close the same number
        // again.
        descriptor = -1;
        if (closed != 0) {
            error = "keeping it in a temporary file failed (" + systemErrorText(errno) + ")";
            return false;
        }
#endif
        return true;
    }
};

InputSpools::InputSpools() {}
InputSpools::~InputSpools() {}

bool InputSpools::path(const std::string& name, const HeadCheck& check, std::string* path, std::string* error) {
    const std::string identity = identityOf(name);
    Spool* spool = nullptr;
    for (const std::unique_ptr<Spool>& known : spools_)
        if (known->identity == identity)
            spool = known.get();
    if (spool == nullptr) {
        // Stored before it is filled, so a failure is remembered too and the stream is not read
        // again. check therefore counts only on the first request; a later caller's check is not
        // run.
        spools_.emplace_back(new Spool);
        spool = spools_.back().get();
        spool->identity = identity;
        spool->ok = spool->fill(name, check);
    }
    if (!spool->ok) {
        *error = spool->error;
        return false;
    }
    *path = spool->path;
    return true;
}
