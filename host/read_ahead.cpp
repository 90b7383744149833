#include "host/read_ahead.h"

#include "host/copy_alignment.h"

#if HOST_HAS_READ_AHEAD
#include <errno.h>
#include <string.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define READ_AHEAD_PAUSE() _mm_pause()
#else
#define READ_AHEAD_PAUSE() ((void)0)
#endif

std::unique_ptr<ReadAhead> ReadAhead::start(int file, int64_t offset) {
    std::unique_ptr<ReadAhead> ahead(new ReadAhead(file, offset));
    try {
        for (unsigned t = 0; t < kThreads; ++t) ahead->readers_.emplace_back(&ReadAhead::readSlots, ahead.get(), t);
    } catch (...) {
        // Too few threads to matter: the destructor joins those started.
        ahead.reset();
    }
    return ahead;
}

// Every slot is read from an offset equal to the start's modulo 64 (the
// slots are a multiple of 64 long), and is placed to match it.
ReadAhead::ReadAhead(int file, int64_t offset)
    : file_(file), start_(offset), position_(offset), ring_(new uint8_t[kSlots * kSlotBytes + kCopyAlignment - 1]) {
    uint8_t* const first = placedForOffset(ring_.get(), offset);
    for (uint32_t s = 0; s < kSlots; ++s) slots_[s].bytes = first + s * kSlotBytes;
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    roomFreed_.notify_all();
    for (std::thread& reader : readers_) reader.join();
}

// Reader first reads slots first, first + kThreads, ... each into the ring
// once the slot kSlots before it has been taken; it stops after the slot
// that ends the file or fails.
void ReadAhead::readSlots(unsigned first) {
    for (int32_t number = static_cast<int32_t>(first);; number += kThreads) {
        Slot& slot = slots_[number % kSlots];
        {
            std::unique_lock<std::mutex> hold(lock_);
            ++readersAsleep_;
            roomFreed_.wait(hold, [&] { return stopping_ || taking_ > number - static_cast<int32_t>(kSlots); });
            --readersAsleep_;
            if (stopping_)
                return;
        }
        const int64_t offset = start_ + static_cast<int64_t>(number) * kSlotBytes;
        int32_t length = 0;
        while (length < static_cast<int32_t>(kSlotBytes)) {
            const ssize_t got = pread(file_, slot.bytes + length, kSlotBytes - length, offset + length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && length == 0)
                length = -1;
            if (got <= 0)
                break;
            length += static_cast<int32_t>(got);
        }
        slot.length = length;
        bool wake;
        {
            // Under the lock, so that a taker about to sleep sees it or is woken.
            std::lock_guard<std::mutex> hold(lock_);
            slot.number.store(number, std::memory_order_release);
            wake = takerAsleep_;
        }
        if (wake)
            slotFilled_.notify_one();
        if (length != static_cast<int32_t>(kSlotBytes))
            return;
    }
}

void ReadAhead::waitFor(const Slot& slot) {
    for (uint32_t spin = 0; spin < kSpins; ++spin) {
        if (slot.number.load(std::memory_order_acquire) == taking_)
            return;
        READ_AHEAD_PAUSE();
    }
    std::unique_lock<std::mutex> hold(lock_);
    takerAsleep_ = true;
    slotFilled_.wait(hold, [&] { return slot.number.load(std::memory_order_acquire) == taking_; });
    takerAsleep_ = false;
}

int32_t ReadAhead::take(uint8_t* target, uint32_t count) {
    uint32_t moved = 0;
    while (moved < count) {
        Slot& slot = slots_[taking_ % kSlots];
        if (slot.number.load(std::memory_order_acquire) != taking_)
            waitFor(slot);
        if (slot.length < 0)
            return moved > 0 ? static_cast<int32_t>(moved) : -1;
        const uint32_t left = static_cast<uint32_t>(slot.length) - takenOfSlot_;
        const uint32_t piece = count - moved < left ? count - moved : left;
        memcpy(target + moved, slot.bytes + takenOfSlot_, piece);
        moved += piece;
        takenOfSlot_ += piece;
        position_ += piece;
        if (takenOfSlot_ < kSlotBytes)
            break;  // the end of the file, or count reached inside the slot
        bool wake;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++taking_;
            takenOfSlot_ = 0;
            wake = readersAsleep_ > 0 && taking_ % kWakeBatch == 0;
        }
        if (wake)
            roomFreed_.notify_all();
    }
    return static_cast<int32_t>(moved);
}
#endif
