// One fltSave call against the fake kernel with a scripted host conversion,
// shared by the saver's unit tests, the hostile-input table and the
// failing-service sweeps.
//
// The conversion records its calls (with the flags each saw) and checks its
// arguments; conversion calls and service calls end up in one trace. run()
// checks what must hold after every call: nothing leaked or misused, and a
// started conversion ended exactly once, last.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sunras.h"
#include "tests/fake_kernel.h"
#include "tests/test_support.h"

std::string hex32(uint32_t value);

// Padded row length, worked out here independently of the module.
// 0 where a hostile case makes the width or depth meaningless.
uint32_t paddedRow(int32_t width, int32_t depth);

// Byte i of row r as the scripted convertRow leaves it, padding included.
uint8_t defaultRowByte(int32_t row, uint32_t i);

// Palette entry i: red 0x10 + i, green 0x20 + i, blue 0x30 + i.
PaletteEntry paletteEntry(int i);

// The planar colour map of entries 0..n-1: reds, greens, blues.
Bytes colourMap(int n);

class SaveHarness {
public:
    FakeKernel kernel;
    BitmapDesc source{};
    alignas(4) SaveRequest request{};

    // What convertStart hands out and returns.
    BitmapDesc converted{};
    PaletteBlock palette{};
    Bytes rowData;  // sized to the converted row length when left empty
    bool handOutConverted = true, handOutRowData = true, handOutPalette = true;
    int32_t startResult = HOST_CONTINUE;
    std::map<int32_t, int32_t> rowResults;  // by row index; HOST_CONTINUE when absent
    std::function<uint8_t(int32_t row, uint32_t i)> rowByte = defaultRowByte;

    std::vector<int32_t> convertedRows;                  // rowIndex of each convertRow call
    std::vector<std::string> argumentErrors;             // conversion functions called with wrong arguments
    std::vector<std::pair<size_t, std::string>> events;  // (service calls before it, text)

    SaveHarness(int32_t depth, int32_t width, int32_t height, int32_t colorCount = 0, int32_t format = FORMAT_RASTER);

    // Runs fltSave and checks the clean-up (above).
    int32_t run();

    // Calls of a conversion function: "convertStart", "convertRow", "convertEnd".
    size_t count(const std::string& function) const;
    // Every service call came before convertEnd (true when it was not called).
    bool endedLast() const;
    // Conversion calls and service calls in the order they happened.
    std::string trace() const;
    // Byte counts of the writes, each with the number of rows converted
    // before it.
    std::vector<std::pair<uint32_t, size_t>> writes() const;
    Bytes file() const { return kernel.hasFile("out.ras") ? kernel.file("out.ras") : Bytes(); }

private:
    BitmapDesc** convertedAddress_ = nullptr;
    uint8_t** rowDataAddress_ = nullptr;
    PaletteBlock** paletteAddress_ = nullptr;
    BitmapDesc* handedConverted_ = nullptr;
    uint8_t* handedRowData_ = nullptr;
    PaletteBlock* handedPalette_ = nullptr;

    void record(const std::string& text);
    void expect(bool holds, const char* what);

    static int32_t SUNRAS_CALL start(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t bitsPerPixel, uint32_t* flags,
                                     uint8_t** rowData, int32_t rowCount, uint32_t paramA, uint32_t paramB,
                                     PaletteBlock** palette);
    static int32_t SUNRAS_CALL row(BitmapDesc* bitmap, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex,
                                   int32_t rowCount, uint32_t flags, uint32_t paramA, uint32_t paramB,
                                   PaletteBlock* palette);
    static int32_t SUNRAS_CALL end(BitmapDesc* bitmap, BitmapDesc** convBitmap, uint32_t* flags, uint8_t** rowData,
                                   PaletteBlock** palette);
};
