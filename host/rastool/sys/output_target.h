// Where one output of rastool goes, so that an existing file is never lost:
// OUT is either the old file or the whole new one, whatever happens.
//
//   OUT                              written to                   commit()
//   a regular file, or a new name    a new temporary file in      syncs it, renames it over OUT
//                                    OUT's folder,                (Win32: MoveFileEx, write-through)
//                                    .NAME.rastool-PID-N          and syncs the folder; OUT keeps
//                                                                 its permissions (and owner,
//                                                                 where allowed)
//   "-" (standard output), a pipe,   OUT itself, directly: there  nothing to do: the writer
//   FIFO, terminal or device         is nothing to replace        checked every write and close
//   a directory                      refused: "is a directory"
//   a file with other names (hard    refused: a rename would part OUT from them
//   links)
//
// A symbolic link is followed, also one whose file does not exist yet: the
// file it names is written or replaced, the link stays. A writer that must
// open OUT by name itself (the module's fltSave) cannot be handed standard
// output: for it, "-" gets a temporary file too, and commit() copies that to
// standard output.
//
// Until commit() succeeds the temporary file is removed by abandon(), by the
// destructor, and by SIGINT, SIGTERM, SIGHUP and SIGPIPE (the process then
// dies of the signal as it would have). Only a kill that cannot be caught
// (SIGKILL, a power cut) leaves a stray temporary file, never a damaged OUT;
// the next rastool that writes into that folder removes it, once its process
// is gone (on POSIX also only when no process holds its lock). Nothing but
// such temporary files is ever removed.
//
// Use:
//   OutputTarget target;
//   if (!target.open(out, OutputTarget::Writer::Rastool, &error)) ... report error for out
//   write the whole output to target.path()   (OutputFile::create(target.path()) takes "-" too)
//   if (!target.commit(&error)) ... report error for out
//
// Several targets may be open at once, also on several threads (up to
// OUTPUT_TARGETS_AT_ONCE).
#pragma once

#include <string>

enum : int { OUTPUT_TARGETS_AT_ONCE = 64 };

class OutputTarget {
public:
    enum class Writer {
        Rastool,  // rastool's own writers (OutputFile): path() may be "-"
        ByName,   // a writer that opens path() by name (the module): path() is never "-"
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
    bool direct() const { return temporary_.empty(); }

    // The writer wrote everything and closed without error: put it in place.
    // False with a message when that fails (or rastool was interrupted); the
    // temporary file is then removed and OUT is as it was.
    bool commit(std::string* error);

    // Removes the temporary file; OUT stays as it was. Safe to call twice.
    void abandon();

    // With false (--no-clobber), before open(): an existing OUT is refused,
    // and one that appears while the new file is written is kept.
    void setMayReplace(bool mayReplace) { mayReplace_ = mayReplace; }

private:
    void releaseHeld();

    std::string out_;        // the file that is replaced (a symbolic link followed)
    std::string writePath_;  // what the writer opens
    std::string temporary_;  // the temporary file while there is one, else empty
    bool toStandardOutput_ = false;
    int slot_ = -1;                 // where the signal handlers find temporary_
    int mode_ = -1;                 // permissions of the OUT that is replaced, or -1
    long owner_ = -1, group_ = -1;  // its owner and group (POSIX), or -1
    bool mayReplace_ = true;
    int held_ = -1;  // POSIX: the temporary file, open and locked while it is there
};

// True for a name of the temporary files above (.NAME.rastool-PID-N): a walk
// through a folder takes none of them for an input.
bool isOutputTemporaryName(const std::string& name);
