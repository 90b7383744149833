// Reading a large file ahead of its reader, for the substitute kernel's
// hostRead (Linux).
//
// The module reads a file in order, a read buffer at a time, and decodes
// each buffer before it asks for the next. One thread moves some 3 GB/s out
// of the page cache here, as long as the module's own work on a plain 24-bit
// file; so three threads read the file ahead with pread into a ring of
// slots, and hostRead copies out of the slots, which costs less than the
// read it saves: a plain 48 MiB load to PPM ran in 16 ms against 18 with
// two threads and 24-26 with none.
//
// A ReadAhead serves one handle, from the position it was started at; the
// file's own position is left there. Its owner ends it (destroys it) before
// anything else is done with the handle: a seek, a write, the close.
#pragma once

#include <stdint.h>

#if !defined(_WIN32)
#define HOST_HAS_READ_AHEAD 1

#include <atomic>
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
    // Slots of 64 KiB, placed for the system's fast copy (host/copy_alignment.h).
    static const uint32_t kSlotBytes = 64 * 1024;
    static const uint32_t kSlots = 32;
    // Three readers keep ahead of the module; four ran no faster, two left
    // it waiting (16 against 18 ms for a plain 48 MiB load, the medians of 40
    // runs taken in turn).
    static const unsigned kThreads = 3;

    // A reader that has caught up waits this many turns of a pause before it
    // sleeps: some 100 microseconds, about as long as a sleeping thread takes
    // to wake on these machines. Sleeping at once cost a wake for every slot
    // and made a fast reader three times slower than read().
    static const uint32_t kSpins = 4096;
    // Readers are faster than the module, so they mostly wait for room in
    // the ring. A waiting reader is woken when the taker has freed a batch of
    // slots, not one: a wake for every slot cost a system call and a switch
    // of threads for every 64 KiB. The ring still holds three quarters of
    // its slots when the readers are woken.
    static const uint32_t kWakeBatch = kSlots / 4;

    struct Slot {
        uint8_t* bytes = nullptr;  // kSlotBytes of ring_
        // The slot of the file it holds (offset / kSlotBytes from the start;
        // a file the kernel can open has fewer than 2^31), set last.
        std::atomic<int32_t> number{-1};
        int32_t length = 0;  // kSlotBytes; fewer at the end of the file; -1 after a failed read
    };

    ReadAhead(int file, int64_t offset);
    void readSlots(unsigned first);
    // Until the slot holds the one being taken.
    void waitFor(const Slot& slot);

    const int file_;
    const int64_t start_;
    int64_t position_;
    std::unique_ptr<uint8_t[]> ring_;
    Slot slots_[kSlots];
    std::mutex lock_;
    std::condition_variable roomFreed_;   // readers wait here for a slot to read into
    std::condition_variable slotFilled_;  // the taker waits here for the slot it takes
    int32_t taking_ = 0;                  // the slot number being taken
    uint32_t takenOfSlot_ = 0;
    uint32_t readersAsleep_ = 0;
    bool takerAsleep_ = false;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};
#endif
