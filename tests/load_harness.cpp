/*
 * Runs one fltLoad call against a FakeKernel and gathers its effects into a LoadOutcome. runLoad
 * builds the kernel, bitmap and request from a LoadScene, and recordRow, reached through the
 * request's userData, copies the rows as they arrive. Each row notes how many service calls came
 * before it, which lets runLoad merge rows and calls into one trace afterwards. identify makes a
 * similar run of fltInfo to obtain a FileInfo.
 */
#include "tests/load_harness.h"

#include "plugin/entry.h"

namespace {
struct RowRecorder {
    FileInfo* info;
    BitmapDesc* bitmap;
    int32_t stopAt;
    int32_t stopWith;
    std::vector<DeliveredRow> rows;
};

int32_t SUNRAS_CALL recordRow(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t flags, int32_t index,
                              int32_t count, uint32_t userData) {
    RowRecorder* recorder = reinterpret_cast<RowRecorder*>(static_cast<uintptr_t>(userData));
    FakeKernel* kernel = FakeKernel::current();
    // The row buffer is the last block allocated; its size is the row length.
    const uint32_t length = kernel->allocations.empty() ? 0 : kernel->allocations.back();
    // The bytes are copied, so a recorded row stays as it was delivered whatever later happens to
    // the buffer.
    recorder->rows.push_back(DeliveredRow{Bytes(row, row + length), flags, index, count,
                                          info == recorder->info && bitmap == recorder->bitmap, kernel->calls.size()});
    return index == recorder->stopAt ? recorder->stopWith : HOST_CONTINUE;
}
}  // namespace

LoadScene::LoadScene(Bytes bytes, int32_t width, int32_t height, int32_t depth)
    : file(std::move(bytes)), bitmapHeight(height) {
    info.format = FORMAT_RASTER;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = depth;
}

LoadScene LoadScene::identified(Bytes bytes) {
    // Must come before the move below, which gives the bytes away.
    const FileInfo info = identify(bytes);
    LoadScene scene(std::move(bytes), info.width, info.height, info.bitsPerPixel);
    scene.info = info;
    return scene;
}

LoadOutcome runLoad(const LoadScene& scene) {
    FakeKernel kernel;
    kernel.addFile("f.ras", scene.file);
    // Calls count from 0, so 0 fails the first one and a negative value fails none.
    if (scene.failAt >= 0)
        kernel.failCall(static_cast<size_t>(scene.failAt), scene.failValue);

    // A copy, so that adjust and the loader leave the scene unchanged and it can be run again.
    FileInfo info = scene.info;
    BitmapDesc bitmap{};
    bitmap.height = scene.bitmapHeight;
    bitmap.bitsPerPixel = 8;
    bitmap.colorCount = kUntouchedCount;
    bitmap.rowOrder = kUntouchedOrder;
    bitmap.colorOrder = kUntouchedOrder;
    RowRecorder recorder{&info, &bitmap, scene.stopAt, scene.stopWith, {}};

    LoadRequest request{};
    request.fileName = "f.ras";
    request.bitmap = &bitmap;
    request.rowCallback = recordRow;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&recorder));
    request.readBufferSize = scene.readBufferSize;
    request.info = &info;
    // Runs last so that it can override any field set above, even replacing info or bitmap with
    // null.
    if (scene.adjust)
        scene.adjust(request);

    LoadOutcome out;
    out.result = fltLoad(&request);
    out.rows = recorder.rows;
    out.calls = kernel.calls;
    size_t next = 0;
    // A row with callsBefore 8 is written at i = 8, after calls 0 to 7 and ahead of call 8. The
    // loop goes one past the last call to pick up rows delivered after it.
    for (size_t i = 0; i <= kernel.calls.size(); ++i) {
        for (; next < recorder.rows.size() && recorder.rows[next].callsBefore == i; ++next)
            out.trace += "row " + std::to_string(recorder.rows[next].index) + " flags " +
                         std::to_string(recorder.rows[next].flags) + "\n";
        if (i < kernel.calls.size())
            out.trace += kernel.calls[i].text + "\n";
    }
    out.bitmap = bitmap;
    // Looked up with count first, because operator[] would insert an empty palette.
    out.paletteSet = kernel.palettes.count(&bitmap) != 0;
    if (out.paletteSet)
        out.palette = kernel.palettes[&bitmap];
    out.allocations = kernel.allocations;
    out.liveBlocks = kernel.liveBlocks();
    out.openHandles = kernel.openHandles();
    out.errors = kernel.errors;
    return out;
}

std::vector<std::string> LoadOutcome::rowsHex() const {
    std::vector<std::string> out;
    for (const DeliveredRow& row : rows) out.push_back(hex(row.bytes));
    return out;
}

std::vector<int32_t> LoadOutcome::flags() const {
    std::vector<int32_t> out;
    for (const DeliveredRow& row : rows) out.push_back(row.flags);
    return out;
}

// A result of 0 counts as a handle; only negative results are failures.
bool LoadOutcome::opened() const {
    for (const ServiceCall& call : calls)
        if (call.service == Service::Open && call.result >= 0)
            return true;
    return false;
}

size_t LoadOutcome::closes() const {
    size_t n = 0;
    for (const ServiceCall& call : calls) n += call.service == Service::Close;
    return n;
}

uint32_t LoadOutcome::largestBlock() const {
    uint32_t largest = 0;
    for (uint32_t size : allocations) largest = size > largest ? size : largest;
    return largest;
}

// Uses a kernel of its own, so these calls never show up in a runLoad trace. The result of fltInfo
// is dropped, and fields it does not fill stay zero.
FileInfo identify(const Bytes& file) {
    FakeKernel kernel;
    kernel.addFile("f.ras", file);
    FileInfo info{};
    InfoRequest request{0, kernel.openForTest("f.ras"), &info};
    fltInfo(&request);
    return info;
}
