// fltInfo, then fltLoad with the FileInfo it filled, on any file.
//
// The front of the input is the file. Trailing parameters (taken from the
// end, see takeParameters) give the destination bitmap's height and depth,
// readBufferSize, the event that fails and how, and, rarely, a tampered
// request (negative FileInfo sizes, a wrong format, null pointers).
//
// Each input runs up to three times:
//   1. without a fault: result, palette, orders, row lengths, flags and every
//      row byte must be those of the model (load_model.h), and each row must
//      lie inside a live block;
//   2. and 3. with the chosen fault, once with each of two poison bytes: the
//      clean-up rules must hold and the runs must agree in every service
//      call, the result and every row byte, or the module acted on bytes it
//      never wrote.
// After every run no block may be live and the file must be closed.
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_kernel.h"
#include "fuzz/load_model.h"
#include "plugin/entry.h"

namespace {
const uint32_t kAllocLimit = 1u << 20;
// What a run may cost before the host stops it: its row bytes plus a charge
// per row, so that rows of no bytes (width 0) end as well.
const uint64_t kRowBudget = 256u << 10;
const uint64_t kRowCharge = 16;
const int32_t kBudgetStop = 0x7A11;
const uint32_t kRowCallbackEvent = 20;

struct Parameters {
    int32_t bitmapHeight;
    int32_t bitmapDepth;
    uint32_t readBufferSize;
    uint32_t failEvent;  // UINT32_MAX: none
    FailMode failMode;   // a failing rowCallback returns 0, 2 or -3
    uint8_t tamper;      // bits of Tamper
    uint32_t tamperValue;
};

enum Tamper : uint8_t {
    kTamperWidth = 1,
    kTamperHeight = 2,
    kTamperFormat = 4,
    kTamperNullInfo = 8,
    kTamperNullBitmap = 16,
    kTamperNullCallback = 32,
};

Parameters takeParameters(FuzzInput& in, const FileInfo& info) {
    Parameters p;
    const uint16_t fault = in.take16();
    const uint8_t how = in.take8();
    p.failEvent = fault < 0x8000 ? fault : UINT32_MAX;
    p.failMode = static_cast<FailMode>(how % 3);
    p.readBufferSize = in.take16() & 0x1FFF;  // 0 is refused
    const uint8_t depth = in.take8();
    static const int32_t depths[] = {1, 4, 8, 16, 24, 32};
    p.bitmapDepth = depth < 192 ? depths[depth % 6] : depth < 240 ? info.bitsPerPixel : depth - 240;  // 0..15
    const uint8_t heightMode = in.take8();
    const uint32_t heightValue = in.take32();
    switch (heightMode % 4) {
        case 0: p.bitmapHeight = info.height; break;
        case 1: p.bitmapHeight = info.height + static_cast<int8_t>(heightValue); break;
        case 2: p.bitmapHeight = static_cast<int32_t>(heightValue); break;
        default: p.bitmapHeight = -1 - static_cast<int32_t>(heightValue & 1); break;
    }
    const uint8_t tamper = in.take8();
    p.tamper = (tamper & 0xC0) == 0xC0 ? tamper & 0x3F : 0;  // one input in four
    p.tamperValue = in.take32();
    return p;
}

// What the host sees of one run.
struct Run {
    const model::LoadCase* model;
    const model::LoadExpectation* expect;  // null: no row check against the model
    FileInfo* info;
    BitmapDesc* bitmap;
    FuzzKernel* kernel;
    int32_t nextRow;
    uint64_t rowBytes;
};

int32_t SUNRAS_CALL rowCallback(FileInfo* info, BitmapDesc* bitmap, const uint8_t* row, int32_t flags, int32_t rowIndex,
                                int32_t rowCount, uint32_t userData) {
    Run& run = *reinterpret_cast<Run*>(static_cast<uintptr_t>(userData));
    FuzzKernel& kernel = *run.kernel;
    FUZZ_CHECK(info == run.info && bitmap == run.bitmap, "rowCallback: not the request's records");
    FUZZ_CHECK(rowCount == 1, "rowCallback: rowCount %d", rowCount);
    FUZZ_CHECK(rowIndex == run.nextRow, "rowCallback: row %d, want %d", rowIndex, run.nextRow);
    const int32_t wantFlags = ROW_FLAGS_BASE + (rowIndex == 0 ? ROW_FLAG_FIRST : 0) +
                              (rowIndex == static_cast<int64_t>(bitmap->height) - 1 ? ROW_FLAG_LAST : 0);
    FUZZ_CHECK(flags == wantFlags, "rowCallback: flags %d for row %d, want %d", flags, rowIndex, wantFlags);
    FUZZ_CHECK(rowIndex < info->height, "rowCallback: row %d of %d", rowIndex, info->height);
    ++run.nextRow;

    if (run.expect != nullptr) {
        const model::LoadExpectation& e = *run.expect;
        const uint32_t length = static_cast<uint32_t>(e.rowLength);
        FUZZ_CHECK(kernel.inBlock(row, length), "rowCallback: row %d of %u bytes is not inside a block", rowIndex,
                   length);
        for (uint32_t i = 0; i < length; ++i)
            FUZZ_CHECK(row[i] == model::rowByte(*run.model, e, rowIndex, i), "row %d byte %u is %02X, want %02X",
                       rowIndex, i, row[i], model::rowByte(*run.model, e, rowIndex, i));
        run.rowBytes += length + kRowCharge;
    } else {
        // A faulted run may see another layout (a failed size seek changes
        // it): the row is the rest of the block it lies in.
        const uint32_t length = kernel.restOfBlock(row);
        FUZZ_CHECK(kernel.inBlock(row, length), "rowCallback: row outside every block");
        uint64_t hash = 0;
        for (uint32_t i = 0; i < length; ++i) hash = hash * 131 + row[i];
        kernel.mix(hash);
        run.rowBytes += length + kRowCharge;
    }
    if (kernel.event(kRowCallbackEvent, static_cast<uint32_t>(rowIndex)))
        return kernel.failMode() == FailMode::Hard ? 0 : kernel.failMode() == FailMode::Short ? 2 : -3;
    return run.rowBytes > kRowBudget ? kBudgetStop : 1;
}

struct Outcome {
    int32_t result;
    bool opened;
    bool touched;
    uint64_t digest;
    uint32_t events;
    bool faultHit;
    BitmapDesc bitmap;
    std::vector<PaletteEntry> palette;
    int32_t rows;
};

Outcome runLoad(const uint8_t* file, uint32_t fileSize, FileInfo info, const Parameters& p, uint8_t poison,
                const model::LoadCase* modelCase, const model::LoadExpectation* expect, bool fault) {
    FuzzKernel kernel(poison, kAllocLimit);
    kernel.setInput(file, fileSize);
    if (fault)
        kernel.failEvent(p.failEvent, p.failMode);

    BitmapDesc bitmap;
    memset(&bitmap, 0x5B, sizeof bitmap);  // the host's bytes; the module writes only its fields
    bitmap.height = p.bitmapHeight;
    bitmap.bitsPerPixel = p.bitmapDepth;
    bitmap.colorCount = 77;
    const BitmapDesc before = bitmap;
    kernel.expectedBitmap = &bitmap;

    Run run{modelCase, expect, &info, &bitmap, &kernel, 0, 0};
    LoadRequest request;
    memset(&request, 0x3C, sizeof request);
    request.fileName = kFuzzInputName;
    request.bitmap = p.tamper & kTamperNullBitmap ? nullptr : &bitmap;
    request.rowCallback = p.tamper & kTamperNullCallback ? nullptr : rowCallback;
    request.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&run));
    request.readBufferSize = p.readBufferSize;
    request.info = p.tamper & kTamperNullInfo ? nullptr : &info;

    const int32_t result = fltLoad(&request);
    kernel.checkReleased("fltLoad");
    FUZZ_CHECK(kernel.opens() <= 1, "fltLoad opened the file %u times", kernel.opens());

    // The module's fields only; the host's bytes stay as they were.
    BitmapDesc hostBytes = bitmap;
    hostBytes.colorCount = before.colorCount;
    hostBytes.rowOrder = before.rowOrder;
    hostBytes.colorOrder = before.colorOrder;
    FUZZ_CHECK(memcmp(&hostBytes, &before, sizeof before) == 0, "fltLoad wrote bytes of the bitmap it does not own");
    const bool touched = memcmp(&bitmap, &before, sizeof before) != 0;
    // A header or map read that fails leaves the bitmap as it was; a failed
    // read of pixel bytes (-7 too) comes after the palette was set.
    if ((result == -7 && !fault) || result == -9 || result == -10 || result == -13 || result == -27)
        FUZZ_CHECK(!touched, "fltLoad touched the bitmap and returned %d", result);
    if (touched || result == -1 || result == 1)
        FUZZ_CHECK(bitmap.rowOrder == ROW_ORDER_TOP_DOWN, "rowOrder %d", bitmap.rowOrder);
    if (kernel.paletteCalls > 0)
        FUZZ_CHECK(kernel.paletteCalls == 1 && bitmap.colorCount == static_cast<int32_t>(kernel.palette.size()),
                   "palette set %u times, colorCount %d", kernel.paletteCalls, bitmap.colorCount);

    kernel.mix(static_cast<uint32_t>(result));
    return Outcome{result, kernel.opens() > 0, touched,    kernel.digest(), kernel.events(), kernel.faultHit(),
                   bitmap, kernel.palette,     run.nextRow};
}

void checkClean(const model::LoadExpectation& e, const Outcome& o, int32_t fileRows) {
    int32_t want = e.result;
    // The host stops a load that has taken its row budget; the model does
    // not count rows.
    if (o.result == kBudgetStop && e.result == 1 &&
        static_cast<uint64_t>(o.rows) * (static_cast<uint64_t>(e.rowLength) + kRowCharge) > kRowBudget)
        want = kBudgetStop;
    FUZZ_CHECK(o.result == want, "fltLoad returned %d, want %d", o.result, want);
    FUZZ_CHECK(o.opened == e.opens, "file opened: %d, want %d", o.opened, e.opens);
    FUZZ_CHECK(o.touched == e.touchesBitmap, "bitmap set up: %d, want %d", o.touched, e.touchesBitmap);
    if (o.result == 1)
        FUZZ_CHECK(o.rows == (fileRows > 0 ? fileRows : 0), "%d rows delivered, want %d", o.rows, fileRows);
    else if (o.result != kBudgetStop)
        FUZZ_CHECK(o.rows == 0, "%d rows delivered before %d", o.rows, o.result);
    if (e.touchesBitmap) {
        FUZZ_CHECK(o.palette.size() == e.palette.size(), "palette of %zu entries, want %zu", o.palette.size(),
                   e.palette.size());
        for (size_t i = 0; i < e.palette.size(); ++i)
            FUZZ_CHECK(memcmp(&o.palette[i], &e.palette[i], 4) == 0, "palette entry %zu differs", i);
        if (e.palette.empty())
            FUZZ_CHECK(o.bitmap.colorCount == 77, "colorCount changed without a palette");
        FUZZ_CHECK(o.bitmap.colorOrder == e.colorOrder, "colorOrder %d, want %d", o.bitmap.colorOrder, e.colorOrder);
    }
}

void checkFileInfo(const uint8_t* file, uint32_t size, int32_t result, const FileInfo& info) {
    if (size < 30) {
        FUZZ_CHECK(result == -7, "fltInfo on %u bytes returned %d", size, result);
        return;
    }
    const bool magic = file[0] == 0x59 && file[1] == 0xA6 && file[2] == 0x6A && file[3] == 0x95;
    FUZZ_CHECK(result == (magic ? 1 : -9), "fltInfo returned %d", result);
    if (result != 1)
        return;
    const uint32_t width = model::be16(file, size, 6), height = model::be16(file, size, 10),
                   depth = model::be16(file, size, 14);
    FUZZ_CHECK(info.format == 55 && info.width == static_cast<int32_t>(width) &&
                   info.height == static_cast<int32_t>(height) && info.bitsPerPixel == static_cast<int32_t>(depth),
               "fltInfo fields");
    FUZZ_CHECK(info.sizeInBytes == 4 * ((depth * width + 31) / 32) * height, "fltInfo sizeInBytes");
    FUZZ_CHECK(info.trueColor == (depth > 8 ? 1 : 0), "fltInfo trueColor");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The parameters come from the end; the FileInfo they may refer to comes
    // from the file in front of them, so peek at the file first.
    const size_t kParameterBytes = 16;
    const uint8_t* file = data;
    const uint32_t fileSize = size > kParameterBytes ? static_cast<uint32_t>(size - kParameterBytes) : 0;

    FileInfo info;
    memset(&info, 0, sizeof info);
    {
        FuzzKernel kernel(0xCD, kAllocLimit);
        kernel.setInput(file, fileSize);
        const int32_t handle = kernel.openInputForHost();
        InfoRequest request{0, handle, &info};
        const int32_t result = fltInfo(&request);
        kernel.closeForHost(handle);
        kernel.checkReleased("fltInfo");
        checkFileInfo(file, fileSize, result, info);
    }
    Parameters p = takeParameters(in, info);
    FUZZ_CHECK(in.restSize() == fileSize || fileSize == 0, "parameters take %zu bytes", size - in.restSize());
    if (p.tamper & kTamperWidth)
        info.width = static_cast<int32_t>(p.tamperValue);
    if (p.tamper & kTamperHeight)
        info.height = static_cast<int32_t>(p.tamperValue ^ 0x80000000u);
    if (p.tamper & kTamperFormat)
        info.format = 54;

    const model::LoadCase c{file,
                            fileSize,
                            p.tamper & kTamperNullInfo ? nullptr : &info,
                            (p.tamper & kTamperNullBitmap) != 0,
                            (p.tamper & kTamperNullCallback) != 0,
                            p.bitmapHeight,
                            p.bitmapDepth,
                            p.readBufferSize,
                            kAllocLimit};
    const model::LoadExpectation e = model::expectLoad(c);

    const Outcome clean = runLoad(file, fileSize, info, p, 0xCD, &c, &e, false);
    checkClean(e, clean, info.height);
    FUZZ_CHECK(clean.faultHit == false, "a fault in the clean run");

    if (p.failEvent < clean.events) {
        const Outcome a = runLoad(file, fileSize, info, p, 0xCD, nullptr, nullptr, true);
        const Outcome b = runLoad(file, fileSize, info, p, 0x33, nullptr, nullptr, true);
        FUZZ_CHECK(a.faultHit, "the fault was not reached");
        FUZZ_CHECK(a.result == b.result && a.digest == b.digest && a.events == b.events,
                   "two runs that differ only in the poison byte differ (results %d, %d)", a.result, b.result);
        static const int32_t allowed[] = {1, -1, -7, -9, -10, 0, 2, -3, kBudgetStop};
        bool known = false;
        for (int32_t value : allowed) known = known || a.result == value;
        FUZZ_CHECK(known, "fltLoad with a failing host returned %d", a.result);
    }
    return 0;
}
