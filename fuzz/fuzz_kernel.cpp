/*
 * Runs a fuzz target's kernel services in memory, with no real files. Each exported service
 * forwards to the one live FuzzKernel, which first records the call as an event, mixing its kind
 * and arguments into a digest, and then checks those arguments. One chosen event can be made to
 * fail, so a run can be repeated with a fault at another call. Blocks and handles are tracked in
 * maps, which lets the end-of-conversion check find what was not released. Once the conversion has
 * ended, a further event is itself a failed check.
 */
#include "fuzz/fuzz_kernel.h"

#include <sanitizer/asan_interface.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sunras.h"
#include "tests/memory_file.h"

// open() compares the name it is given with these by content, so a request must carry the same
// text; no file of this name is touched.
const char kFuzzInputName[] = "input.ras";
const char kFuzzOutputName[] = "output.ras";

namespace {
// The services have no parameter for a context, so they find their kernel here. The constructor
// sets it and the destructor clears it.
FuzzKernel* g_current = nullptr;

// These values go into the digest, so renumbering them changes the digest of every recorded call.
enum : uint32_t {
    kOpen = 1,
    kClose,
    kRead,
    kSeek,
    kWrite,
    kAlloc,
    kFree,
    kSetPalette,
    kGetRow,
};

// [pointer, pointer + size) is memory the caller may use: not a red zone,
// not freed. Catches a count larger than the buffer even where the kernel
// copies fewer bytes than the count.
void checkAddressable(const void* pointer, uint32_t size, const char* service) {
    if (size == 0)
        return;
    // Null is accepted only together with a size of 0, which has already returned.
    FUZZ_CHECK(pointer != nullptr, "%s: null buffer for %u bytes", service, size);
    // Returns the address of the first poisoned byte, or null if there is none. Its distance from
    // the start is the usable length: for a 10-byte heap buffer and a size of 12, byte 10 is
    // reported.
    const void* bad = __asan_region_is_poisoned(const_cast<void*>(pointer), size);
    FUZZ_CHECK(bad == nullptr, "%s: buffer of fewer than %u bytes (byte %u is not addressable)", service, size,
               static_cast<unsigned>(static_cast<const uint8_t*>(bad) - static_cast<const uint8_t*>(pointer)));
}
}  // namespace

// Ends in abort(), so the fuzzer takes the failed check for a crash and keeps the input.
void fuzzFail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "\n==== fuzz check failed: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

FuzzKernel::FuzzKernel(uint8_t poison, uint32_t allocLimit) : poison_(poison), allocLimit_(allocLimit) {
    FUZZ_CHECK(g_current == nullptr, "two fuzz kernels at once");
    g_current = this;
}

FuzzKernel::~FuzzKernel() {
    // Blocks still held are released here, so a run that stops early does not also show up as a
    // leak. The :: is needed because plain free names the member function.
    for (auto& block : blocks_) ::free(const_cast<uint8_t*>(block.first));
    g_current = nullptr;
}

FuzzKernel& FuzzKernel::current() {
    FUZZ_CHECK(g_current != nullptr, "a service called with no fuzz kernel");
    return *g_current;
}

void FuzzKernel::setInput(const uint8_t* bytes, uint32_t size) {
    // Only the pointer is kept: the bytes must outlive the reads.
    input_ = bytes;
    inputSize_ = size;
}

// Opens the input on the host's behalf. It is not an event, so it does not shift the index at
// which a fault strikes, and byModule is false, so the handle is not counted as a leak and the
// module may not close it.
int32_t FuzzKernel::openInputForHost() {
    const int32_t number = nextHandle_++;
    handles_[number] = Handle{false, false, 0};
    return number;
}

void FuzzKernel::closeForHost(int32_t number) { handles_.erase(number); }

// The index counts calls of all services together, in the order event() sees them.
void FuzzKernel::failEvent(uint32_t index, FailMode mode) {
    failAt_ = index;
    failMode_ = mode;
}

// A 64-bit FNV-1a step for each of the eight bytes, lowest first, so the result does not depend on
// the machine's byte order.
void FuzzKernel::mix(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        digest_ ^= (value >> (8 * i)) & 0xFF;
        digest_ *= 1099511628211ull;
    }
}

// Returns true if this call is the one to fail. Close, free and setPalette ignore the answer, so a
// fault landing on them sets faultHit_ although the call succeeds.
bool FuzzKernel::event(uint32_t kind, uint32_t a, uint32_t b) {
    FUZZ_CHECK(!ended_, "event %u (kind %u) after convertEnd", events_, kind);
    mix(kind);
    mix(a);
    mix(b);
    // Compared before the count goes up, so failAt_ means the number of events that came before.
    const bool fail = events_ == failAt_;
    faultHit_ = faultHit_ || fail;
    ++events_;
    return fail;
}

uint32_t FuzzKernel::moduleHandlesOpen() const {
    uint32_t count = 0;
    for (auto& entry : handles_) count += entry.second.byModule;
    return count;
}

void FuzzKernel::checkReleased(const char* when) const {
    FUZZ_CHECK(blocks_.empty(), "%s: %zu block(s) not freed", when, blocks_.size());
    FUZZ_CHECK(moduleHandlesOpen() == 0, "%s: a file the module opened is still open", when);
}

void FuzzKernel::conversionEnded() {
    FUZZ_CHECK(!ended_, "convertEnd called twice");
    // Must come before any cleanup by the kernel itself, since it looks at what the module left
    // behind.
    checkReleased("convertEnd");
    ended_ = true;
}

bool FuzzKernel::inBlock(const void* pointer, uint32_t size) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    // The map is ordered by start address. upper_bound gives the first block that starts after p,
    // so the one before it is the only block that can hold p.
    auto after = blocks_.upper_bound(p);
    if (after == blocks_.begin())
        return false;
    auto block = std::prev(after);
    const uint32_t offset = static_cast<uint32_t>(p - block->first);
    // Subtracting avoids the overflow that offset + size could have. In a block of 100 bytes with
    // p at 60, a size of 40 passes and 41 does not.
    return offset <= block->second.second && size <= block->second.second - offset;
}

uint32_t FuzzKernel::restOfBlock(const void* pointer) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    auto after = blocks_.upper_bound(p);
    if (after == blocks_.begin())
        return 0;
    auto block = std::prev(after);
    const uint32_t offset = static_cast<uint32_t>(p - block->first);
    // At 60 in a block of 100 this is 40; at the very end it is 0, the same as for a pointer in no
    // block.
    return offset <= block->second.second ? block->second.second - offset : 0;
}

// Names a buffer by block number and offset instead of its address, which may differ from run to
// run and would make the digest useless for comparison. Offset 16 in block 3 gives 0x300010.
uint32_t FuzzKernel::blockTag(const void* pointer) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    auto after = blocks_.upper_bound(p);
    if (after != blocks_.begin()) {
        auto block = std::prev(after);
        const uint32_t offset = static_cast<uint32_t>(p - block->first);
        if (offset <= block->second.second)
            return block->second.first << 20 | offset;
    }
    return 0;  // the module's own storage
}

FuzzKernel::Handle& FuzzKernel::handle(int32_t number, const char* service) {
    auto found = handles_.find(number);
    FUZZ_CHECK(found != handles_.end(), "%s: handle %d is not open", service, number);
    return found->second;
}

int32_t FuzzKernel::open(const void* name, int32_t flags, int32_t permission) {
    const bool fail = event(kOpen, static_cast<uint32_t>(flags), static_cast<uint32_t>(permission));
    FUZZ_CHECK(name != nullptr, "hostOpen: null file name");
    // Only two pairs of flags and permission are accepted, one for reading the input and one for
    // writing the output.
    const bool reading = flags == OPEN_READ_ONLY_BINARY && permission == PERMISSION_READ;
    const bool writing = flags == OPEN_CREATE_TRUNCATE_BINARY && permission == PERMISSION_WRITE;
    FUZZ_CHECK(reading || writing, "hostOpen: flags %x, permission %x", flags, permission);
    const char* expected = reading ? kFuzzInputName : kFuzzOutputName;
    FUZZ_CHECK(strcmp(static_cast<const char*>(name), expected) == 0, "hostOpen: name is not the request's");
    // The arguments are checked even for a call that is to fail, and a failed open leaves the
    // earlier output as it was.
    if (fail)
        return -1;
    if (writing) {
        output_.clear();
        outputCreated_ = true;
    }
    ++opens_;
    const int32_t number = nextHandle_++;
    handles_[number] = Handle{writing, true, 0};
    return number;
}

int32_t FuzzKernel::close(int32_t number) {
    // The event is recorded, but a fault has no effect here.
    event(kClose);
    Handle& h = handle(number, "hostClose");
    FUZZ_CHECK(h.byModule, "hostClose: the module closed the host's handle");
    handles_.erase(number);
    return 0;
}

int32_t FuzzKernel::read(int32_t number, void* buffer, uint32_t count) {
    const bool fail = event(kRead, blockTag(buffer), count);
    Handle& h = handle(number, "hostRead");
    FUZZ_CHECK(!h.output, "hostRead on the output file");
    checkAddressable(buffer, count, "hostRead");
    uint32_t n = memory_file::readSpan(h.position, inputSize_, count);
    if (fail) {
        if (failMode_ == FailMode::Hard)
            return -1;
        // With n at 0 there is nothing to shorten, and --n would wrap around.
        if (failMode_ == FailMode::Zero || n == 0)
            return 0;
        // A short read: 32 bytes become 31, and the position moves by 31 as well, so a following
        // read continues where this one stopped.
        --n;
    }
    memcpy(buffer, input_ + h.position, n);
    h.position += n;
    return static_cast<int32_t>(n);
}

int32_t FuzzKernel::seek(int32_t number, int32_t offset, int32_t origin) {
    const bool fail = event(kSeek, static_cast<uint32_t>(offset), static_cast<uint32_t>(origin));
    Handle& h = handle(number, "hostSeek");
    FUZZ_CHECK(origin >= 0 && origin <= 2, "hostSeek: origin %d", origin);
    // Both failing returns leave the position unchanged.
    if (fail)
        return -1;
    const uint32_t size = h.output ? static_cast<uint32_t>(output_.size()) : inputSize_;
    const int64_t target = memory_file::seekTarget(h.position, size, offset, origin);
    if (target < 0)
        return -1;
    h.position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(target);
}

int32_t FuzzKernel::write(int32_t number, const void* buffer, uint32_t count) {
    const bool fail = event(kWrite, blockTag(buffer), count);
    Handle& h = handle(number, "hostWrite");
    FUZZ_CHECK(h.output, "hostWrite on the input file");
    checkAddressable(buffer, count, "hostWrite");
    uint32_t n = count;
    if (fail) {
        if (failMode_ == FailMode::Hard)
            return -1;
        // Zero writes nothing; the remaining mode writes one byte less, 9 of 10. The test for
        // count 0 keeps the subtraction from wrapping.
        n = failMode_ == FailMode::Zero || count == 0 ? 0 : count - 1;
    }
    memory_file::writeAt(output_, h.position, buffer, n);
    h.position += n;
    return static_cast<int32_t>(n);
}

void* FuzzKernel::alloc(uint32_t size) {
    // event() stands first so that a request over the limit is still recorded. Such a refusal does
    // not set faultHit_.
    if (event(kAlloc, size) || size > allocLimit_)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(malloc(size));
    FUZZ_CHECK(block != nullptr || size == 0, "malloc of %u bytes failed", size);
    // malloc(0) may return null, which the module would take for a failure. The block is still
    // registered with size 0.
    if (block == nullptr)
        block = static_cast<uint8_t*>(malloc(1));
    // Filled with a known byte, so that results depending on memory never written change with the
    // poison value.
    memset(block, poison_, size);
    FUZZ_CHECK(blocks_.count(block) == 0, "malloc returned a live block");
    blocks_[block] = std::make_pair(nextBlock_++, size);
    return block;
}

int32_t FuzzKernel::free(void* block) {
    // The tag is taken while the block is still in the map; after the erase it would be 0.
    event(kFree, blockTag(block));
    FUZZ_CHECK(block != nullptr, "hostFree(null)");
    // Looks for the exact start, so a pointer into the middle of a block is refused too.
    auto found = blocks_.find(static_cast<const uint8_t*>(block));
    FUZZ_CHECK(found != blocks_.end(), "hostFree of a block not from hostAlloc, or freed twice");
    blocks_.erase(found);
    ::free(block);
    return 0;
}

int32_t FuzzKernel::setPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    event(kSetPalette, static_cast<uint32_t>(count));
    FUZZ_CHECK(bitmap == expectedBitmap, "hostSetPalette: not the request's bitmap");
    FUZZ_CHECK(count >= 1 && count <= 256, "hostSetPalette: count %d", count);
    checkAddressable(entries, static_cast<uint32_t>(count) * 4, "hostSetPalette");
    palette.assign(entries, entries + count);
    for (const PaletteEntry& e : palette) {
        FUZZ_CHECK(e.reserved == 0, "hostSetPalette: reserved byte %u", e.reserved);
        // The event mixed only the count; this adds the colours. Blue 1, green 2 and red 3 give
        // 0x030201.
        mix(static_cast<uint32_t>(e.blue) | e.green << 8 | e.red << 16);
    }
    ++paletteCalls;
    return 0;
}

int32_t FuzzKernel::getRowCall(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    const bool fail = event(kGetRow, static_cast<uint32_t>(rowIndex), static_cast<uint32_t>(count));
    FUZZ_CHECK(bitmap == expectedBitmap, "hostGetRow: not the request's bitmap");
    FUZZ_CHECK(count >= 0, "hostGetRow: count %d", count);
    checkAddressable(buffer, static_cast<uint32_t>(count), "hostGetRow");
    FUZZ_CHECK(getRow != nullptr, "hostGetRow: the target gave no rows");
    // The row is copied even when the call fails: the target keeps count of
    // the rows asked for, and the module must not use a row that failed.
    const int32_t copied = getRow(static_cast<uint8_t*>(buffer), rowIndex, count);
    if (!fail)
        return copied;
    // With 12 bytes copied, Hard returns -1, Zero returns 0 and the remaining mode 11.
    return failMode_ == FailMode::Hard ? -1 : failMode_ == FailMode::Zero || copied == 0 ? 0 : copied - 1;
}

extern "C" {
// The lookup through current() is repeated on each call, so a service used outside a kernel's
// lifetime is caught.
int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    return FuzzKernel::current().open(fileName, openFlags, permission);
}
int32_t SUNRAS_CALL hostClose(int32_t handle) { return FuzzKernel::current().close(handle); }
int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    return FuzzKernel::current().read(handle, buffer, count);
}
int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    return FuzzKernel::current().seek(handle, offset, origin);
}
int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    return FuzzKernel::current().write(handle, buffer, count);
}
void* SUNRAS_CALL hostAlloc(uint32_t size) { return FuzzKernel::current().alloc(size); }
int32_t SUNRAS_CALL hostFree(void* block) { return FuzzKernel::current().free(block); }
int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    return FuzzKernel::current().setPalette(bitmap, entries, count);
}
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    return FuzzKernel::current().getRowCall(bitmap, buffer, rowIndex, count);
}
}
