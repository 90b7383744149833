// The outputs of a batch put in place in groups: each file written to its
// private folder (sys/output_target.h) waits there until the group it joins
// is full, then the group is synced and renamed together:
//
//   1. every file's writing to the disk begun at once (Linux:
//      sync_file_range), then each waited for (fsync; Win32:
//      FlushFileBuffers), OUTPUT_GROUP_SYNCS at a time, so that the disk
//      takes them together and one flush of its cache serves many;
//   2. each renamed over its OUT (Win32: the move written through);
//   3. each folder of the group synced once, OUTPUT_GROUP_SYNCS at a time
//      too, so that the new names are on the disk when the batch says the
//      files are done.
//
// A power cut thus still leaves each OUT the old file or the whole new one:
// no name is given to a file before its bytes are on the disk. (One syncfs
// of the file system for a group was faster on an idle disk, but it waits
// for every other program's writes to the file system too, and fails the
// group for a write of theirs that failed: docs/benchmarks.md.)
//
// A group is full at OUTPUT_GROUP_FILES files (fewer where fewer may be
// held) or OUTPUT_GROUP_BYTES bytes, or when its first file has waited
// OUTPUT_GROUP_SECONDS (looked at as each file joins). Groups of many small
// files are what makes their syncs cheap: the syncs of a group share the
// disk's flushes, and each folder a group wrote into is synced once for all
// of its files (on a file system without a journal, ext4 without one among
// them, each file's fsync also writes its folders' blocks): docs/benchmarks.md. The thread whose file fills a group
// puts it in place, while the other threads go on converting. One group is synced at a time: while it is, the next one
// grows past OUTPUT_GROUP_FILES, so that the syncs of a fast batch come one after the other, as many as the disk can
// take; several groups may be renamed at once. The files held, from their joining until they are in place, never number
// more than OUTPUT_TARGETS_HELD (fewer where the process may not open enough files) nor take more than
// OUTPUT_HELD_BYTES and one file: a file that would pass that waits. So an
// interrupted batch (SIGKILL, a power cut) loses at most those files' work,
// beside the ones being written, and leaves no more temporary files than
// that; the next rastool to write in their folders removes them (a rerun
// with --skip-existing converts what they were).
//
// A file that fails to sync or to be put in place is named to fail(), with
// the reason; its OUT stays as it was (or, when only its folder's sync
// failed, the message says so). A target that is not renamed into place
// (standard output, a device) is committed at once.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/rastool/sys/output_target.h"
#include "host/rastool/sys/workers.h"

enum : int { OUTPUT_GROUP_FILES = 256, OUTPUT_GROUP_SECONDS = 1, OUTPUT_GROUP_SYNCS = 16 };
enum : uint64_t { OUTPUT_GROUP_BYTES = 8u << 20, OUTPUT_HELD_BYTES = 128u << 20 };

class OutputGroup {
public:
    // fail(out, message): out was not put in place (or, the message says,
    // not made sure on the disk).
    using Failure = std::function<void(const std::string& out, const std::string& message)>;

    explicit OutputGroup(Failure fail);
    ~OutputGroup() { finish(); }
    OutputGroup(const OutputGroup&) = delete;
    OutputGroup& operator=(const OutputGroup&) = delete;

    // Takes a target whose writer wrote everything and closed without error;
    // out is the name the messages give it. May put a group in place.
    void add(std::unique_ptr<OutputTarget> target, const std::string& out);

    // Puts every file taken in place. Called once no thread adds any more.
    void finish();

private:
    struct Held {
        std::unique_ptr<OutputTarget> target;
        std::string out;
        uint64_t bytes;
    };
    bool full() const;
    // The files on the disk, of those given: each that is not was named to fail_.
    std::vector<Held*> sync(std::vector<Held>& group);
    void putInPlace(const std::vector<Held*>& synced);
    void fail(Held& held, const std::string& error);
    // Ends the group's targets, and makes room for more.
    void release(std::vector<Held>& group);

    Failure fail_;
    size_t heldLimit_;   // OUTPUT_TARGETS_HELD, or fewer (open files)
    size_t groupFiles_;  // OUTPUT_GROUP_FILES, or fewer (a quarter of heldLimit_)
    Lock lock_;
    std::condition_variable changed_;  // room made, or a sync done
    bool syncing_ = false;             // a group is being synced
    std::vector<Held> filling_;
    uint64_t fillingBytes_ = 0;
    std::chrono::steady_clock::time_point fillingSince_;
    size_t held_ = 0;  // targets taken and not yet released, and their bytes
    uint64_t heldBytes_ = 0;
};
