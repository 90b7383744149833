// The outputs of a batch put in place in groups: each file written to its
// private folder (sys/output_target.h) waits there until the group it joins
// is full, then the group is synced and renamed together:
//
//   1. every file's writing to the disk begun (Linux: sync_file_range),
//   2. each file waited for (fsync; Win32: FlushFileBuffers),
//   3. each renamed over its OUT,
//   4. each folder of the group synced once (Win32: the moves are written
//      through).
//
// A power cut thus still leaves each OUT the old file or the whole new one:
// no name is given to a file before its bytes are on the disk. Syncing a
// file the disk has already taken with the others costs little, so a group
// pays about one wait for the disk where each file alone paid one (2 ms a
// file on a disk, an hour for two million small files).
//
// A group is full at OUTPUT_GROUP_FILES files, OUTPUT_GROUP_BYTES bytes, or
// when its first file has waited OUTPUT_GROUP_SECONDS (looked at as each
// file joins). One group is put in place at a time, on the thread whose file
// filled it, while the other threads go on converting; a thread that fills
// the next group while one is being put in place waits for it. So an
// interrupted batch (SIGKILL, a power cut) loses at most the two groups'
// files and the ones being written, and its temporary files never number
// more than OUTPUT_TARGETS_HELD + OUTPUT_TARGETS_AT_ONCE nor take more than
// twice OUTPUT_GROUP_BYTES (and a file) beside those being written. The next
// rastool to write in their folders removes them (a rerun with
// --skip-existing converts what they were).
//
// A file that fails to sync or to be put in place is named to fail(), with
// the reason; its OUT stays as it was. A target that is not renamed into
// place (standard output, a device) is committed at once.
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

enum : int { OUTPUT_GROUP_FILES = OUTPUT_TARGETS_HELD / 2, OUTPUT_GROUP_SECONDS = 1 };
enum : uint64_t { OUTPUT_GROUP_BYTES = 32u << 20 };

class OutputGroup {
public:
    // fail(out, message): out was not put in place (or, the message says,
    // not made sure on the disk).
    using Failure = std::function<void(const std::string& out, const std::string& message)>;

    explicit OutputGroup(Failure fail) : fail_(std::move(fail)) {}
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
    };
    bool full() const;
    void putInPlace(std::vector<Held>& group);

    Failure fail_;
    Lock lock_;
    std::condition_variable putDone_;
    std::vector<Held> filling_;
    uint64_t fillingBytes_ = 0;
    std::chrono::steady_clock::time_point fillingSince_;
    bool putting_ = false;  // a group is being put in place
};
