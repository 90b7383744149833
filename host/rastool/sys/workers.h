// rastool's threads, for the batch, PNG compression and spread reads: the
// same work function run by N threads at once, and one lock. Both come from
// the standard library (the Win32 build's -posix toolchain has them), and
// nothing else in rastool starts a thread (tests/rastool/check_threads.py).
#pragma once

#include <functional>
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
