// One fltLoad call against the fake kernel, shared by the loader's unit
// tests, the hostile-input table and the failing-service sweeps.
//
// A LoadScene is the host's side: the file, the FileInfo (given, or as fltInfo
// reports it for the whole file), a bitmap whose fields start at values the
// loader never writes (so that fields it leaves alone show), a row function
// that keeps every row and can stop at one, and a service call to fail.
// runLoad() returns everything the call left behind.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sunras.h"
#include "tests/fake_kernel.h"
#include "tests/test_support.h"

// Values the bitmap starts with: the loader writes neither.
const int32_t kUntouchedCount = -5;
const int32_t kUntouchedOrder = 77;

struct DeliveredRow {
    Bytes bytes;  // as many as the row buffer holds (the last block allocated)
    int32_t flags;
    int32_t index;
    int32_t count;
    bool sameRecords;    // info and bitmap of the request
    size_t callsBefore;  // service calls made before the row went out
};

struct LoadScene {
    Bytes file;
    FileInfo info{};  // format FORMAT_RASTER
    int32_t bitmapHeight;
    uint32_t readBufferSize = 4096;
    int32_t stopAt = -1;  // row whose callback answers stopWith; -1: none
    int32_t stopWith = HOST_CONTINUE;
    int64_t failAt = -1;  // service call made to fail with failValue
    int64_t failValue = -1;
    // Last changes to the request (and through it to info and bitmap).
    std::function<void(LoadRequest&)> adjust;

    // FileInfo width, height and depth as given; the bitmap as tall.
    LoadScene(Bytes bytes, int32_t width, int32_t height, int32_t depth);

    // FileInfo as fltInfo fills it for the whole file; the bitmap as tall.
    static LoadScene identified(Bytes bytes);
};

struct LoadOutcome {
    int32_t result = 0;
    std::vector<DeliveredRow> rows;
    std::vector<ServiceCall> calls;
    std::string trace;  // service calls with the rows in between
    BitmapDesc bitmap{};
    bool paletteSet = false;
    std::vector<PaletteEntry> palette;
    std::vector<uint32_t> allocations;
    size_t liveBlocks = 0, openHandles = 0;
    std::vector<std::string> errors;

    std::vector<std::string> rowsHex() const;
    std::vector<int32_t> flags() const;
    // hostOpen returned a handle.
    bool opened() const;
    size_t closes() const;
    uint32_t largestBlock() const;
    // Palette and orders written.
    bool bitmapSetUp() const { return bitmap.rowOrder != kUntouchedOrder; }
    bool untouched() const {
        return !paletteSet && bitmap.colorCount == kUntouchedCount && bitmap.rowOrder == kUntouchedOrder &&
               bitmap.colorOrder == kUntouchedOrder;
    }
};

LoadOutcome runLoad(const LoadScene& scene);

// The FileInfo a host gets from fltInfo for the whole file.
FileInfo identify(const Bytes& file);
