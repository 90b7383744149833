// rastool's PNG reader (formats/png_read.h) on any file.
//
// Each input is read as `info` reads it (the chunks before IDAT), as
// `info --check` judges it, and twice as `convert` reads it (the whole file,
// every check, the picture), the stack below the reader painted with 0x00
// before one read and 0xFF before the other. What must hold: a message for
// every refusal; `info --check` passes exactly the files `convert` reads
// without a warning; a picture has the size of the file's IHDR and a sound
// layout (picture_checks.h); and both reads give the same bytes, or the
// reader used bytes it never wrote.
#include <stdint.h>
#include <string.h>

#include "fuzz/bytes_file.h"
#include "fuzz/picture_checks.h"
#include "host/rastool/formats/png_read.h"

namespace {
// Fills the stack the reader is about to use with one byte.
__attribute__((noinline)) void paintStack(uint8_t value) {
    volatile uint8_t area[256 * 1024];
    memset(const_cast<uint8_t*>(area), value, sizeof area);
}

__attribute__((noinline)) bool read(const std::string& path, uint8_t paint, Picture* picture, std::string* error,
                                    ReadNotes* notes) {
    paintStack(paint);
    const bool ok = readPng(path, picture, error, notes);
    if (!ok && error->empty())
        fuzzFailure("readPng failed without a message");
    return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BytesFile file;
    file.hold(data, size);

    PngLayout layout;
    std::string layoutError;
    const bool layoutRead = readPngLayoutOf(file.path(), &layout, &layoutError);

    Picture dark, light;
    std::string darkError, lightError;
    ReadNotes darkNotes, lightNotes;
    const bool darkRead = read(file.path(), 0x00, &dark, &darkError, &darkNotes);
    const bool lightRead = read(file.path(), 0xFF, &light, &lightError, &lightNotes);
    if (darkRead != lightRead || darkError != lightError)
        fuzzFailure("two reads differ: '%s' and '%s'", darkError.c_str(), lightError.c_str());
    // Indices past the palette are the one thing convert warns of that
    // info --check marks; alpha and deep samples are no damage.
    std::string checkError;
    const bool checked = checkPng(file.path(), &checkError);
    if (checked != (darkRead && !darkNotes.indicesPastPalette))
        fuzzFailure("info --check %s, convert %s: '%s' / '%s'", checked ? "passes" : "refuses",
                    darkRead ? (darkNotes.indicesPastPalette ? "warns" : "reads") : "refuses", checkError.c_str(),
                    darkError.c_str());
    if (!darkRead)
        return 0;
    if (!layoutRead)
        fuzzFailure("the picture was read, its header chunks refused: %s", layoutError.c_str());
    if (dark.shape.width != layout.width || dark.shape.height != layout.height)
        fuzzFailure("a picture of %u x %u from an IHDR of %u x %u", dark.shape.width, dark.shape.height, layout.width,
                    layout.height);
    checkPicture(dark);
    if (light.shape.bitsPerPixel != dark.shape.bitsPerPixel ||
        memcmp(light.shape.colours, dark.shape.colours, sizeof dark.shape.colours) != 0)
        fuzzFailure("two reads give different layouts");
    for (uint32_t y = 0; y < dark.shape.height; ++y)
        if (memcmp(dark.row(y), light.row(y), dark.rowBytes()) != 0)
            fuzzFailure("row %u differs from one read to the next: bytes the reader never wrote", y);
    return 0;
}
