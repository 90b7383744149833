// What a Sun Raster file is, worked out once from its bytes for the check
// before the module loads it (raster_check.h) and for `info`: the header as
// stored and as the module reads it, where the rows start, how long they are,
// and whether the file holds the whole picture, no less and no more.
//
//   plain rows     the module's rule (raster/row_layout.h plainRowsUnpadded):
//                  padded rows, unless the file is exactly as long as the rows
//                  without their padding; the file's size says how many rows
//                  are whole
//   run-length     the stream's tokens are walked once (rle_tokens.h),
//                  without writing a pixel, up to the bytes the padded rows
//                  decode to: whatever ras_length says, the walk says how many
//                  rows the stream fills, whether it ends inside a token, and
//                  how many stream bytes follow the picture
//
// A plain file needs no padding byte after its last row to be whole; a
// run-length stream, which encodes the padded rows, does.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/sys/big_endian.h"
#include "host/rastool/sys/file_identity.h"
#include "raster/header.h"

// True when the first count bytes begin with the Sun Raster magic number: a
// file that is the module's to judge.
inline bool startsAsSunRaster(const uint8_t* bytes, size_t count) {
    return count >= 4 && bigEndian32(bytes) == RAS_MAGIC;
}

struct RasterFacts {
    uint32_t stored[8] = {0};  // the eight 32-bit header fields as stored (0 past the end of the file)
    uint32_t headerBytes = 0;  // bytes of header the file holds, up to 32
    RasterHeader read = {};    // each field's last two bytes, as the module reads them
    int64_t fileSize = -1;     // -1: not a regular file
    FileStamp stamp;           // the file as it was opened for these facts
    bool known = false;        // the header and the size were read (readRasterFacts)

    // The rest is set only when laidOut: a whole header with the magic
    // number, a depth with a row layout, a colour map the module reads, and a
    // file that reaches the start of the rows.
    bool laidOut = false;
    int64_t dataStart = 0;       // the first pixel byte
    uint32_t unpadded = 0;       // a row's bytes without padding
    uint32_t padded = 0;         // and with it
    bool runLength = false;      // ras_type 2
    bool streamWalked = false;   // run-length: the stream facts below are set
    bool unpaddedRows = false;   // plain rows stored without their padding (the file is exactly that long)
    uint64_t rowStride = 0;      // bytes from one row to the next: in the file, or decoded
    uint64_t dataBytes = 0;      // bytes from the first pixel byte to the end of the file
    uint64_t pixelBytes = 0;     // plain: the file's bytes of rows; run-length: what the whole tokens yield
    bool cutToken = false;       // run-length: the stream ends inside a token
    uint64_t trailingBytes = 0;  // bytes of the file after the picture (run-length: after the token that fills it)
    uint32_t wholeRows = 0;      // rows the file holds entirely

    // A run-length stream encodes the padded rows, the last one's padding
    // included: one that decodes to less was cut. Plain rows need no padding
    // after the last one.
    bool truncated() const {
        return laidOut && (runLength ? cutToken || pixelBytes < pictureBytes() : wholeRows < read.height);
    }
    bool whole() const { return laidOut && !truncated() && trailingBytes == 0; }
    // Bytes the rows take with their padding, the last row's included.
    uint64_t pictureBytes() const { return rowStride * read.height; }
};

// Reads the header, the file's size and, for a run-length file, its stream
// (walk false: not yet; walkRasterStream then). False with a message only
// when the file cannot be opened or read.
bool readRasterFacts(const std::string& path, RasterFacts* facts, std::string* error, bool walk = true);

// Walks the stream of a laid-out run-length file whose other facts are read,
// in an open of its own (a walk beside the module's load).
bool walkRasterStream(const std::string& path, RasterFacts* facts, std::string* error);

// "rows 62 to 119 (58 of 120) are missing", "row 199 (1 of 200) is missing",
// or, for a stream cut in the last row's padding, that no row is missing.
std::string missingRowsText(const RasterFacts& facts);

// A header field as stored, in hexadecimal: "0x00011170".
std::string fieldHex(uint32_t value);

// What is wrong with a laid-out file that is not whole, in a sentence
// without the file's name: how much of the picture is there and which rows
// are missing, or what follows the picture. Empty for a whole file.
std::string damageText(const RasterFacts& facts);
