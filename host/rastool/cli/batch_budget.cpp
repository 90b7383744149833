/*
 * One lock and one condition variable line up the files of a batch. Turns leave the line strictly
 * by index, counted in turn_, so an index that never gets a Turn blocks all later ones.
 */
#include "host/rastool/cli/batch_budget.h"

#include "host/rastool/sys/address_space.h"

uint64_t batchBudgetLeft(unsigned threads) {
    const uint64_t heaps = static_cast<uint64_t>(threads) << 20;
    const uint64_t left = addressSpaceLeft();
    // The test keeps the unsigned difference from wrapping: with 4 threads, 4 MiB or less left
    // gives 0.
    return left > heaps ? (left - heaps) - (left - heaps) / 16 : 0;
}

void BatchBudget::setBudget(uint64_t bytes) {
    Locked hold(lock_);
    budget_ = bytes;
    set_ = true;
    changed_.notify_all();
}

void BatchBudget::Turn::start(uint64_t need) {
    std::unique_lock<Lock> hold(budget_.lock_);
    // inFlight_ passes budget_ while an oversized file runs, so it is compared before the
    // subtraction, which would otherwise wrap.
    budget_.changed_.wait(hold, [&]() {
        return budget_.set_ && budget_.turn_ == index_ &&
               (budget_.running_ == 0 ||
                (budget_.inFlight_ <= budget_.budget_ && need <= budget_.budget_ - budget_.inFlight_));
    });
    ++budget_.turn_;
    ++budget_.running_;
    budget_.inFlight_ += need;
    started_ = true;
    need_ = need;
    budget_.changed_.notify_all();
}

BatchBudget::Turn::~Turn() {
    std::unique_lock<Lock> hold(budget_.lock_);
    if (started_) {
        budget_.inFlight_ -= need_;
        --budget_.running_;
    } else {
        // Advancing turn_ before this index is reached would let a later file take an earlier
        // one's place.
        budget_.changed_.wait(hold, [&]() { return budget_.turn_ == index_; });
        ++budget_.turn_;
    }
    budget_.changed_.notify_all();
}
