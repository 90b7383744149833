// rastool's threads, for the batch and for spread reads: the same work
// function run by N threads at once, and a lock. The Win32 build's compiler
// has no std::thread (its thread model is win32), so both are over the
// system's own calls, and nothing else in rastool starts a thread.
#pragma once

#include <functional>

// The number of processors the process may use, 1 at least.
unsigned processorCount();

// Runs work() on count threads (count 1: on this one) and returns when every
// one has returned. A thread that cannot be started leaves its share to the
// others: work() takes what there is to do from shared state.
void runOnThreads(unsigned count, const std::function<void()>& work);

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void acquire();
    void release();

private:
    struct Mutex;  // a pthread_mutex_t or a CRITICAL_SECTION
    Mutex* mutex_;
};

class Locked {
public:
    explicit Locked(Lock& lock) : lock_(lock) { lock_.acquire(); }
    ~Locked() { lock_.release(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& lock_;
};
