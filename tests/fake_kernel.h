// An in-memory kernel for tests of the entry points.
//
// Files are byte vectors by name; every service call is recorded; any one call
// can be made to fail; blocks are filled with a poison byte so that a byte the
// module hands on without writing it shows up; resources still held at the end
// are counted. One FakeKernel is current at a time: the services defined in
// fake_kernel.cpp dispatch to it.
//
// Why not the fuzz or bench kernel: a test compares exact traces of service
// calls and fails one chosen call with a chosen value, so this kernel records
// each call as text and collects misuse as errors that the test reports with
// its case, where the fuzz kernel aborts at once and the bench kernel records
// nothing. What a seek, read or write does to a file is shared with both
// (tests/memory_file.h).
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sunras.h"

enum class Service { Open, Close, Read, Seek, Write, Alloc, Free, SetPalette, GetRow };

const char* serviceName(Service service);

struct ServiceCall {
    Service service;
    std::string text;  // e.g. "read 3 10 -> 10"; blocks appear as #1, #2 in allocation order
    int64_t result;
};

class FakeKernel {
public:
    FakeKernel();
    ~FakeKernel();
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    static FakeKernel* current();

    // ---- files
    void addFile(const std::string& name, std::vector<uint8_t> bytes);
    bool hasFile(const std::string& name) const;
    const std::vector<uint8_t>& file(const std::string& name) const;
    // Opens a file for fltInfo, outside the record of calls.
    int32_t openForTest(const std::string& name);

    // ---- faults: call number index (0-based, counting every service call)
    // returns failValue instead of doing its work. Alloc fails with null
    // whatever the value; Close, Free and SetPalette still do their work.
    void failCall(size_t index, int64_t failValue = -1);
    // Read: never return more than this many bytes per call.
    uint32_t readLimit = UINT32_MAX;
    // Write: the call with this index writes and reports one byte fewer.
    // (failCall with a value covers other short results.)

    // ---- bitmaps
    // Rows that hostGetRow copies from, by descriptor. Default: row r is
    // filled with the byte r.
    std::function<int32_t(BitmapDesc*, uint8_t*, int32_t rowIndex, int32_t count)> getRow;
    std::map<const BitmapDesc*, std::vector<PaletteEntry>> palettes;

    // ---- what happened
    std::vector<ServiceCall> calls;
    std::vector<std::string> errors;  // misuse: double free, unknown block, bad handle
    std::string trace() const;        // one call per line
    std::vector<Service> services() const;
    size_t count(Service service) const;
    size_t liveBlocks() const { return blocks_.size(); }
    size_t openHandles() const { return handles_.size(); }
    // Sizes of the blocks in allocation order.
    std::vector<uint32_t> allocations;

    static const uint8_t kPoison = 0xCD;

    // ---- used by the service definitions
    int32_t open(const void* fileName, int32_t flags, int32_t permission);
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
        std::string name;
        uint32_t position;
    };
    bool failing(int64_t* failValue);
    void record(Service service, const std::string& text, int64_t result);
    std::string blockName(const void* pointer) const;

    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<int32_t, Handle> handles_;
    int32_t nextHandle_ = 3;
    std::map<const uint8_t*, std::pair<int, uint32_t>> blocks_;  // start -> (id, size)
    std::map<const uint8_t*, int> everAllocated_;
    int nextBlock_ = 1;
    std::map<size_t, int64_t> failures_;
};
