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

void runOnThreads(unsigned count, const std::function<void()>& work, const std::function<void()>& started) {
    std::exception_ptr first;
    Lock firstLock;
    auto guarded = [&]() {
        try {
            work();
        } catch (...) {
            Locked hold(firstLock);
            if (!first)
                first = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    {
        // A new thread starts with the mask of the one that starts it.
        CleanupSignalsHeld held;
        for (unsigned i = 1; i < count; ++i) {
            try {
                threads.emplace_back(guarded);
            } catch (const std::system_error&) {
                break;  // no more threads: the others take the rest
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    if (started)
        started();
    guarded();
    for (std::thread& thread : threads) thread.join();
    if (first)
        std::rethrow_exception(first);
}

struct BackgroundThreads::Running {
    std::function<void()> work;
    std::vector<std::thread> threads;
    std::exception_ptr first;
    Lock firstLock;
};

BackgroundThreads::BackgroundThreads() : running_(new Running) {}

BackgroundThreads::~BackgroundThreads() {
    for (std::thread& thread : running_->threads) thread.join();
}

unsigned BackgroundThreads::start(unsigned count, const std::function<void()>& work) {
    Running& running = *running_;
    running.work = work;
    auto guarded = [&running]() {
        try {
            running.work();
        } catch (...) {
            Locked hold(running.firstLock);
            if (!running.first)
                running.first = std::current_exception();
        }
    };
    CleanupSignalsHeld held;
    for (unsigned i = 0; i < count; ++i) {
        try {
            running.threads.emplace_back(guarded);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return static_cast<unsigned>(running.threads.size());
}

void BackgroundThreads::join() {
    for (std::thread& thread : running_->threads) thread.join();
    running_->threads.clear();
    if (running_->first)
        std::rethrow_exception(running_->first);
}
