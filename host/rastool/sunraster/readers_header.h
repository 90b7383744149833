// The header of a Sun Raster file that rastool wrote, as the other readers of
// the format take it. The module writes ras_length as the rows' size without
// padding or encoding (its contract with hosts); netpbm, ImageMagick,
// GraphicsMagick and Pillow take the field as the length of the pixel data
// that follows, and misread or refuse a file where it is not. rastool owns
// the file once fltSave has returned and sets, before the file is put in
// place (or copied to standard output):
//
//   ras_length   plain rows: the padded rows' bytes, H * padded row length;
//                run-length: the stream's length, the bytes after the map
//   ras_maptype  a 1-bit file written without a colour map (white 0, black 1):
//                0, no map, as netpbm writes it; the module writes 1 with an
//                empty map, which some readers refuse
//
// Every other byte stays the module's. convert --module-bytes skips this.
#pragma once

#include <string>

// Sets the fields above in the finished file at path, after checking that
// the module wrote a whole file. False with a message when the file is not
// whole or cannot be written.
bool setReadersHeader(const std::string& path, std::string* error);
