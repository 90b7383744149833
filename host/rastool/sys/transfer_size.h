// The most bytes rastool moves in one read() or write() call: larger calls
// ran slower out of the page cache where we measured (docs/benchmarks.md).
#pragma once

#include <stddef.h>

enum : size_t { FILE_TRANSFER_SIZE = 128 * 1024 };
