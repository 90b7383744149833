// Whether the user asked rastool to stop (SIGINT or its like). On Win32 the
// console handler cannot remove a file that is still open, so it raises this
// flag instead: writers then fail and no output is committed. Safe to read
// and raise from a signal handler or another thread.
#pragma once

bool outputInterrupted();
void markOutputInterrupted();
