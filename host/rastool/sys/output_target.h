// Where one output of rastool goes, so that an existing file is never lost:
// OUT is either the old file or the whole new one, whatever happens.
//
//   OUT                              written to                   commit()
//   a regular file, or a new name    a new file in a private      syncs it, renames it over OUT
//                                    folder in OUT's folder,      (Win32: MoveFileEx, write-through),
//                                    .NAME.rastool-PID-N/new      syncs OUT's folder and removes the
//                                                                 private one; OUT keeps its
//                                                                 permissions (and owner, where
//                                                                 allowed). A batch does the same
//                                                                 steps for a group of files at once
//                                                                 (sys/output_group.h)
//   "-", a name of one of rastool's  OUT itself, as it is: its    nothing to do: the writer
//   descriptors (/dev/stdout,        offset and append mode kept  checked every write and close
//   /dev/fd/N, /proc/self/fd/N,      (>> appends); a pipe, FIFO,
//   >(...)), a pipe, FIFO, socket,   socket or device by its name
//   terminal or device
//   a directory                      refused: "is a directory"
//   a file with other names (hard    refused: a rename would part OUT from them
//   links)
//
// The private folder (mode 0700) is what keeps another user who may write
// OUT's folder from the file: nobody else can replace the file in it by a
// symbolic link, the writers open it by its own descriptor (/proc/self/fd/N
// on Linux: rastool's writers write that descriptor, the module opens it
// again), never through OUT's folder by name, and
// the rename moves that very file (renameat from the folder held), or the
// conversion fails.
//
// A symbolic link is followed, also one whose file does not exist yet: the
// file it names is written or replaced, the link stays. A writer that must
// open OUT by name itself (the module's fltSave) is never handed anything
// but a regular file: for a stream or a device its file is written to a
// private folder in the temporary folder, and commit() copies it out (so
// that its header can be set first).
//
// Until commit() succeeds the temporary file is removed by abandon(), by the
// destructor, and by SIGINT, SIGTERM, SIGHUP and SIGPIPE (the process then
// dies of the signal as it would have; the handler waits for no more than a
// moment for the threads that are making or moving one). Only a kill that
// cannot be caught (SIGKILL, a power cut) leaves a stray private folder,
// never a damaged OUT; the next rastool that writes into that folder removes
// it once its process is provably gone: a process number within the system's
// range that no process has, a folder of rastool's making (POSIX: of this
// user, mode 0700) holding only its file, whose lock (POSIX) no process
// holds. Nothing else is ever removed.
//
// Use:
//   OutputTarget target;
//   if (!target.open(out, OutputTarget::Writer::Rastool, &error)) ... report error for out
//   write the whole output to target.path()   (OutputFile::create(target.path()) takes "-" too)
//   if (!target.commit(&error)) ... report error for out
//
// Several targets may be written at once, also on several threads (up to
// OUTPUT_TARGETS_AT_ONCE), and up to OUTPUT_TARGETS_HELD more, whose files
// are written, may wait in groups to be put in place.
#pragma once

#include <stdint.h>

#include <string>

enum : int { OUTPUT_TARGETS_AT_ONCE = 64, OUTPUT_TARGETS_HELD = 1024 };

class OutputTarget {
public:
    enum class Writer {
        Rastool,  // rastool's own writers (OutputFile): path() may name a descriptor
        ByName,   // a writer that opens path() by name (the module): path() is a regular file
    };

    OutputTarget() {}
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { abandon(); }

    // Decides how out is written and, for a file, creates the temporary file.
    // False with a message (the system's reason included) when out cannot be
    // written: a directory, a folder that does not exist or may not be
    // written, too many targets at once.
    bool open(const std::string& out, Writer writer, std::string* error);

    // Where the writer writes: the temporary file, or out itself.
    const std::string& path() const { return writePath_; }

    // True when out is written directly (standard output, a pipe, a device).
    bool direct() const { return folder_.empty(); }

    // The writer wrote everything and closed without error: put it in place.
    // False with a message when that fails (or rastool was interrupted); the
    // temporary file is then removed and OUT is as it was.
    bool commit(std::string* error);

    // Removes the temporary file; OUT stays as it was. Safe to call twice.
    void abandon();

    // commit() in its steps, which a group of targets takes together
    // (sys/output_group.h): every file's writing to the disk begun, then
    // each waited for, then each renamed, then each folder synced, then
    // abandon().
    // Each false comes with a message; the target is then abandoned by the
    // caller and OUT is as it was (after syncFolder, OUT is the new file, not
    // known to be on the disk).
    //
    // True when commit() renames a file into place: a target to take into
    // a group; the others (direct, copied out) commit alone.
    bool renamesIntoPlace() const { return !direct() && copyTo_.empty(); }
    // The bytes written so far.
    uint64_t writtenBytes() const;
    // Gives the new file OUT's owner and permissions, and begins writing it
    // to the disk.
    void beginSync();
    // Returns once the file's bytes are on the disk.
    bool finishSync(std::string* error);
    // Renames the file over OUT (links it, without replacing).
    bool moveIntoPlace(std::string* error);
    // Syncs OUT's folder, so that the new name is on the disk too.
    bool syncFolder(std::string* error);
    // OUT's folder: targets with the same one need one syncFolder().
    std::string folder() const;

    // With false (--no-clobber), before open(): an existing OUT is refused,
    // and one that appears while the new file is written is kept.
    void setMayReplace(bool mayReplace) { mayReplace_ = mayReplace; }

private:
    // The private folder in folder, and the file in it for an output called name.
    bool openTemporary(const std::string& folder, const std::string& name, std::string* error);
    void releaseHeld();

    std::string out_;               // the file that is replaced (a symbolic link followed)
    std::string writePath_;         // what the writer opens
    std::string folder_;            // the private folder while there is one, else empty
    std::string copyTo_;            // where commit() copies the file to, or empty: it is renamed to out_
    int slot_ = -1;                 // where the signal handlers find the private folder
    int mode_ = -1;                 // permissions of the OUT that is replaced, or -1
    long owner_ = -1, group_ = -1;  // its owner and group (POSIX), or -1
    bool mayReplace_ = true;
    // POSIX: OUT's folder, the private folder and the file, open while the
    // file is there (the file with a lock that tells other rastools it is
    // not stale).
    int outFolder_ = -1, privateFolder_ = -1, held_ = -1;
};

// True for a name of the temporary files above (.NAME.rastool-PID-N): a walk
// through a folder takes none of them for an input.
bool isOutputTemporaryName(const std::string& name);

// Removes the temporary files left in out's folder by rastools that are gone,
// as open() does (once a folder a process): a rerun that keeps an existing
// OUT (--skip-existing) leaves no temporary beside it either.
void removeStaleTemporariesBeside(const std::string& out);
