// Whether the user asked rastool to stop (SIGINT or its like). On Win32 the
// console handler cannot remove a file that is still open, so it raises this
// flag instead: writers then fail and no output is committed. Safe to read
// and raise from a signal handler or another thread.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

bool outputInterrupted();
void markOutputInterrupted();

// The signals after which no temporary file may remain (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE; sys/output_target.h handles them), held back on this
// thread while the object lives. Held by every worker thread for its whole
// life (sys/workers.h), and by any thread while it makes, moves or removes a
// temporary file. Nothing on Win32, where no handler interrupts a thread.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
#if !defined(_WIN32)
    sigset_t previous_;  // the mask before
#endif
};

#if !defined(_WIN32)
// The signals themselves, for the handlers' installation.
extern const int kCleanupSignals[4];
#endif
