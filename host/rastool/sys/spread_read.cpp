#include "host/rastool/sys/spread_read.h"

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <vector>

#include "host/rastool/sys/transfer_size.h"
#include "host/rastool/sys/workers.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {
// More threads than this gained nothing where we measured.
const unsigned kMostThreads = 4;

struct Part {
    size_t from;         // first byte of the part, from the start of the target
    size_t to;           // one past its last
    size_t reached = 0;  // where its reading stopped: to when it was read whole
    int error = 0;       // errno of the read that stopped it, 0 at the end of the file
};

#if !defined(_WIN32)
// Reads the pieces of one part; reached tells how far it got.
void readPart(int file, int64_t offset, uint8_t* target, size_t pieceBytes, const PieceRead& done, Part* part) {
    size_t at = part->from;
    bool whole = true;
    while (at < part->to && whole) {
        const size_t pieceEnd = part->to - at < pieceBytes ? part->to : at + pieceBytes;
        const size_t pieceStart = at;
        while (at < pieceEnd) {
            const size_t wanted = pieceEnd - at < FILE_TRANSFER_SIZE ? pieceEnd - at : FILE_TRANSFER_SIZE;
            const ssize_t got = pread(file, target + at, wanted, static_cast<off_t>(offset + static_cast<int64_t>(at)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                part->error = got < 0 ? errno : 0;
                whole = false;
                break;
            }
            at += static_cast<size_t>(got);
        }
        if (whole && done)
            done(target + pieceStart, pieceEnd - pieceStart);
    }
    part->reached = at;
}
#endif
}  // namespace

bool canSpreadReads(int file) {
#if defined(_WIN32)
    (void)file;
    return false;
#else
    struct stat status;
    return fstat(file, &status) == 0 && S_ISREG(status.st_mode);
#endif
}

size_t spreadRead(int file, int64_t offset, uint8_t* target, size_t count, size_t pieceBytes, const PieceRead& done,
                  int* error) {
    *error = 0;
#if defined(_WIN32)
    (void)file, (void)offset, (void)target, (void)count, (void)pieceBytes, (void)done;
    return 0;
#else
    if (pieceBytes == 0)
        pieceBytes = count;
    const size_t pieces = count == 0 ? 0 : (count - 1) / pieceBytes + 1;
    const unsigned cores = processorCount();
    const unsigned threads = static_cast<unsigned>(pieces < kMostThreads  ? pieces
                                                   : cores < kMostThreads ? cores
                                                                          : kMostThreads);
    // Whole pieces to each part, as even as they go.
    std::vector<Part> parts(threads > 0 ? threads : 1);
    for (unsigned t = 0; t < parts.size(); ++t) {
        const size_t firstPiece = pieces * t / parts.size(), endPiece = pieces * (t + 1) / parts.size();
        parts[t].from = firstPiece * pieceBytes;
        parts[t].to = endPiece * pieceBytes < count ? endPiece * pieceBytes : count;
    }
    // Each thread takes the next part not yet taken, so that the parts of a
    // thread that could not be started are read by the others.
    std::atomic<size_t> next(0);
    runOnThreads(static_cast<unsigned>(parts.size()), [&]() {
        for (size_t t = next++; t < parts.size(); t = next++)
            readPart(file, offset, target, pieceBytes, done, &parts[t]);
    });
    for (const Part& part : parts)
        if (part.reached < part.to) {
            *error = part.error;
            return part.reached;
        }
    return count;
#endif
}
