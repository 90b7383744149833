// A lean in-memory kernel for the fuzz targets.
//
// One input file to read and one output file to write, blocks from malloc
// filled with a poison byte, and a check inside every service call: misuse
// (a double or foreign free, a buffer smaller than its count, a call on a
// handle that is not open, unexpected open flags, any call after convertEnd)
// aborts at once, so libFuzzer keeps the input. After an entry point returns,
// the target calls checkReleased() for the clean-up rules.
//
// Every service call and every call of a host function (rowCallback,
// convertStart, convertRow) is one event, numbered from 0; the event chosen
// with failEvent() fails. The events also feed a digest, so that two runs of
// the same input with different poison bytes can be compared: a difference
// means the module acted on bytes it never wrote.
//
// Why not the fake kernel of the tests: a fuzz run needs every check inside
// the call that breaks it (so the crash keeps the input), faults counted over
// host functions too, and no text per call, which would cost most of the run.
// What a seek, read or write does to a file is shared with the fake and bench
// kernels (tests/memory_file.h).
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "sunras.h"

[[noreturn]] void fuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define FUZZ_CHECK(condition, ...) \
    do {                           \
        if (!(condition))          \
            fuzzFail(__VA_ARGS__); \
    } while (0)

// The names the targets hand to the module.
extern const char kFuzzInputName[];
extern const char kFuzzOutputName[];

enum class FailMode : uint8_t {
    Hard,   // -1 (null for hostAlloc); nothing read or written (hostGetRow copies the row all the same)
    Short,  // one byte fewer than it would have done (read, write, getRow)
    Zero,   // 0
};

class FuzzKernel {
public:
    // Blocks above allocLimit bytes are refused (null), as by a host that
    // has no more memory; the targets keep every run small this way.
    FuzzKernel(uint8_t poison, uint32_t allocLimit);
    ~FuzzKernel();
    FuzzKernel(const FuzzKernel&) = delete;
    FuzzKernel& operator=(const FuzzKernel&) = delete;

    static FuzzKernel& current();

    // ---- files
    void setInput(const uint8_t* bytes, uint32_t size);
    const std::vector<uint8_t>& output() const { return output_; }
    bool outputCreated() const { return outputCreated_; }
    // A handle on the input opened by the host, as fltInfo receives it;
    // outside the events.
    int32_t openInputForHost();
    void closeForHost(int32_t handle);

    // ---- faults and events
    void failEvent(uint32_t index, FailMode mode);
    // Counts one event; true when it is the one to fail.
    bool event(uint32_t kind, uint32_t a = 0, uint32_t b = 0);
    uint32_t events() const { return events_; }
    bool faultHit() const { return faultHit_; }
    FailMode failMode() const { return failMode_; }
    uint64_t digest() const { return digest_; }
    void mix(uint64_t value);

    // ---- checks
    // No block of the module is live, and no file it opened is open.
    void checkReleased(const char* when) const;
    // convertEnd is being called: everything must be released already, and
    // no event may follow.
    void conversionEnded();
    // True when [pointer, pointer + size) lies inside one live block.
    bool inBlock(const void* pointer, uint32_t size) const;
    // Bytes from pointer to the end of the live block it lies in; 0 outside.
    uint32_t restOfBlock(const void* pointer) const;
    uint32_t liveBlocks() const { return static_cast<uint32_t>(blocks_.size()); }
    uint32_t opens() const { return opens_; }
    uint32_t moduleHandlesOpen() const;

    // ---- the bitmap side
    const BitmapDesc* expectedBitmap = nullptr;  // the only descriptor setPalette/getRow may see
    std::vector<PaletteEntry> palette;           // as the last hostSetPalette gave it
    uint32_t paletteCalls = 0;
    // hostGetRow's source of rows; returns the count copied.
    std::function<int32_t(uint8_t* buffer, int32_t rowIndex, int32_t count)> getRow;

    // ---- used by the service definitions
    int32_t open(const void* name, int32_t flags, int32_t permission);
    int32_t close(int32_t handle);
    int32_t read(int32_t handle, void* buffer, uint32_t count);
    int32_t seek(int32_t handle, int32_t offset, int32_t origin);
    int32_t write(int32_t handle, const void* buffer, uint32_t count);
    void* alloc(uint32_t size);
    int32_t free(void* block);
    int32_t setPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count);
    int32_t getRowCall(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count);

private:
    struct Handle {
        bool output;
        bool byModule;
        uint32_t position;
    };
    Handle& handle(int32_t number, const char* service);
    // The block number of pointer, for the digest (addresses differ between runs).
    uint32_t blockTag(const void* pointer) const;

    uint8_t poison_;
    uint32_t allocLimit_;
    const uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
    std::vector<uint8_t> output_;
    bool outputCreated_ = false;
    std::map<int32_t, Handle> handles_;
    int32_t nextHandle_ = 7;
    uint32_t opens_ = 0;
    std::map<const uint8_t*, std::pair<uint32_t, uint32_t>> blocks_;  // start -> (number, size)
    uint32_t nextBlock_ = 1;
    uint32_t events_ = 0;
    uint32_t failAt_ = UINT32_MAX;
    FailMode failMode_ = FailMode::Hard;
    bool faultHit_ = false;
    bool ended_ = false;
    uint64_t digest_ = 1469598103934665603ull;
};
