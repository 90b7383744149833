// The memory of a batch: the files in flight hold no more of the address
// space, by their needs (cli/memory_need.h), than the budget: --memory, or
// what the process has left (sys/address_space.h) once the batch's threads
// are started. Files start in the order of the batch, each when the needs in
// flight and its own fit; one whose need alone is more than the budget
// starts when nothing else is in flight, and runs alone. Nothing is refused
// for its need: a file that does not fit when it runs alone fails as it
// would without a budget, with its message.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>

#include "host/rastool/sys/workers.h"

// The budget when --memory gives none, for a batch of threads threads,
// measured once they are started: the address space left, less what the needs
// do not count: each thread's heap, which the C library maps at its first
// allocation (1 MiB on 32-bit glibc), and a sixteenth for the batch's own
// bookkeeping and the gaps between mappings.
uint64_t batchBudgetLeft(unsigned threads);

class BatchBudget {
public:
    // Until the budget is set, no file starts.
    void setBudget(uint64_t bytes);

    // One file's place in the batch's order: start() waits for the files
    // before it and for room; the destructor gives back its need, or passes
    // its turn when it did not start.
    class Turn {
    public:
        Turn(BatchBudget& budget, size_t index) : budget_(budget), index_(index) {}
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        void start(uint64_t need);

    private:
        BatchBudget& budget_;
        size_t index_;
        bool started_ = false;
        uint64_t need_ = 0;
    };

private:
    Lock lock_;
    std::condition_variable changed_;
    bool set_ = false;
    uint64_t budget_ = 0;
    uint64_t inFlight_ = 0;  // the needs of the files started and not done
    size_t running_ = 0;
    size_t turn_ = 0;  // the next file to start, in the batch's order
};
