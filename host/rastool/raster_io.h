// Sun Raster files through the module's entry points, with real records.
//
//   identify  hostOpen, fltInfo on the open handle, hostClose
//   load      identify, then fltLoad: the module gives the bitmap its palette
//             (hostSetPalette into the bitmap's store) and colour order, and
//             hands over each row in the file's layout; rowCallback turns it
//             into RGB in the place the RowSink gives for it
//   save      the colour map is chosen first (exact colours or a message),
//             then fltSave: convertStart describes the converted bitmap,
//             convertRow encodes one row into rowData (plain variant), and for
//             the run-length variant the source bitmap's store holds every row
//             in the file's layout for hostGetRow
#pragma once

#include <string>

#include "host/rastool/module.h"
#include "host/rastool/picture.h"
#include "host/rastool/row_sink.h"

// The FileInfo of a Sun Raster file; false with a message when the module
// does not accept it.
bool identifyRaster(const ModuleEntries& module, const std::string& path, FileInfo* info, std::string* error);

// The compression text of a FileInfo, from its UTF-16 field.
std::string compressionOf(const FileInfo& info);

// Loads every row into the sink.
bool loadRaster(const ModuleEntries& module, const std::string& path, RowSink& sink, std::string* error);

// Writes picture at depth (1, 4, 8, 24 or 32), plain or run-length. Depths up
// to 8 keep the exact colours or refuse with a message that names the depth
// that would hold them; nothing is created then.
bool saveRaster(const ModuleEntries& module, const std::string& path, const Picture& picture, int32_t depth,
                bool runLength, std::string* error);

// The read buffer rastool asks fltLoad to use: a read() of 128 KiB or less
// runs several times faster than a larger one.
enum : uint32_t { LOAD_READ_BUFFER_SIZE = 64 * 1024 };
