/*
 * One atomic flag, starting false and only ever raised, joins both functions.
 */
#include "host/rastool/sys/interruption.h"

#include <atomic>

namespace {
std::atomic<bool> gInterrupted{false};
}  // namespace

bool outputInterrupted() { return gInterrupted.load(); }
void markOutputInterrupted() { gInterrupted = true; }
