/*
 * Decides from a Sun Raster file's header and size whether rastool refuses it, converts it or
 * converts it with warnings, and puts the reasons in words. The header is judged first, then
 * damage, and warnings about the colour map and surplus bytes come last; the first refusal ends
 * the sequence. A refusal is a non-empty text in the verdict, so an empty one means no objection.
 * Files with a short header or a wrong magic number get no refusal here and are left to the
 * module.
 */
#include "host/rastool/sunraster/raster_check.h"

#include "host/rastool/sunraster/raster_facts.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/row_layout.h"

namespace {
std::string plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Fields the module reads from their last two bytes only.
bool checkSixteenBitFields(const RasterFacts& facts, std::string* error) {
    struct Field {
        const char* name;
        uint32_t offset;
    };
    const Field fields[] = {{"ras_width", RAS_WIDTH_OFFSET},
                            {"ras_height", RAS_HEIGHT_OFFSET},
                            {"ras_depth", RAS_DEPTH_OFFSET},
                            {"ras_maptype", RAS_MAPTYPE_OFFSET},
                            {"ras_maplength", RAS_MAPLENGTH_OFFSET}};
    for (const Field& field : fields) {
        // stored holds the header as 32-bit words, so a byte offset becomes an index when divided
        // by 4. A stored width of 65546 is refused, and the message names 10 (65546 - 65536) as
        // what the module would read.
        const uint32_t value = facts.stored[field.offset / 4];
        if (value > RASTER_MAX_FIELD16) {
            *error = std::string("the header's ") + field.name + " is " + std::to_string(value) + " (" +
                     fieldHex(value) +
                     "), more than the 16 bits Sun Raster keeps (at most 65535); the module would read " +
                     std::to_string(value & RASTER_MAX_FIELD16);
            return false;
        }
    }
    return true;
}

bool checkType(uint32_t type, std::string* error) {
    if (type <= RT_FORMAT_RGB)
        return true;
    if (type == RT_FORMAT_TIFF || type == RT_FORMAT_IFF)
        *error = std::string("ras_type ") + std::to_string(type) + " (RT_FORMAT_" +
                 (type == RT_FORMAT_TIFF ? "TIFF: an embedded TIFF image" : "IFF: an embedded IFF image") +
                 ") is not made of Sun Raster rows; rastool reads types 0 to 3 only (the module would decode "
                 "those bytes as pixels)";
    else
        *error = "ras_type " + std::to_string(type) +
                 " is not a Sun Raster type rastool reads (0 old, 1 standard, 2 run-length, 3 RGB); the module "
                 "would decode the data as plain rows";
    return false;
}

std::string mapTypeWarning(uint32_t mapType, uint32_t mapLength, uint32_t depth) {
    if (mapType == RMT_NONE || mapType == RMT_EQUAL_RGB)
        return "";
    std::string text = "ras_maptype " + std::to_string(mapType) +
                       (mapType == RMT_RAW ? " (RMT_RAW, a raw colour map)" : " is not a map type of the format") +
                       ": the module does not read the map";
    // The map's bytes are taken as pixels, so they push the real ones back; with a length of 0
    // nothing moves and the clause is left out.
    if (mapLength > 0)
        text += ", takes its " + plural(mapLength, "byte", "bytes") + " as the first pixel bytes";
    // The raw-map case comes before the plain 8-bit one because the same depth then gives 16
    // levels, 17 apart (15 * 17 = 255), instead of 256. Depths 4, 24 and 32 reach the last branch.
    if (mapType == RMT_RAW && depth == 8)
        text += " and gives the pixels 16 grey levels (0, 17 ... 255)";
    else if (depth == 1)
        text += " and gives the pixels white (0) and black (1)";
    else if (depth == 8)
        text += " and gives the pixels the 256 grey levels";
    else
        text += " and uses no colour map";
    return text;
}

// Rows of odd length stored without their padding: the module's reading of
// a file of exactly that size, though no writer known leaves rows unpadded;
// such a file is more likely padded rows cut short.
std::string unpaddedRowsText(const RasterFacts& facts) {
    return "the file is exactly " + plural(facts.read.height, "row", "rows") + " of " + std::to_string(facts.unpadded) +
           " bytes long, without the padding byte every writer puts after each row (if the rows are padded, the "
           "file is short and the picture comes out skewed)";
}

// A map of 767 bytes gives 255 colours and leaves 2 bytes over, which earns the warning; 768 bytes
// give 256 colours and none.
std::string mapLengthWarning(const RasterHeader& h) {
    if (h.mapType != RMT_EQUAL_RGB || h.mapLength % 3 == 0)
        return "";
    return "the colour map is " + plural(h.mapLength, "byte", "bytes") +
           ", not a multiple of 3 (three planes of one byte a colour): the module reads " +
           plural(h.mapLength / 3, "colour", "colours") + " from it";
}

std::string partialBoundText(const RasterFacts& facts) {
    return "; --partial converts a picture of at most " + std::to_string(kPartialGrowth) +
           " times the pixel bytes the file holds (or 1 MiB), and this one's " + std::to_string(facts.pictureBytes()) +
           " bytes are more than " + std::to_string(kPartialGrowth) + " times the " + std::to_string(facts.pixelBytes) +
           " there (--partial-unbounded converts it whatever its size)";
}

// A cut file, or rows stored unpadded: refused, or with partial converted
// with a warning when the picture is not out of all proportion to the file.
void judgeDamage(const RasterFacts& facts, Partial partial, RasterVerdict* verdict) {
    // The two readings differ only for rows of odd length: 3 pixels at 8 bits are 3 bytes unpadded
    // and 4 padded, while 4 pixels are 4 bytes either way.
    const bool unpadded = facts.laidOut && facts.unpaddedRows && facts.unpadded != facts.padded;
    if (!facts.truncated() && !unpadded)
        return;
    const std::string damage = unpadded ? unpaddedRowsText(facts) : damageText(facts);
    const std::string anyway = unpadded ? "as the module reads it, rows of " + std::to_string(facts.unpadded) + " bytes"
                                        : "the missing rows as 0";
    if (partial == Partial::Refused) {
        verdict->refusal = damage + " (--partial converts it anyway, " + anyway + ")";
        verdict->refusedForDamage = true;
        return;
    }
    // A short file can announce a huge picture, so the output is held in proportion to the bytes
    // there. Both limits must be passed to refuse: with 0 pixel bytes the product is 0, yet a
    // picture up to the floor still converts.
    if (partial == Partial::Bounded && facts.pictureBytes() > kPartialFloor &&
        facts.pictureBytes() > kPartialGrowth * facts.pixelBytes) {
        verdict->refusal = damage + partialBoundText(facts);
        verdict->refusedForDamage = true;
        return;
    }
    verdict->warnings.push_back(damage + "; converted anyway (--partial), " + anyway);
}

// The header values fltLoad refuses (RESULT_BAD_FORMAT), in words: a colour
// map over 768 bytes, a depth without a row layout; empty when there is none.
std::string moduleHeaderRefusal(const RasterFacts& facts) {
    // Both causes can hold at once and are then joined by a semicolon. The length limit counts
    // only for the map type the module reads as a colour map.
    std::string causes;
    if (facts.read.mapType == RMT_EQUAL_RGB && facts.read.mapLength > RASTER_MAX_MAP_LENGTH)
        causes = "the colour map is " + std::to_string(facts.read.mapLength) +
                 " bytes, more than the 768 (256 colours) the module reads";
    if (!hasRowLayout(facts.read.depth))
        causes += std::string(causes.empty() ? "" : "; ") + "depth " + std::to_string(facts.read.depth) +
                  " has no Sun Raster row layout (rows are 1, 4, 8, 24 or 32 bits a pixel)";
    return causes;
}

void addWarning(RasterVerdict* verdict, const std::string& text) {
    if (!text.empty())
        verdict->warnings.push_back(text);
}
}  // namespace

void judgeRasterHeader(RasterVerdict* verdict) {
    const RasterFacts& facts = verdict->facts;
    if (facts.headerBytes < RASTER_HEADER_SIZE || facts.read.magic != RAS_MAGIC)
        return;  // the module says what is wrong
    // The stored values are tested first so that the true cause is named: a stored width of 65536
    // is reported as too large, not as a picture without pixels.
    if (!checkSixteenBitFields(facts, &verdict->refusal) ||
        !checkType(facts.stored[RAS_TYPE_OFFSET / 4], &verdict->refusal))
        return;
    if (facts.read.width == 0 || facts.read.height == 0)
        verdict->refusal = "the picture is " + std::to_string(facts.read.width) + " x " +
                           std::to_string(facts.read.height) + ": no pixels";
    else
        verdict->refusal = moduleHeaderRefusal(facts);
}

void judgeRasterFacts(Partial partial, RasterVerdict* verdict) {
    const RasterFacts& facts = verdict->facts;
    // Only the facts are kept, so they can be judged again under another partial setting without
    // rereading the file.
    verdict->refusal.clear();
    verdict->refusedForDamage = false;
    verdict->warnings.clear();
    judgeRasterHeader(verdict);
    // The header test is repeated because judgeRasterHeader adds no refusal for these files, and
    // the checks below would otherwise judge fields that mean nothing.
    if (!verdict->refusal.empty() || facts.headerBytes < RASTER_HEADER_SIZE || facts.read.magic != RAS_MAGIC)
        return;
    // A file that is not laid out is one whose header the module refuses
    // (explainBadFormat), or that ends inside its colour map.
    judgeDamage(facts, partial, verdict);
    if (!verdict->refusal.empty())
        return;
    addWarning(verdict, mapTypeWarning(facts.read.mapType, facts.read.mapLength, facts.read.depth));
    addWarning(verdict, mapLengthWarning(facts.read));
    if (facts.laidOut && !facts.truncated() && facts.trailingBytes > 0)
        addWarning(verdict, damageText(facts));
}

// False only when the facts cannot be read. A refused file still returns true, so the caller has
// to look at the verdict's refusal as well.
bool judgeRasterFile(const std::string& path, Partial partial, RasterVerdict* verdict, std::string* error) {
    *verdict = RasterVerdict();
    if (!readRasterFacts(path, &verdict->facts, error))
        return false;
    judgeRasterFacts(partial, verdict);
    return true;
}

// Names the causes the header shows; when there are none, the picture's size is what remains to
// blame. A read error is returned as the explanation itself, as there is no separate failure
// result.
std::string explainBadFormat(const std::string& path) {
    RasterFacts facts;
    std::string error;
    if (!readRasterFacts(path, &facts, &error, false))
        return error;
    const std::string causes = moduleHeaderRefusal(facts);
    if (!causes.empty())
        return causes;
    return "the module refused the image's size (" + std::to_string(facts.read.width) + " x " +
           std::to_string(facts.read.height) + ", " + std::to_string(facts.read.depth) + " bits a pixel)";
}
