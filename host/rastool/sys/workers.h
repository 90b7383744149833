// rastool's threads, for the batch, PNG compression and spread reads: the
// same work function run by N threads at once, and one lock. Both come from
// the standard library (the Win32 build's -posix toolchain has them), and
// nothing else in rastool starts a thread (tests/rastool/check_threads.py).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

// The number of processors the process may use, 1 at least.
unsigned processorCount();

// Runs work() on count threads (count 1: on this one) and returns when every
// one has returned. started() (when given) runs on the calling thread once
// the others are started, before its own work(): a batch measures the address
// space left then, the threads' stacks mapped. A thread that cannot be started leaves its share to the
// others: work() takes what there is to do from shared state.
//
// The threads started here hold back the signals the output targets handle
// (sys/interruption.h), so that a handler only ever runs on a thread that
// holds them back itself while it makes or moves a temporary file.
//
// An exception (memory that runs out) ends only the work() of the thread it
// is thrown on; once every thread has returned, the first one is thrown
// again on the calling thread. No thread is left running on the caller's
// state.
void runOnThreads(unsigned count, const std::function<void()>& work, const std::function<void()>& started = nullptr);

// The lock of rastool's shared state.
using Lock = std::mutex;
using Locked = std::lock_guard<std::mutex>;

// Threads that run work() while the caller goes on with its own (PNG pieces
// deflated while the rows after them are read), until join(). The work must
// be told to end by state it shares with the caller, and must be able to
// come to an end done by the caller alone: start() may start fewer threads
// than asked, none at all when the system has no more. An exception ends
// only its own thread's work(); join() throws the first one again.
class BackgroundThreads {
public:
    BackgroundThreads();
    ~BackgroundThreads();  // joins; the work must have been told to end
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    // The threads started.
    unsigned start(unsigned count, const std::function<void()>& work);
    void join();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};
