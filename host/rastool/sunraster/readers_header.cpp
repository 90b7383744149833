/*
 * Patches three neighbouring header fields of a finished file in place. The facts are read back
 * from the file itself, and a file that is not whole is refused before anything is overwritten.
 */
#include "host/rastool/sunraster/readers_header.h"

#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sys/file_patch.h"
#include "raster/header.h"

namespace {
// Stores the value most significant byte first: 800, which is 0x320, becomes 00 00 03 20.
void putField(uint8_t* field, uint32_t value) {
    field[0] = static_cast<uint8_t>(value >> 24);
    field[1] = static_cast<uint8_t>(value >> 16);
    field[2] = static_cast<uint8_t>(value >> 8);
    field[3] = static_cast<uint8_t>(value);
}
}  // namespace

bool setReadersHeader(const std::string& path, std::string* error) {
    RasterFacts facts;
    if (!readRasterFacts(path, &facts, error))
        return false;
    if (!facts.whole()) {
        *error = "the module wrote a file that is not whole: " +
                 (facts.laidOut ? damageText(facts) : std::string("its header is not one rastool reads"));
        return false;
    }
    // ras_length to ras_maptype, bytes 16 to 27.
    uint8_t fields[12];
    const uint64_t length = facts.runLength ? facts.dataBytes : facts.pictureBytes();
    putField(fields, static_cast<uint32_t>(length));  // the field's 32 bits, as the module keeps it
    // The type sits between the two fields that may change and goes back as it was, so one write
    // covers all 12 bytes.
    putField(fields + 4, facts.stored[RAS_TYPE_OFFSET / 4]);
    uint32_t mapType = facts.stored[RAS_MAPTYPE_OFFSET / 4];
    if (facts.read.depth == 1 && mapType == RMT_EQUAL_RGB && facts.read.mapLength == 0)
        mapType = RMT_NONE;
    putField(fields + 8, mapType);
    return overwriteFileBytes(path, RAS_LENGTH_OFFSET, fields, sizeof fields, error);
}
