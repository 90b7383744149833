/*
 * Answers the module's file, memory and row calls out of process memory and counts some of them. A
 * benchmark first puts files and bitmap rows in place; the host functions then find them by name
 * or by descriptor address. An open handle ties a number to a file and a position, which reads,
 * writes and seeks move. The maps, the block pool and the counters are statics shared without
 * locking, so calls must come one at a time.
 */
#include "bench/memory_kernel.h"

#include <stdlib.h>
#include <string.h>

#include <map>

#include "sunras.h"
#include "tests/memory_file.h"

namespace memory_kernel {
namespace {
// size, not bytes.size(), is the file's length; readers must stop there, since old bytes can
// follow it.
struct File {
    Bytes bytes;  // may be longer than the file: storage kept for the next save
    uint32_t size = 0;
};

// file points into the files() map, whose elements stay put when others are added, and nothing
// here erases one.
struct Handle {
    File* file;
    uint32_t position;
};

struct BitmapRows {
    const uint8_t* rows;
    uint32_t rowLength;
};

std::map<std::string, File>& files() {
    static std::map<std::string, File> all;
    return all;
}

std::map<int32_t, Handle>& handles() {
    static std::map<int32_t, Handle> all;
    return all;
}

std::map<const BitmapDesc*, BitmapRows>& bitmaps() {
    static std::map<const BitmapDesc*, BitmapRows> all;
    return all;
}

const uint32_t kLargeBlock = 1u << 20;

// A kept block also stays in largeSizes, so its malloc size survives reuse: a 3 MiB block lent for
// a 2 MiB request goes back under 3 MiB.
struct BlockPool {
    bool reuse = false;
    std::map<void*, uint32_t> largeSizes;  // every large block handed out
    std::multimap<uint32_t, void*> kept;   // freed large blocks by size
};

BlockPool& pool() {
    static BlockPool all;
    return all;
}

Counts& tally() {
    static Counts all = {};
    return all;
}

Handle* handle(int32_t number) {
    auto found = handles().find(number);
    return found == handles().end() ? nullptr : &found->second;
}
}  // namespace

void putFile(const std::string& name, Bytes bytes) {
    File& file = files()[name];
    // Taken before the move, which leaves the vector's size unspecified.
    file.size = static_cast<uint32_t>(bytes.size());
    file.bytes = std::move(bytes);
}

Bytes fileBytes(const std::string& name) {
    const File& file = files()[name];
    return Bytes(file.bytes.begin(), file.bytes.begin() + file.size);
}

uint32_t fileSize(const std::string& name) { return files()[name].size; }

void putBitmapRows(const BitmapDesc* bitmap, const uint8_t* rows, uint32_t rowLength) {
    // Stores the pointer, not the rows, so they must outlive every hostGetRow for this bitmap.
    bitmaps()[bitmap] = BitmapRows{rows, rowLength};
}

void reuseLargeBlocks(bool reuse) {
    pool().reuse = reuse;
    if (!reuse) {
        for (auto& entry : pool().kept) {
            // Forget the address before freeing it: malloc may return it for a small block, which
            // hostFree would then take for a large one.
            pool().largeSizes.erase(entry.second);
            free(entry.second);
        }
        pool().kept.clear();
    }
}

Counts counts() {
    Counts now = tally();
    now.openHandles = static_cast<uint32_t>(handles().size());
    return now;
}

void resetCounts() {
    // Blocks allocated before the reset may be freed after it; starting from 0 would wrap the
    // unsigned count.
    const uint32_t live = tally().liveBlocks;
    tally() = Counts{};
    tally().liveBlocks = live;
}
}  // namespace memory_kernel

using namespace memory_kernel;

extern "C" {
int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t) {
    auto found = files().find(static_cast<const char*>(fileName));
    File* file = nullptr;
    if (found != files().end())
        file = &found->second;
    else if (openFlags & OPEN_FLAG_CREATE)
        file = &files()[static_cast<const char*>(fileName)];
    if (file == nullptr)
        return -1;
    if (openFlags & OPEN_FLAG_TRUNCATE)
        file->size = 0;
    // Numbers go up and are not reused, so a closed one stays invalid.
    static int32_t next = 3;
    handles()[next] = Handle{file, 0};
    return next++;
}

int32_t SUNRAS_CALL hostClose(int32_t number) { return handles().erase(number) == 1 ? 0 : -1; }

int32_t SUNRAS_CALL hostRead(int32_t number, void* buffer, uint32_t count) {
    Handle* h = handle(number);
    if (h == nullptr)
        return -1;
    ++tally().reads;
    const uint32_t piece = memory_file::readSpan(h->position, h->file->size, count);
    memcpy(buffer, h->file->bytes.data() + h->position, piece);
    h->position += piece;
    return static_cast<int32_t>(piece);
}

int32_t SUNRAS_CALL hostSeek(int32_t number, int32_t offset, int32_t origin) {
    Handle* h = handle(number);
    if (h == nullptr)
        return -1;
    // Signed 64 bits hold every uint32_t position as well as a negative failure, which leaves the
    // position as it was.
    const int64_t target = memory_file::seekTarget(h->position, h->file->size, offset, origin);
    if (target < 0)
        return -1;
    h->position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(h->position);
}

int32_t SUNRAS_CALL hostWrite(int32_t number, const void* buffer, uint32_t count) {
    Handle* h = handle(number);
    if (h == nullptr)
        return -1;
    ++tally().writes;
    File& file = *h->file;
    memory_file::writeAt(file.bytes, h->position, buffer, count);
    h->position += count;
    // Overwriting inside the file keeps its length: 32 bytes written at 0 of a 1000-byte file
    // leave size at 1000.
    if (h->position > file.size)
        file.size = h->position;
    return static_cast<int32_t>(count);
}

void* SUNRAS_CALL hostAlloc(uint32_t size) {
    void* block = nullptr;
    if (size >= kLargeBlock) {
        // The smallest kept block that holds size.
        auto found = pool().kept.lower_bound(size);
        if (found != pool().kept.end()) {
            block = found->second;
            pool().kept.erase(found);
        } else {
            block = malloc(size);
            if (block != nullptr)
                pool().largeSizes[block] = size;
        }
    } else {
        // malloc(0) may return null, which the caller could not tell from a failure.
        block = malloc(size != 0 ? size : 1);
    }
    if (block != nullptr) {
        ++tally().allocs;
        ++tally().liveBlocks;
    }
    return block;
}

int32_t SUNRAS_CALL hostFree(void* block) {
    auto large = pool().largeSizes.find(block);
    if (large != pool().largeSizes.end() && pool().reuse) {
        pool().kept.insert(std::make_pair(large->second, block));
    } else {
        if (large != pool().largeSizes.end())
            pool().largeSizes.erase(large);
        free(block);
    }
    --tally().liveBlocks;
    return 1;
}

int32_t SUNRAS_CALL hostSetPalette(BitmapDesc*, const PaletteEntry*, int32_t) { return 1; }

int32_t SUNRAS_CALL hostGetRow(BitmapDesc* bitmap, void* buffer, int32_t rowIndex, int32_t count) {
    auto found = bitmaps().find(bitmap);
    if (found == bitmaps().end() || rowIndex < 0 || count < 0)
        return -1;
    // Row 2 of 112-byte rows starts at 224. No height is registered, so the caller must keep
    // rowIndex and count within the image.
    memcpy(buffer, found->second.rows + static_cast<uint32_t>(rowIndex) * found->second.rowLength,
           static_cast<uint32_t>(count));
    return count;
}
}
