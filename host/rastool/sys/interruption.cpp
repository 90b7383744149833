/*
 * Keeps one process-wide stop flag, which nothing here lowers again, and outside Win32 blocks the
 * cleanup signals for an object's lifetime.
 */
#include "host/rastool/sys/interruption.h"

#include <atomic>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace {
std::atomic<bool> gInterrupted{false};
}  // namespace

bool outputInterrupted() { return gInterrupted.load(); }
void markOutputInterrupted() { gInterrupted = true; }

#if defined(_WIN32)
CleanupSignalsHeld::CleanupSignalsHeld() {}
CleanupSignalsHeld::~CleanupSignalsHeld() {}
#else
const int kCleanupSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

CleanupSignalsHeld::CleanupSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the saved mask instead of unblocking, so an inner object's end leaves the signals held
// for an outer one.
CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
#endif
