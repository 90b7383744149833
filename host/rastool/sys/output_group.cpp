#include "host/rastool/sys/output_group.h"

#include <map>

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
        if (filling_.empty())
            fillingSince_ = std::chrono::steady_clock::now();
        filling_.push_back(Held{std::move(target), out});
        fillingBytes_ += bytes;
        if (!full())
            return;
        putDone_.wait(hold, [this] { return !putting_; });
        // Another thread that waited here may have taken the group already.
        if (filling_.empty())
            return;
        group.swap(filling_);
        fillingBytes_ = 0;
        putting_ = true;
    }
    putInPlace(group);
    {
        Locked hold(lock_);
        putting_ = false;
    }
    putDone_.notify_all();
}

void OutputGroup::finish() {
    std::vector<Held> group;
    {
        std::unique_lock<Lock> hold(lock_);
        putDone_.wait(hold, [this] { return !putting_; });
        group.swap(filling_);
        fillingBytes_ = 0;
    }
    putInPlace(group);
}

bool OutputGroup::full() const {
    return filling_.size() >= static_cast<size_t>(OUTPUT_GROUP_FILES) || fillingBytes_ >= OUTPUT_GROUP_BYTES ||
           std::chrono::steady_clock::now() - fillingSince_ >= std::chrono::seconds(OUTPUT_GROUP_SECONDS);
}

void OutputGroup::putInPlace(std::vector<Held>& group) {
    std::string error;
    const auto failed = [&](Held& held) {
        fail_(held.out, error);
        held.target->abandon();
        held.target.reset();
    };
    for (Held& held : group) held.target->beginSync();
    for (Held& held : group)
        if (!held.target->finishSync(&error))
            failed(held);
    std::map<std::string, std::vector<Held*>> moved;  // by folder
    for (Held& held : group)
        if (held.target != nullptr) {
            if (held.target->moveIntoPlace(&error))
                moved[held.target->folder()].push_back(&held);
            else
                failed(held);
        }
    for (auto& folder : moved)
        if (!folder.second.front()->target->syncFolder(&error))
            for (Held* held : folder.second) failed(*held);
    // The private folders go (each target's destructor), empty now.
    group.clear();
}
