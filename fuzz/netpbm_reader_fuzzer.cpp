// rastool's netpbm reader (formats/netpbm.h) on any file: P1 to P7.
//
// Each input is read three ways: the header alone (readNetpbmHeader, as
// `info` reads it), then the whole picture in the file's own layout, then
// with the wishes of a conversion to an 8-bit or 24-bit Sun Raster file
// (indices for at most 256 colours, blue-first 24-bit rows). Spread reads
// are off: one thread. What must hold:
//   - a file whose header is refused is refused by the readers too;
//   - both reads succeed or both fail, and a picture has the header's size,
//     a sound layout (picture_checks.h) and, pixel by pixel, the same
//     colours either way.
#include <stdint.h>

#include "fuzz/bytes_file.h"
#include "fuzz/picture_checks.h"
#include "host/rastool/formats/netpbm.h"

namespace {
bool read(const std::string& path, const NetpbmReadWish& wish, Picture* picture) {
    std::string error;
    ReadNotes notes;
    const bool ok = readNetpbm(path, picture, &error, &notes, wish);
    if (!ok && error.empty())
        fuzzFailure("readNetpbm failed without a message");
    if (ok)
        checkPicture(*picture);
    return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BytesFile file;
    file.hold(data, size);

    NetpbmHeader header;
    std::string headerError;
    const bool headerRead = readNetpbmHeader(file.path(), &header, &headerError);

    NetpbmReadWish plain;
    plain.spreadReads = false;
    Picture own;
    const bool ownRead = read(file.path(), plain, &own);
    if (ownRead && !headerRead)
        fuzzFailure("the picture was read, its header refused: %s", headerError.c_str());
    if (ownRead && (own.shape.width != header.width || own.shape.height != header.height))
        fuzzFailure("a picture of %u x %u from a header of %u x %u", own.shape.width, own.shape.height, header.width,
                    header.height);

    NetpbmReadWish toRaster = plain;
    toRaster.indexLimit = 256;
    toRaster.blueFirst = true;
    Picture wished;
    const bool wishedRead = read(file.path(), toRaster, &wished);
    if (wishedRead != ownRead)
        fuzzFailure("read %s in its own layout, %s with the wishes", ownRead ? "whole" : "not",
                    wishedRead ? "whole" : "not");
    if (!ownRead)
        return 0;
    if (wished.shape.width != own.shape.width || wished.shape.height != own.shape.height)
        fuzzFailure("the wishes changed the size");
    for (uint32_t y = 0; y < own.shape.height; ++y)
        for (uint32_t x = 0; x < own.shape.width; ++x) {
            const Rgb a = colourAt(own, x, y), b = colourAt(wished, x, y);
            if (a != b)
                fuzzFailure("pixel (%u, %u): %02x%02x%02x in the file's layout, %02x%02x%02x with the wishes", x, y,
                            a.red, a.green, a.blue, b.red, b.green, b.blue);
        }
    return 0;
}
