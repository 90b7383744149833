#include "host/rastool/sys/workers.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "host/rastool/sys/interruption.h"

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

namespace {
// Threads that run one work(), and the first exception any run of it threw,
// thrown again by join(): what runOnThreads and BackgroundThreads share.
struct Crew {
    const std::function<void()>* work = nullptr;
    std::vector<std::thread> threads;
    std::exception_ptr first;
    Lock firstLock;

    void guarded() {
        try {
            (*work)();
        } catch (...) {
            Locked hold(firstLock);
            if (!first)
                first = std::current_exception();
        }
    }
    void start(unsigned count) {
        // A new thread starts with the mask of the one that starts it.
        CleanupSignalsHeld held;
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads.emplace_back([this]() { guarded(); });
            } catch (const std::system_error&) {
                break;  // no more threads: the others take the rest
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    void joinAll() {
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }
    void join() {
        joinAll();
        if (first)
            std::rethrow_exception(first);
    }
};
}  // namespace

void runOnThreads(unsigned count, const std::function<void()>& work, const std::function<void()>& started) {
    Crew running;
    running.work = &work;
    running.start(count > 1 ? count - 1 : 0);
    if (started)
        started();
    running.guarded();
    running.join();
}

struct BackgroundThreads::Running : Crew {
    std::function<void()> ownWork;  // the caller's may end before the threads
};

BackgroundThreads::BackgroundThreads() : running_(new Running) {}

BackgroundThreads::~BackgroundThreads() { running_->joinAll(); }

unsigned BackgroundThreads::start(unsigned count, const std::function<void()>& work) {
    running_->ownWork = work;
    running_->work = &running_->ownWork;
    running_->start(count);
    return static_cast<unsigned>(running_->threads.size());
}

void BackgroundThreads::join() { running_->join(); }
