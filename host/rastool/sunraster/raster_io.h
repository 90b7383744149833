// Sun Raster files through the module's entry points, with real records.
//
//   identify  hostOpen, fltInfo on the open handle, hostClose
//   load      identify, then fltLoad: the module gives the bitmap its palette
//             (hostSetPalette into the bitmap's store) and colour order, and
//             hands over each row in the file's layout; rowCallback gives it
//             to the RowSink as it is (a 32-bit row as 24-bit pixels), with a
//             shape whose layout is the file's
//   save      the colour map is chosen first (exact colours or a message),
//             then fltSave: convertStart describes the converted bitmap,
//             convertRow encodes one row into rowData. For the run-length
//             variant at the picture's own depth, the source bitmap's store is
//             the picture itself, its rows made the file's in place, for
//             hostGetRow; at another depth the module asks convertRow.
#pragma once

#include <string>

#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_sink.h"
#include "host/rastool/sunraster/module.h"
#include "host/rastool/sunraster/raster_facts.h"

// The FileInfo of a Sun Raster file; false with a message when the module
// does not accept it.
// systemError, when given, receives the system's reason for a failure (0:
// none, the file itself is what fltInfo refused).
bool identifyRaster(const ModuleEntries& module, const std::string& path, FileInfo* info, std::string* error,
                    int* systemError = nullptr);

// The compression text of a FileInfo, from its UTF-16 field.
std::string compressionOf(const FileInfo& info);

// What the load saw in the pixels: indices that the file's colour map has no
// colour for (they are shown black).
struct LoadFindings {
    uint32_t mapEntries = 0;      // the colours of the map, when fewer than the depth's indices
    uint64_t indicesPastMap = 0;  // pixels whose index is mapEntries or more
};

// Loads every row into the sink. facts are the file's (readRasterFacts):
// they say how many bytes of each row the module hands over (a plain file of
// unpadded rows: the unpadded length), which the sink then gets padded.
bool loadRaster(const ModuleEntries& module, const std::string& path, const RasterFacts& facts, RowSink& sink,
                LoadFindings* findings, std::string* error);

// "12 pixels have indices past the colour map's 200 entries, shown black";
// empty when there are none.
std::string indicesPastMapText(const LoadFindings& findings);

// Writes picture at depth (1, 4, 8, 24 or 32), plain or run-length. Depths up
// to 8 keep the exact colours or refuse with a message that names the depth
// that would hold them; nothing is created then. The run-length variant may
// turn the picture's rows into the file's in place (its shape then says how
// they lie), so that the module reads them without a copy: the picture is
// handed over, not only looked at. forEveryReader: a black-and-white picture
// at 1 bit is written without a colour map, and the header is then set as
// other readers take it (readers_header.h); false: the module's bytes as it
// wrote them, a 1-bit file with its two-entry map. padding: the first byte of
// each pixel of a 32-bit file.
bool saveRaster(const ModuleEntries& module, const std::string& path, Picture* picture, int32_t depth, bool runLength,
                bool forEveryReader, std::string* error, uint8_t padding = 0);

// The read buffer rastool asks fltLoad to use: a read() of 128 KiB or less
// runs faster out of the page cache than a larger one (docs/benchmarks.md).
enum : uint32_t { LOAD_READ_BUFFER_SIZE = 64 * 1024 };
