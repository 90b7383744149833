/*
 * Drives fltSave with a scripted host and checks how it used that host. The constructor fills a
 * request whose three callbacks are static functions here; run() makes the call, and the callbacks
 * reach the harness through a global. Each callback logs an event stamped with the number of
 * kernel calls made so far, which lets trace(), writes() and endedLast() merge the two logs into
 * one order. Mismatched arguments are collected during the call and reported by run() once it
 * returns.
 */
#include "tests/save_harness.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "plugin/entry.h"

namespace {
// Set only while run() is inside fltSave, because the callbacks receive no pointer to the harness.
// Runs must therefore not nest or overlap.
SaveHarness* g_harness = nullptr;
}  // namespace

std::string hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%x", value);
    return text;
}

// Bytes in a row padded to an even length, or 0 for a negative width or a depth not listed. Width
// 17 at depth 1 needs 3 bytes and gives 4; width 3 at depth 24 needs 9 and gives 10.
uint32_t paddedRow(int32_t width, int32_t depth) {
    if (width < 0 || (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32))
        return 0;
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t unpadded = depth == 1   ? (w + 7) / 8
                              : depth == 4 ? (w + 1) / 2
                                           : w * static_cast<uint32_t>(depth / 8);
    return (unpadded + 1) / 2 * 2;
}

// Varies with both row and position, so a misplaced row shows up in the output: row 2, byte 3
// gives 0x24. Values wrap at 256.
uint8_t defaultRowByte(int32_t row, uint32_t i) {
    return static_cast<uint8_t>(row * 0x10 + static_cast<int32_t>(i) + 1);
}

PaletteEntry paletteEntry(int i) {
    return PaletteEntry{static_cast<uint8_t>(0x30 + i), static_cast<uint8_t>(0x20 + i), static_cast<uint8_t>(0x10 + i),
                        0xFF};
}

// Plane by plane, with the planes in the reverse of paletteEntry's member order: n = 2 gives 10 11
// 20 21 30 31 in hex, and the first plane matches each entry's third member.
Bytes colourMap(int n) {
    Bytes map;
    for (int plane = 0x10; plane <= 0x30; plane += 0x10)
        for (int i = 0; i < n; ++i) map.push_back(static_cast<uint8_t>(plane + i));
    return map;
}

SaveHarness::SaveHarness(int32_t depth, int32_t width, int32_t height, int32_t colorCount, int32_t format) {
    source.width = width;
    source.height = height;
    source.bitsPerPixel = depth;
    source.rowOrder = ROW_ORDER_TOP_DOWN;
    // Copied before colorCount is set, so only the converted bitmap carries the count given here.
    converted = source;
    converted.colorCount = colorCount;
    for (int i = 0; i < 256; ++i) palette.entries[i] = paletteEntry(i);
    request.fileName = "out.ras";
    // The request points into this object, and the callbacks compare against that address, so a
    // harness must stay where it was built.
    request.bitmap = &source;
    request.bitsPerPixel = depth;
    request.format = format;
    request.convParamA = 0xA11CE;
    request.convParamB = 0xB0B;
    request.convertStart = start;
    request.convertRow = row;
    request.convertEnd = end;
}

int32_t SaveHarness::run() {
    // A buffer the test has already sized is kept.
    if (rowData.empty())
        rowData.resize(paddedRow(converted.width, request.bitsPerPixel));
    g_harness = this;
    const int32_t result = fltSave(&request);
    g_harness = nullptr;
    // The streamed front() is evaluated only when the expectation fails, so an empty list is never
    // read.
    EXPECT_TRUE(kernel.errors.empty()) << kernel.errors.front();
    EXPECT_TRUE(argumentErrors.empty()) << argumentErrors.front();
    EXPECT_EQ(kernel.liveBlocks(), 0u);
    EXPECT_EQ(kernel.openHandles(), 0u);
    // Must hold whatever startResult is: a start that reports failure still needs its end.
    EXPECT_EQ(count("convertEnd"), count("convertStart"));
    if (count("convertEnd") == 1) {
        EXPECT_EQ(events.back().second.rfind("convertEnd", 0), 0u) << trace();
        EXPECT_TRUE(endedLast()) << "a service call after convertEnd\n" << trace();
    }
    return result;
}

size_t SaveHarness::count(const std::string& function) const {
    size_t n = 0;
    // The trailing space makes the whole name match, not just a prefix of a longer one.
    for (const auto& event : events) n += event.second.rfind(function + " ", 0) == 0;
    return n;
}

bool SaveHarness::endedLast() const {
    for (const auto& event : events)
        if (event.second.rfind("convertEnd ", 0) == 0)
            return event.first == kernel.calls.size();
    return true;
}

std::string SaveHarness::trace() const {
    std::string text;
    size_t next = 0;
    // Runs one step past the last call to pick up events recorded after it.
    for (size_t call = 0; call <= kernel.calls.size(); ++call) {
        for (; next < events.size() && events[next].first == call; ++next) text += events[next].second + "\n";
        if (call < kernel.calls.size())
            text += kernel.calls[call].text + "\n";
    }
    return text;
}

// One pair per write call: its byte count, and how many convertRow events came before it. Three
// rows followed by a 30-byte write give (30, 3).
std::vector<std::pair<uint32_t, size_t>> SaveHarness::writes() const {
    std::vector<std::pair<uint32_t, size_t>> list;
    size_t next = 0, rows = 0;
    for (size_t call = 0; call < kernel.calls.size(); ++call) {
        for (; next < events.size() && events[next].first == call; ++next)
            rows += events[next].second.rfind("convertRow ", 0) == 0;
        if (kernel.calls[call].service == Service::Write) {
            unsigned handle = 0, count = 0;
            char block[16];
            // The width 15 leaves room in block for the terminator; the text is parsed only to
            // reach the count.
            sscanf(kernel.calls[call].text.c_str(), "write %u %15s %u", &handle, block, &count);
            list.push_back(std::make_pair(count, rows));
        }
    }
    return list;
}

// The stamp is also the index of the next kernel call, so an event sorts just before the call with
// that index.
void SaveHarness::record(const std::string& text) { events.push_back(std::make_pair(kernel.calls.size(), text)); }

void SaveHarness::expect(bool holds, const char* what) {
    if (!holds)
        argumentErrors.push_back(what);
}

int32_t SUNRAS_CALL SaveHarness::start(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel,
                                       uint32_t* flags, uint8_t** rowData, int32_t rowCount, uint32_t paramA,
                                       uint32_t paramB, PaletteBlock** palette) {
    SaveHarness& h = *g_harness;
    h.record("convertStart " + std::to_string(bitsPerPixel) + " flags " + hex32(*flags));
    h.expect(bitmap == &h.source, "convertStart: source bitmap");
    h.expect(flags == &h.request.flags, "convertStart: address of the request's flags");
    h.expect(rowCount == 1, "convertStart: rowCount");
    h.expect(paramA == h.request.convParamA && paramB == h.request.convParamB, "convertStart: parameters");
    h.convertedAddress_ = convBitmap;
    h.rowDataAddress_ = rowData;
    h.paletteAddress_ = palette;
    // Kept so that row() can check it gets back exactly these values, null included when a test
    // withholds one.
    h.handedConverted_ = h.handOutConverted ? &h.converted : nullptr;
    h.handedRowData_ = h.handOutRowData ? h.rowData.data() : nullptr;
    h.handedPalette_ = h.handOutPalette ? &h.palette : nullptr;
    *convBitmap = h.handedConverted_;
    *rowData = h.handedRowData_;
    *palette = h.handedPalette_;
    return h.startResult;
}

int32_t SUNRAS_CALL SaveHarness::row(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                     int32_t rowCount, uint32_t flags, uint32_t paramA, uint32_t paramB,
                                     PaletteBlock* palette) {
    SaveHarness& h = *g_harness;
    h.record("convertRow " + std::to_string(rowIndex) + " flags " + hex32(flags));
    h.convertedRows.push_back(rowIndex);
    h.expect(bitmap == &h.source, "convertRow: source bitmap");
    h.expect(convBitmap == h.handedConverted_ && rowData == h.handedRowData_ && palette == h.handedPalette_,
             "convertRow: values convertStart stored");
    h.expect(rowCount == 1, "convertRow: rowCount");
    h.expect(flags == h.request.flags, "convertRow: current flags");
    h.expect(paramA == h.request.convParamA && paramB == h.request.convParamB, "convertRow: parameters");
    // Refills the whole buffer for each row, so bytes left from the previous row cannot pass for
    // the current one.
    for (uint32_t i = 0; rowData != nullptr && i < h.rowData.size(); ++i) rowData[i] = h.rowByte(rowIndex, i);
    auto scripted = h.rowResults.find(rowIndex);
    // Rows without a scripted result let the save go on.
    return scripted == h.rowResults.end() ? HOST_CONTINUE : scripted->second;
}

int32_t SUNRAS_CALL SaveHarness::end(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags, uint8_t** rowData,
                                     PaletteBlock** palette) {
    SaveHarness& h = *g_harness;
    h.record("convertEnd flags " + hex32(*flags));
    h.expect(bitmap == &h.source, "convertEnd: source bitmap");
    h.expect(flags == &h.request.flags, "convertEnd: address of the request's flags");
    // Compares addresses, not contents: the same three variables given to convertStart must come
    // back.
    h.expect(convBitmap == h.convertedAddress_ && rowData == h.rowDataAddress_ && palette == h.paletteAddress_,
             "convertEnd: the addresses convertStart received");
    return 1;
}
