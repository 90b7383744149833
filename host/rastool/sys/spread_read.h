// A large read of a regular file spread over a few threads (sys/workers.h),
// each reading its own part of the file with pread straight into its part of
// the target, and handing each piece to the caller's work while it is still
// in the cache. It pays for one large netpbm file converted on its own; a
// batch, whose files already run in parallel, reads each file in one thread
// (docs/benchmarks.md has the figures).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

// Called with each piece once it is in place, from the thread that read it,
// so pieces of different threads are handed over at the same time.
typedef std::function<void(uint8_t* piece, size_t bytes)> PieceRead;

// Reads are spread only from this size on: below it, starting threads
// costs more than they save.
const size_t kSpreadReadLeast = 8u << 20;

// True when file is a regular file whose reads can be spread (pread works on
// it); false on Win32, where the reads stay in one thread.
bool canSpreadReads(int file);

// Reads count bytes of file from offset into target, cut into pieces of
// pieceBytes (the last may be shorter) that are read whole, each handed to
// done (when set) once it is in place. Returns how many bytes from the start
// were read: count, or fewer when the file ends first or a read fails (the
// pieces after that point may or may not have been read and handed over).
// The file's own position is left alone. *error receives errno of a read that
// failed (the first part's to fail), else 0.
size_t spreadRead(int file, int64_t offset, uint8_t* target, size_t count, size_t pieceBytes, const PieceRead& done,
                  int* error);
