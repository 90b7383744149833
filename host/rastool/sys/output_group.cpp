#include "host/rastool/sys/output_group.h"

#include <atomic>
#include <map>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {
enum : size_t { kFewestHeld = 32 };

// A waiting target holds three descriptors (POSIX: its file, its private
// folder and OUT's folder), and so does each being written, beside the
// inputs and messages of the conversions: as many files as the process may
// open, asking for more where it may (1024 is a common soft limit, with a
// hard one far above), and never fewer than kFewestHeld.
size_t heldLimitOfOpenFiles() {
#if defined(_WIN32)
    return OUTPUT_TARGETS_HELD;  // a waiting file is closed
#else
    enum : rlim_t { kPerTarget = 3, kBesides = kPerTarget * OUTPUT_TARGETS_AT_ONCE + 3 * OUTPUT_TARGETS_AT_ONCE + 64 };
    const rlim_t wanted = kBesides + kPerTarget * OUTPUT_TARGETS_HELD;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kFewestHeld;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return OUTPUT_TARGETS_HELD;
    const rlim_t room = limit.rlim_cur > kBesides ? (limit.rlim_cur - kBesides) / kPerTarget : 0;
    return room > static_cast<rlim_t>(kFewestHeld) ? static_cast<size_t>(room) : static_cast<size_t>(kFewestHeld);
#endif
}

// work(i) for each i below count, on up to OUTPUT_GROUP_SYNCS threads: each
// sync waits for the disk, and syncs under way together share its flushes.
void syncEachAtOnce(size_t count, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next(0);
    const size_t threads =
        count < static_cast<size_t>(OUTPUT_GROUP_SYNCS) ? count : static_cast<size_t>(OUTPUT_GROUP_SYNCS);
    runOnThreads(static_cast<unsigned>(threads), [&]() {
        for (size_t i = next++; i < count; i = next++) work(i);
    });
}
}  // namespace

OutputGroup::OutputGroup(Failure fail)
    : fail_(std::move(fail)),
      heldLimit_(heldLimitOfOpenFiles()),
      // A quarter of what may be held, so that the next groups grow while one
      // is synced.
      groupFiles_(heldLimit_ / 4 < static_cast<size_t>(OUTPUT_GROUP_FILES) ? heldLimit_ / 4
                                                                           : static_cast<size_t>(OUTPUT_GROUP_FILES)) {}

void OutputGroup::add(std::unique_ptr<OutputTarget> target, const std::string& out) {
    if (!target->renamesIntoPlace()) {
        std::string error;
        if (!target->commit(&error))
            fail_(out, error);
        return;
    }
    const uint64_t bytes = target->writtenBytes();
    std::vector<Held> group;
    {
        std::unique_lock<Lock> hold(lock_);
        changed_.wait(hold, [this] { return held_ == 0 || (held_ < heldLimit_ && heldBytes_ < OUTPUT_HELD_BYTES); });
        if (filling_.empty())
            fillingSince_ = std::chrono::steady_clock::now();
        filling_.push_back(Held{std::move(target), out, bytes});
        ++held_;
        heldBytes_ += bytes;
        fillingBytes_ += bytes;
        if (syncing_ || !full())
            return;
        group.swap(filling_);
        fillingBytes_ = 0;
        syncing_ = true;
    }
    std::vector<Held*> synced = sync(group);
    {
        Locked hold(lock_);
        syncing_ = false;
    }
    changed_.notify_all();
    putInPlace(synced);
    release(group);
}

void OutputGroup::finish() {
    std::vector<Held> group;
    {
        std::unique_lock<Lock> hold(lock_);
        changed_.wait(hold, [this] { return !syncing_; });
        group.swap(filling_);
        fillingBytes_ = 0;
    }
    putInPlace(sync(group));
    release(group);
}

bool OutputGroup::full() const {
    return filling_.size() >= groupFiles_ || fillingBytes_ >= OUTPUT_GROUP_BYTES ||
           std::chrono::steady_clock::now() - fillingSince_ >= std::chrono::seconds(OUTPUT_GROUP_SECONDS);
}

void OutputGroup::fail(Held& held, const std::string& error) {
    fail_(held.out, error);
    held.target->abandon();
}

std::vector<OutputGroup::Held*> OutputGroup::sync(std::vector<Held>& group) {
    std::vector<Held*> synced;
    if (group.empty())
        return synced;
    for (Held& held : group) held.target->beginSync();
    std::vector<std::string> errors(group.size());
    std::vector<char> onDisk(group.size(), 0);
    syncEachAtOnce(group.size(), [&](size_t i) { onDisk[i] = group[i].target->finishSync(&errors[i]); });
    for (size_t i = 0; i < group.size(); ++i) {
        if (onDisk[i])
            synced.push_back(&group[i]);
        else
            fail(group[i], errors[i]);
    }
    return synced;
}

void OutputGroup::putInPlace(const std::vector<Held*>& synced) {
    std::string error;
    std::map<std::string, std::vector<Held*>> moved;  // by folder
    for (Held* held : synced) {
        if (held->target->moveIntoPlace(&error))
            moved[held->target->folder()].push_back(held);
        else
            fail(*held, error);
    }
    std::vector<std::vector<Held*>*> folders;
    for (auto& folder : moved) folders.push_back(&folder.second);
    std::vector<std::string> errors(folders.size());
    std::vector<char> onDisk(folders.size(), 0);
    syncEachAtOnce(folders.size(), [&](size_t i) { onDisk[i] = folders[i]->front()->target->syncFolder(&errors[i]); });
    for (size_t i = 0; i < folders.size(); ++i)
        if (!onDisk[i])
            for (Held* held : *folders[i]) fail(*held, errors[i]);
}

void OutputGroup::release(std::vector<Held>& group) {
    // The private folders go (each target's destructor), empty now.
    uint64_t bytes = 0;
    for (const Held& held : group) bytes += held.bytes;
    const size_t count = group.size();
    group.clear();
    {
        Locked hold(lock_);
        held_ -= count;
        heldBytes_ -= bytes;
    }
    changed_.notify_all();
}
