// Reading a large file ahead of its reader, for the substitute kernel's
// hostRead (Linux).
//
// The module reads a file in order, a read buffer at a time, and decodes
// each buffer before it asks for the next. One thread moves some 3 GB/s out
// of the page cache here, as long as the module's own work on a plain 24-bit
// file; so two threads read the file ahead with pread into a ring of slots,
// and hostRead copies out of the slots, which costs less than the read it
// saves: a plain 48 MiB load to PPM ran in 19-21 ms against 24-26.
//
// A ReadAhead serves one handle, from the position it was started at; the
// file's own position is left there. Its owner ends it (destroys it) before
// anything else is done with the handle: a seek, a write, the close.
#pragma once

#include <stdint.h>

#if !defined(_WIN32)
#define HOST_HAS_READ_AHEAD 1

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ReadAhead {
public:
    // Reads worth reading ahead: a request of this size or more, with this
    // much of a regular file left after the position.
    static const uint32_t kLeastRequest = 16 * 1024;
    static const int64_t kLeastLeft = 8 << 20;

    // Starts reading file ahead from offset; null when no thread could be
    // started (the caller then reads as usual).
    static std::unique_ptr<ReadAhead> start(int file, int64_t offset);
    ~ReadAhead();

    // As read() until count bytes or the end of the file: the bytes moved,
    // or -1 when the first read that was needed failed.
    int32_t take(uint8_t* target, uint32_t count);
    // Where a read of the file would go on: the start and the bytes taken.
    int64_t position() const { return position_; }

private:
    // Slots of 128 KiB: larger reads run several times slower here.
    static const uint32_t kSlotBytes = 128 * 1024;
    static const uint32_t kSlots = 16;
    // Two readers keep ahead of the module; four ran no faster and took
    // twice the processor time.
    static const unsigned kThreads = 2;

    struct Slot {
        std::unique_ptr<uint8_t[]> bytes;
        int64_t number = -1;  // the slot of the file it holds: offset / kSlotBytes from the start
        int32_t length = 0;   // kSlotBytes; fewer at the end of the file; -1 after a failed read
    };

    ReadAhead(int file, int64_t offset);
    void readSlots(unsigned first);

    const int file_;
    const int64_t start_;
    int64_t position_;
    Slot slots_[kSlots];
    std::mutex lock_;
    std::condition_variable changed_;
    int64_t taking_ = 0;  // the slot number being taken
    uint32_t takenOfSlot_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};
#endif
