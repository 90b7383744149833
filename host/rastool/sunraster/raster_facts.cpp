/*
 * Fills one RasterFacts in stages, each resting on the one before: header and size, then the
 * layout, then a count of the pixel bytes present, from which the whole rows follow. Plain rows
 * are counted from the file's size alone; a run-length stream has to be read and walked token by
 * token, at once or later through walkRasterStream in a second open. A false return means an open
 * or a read went wrong, while a foreign or damaged file still succeeds and is described by the
 * facts. The text functions at the end read finished facts and touch no file.
 */
#include "host/rastool/sunraster/raster_facts.h"

#include <stdio.h>

#include <memory>

#include "host/rastool/sunraster/rle_tokens.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/processor_features.h"
#include "raster/colour_map.h"
#include "raster/row_layout.h"

namespace {
enum : uint32_t { WALK_BLOCK = 128 << 10 };

std::string plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Rows wholly inside the first bytes of the rows; the last row needs no padding.
uint32_t rowsIn(const RasterFacts& facts, uint64_t bytes) {
    const uint32_t rows = facts.read.height;
    // Fewer bytes than one unpadded row hold no whole row, and returning here keeps the unsigned
    // subtraction below from wrapping.
    if (rows == 0 || bytes < facts.unpadded)
        return 0;
    // With rows of 3 bytes stored every 4, 11 bytes give (11 - 3) / 4 + 1 = 3 rows and 10 bytes
    // give 2. A stride of 0 would divide by zero, so rows without bytes all count as present.
    const uint64_t whole = facts.rowStride == 0 ? rows : (bytes - facts.unpadded) / facts.rowStride + 1;
    return whole < rows ? static_cast<uint32_t>(whole) : rows;
}

// The stream from the first pixel byte: walked up to the padded rows' size.
bool walkStream(InputFile& file, RasterFacts* facts, std::string* error) {
    // Multiplied in 64 bits: 65535 rows of 262140 bytes (width 65535 at depth 32) do not fit in
    // 32.
    const uint64_t capacity = static_cast<uint64_t>(facts->padded) * facts->read.height;
    RunLengthWalk walk = startRunLengthWalk(capacity, processorFeatures().sse2);
    std::unique_ptr<uint8_t[]> block(new uint8_t[WALK_BLOCK]);
    uint64_t read = 0;
    while (!walk.full() && read < facts->dataBytes) {
        const size_t got = file.readBlock(block.get(), WALK_BLOCK);
        if (got == 0)
            break;
        read += got;
        walkRunLengthPiece(walk, block.get(), static_cast<uint32_t>(got));
    }
    // A failed read also ends the loop early, so it is asked about first; otherwise its reason
    // would be lost to the message below.
    if (file.readFailed(error))
        return false;
    // Running out before dataBytes means the file shrank since its size was taken. That is an
    // error of the read, not a cut picture to be judged.
    if (!walk.full() && read < facts->dataBytes) {
        *error = "the file ended before the size the system gave it (" +
                 std::to_string(static_cast<uint64_t>(facts->dataStart) + read) + " of " +
                 std::to_string(facts->fileSize) + " bytes): it changed while it was read";
        return false;
    }
    if (!walk.full())
        finishRunLengthWalk(walk);
    facts->cutToken = walk.cutToken;
    // What a cut token yielded is left out, so wholeRows is never raised by it.
    facts->pixelBytes = walk.cutToken ? walk.yieldBefore : walk.yielded;
    facts->trailingBytes = walk.full() ? facts->dataBytes - walk.taken : 0;
    return true;
}

// The stream of a laid-out run-length file, from file's position at the
// start of the colour map.
bool walkFrom(InputFile& file, RasterFacts* facts, std::string* error) {
    // The facts must be laid out: that bounds the length by RASTER_MAX_MAP_LENGTH, the size of the
    // buffer. Reading the map leaves the file at the first pixel byte.
    const uint32_t mapRead = static_cast<uint32_t>(facts->dataStart) - RASTER_HEADER_SIZE;
    uint8_t map[RASTER_MAX_MAP_LENGTH];
    if (file.readBlock(map, mapRead) != mapRead) {
        if (!file.readFailed(error))
            *error = "the file ended before the size the system gave it: it changed while it was read";
        return false;
    }
    if (!walkStream(file, facts, error))
        return false;
    facts->streamWalked = true;
    facts->wholeRows = rowsIn(*facts, facts->pixelBytes);
    return true;
}
}  // namespace

// Needs facts already laid out by readRasterFacts; the header is read again just to move past it,
// and its fields are not parsed.
bool walkRasterStream(const std::string& path, RasterFacts* facts, std::string* error) {
    InputFile file;
    uint8_t header[RASTER_HEADER_SIZE];
    if (!file.open(path, error))
        return false;
    if (file.readBlock(header, RASTER_HEADER_SIZE) != RASTER_HEADER_SIZE) {
        if (!file.readFailed(error))
            *error = "the file ended before the size the system gave it: it changed while it was read";
        return false;
    }
    return walkFrom(file, facts, error);
}

bool readRasterFacts(const std::string& path, RasterFacts* facts, std::string* error, bool walk) {
    *facts = RasterFacts();
    InputFile file;
    if (!file.open(path, error))
        return false;
    // The size of the file that was opened, not of what the name names now.
    if (stampOfDescriptor(file.descriptor(), &facts->stamp) && facts->stamp.regular)
        facts->fileSize = facts->stamp.size;
    uint8_t bytes[RASTER_HEADER_SIZE] = {0};
    facts->headerBytes = static_cast<uint32_t>(file.readBlock(bytes, RASTER_HEADER_SIZE));
    if (file.readFailed(error))
        return false;
    facts->known = true;
    const BoundedReader reader(bytes, facts->headerBytes);
    for (uint32_t i = 0; i < 8; ++i) facts->stored[i] = reader.field32(4 * i);
    facts->read = parseRasterHeader(bytes, facts->headerBytes);

    const RasterHeader& h = facts->read;
    const uint32_t mapRead = colourMapBytesRead(h.mapType, h.mapLength);
    facts->dataStart = RASTER_HEADER_SIZE + mapRead;
    // Still a success, with laidOut left false. A file that is not regular stops here too, as its
    // size of -1 is below dataStart, so dataBytes below cannot go negative.
    if (facts->headerBytes < RASTER_HEADER_SIZE || h.magic != RAS_MAGIC || !hasRowLayout(h.depth) ||
        mapRead > RASTER_MAX_MAP_LENGTH || facts->fileSize < facts->dataStart)
        return true;
    facts->laidOut = true;
    facts->unpadded = static_cast<uint32_t>(unpaddedRowLength(h.width, h.depth));
    facts->padded = static_cast<uint32_t>(paddedRowLength(facts->unpadded));
    facts->runLength = h.type == RT_BYTE_ENCODED;
    facts->dataBytes = static_cast<uint64_t>(facts->fileSize - facts->dataStart);
    if (facts->runLength) {
        facts->rowStride = facts->padded;
        // Without the walk, pixelBytes and wholeRows stay 0 and truncated() would call a picture
        // cut, so streamWalked has to be checked first.
        return !walk || walkFrom(file, facts, error);
    } else {
        // For two rows of 3 bytes and no colour map, a file of 38 bytes is unpadded (32 + 6),
        // while 39 bytes are padded rows lacking the last padding byte, and still whole.
        facts->unpaddedRows = plainRowsUnpadded(facts->dataStart, facts->unpadded, h.height, facts->fileSize);
        facts->rowStride = facts->unpaddedRows ? facts->unpadded : facts->padded;
        facts->pixelBytes = facts->dataBytes;
        const uint64_t rows = facts->pictureBytes();
        facts->trailingBytes = facts->dataBytes > rows ? facts->dataBytes - rows : 0;
    }
    facts->wholeRows = rowsIn(*facts, facts->pixelBytes);
    return true;
}

std::string fieldHex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string missingRowsText(const RasterFacts& facts) {
    const uint32_t rows = facts.read.height, whole = facts.wholeRows;
    const uint32_t missing = rows - whole;
    // Reached by a run-length stream: two rows of 3 bytes padded to 4 that decode to 7 bytes of 8
    // have both rows whole, yet count as truncated.
    if (missing == 0)
        return "no row is missing, but the last row's padding is";
    if (missing == 1)
        return "row " + std::to_string(whole) + " (1 of " + std::to_string(rows) + ") is missing";
    return "rows " + std::to_string(whole) + " to " + std::to_string(rows - 1) + " (" + std::to_string(missing) +
           " of " + std::to_string(rows) + ") are missing";
}

std::string damageText(const RasterFacts& facts) {
    if (!facts.laidOut || facts.whole())
        return "";
    const uint32_t rows = facts.read.height;
    const std::string rowsOf = plural(rows, "row", "rows") + " of " + std::to_string(facts.rowStride) + " bytes";
    if (facts.truncated() && facts.runLength)
        return "the run-length stream ends " + std::string(facts.cutToken ? "inside a token " : "") + "after " +
               plural(facts.dataBytes, "byte", "bytes") + ", which decode to " + std::to_string(facts.pixelBytes) +
               " of the " + std::to_string(facts.pictureBytes()) + " bytes its " + rowsOf +
               " need: " + missingRowsText(facts);
    if (facts.truncated()) {
        // The last row's padding is not asked for. Two such rows in a file of 36 bytes need 8 - 1
        // = 7 and have 4: the text says 39 bytes are needed, 3 are missing, and row 1 with them.
        const uint64_t needed = facts.pictureBytes() - (facts.rowStride - facts.unpadded);
        return "the file is " + plural(static_cast<uint64_t>(facts.fileSize), "byte", "bytes") + " long, but its " +
               rowsOf + " from byte " + std::to_string(facts.dataStart) + " need " +
               std::to_string(static_cast<uint64_t>(facts.dataStart) + needed) + ": " +
               plural(needed - facts.pixelBytes, "byte is", "bytes are") + " missing, " + missingRowsText(facts);
    }
    // Neither whole nor truncated leaves one case, trailing bytes, so the count here is at least
    // 1.
    return plural(facts.trailingBytes, "byte follows", "bytes follow") +
           (facts.runLength ? " the token that completes the picture in the run-length stream" : " the picture's rows");
}
