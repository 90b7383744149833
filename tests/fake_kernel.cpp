/*
 * Stands in for the host's services: files live in memory as named byte vectors, blocks come from
 * malloc, and a log keeps what was asked and answered. The host functions at the end forward to
 * the one live FakeKernel, so a test constructs it before the code under test makes a call. A
 * service method first asks whether this call was set to fail, then does its work and finally
 * records itself, and the length of that log is the index by which failures are planned. Misuse
 * such as an unknown handle or a second free goes into a list of errors and does not stop the run.
 */
#include "tests/fake_kernel.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sunras.h"
#include "tests/memory_file.h"

// Under valgrind the poisoned bytes of a new block also count as never
// written, so memcheck reports a decision taken on one (scripts/memcheck.sh).
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif
#ifndef VALGRIND_MAKE_MEM_UNDEFINED
// Without valgrind this expands to an expression with no effect, so alloc compiles unchanged and
// the poison bytes remain the one sign of unwritten memory.
#define VALGRIND_MAKE_MEM_UNDEFINED(address, size) ((void)0)
#endif

namespace {
// Set by the constructor and cleared by the destructor; the host functions dereference it without
// a check.
FakeKernel* g_current = nullptr;

// Declared apart from its body because GCC accepts the attribute in this position on a declaration
// but not on a definition. It lets the compiler check arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Longer text is cut to 255 characters plus the terminator, so a long file name can shorten
    // its trace line.
    char text[256];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}
}  // namespace

const char* serviceName(Service service) {
    switch (service) {
        case Service::Open: return "open";
        case Service::Close: return "close";
        case Service::Read: return "read";
        case Service::Seek: return "seek";
        case Service::Write: return "write";
        case Service::Alloc: return "alloc";
        case Service::Free: return "free";
        case Service::SetPalette: return "setPalette";
        case Service::GetRow: return "getRow";
    }
    return "?";
}

// A second live instance aborts, since the host functions could not tell which one to use. The
// default getRow fills the buffer with the low byte of the row index, so row 258 gives bytes of 2,
// and reports the full count.
FakeKernel::FakeKernel() {
    if (g_current != nullptr)
        abort();
    g_current = this;
    getRow = [](BitmapDesc*, uint8_t* buffer, int32_t rowIndex, int32_t count) {
        memset(buffer, rowIndex & 0xFF, static_cast<size_t>(count));
        return count;
    };
}

FakeKernel::~FakeKernel() {
    // Frees the blocks the code under test never released, so a test that looks for leaks has to
    // do so before this runs.
    for (auto& block : blocks_) ::free(const_cast<uint8_t*>(block.first));
    g_current = nullptr;
}

FakeKernel* FakeKernel::current() { return g_current; }

void FakeKernel::addFile(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }

bool FakeKernel::hasFile(const std::string& name) const { return files_.count(name) != 0; }

// Throws std::out_of_range for an unknown name. The reference is to the live contents, so later
// writes show through it.
const std::vector<uint8_t>& FakeKernel::file(const std::string& name) const { return files_.at(name); }

// Hands out a handle without recording a call, so the indexes given to failCall do not shift.
int32_t FakeKernel::openForTest(const std::string& name) {
    const int32_t handle = nextHandle_++;
    handles_[handle] = Handle{name, 0};
    return handle;
}

// The index counts recorded calls of all services together from zero: failCall(2, -1) makes the
// third call fail, whichever service it is.
void FakeKernel::failCall(size_t index, int64_t failValue) { failures_[index] = failValue; }

bool FakeKernel::failing(int64_t* failValue) {
    // The current call is not in the log yet, so the log's size is its own index. This holds as
    // long as each service call records exactly once, after asking here.
    auto found = failures_.find(calls.size());
    if (found == failures_.end())
        return false;
    *failValue = found->second;
    return true;
}

void FakeKernel::record(Service service, const std::string& text, int64_t result) {
    calls.push_back(ServiceCall{service, text, result});
}

std::string FakeKernel::blockName(const void* pointer) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    // upper_bound finds the first block that starts beyond the pointer, so the one before it is
    // the only block that can contain it.
    auto after = blocks_.upper_bound(p);
    if (after != blocks_.begin()) {
        auto block = std::prev(after);
        // The end is inclusive: a pointer just past a 16-byte block 3 reads as "#3+16" and not as
        // outside.
        if (p >= block->first && p <= block->first + block->second.second) {
            const size_t offset = static_cast<size_t>(p - block->first);
            return offset == 0 ? format("#%d", block->second.first)
                               : format("#%d+%u", block->second.first, static_cast<unsigned>(offset));
        }
    }
    return "(outside)";
}

std::string FakeKernel::trace() const {
    std::string text;
    for (const ServiceCall& call : calls) text += call.text + "\n";
    return text;
}

std::vector<Service> FakeKernel::services() const {
    std::vector<Service> list;
    for (const ServiceCall& call : calls) list.push_back(call.service);
    return list;
}

size_t FakeKernel::count(Service service) const {
    size_t n = 0;
    for (const ServiceCall& call : calls) n += call.service == service;
    return n;
}

int32_t FakeKernel::open(const void* fileName, int32_t flags, int32_t permission) {
    const std::string name = fileName ? static_cast<const char*>(fileName) : "(null)";
    int64_t fail = 0;
    int32_t result;
    if (failing(&fail)) {
        // An injected failure neither creates nor truncates the file and registers no handle,
        // whatever value it returns.
        result = static_cast<int32_t>(fail);
    } else if (flags & 0x100) {
        files_[name].clear();  // create or truncate
        result = nextHandle_++;
        handles_[result] = Handle{name, 0};
    } else if (!files_.count(name)) {
        result = -1;
    } else {
        result = nextHandle_++;
        handles_[result] = Handle{name, 0};
    }
    record(Service::Open, format("open %s %x %x -> %d", name.c_str(), flags, permission, result), result);
    return result;
}

int32_t FakeKernel::close(int32_t handle) {
    int64_t fail = 0;
    const bool failed = failing(&fail);
    // The handle is erased even when a failure is injected, so closing it again after a failed
    // close counts as an error.
    if (!handles_.erase(handle))
        errors.push_back(format("close of unknown handle %d", handle));
    const int32_t result = failed ? static_cast<int32_t>(fail) : 0;
    record(Service::Close, format("close %d", handle), result);
    return result;
}

int32_t FakeKernel::read(int32_t handle, void* buffer, uint32_t count) {
    int64_t fail = 0;
    int32_t result;
    const std::string where = blockName(buffer);
    if (failing(&fail)) {
        result = static_cast<int32_t>(fail);
    } else if (!handles_.count(handle)) {
        errors.push_back(format("read of unknown handle %d", handle));
        result = -1;
    } else {
        Handle& h = handles_[handle];
        const std::vector<uint8_t>& bytes = files_[h.name];
        uint32_t n = memory_file::readSpan(h.position, static_cast<uint32_t>(bytes.size()), count);
        // Caps one read to imitate short reads. If 100 bytes are available and the limit is 30,
        // the caller gets 30 and the next read continues from there.
        if (n > readLimit)
            n = readLimit;
        // With nothing to copy, the position may lie past the end and data() may be null, so no
        // pointer is formed.
        if (n > 0)
            memcpy(buffer, bytes.data() + h.position, n);
        h.position += n;
        result = static_cast<int32_t>(n);
    }
    record(Service::Read, format("read %d %s %u -> %d", handle, where.c_str(), count, result), result);
    return result;
}

int32_t FakeKernel::seek(int32_t handle, int32_t offset, int32_t origin) {
    int64_t fail = 0;
    int32_t result;
    if (failing(&fail)) {
        result = static_cast<int32_t>(fail);
    } else if (!handles_.count(handle)) {
        errors.push_back(format("seek of unknown handle %d", handle));
        result = -1;
    } else {
        Handle& h = handles_[handle];
        const int64_t target =
            memory_file::seekTarget(h.position, static_cast<uint32_t>(files_[h.name].size()), offset, origin);
        result = static_cast<int32_t>(target);
        // A negative target is returned to the caller but leaves the position where it was.
        if (target >= 0)
            h.position = static_cast<uint32_t>(target);
    }
    record(Service::Seek, format("seek %d %d %d -> %d", handle, offset, origin, result), result);
    return result;
}

int32_t FakeKernel::write(int32_t handle, const void* buffer, uint32_t count) {
    int64_t fail = 0;
    int32_t result;
    const std::string where = blockName(buffer);
    uint32_t n = count;
    const bool failed = failing(&fail);
    if (failed) {
        // A short write still writes what it reports.
        n = fail > 0 && fail < count ? static_cast<uint32_t>(fail) : 0;
        // With count 100, an injected 40 stores 40 bytes and returns 40, while -1 stores nothing
        // and returns -1. A value of count or more also stores nothing.
        result = static_cast<int32_t>(fail);
    } else {
        result = static_cast<int32_t>(count);
    }
    if (!handles_.count(handle)) {
        errors.push_back(format("write to unknown handle %d", handle));
        // Replaces an injected result too.
        result = -1;
    } else if (n > 0) {
        Handle& h = handles_[handle];
        memory_file::writeAt(files_[h.name], h.position, buffer, n);
        h.position += n;
    }
    record(Service::Write, format("write %d %s %u -> %d", handle, where.c_str(), count, result), result);
    return result;
}

void* FakeKernel::alloc(uint32_t size) {
    int64_t fail = 0;
    uint8_t* block = nullptr;
    if (!failing(&fail)) {
        // malloc(0) may return null, which the caller would take for a failed allocation, so at
        // least one byte is requested.
        block = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
        if (block != nullptr) {
            memset(block, kPoison, size);
            // Has to follow the memset, which would otherwise mark the bytes as written.
            VALGRIND_MAKE_MEM_UNDEFINED(block, size);
            // Numbers are used up by successful allocations alone and are never reused, so traces
            // name blocks by order and not by address.
            blocks_[block] = std::make_pair(nextBlock_++, size);
            allocations.push_back(size);
        }
    }
    // The logged result is 1 or 0; a planned failure returns null whatever its value.
    record(Service::Alloc, format("alloc %u -> %s", size, block ? blockName(block).c_str() : "null"), block ? 1 : 0);
    return block;
}

int32_t FakeKernel::free(void* block) {
    int64_t fail = 0;
    const bool failed = failing(&fail);
    std::string name = "(null)";
    auto found = blocks_.find(static_cast<const uint8_t*>(block));
    if (block == nullptr) {
        errors.push_back("free of null");
    } else if (found == blocks_.end()) {
        // An unknown pointer is not passed to the real free, so a double free ends up as an error
        // entry instead of corrupting the heap.
        errors.push_back("free of a block not allocated or already freed");
        name = "(unknown)";
    } else {
        // The name is looked up in blocks_, so it must be taken before the erase. The block is
        // released even when a failure is injected.
        name = blockName(block);
        ::free(const_cast<uint8_t*>(found->first));
        blocks_.erase(found);
    }
    const int32_t result = failed ? static_cast<int32_t>(fail) : 0;
    record(Service::Free, format("free %s", name.c_str()), result);
    return result;
}

int32_t FakeKernel::setPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    int64_t fail = 0;
    const bool failed = failing(&fail);
    // Entries are copied for counts 1 to 256, also when a failure is injected; any other count
    // leaves the bitmap's earlier palette in place.
    if (count < 1 || count > 256)
        errors.push_back(format("setPalette with count %d", count));
    else
        palettes[bitmap].assign(entries, entries + count);
    const int32_t result = failed ? static_cast<int32_t>(fail) : 0;
    record(Service::SetPalette, format("setPalette %d", count), result);
    return result;
}

int32_t FakeKernel::getRowCall(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    int64_t fail = 0;
    int32_t result;
    const std::string where = blockName(buffer);
    // An injected failure skips getRow, so the buffer keeps its previous bytes.
    if (failing(&fail))
        result = static_cast<int32_t>(fail);
    else
        result = getRow(bitmap, static_cast<uint8_t*>(buffer), rowIndex, count);
    record(Service::GetRow, format("getRow %s %d %d -> %d", where.c_str(), rowIndex, count, result), result);
    return result;
}

extern "C" {
int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission) {
    return g_current->open(fileName, openFlags, permission);
}
int32_t SUNRAS_CALL hostClose(int32_t handle) { return g_current->close(handle); }
int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    return g_current->read(handle, buffer, count);
}
int32_t SUNRAS_CALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    return g_current->seek(handle, offset, origin);
}
int32_t SUNRAS_CALL hostWrite(int32_t handle, const void* buffer, uint32_t count) {
    return g_current->write(handle, buffer, count);
}
void* SUNRAS_CALL hostAlloc(uint32_t size) { return g_current->alloc(size); }
int32_t SUNRAS_CALL hostFree(void* block) { return g_current->free(block); }
int32_t SUNRAS_CALL hostSetPalette(BitmapDesc* bitmap, const PaletteEntry* entries, int32_t count) {
    return g_current->setPalette(bitmap, entries, count);
}
int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    return g_current->getRowCall(bitmap, buffer, rowIndex, count);
}
}
