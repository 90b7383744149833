/*
 * Turns one image file into the text info prints, as a single line or as a dump of its fields.
 * describeImage chooses the path by format: a Sun Raster file is identified by the module and
 * judged from its bytes before it is worded, while PNG and netpbm files have their headers read
 * and worded directly. When findings is given, the file is also read whole, and what that reading
 * says is kept there. The judging, the image size and the verdict's wording stand outside the
 * unnamed namespace because the JSON form calls them too.
 */
#include "host/rastool/cli/info.h"

#include <stdio.h>

#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/formats/png_read.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sunraster/raster_read.h"
#include "host/rastool/sys/file_io.h"
#include "raster/colour_map.h"
#include "raster/header.h"
#include "raster/row_layout.h"

namespace {
std::string number(uint64_t value) { return std::to_string(value); }

// A negative size means that none could be had; it prints as ? instead of being cast to a huge
// unsigned number.
std::string fileSizeText(int64_t size) { return size >= 0 ? number(static_cast<uint64_t>(size)) + " bytes" : "?"; }

// ---- Sun Raster ------------------------------------------------------------------

const char* typeName(uint32_t type) {
    switch (type) {
        case RT_OLD: return "old";
        case RT_STANDARD: return "standard";
        case RT_BYTE_ENCODED: return "byte-encoded, run-length";
        case RT_FORMAT_RGB: return "RGB";
        case RT_FORMAT_TIFF: return "embedded TIFF";
        case RT_FORMAT_IFF: return "embedded IFF";
        case RT_EXPERIMENTAL: return "experimental";
        // The callers print the number as well, so two types not listed here can still be told
        // apart.
        default: return "unknown";
    }
}

const char* mapTypeName(uint32_t type) {
    switch (type) {
        case RMT_NONE: return "none";
        case RMT_EQUAL_RGB: return "equal RGB";
        case RMT_RAW: return "raw";
        default: return "unknown";
    }
}

}  // namespace

// Each row's bits are rounded up to a multiple of 32, then turned into bytes: 5 pixels of 24 bits
// are 120 bits, (120 + 31) / 32 * 4 = 16 bytes. The casts to uint32_t come before the widening, so
// a field that holds a negative number counts as its unsigned 32-bit value and is not
// sign-extended.
uint64_t rasterImageBytes(const FileInfo& info) {
    const uint64_t stride =
        (static_cast<uint64_t>(static_cast<uint32_t>(info.bitsPerPixel)) * static_cast<uint32_t>(info.width) + 31) /
        32 * 4;
    return stride * static_cast<uint32_t>(info.height);
}

// The tests follow the file from its start: header, colour map, rows. Keep that order, since
// damageText is only asked about a file that is laid out. The words before the first colon also
// matter, because the JSON form splits them off as its verdict.
std::string rasterVerdictText(const RasterVerdict& verdict) {
    // A cut file's refusal is its state; any other refusal (its header, rows
    // stored unpadded) is what convert says first, whatever the state. A
    // header the module refuses is refused by the verdict too: every file
    // left has a row layout and a colour map the module reads.
    const RasterFacts& facts = verdict.facts;
    // A refusal for damage falls through when the file is truncated, so that the line tells what
    // is missing; a refusal for damage without truncation still prints as refused.
    if (!verdict.refusal.empty() && !(verdict.refusedForDamage && facts.truncated()))
        return "refused: " + verdict.refusal;
    if (facts.headerBytes < RASTER_HEADER_SIZE)
        return "truncated: the file ends inside its header";
    if (!facts.laidOut)
        return "truncated: the file ends inside its colour map";
    if (facts.whole())
        return "whole";
    if (facts.truncated())
        return "truncated: " + damageText(facts);
    // What is left is laid out, neither whole nor truncated, so something follows the picture.
    return "trailing bytes: " + damageText(facts);
}

// Returns false only when the file cannot be described; a file that convert refuses still returns
// true, with the reason in the verdict or in findings. The info part is filled first, by the
// module, then the verdict in one of two ways: from the facts alone, or by a full read.
bool judgeRasterForInfo(const ImageInput& input, ModuleLoader& loader, RasterJudgement* judgement,
                        CheckFindings* findings, std::string* error) {
    const ModuleEntries* module = loader.get(error);
    // The null test comes first because identifyRaster is given the dereferenced module; either
    // failure leaves its message in error.
    if (module == nullptr || !identifyRaster(*module, input.path, &judgement->info, error))
        return false;
    RasterVerdict& verdict = judgement->verdict;
    if (findings == nullptr)
        return judgeRasterFile(input.path, Partial::Refused, &verdict, error);
    NullSink sink;
    std::string said;
    // The reader's message goes to said and not to error, since a refusal is here something to
    // report, not a failure of info itself. Which of the two it becomes is decided below.
    const bool read = readCheckedRaster(*module, input.path, Partial::Refused, sink, &verdict, &said);
    const RasterFacts& facts = verdict.facts;
    const bool unwalked = facts.laidOut && facts.runLength && !facts.streamWalked;
    // A file whose facts could not be read is not described; one that its
    // header alone refuses had its stream left unwalked by convert's reader,
    // and is walked for its line.
    if (!facts.known || (unwalked && verdict.refusal.empty())) {
        *error = said;
        return false;
    }
    // Only a refused file can still be unwalked here, as the test above has returned for the
    // others. The walk updates the verdict's facts in place, so the text made from them later
    // describes the decoded stream.
    if (unwalked && !walkRasterStream(input.path, &verdict.facts, error))
        return false;
    // Error and warnings exclude each other: a failed read keeps its message and drops the
    // warnings. A read that succeeds with one warning gives an empty error, that warning, and
    // whole false.
    findings->error = read ? "" : said;
    findings->warnings = read ? verdict.warnings : std::vector<std::string>();
    findings->whole = read && verdict.warnings.empty();
    return true;
}

// The picture is read only to see whether readNetpbm fails and which notes it leaves; it is
// dropped on return.
void checkNetpbmFile(const ImageInput& input, CheckFindings* findings) {
    Picture picture;
    ReadNotes notes;
    if (!readNetpbm(input.path, &picture, &findings->error, &notes)) {
        findings->whole = false;
        return;
    }
    // The notes come back as one text, so a netpbm file adds at most one warning here.
    const std::string note = readNotesText(notes, FileFormat::Unknown);
    if (!note.empty())
        findings->warnings.push_back(note);
    findings->whole = findings->warnings.empty();
}

namespace {
// "none", or the map's type, length and entries.
std::string colourMapText(const RasterHeader& h) {
    // Both fields must be zero to count as no map. A map of type 0 with a length of 12 is still
    // described, as "type 0 (none), 12 bytes", so that its bytes do not go unmentioned.
    if (h.mapType == RMT_NONE && h.mapLength == 0)
        return "none";
    std::string text =
        "type " + number(h.mapType) + " (" + mapTypeName(h.mapType) + "), " + number(h.mapLength) + " bytes";
    // An equal RGB map stores all its reds, then its greens, then its blues, one byte each, so 768
    // bytes make 256 entries. A remainder of the division is dropped.
    if (h.mapType == RMT_EQUAL_RGB)
        text += ", " + number(h.mapLength / 3) + " entries";
    return text;
}

// Each row's bytes and padding.
std::string rowText(const RasterJudgement& d) {
    const RasterFacts& facts = d.verdict.facts;
    // The depth is tested before the layout, so that a depth without rows gets its own reason and
    // not the words for a cut file.
    if (!hasRowLayout(d.info.bitsPerPixel))
        return "none: depth " + number(static_cast<uint32_t>(d.info.bitsPerPixel)) + " has no row layout";
    if (!facts.laidOut)
        return "not reached";
    // The padding is what the stride has beyond the bytes in use: a stride of 16 with 15 bytes
    // used prints as "15 bytes + 1 padding".
    std::string text = number(facts.unpadded) + " bytes + " + number(facts.rowStride - facts.unpadded) + " padding";
    // Where the padded and unpadded lengths are equal, both ways of storing rows give the same
    // bytes, so there is nothing to point out.
    if (facts.unpaddedRows && facts.padded != facts.unpadded)
        text += " (stored without their padding: the file is exactly that long)";
    return text;
}

// Size, depth and compression come from what the module reports (info); type, colour map and
// offsets come from what was read from the file (facts).
std::string rasterLine(const ImageInput& input, const RasterJudgement& d) {
    const RasterFacts& facts = d.verdict.facts;
    const FileInfo& info = d.info;
    const uint32_t type = facts.read.type;
    std::string typeText = "type " + number(type) + " (" + typeName(type);
    // The order of colours is named only for pixels of 24 bits or more, and only for types 0 to 3;
    // type 3 stores red first, the lower ones blue first. The embedded and experimental types get
    // no such claim.
    if (info.bitsPerPixel >= 24 && type <= RT_FORMAT_RGB)
        typeText += type == RT_FORMAT_RGB ? ", red-green-blue" : ", blue-green-red";
    typeText += ")";
    // The word "none" doubles as the sign of a missing map, which the line words in its own way.
    // Changing it in colourMapText means changing the comparison below.
    const std::string map = colourMapText(facts.read);
    return input.name + ": Sun Raster " + number(static_cast<uint32_t>(info.width)) + " x " +
           number(static_cast<uint32_t>(info.height)) + ", " + number(static_cast<uint32_t>(info.bitsPerPixel)) +
           (info.bitsPerPixel == 1 ? " bit, " : " bits, ") + compressionOf(info) + ", image " +
           number(rasterImageBytes(d.info)) + " bytes (fltInfo sizeInBytes " + number(info.sizeInBytes) + "), file " +
           fileSizeText(facts.fileSize) + "; " + typeText + ", " +
           (map == "none" ? "no colour map" : "colour map " + map) + ", data at " +
           number(static_cast<uint64_t>(facts.dataStart)) + (facts.laidOut ? ", rows of " : ", rows: ") + rowText(d) +
           "; " + rasterVerdictText(d.verdict) + "\n";
}

// Every field as stored, then what the module makes of it.
std::string rasterDump(const ImageInput& input, const RasterJudgement& d) {
    const RasterFacts& facts = d.verdict.facts;
    const char* names[8] = {"ras_magic",  "ras_width", "ras_height",  "ras_depth",
                            "ras_length", "ras_type",  "ras_maptype", "ras_maplength"};
    const RasterHeader& h = facts.read;
    // These values keep the order of names and of facts.stored, so that one index means the same
    // field in all three. The 0 stands in the place of ras_length and is never compared, since
    // index 4 takes its own branch below.
    const uint32_t readValues[8] = {h.magic, h.width, h.height, h.depth, 0, h.type, h.mapType, h.mapLength};
    std::string text = input.name + ": Sun Raster\n";
    for (int i = 0; i < 8; ++i) {
        // Only the name, the decimal and the hexadecimal value pass through this buffer; the
        // longer notes are appended to text directly and so cannot be cut by its size.
        char line[160];
        snprintf(line, sizeof line, "  %-14s %10s  %s", names[i], number(facts.stored[i]).c_str(),
                 fieldHex(facts.stored[i]).c_str());
        text += line;
        // Each field gets at most one note from this chain. A stored depth of 65560 (0x00010018),
        // for example, differs from the 24 that its last two bytes give, and the note shows the
        // value in use.
        if (i == 0)
            text += facts.stored[0] == RAS_MAGIC ? "  the Sun Raster magic number" : "  not the magic number";
        else if (i == 4)
            text +=
                "  not read by the module: plain rows follow from the width, the depth and the file's "
                "size; a run-length stream is decoded to the end of the file";
        else if (facts.stored[i] != readValues[i])
            text += "  read as " + number(readValues[i]) + " (the module takes the last two bytes)";
        // The name is that of the value as read, not as stored, so it matches what the module acts
        // on even when the two differ.
        if (i == 5)
            text += std::string("  ") + typeName(h.type);
        if (i == 6)
            text += std::string("  ") + mapTypeName(h.mapType);
        text += "\n";
    }
    const FileInfo& info = d.info;
    text += "  fltInfo        " + number(static_cast<uint32_t>(info.width)) + " x " +
            number(static_cast<uint32_t>(info.height)) + ", " + number(static_cast<uint32_t>(info.bitsPerPixel)) +
            " bits, compression \"" + compressionOf(info) + "\", sizeInBytes " + number(info.sizeInBytes) + "\n";
    text += "  image          " + number(rasterImageBytes(d.info)) +
            " bytes (rows aligned to 32 bits, 64-bit arithmetic)\n";
    text += "  colour map     " + colourMapText(h) +
            (h.mapType == RMT_RAW ? " (not read: the module takes these bytes as the first pixel bytes)" : "") + "\n";
    text += "  data at        " + number(static_cast<uint64_t>(facts.dataStart)) + "\n";
    text += "  rows           " + rowText(d) + "\n";
    // Plain rows have a known length to set against the bytes held. A run-length stream does not,
    // so there the decoded bytes are compared with the picture's. A file that is not laid out gets
    // neither line.
    if (facts.laidOut && !facts.runLength) {
        text += "  pixel data     " + number(facts.pictureBytes()) + " bytes for the rows, the file holds " +
                number(facts.dataBytes) + "\n";
    } else if (facts.laidOut) {
        text += "  stream         " + number(facts.dataBytes) + " bytes of run-length data, decoding to " +
                number(facts.pixelBytes) + " of the " + number(facts.pictureBytes()) + " bytes of the rows" +
                (facts.cutToken ? ", the last token cut" : "") + "\n";
    }
    text += "  state          " + rasterVerdictText(d.verdict) + "\n";
    text += "  file           " + fileSizeText(facts.fileSize) + "\n";
    return text;
}

// ---- PNG and netpbm ----------------------------------------------------------------

const char* pngColourName(uint8_t colourType) {
    // The numbers are those of the PNG standard, a sum of 1 for palette, 2 for colour and 4 for
    // alpha: 6 is colour with alpha, 3 a palette of colours. 1 and 5 are not valid types.
    switch (colourType) {
        case 0: return "grey";
        case 2: return "RGB";
        case 3: return "palette";
        case 4: return "grey + alpha";
        case 6: return "RGB + alpha";
        default: return "unknown colour type";
    }
}

// The kept chunks' types, each text chunk's with its keyword: gAMA, tEXt "Title".
std::string chunkListText(const std::vector<KeptChunk>& chunks) {
    std::string text;
    for (const KeptChunk& chunk : chunks) {
        const std::string keyword = pngTextKeyword(chunk.type, chunk.data);
        // The comma goes before each chunk but the first, which is known by text still being
        // empty.
        text += (text.empty() ? "" : ", ") + std::string(chunk.type) + (keyword.empty() ? "" : " \"" + keyword + "\"");
    }
    return text;
}

// state: empty when the file was not checked (chunks then holds those
// before the image data), else "whole" or what is wrong.
std::string pngText(const ImageInput& input, const PngLayout& png, const std::vector<KeptChunk>& chunks,
                    int64_t fileSize, bool verbose, const std::string& state) {
    std::string colour = number(png.bitDepth) + "-bit " + pngColourName(png.colourType);
    if (png.colourType == PNG_COLOUR_PALETTE)
        colour += " (" + number(png.palette.size()) + " entries)";
    if (png.transparency)
        colour += ", transparency";
    // An empty state also decides the label: without a check the list stops at the image data, and
    // the label has to say so.
    const std::string chunksLabel = state.empty() ? "chunks before the image data" : "chunks";
    if (!verbose)
        return input.name + ": PNG " + number(png.width) + " x " + number(png.height) + ", " + colour + ", " +
               (png.interlace ? "Adam7 interlaced" : "not interlaced") + ", deflate, file " + fileSizeText(fileSize) +
               (chunks.empty() ? "" : ", " + chunksLabel + ": " + chunkListText(chunks)) +
               (state.empty() ? "" : "; " + state) + "\n";
    return input.name + ": PNG\n  width          " + number(png.width) + "\n  height         " + number(png.height) +
           "\n  bit depth      " + number(png.bitDepth) + "\n  colour type    " + number(png.colourType) + " (" +
           pngColourName(png.colourType) + ")\n  interlace      " + number(png.interlace) +
           (png.interlace ? " (Adam7)" : " (none)") + "\n  palette        " + number(png.palette.size()) +
           " entries\n  tRNS           " + (png.transparency ? "yes" : "no") + "\n  chunks         " +
           (chunks.empty() ? "none" : chunkListText(chunks)) + (state.empty() ? " (before the image data)" : "") +
           "\n  file           " + fileSizeText(fileSize) + "\n" +
           (state.empty() ? "" : "  state          " + state + "\n");
}

std::string netpbmName(const NetpbmHeader& h) {
    // The plain and binary forms of a format share its name, as P2 and P5 are both PGM; netpbmText
    // prints the form beside it.
    switch (h.type) {
        case '1':
        case '4': return "PBM";
        case '2':
        case '5': return "PGM";
        case '3':
        case '6': return "PPM";
        default: return "PAM";
    }
}

std::string netpbmText(const ImageInput& input, const NetpbmHeader& h, int64_t fileSize, bool verbose) {
    const std::string form = std::string("P") + h.type + ", " + (h.plain() ? "plain" : "binary");
    const std::string samples = h.depth == 1 ? "1 sample a pixel" : number(h.depth) + " samples a pixel";
    // The order of the tests matters. One-bit files are named first, even when plain; plain
    // samples are digits of no fixed width; only then does maxval decide, 255 still fitting in 8
    // bits and 256 needing 16.
    const std::string bits = h.bits()         ? "1 bit a pixel"
                             : h.plain()      ? "samples in ASCII"
                             : h.maxval > 255 ? "16-bit samples"
                                              : "8-bit samples";
    if (!verbose)
        return input.name + ": " + netpbmName(h) + " (" + form + ") " + number(h.width) + " x " + number(h.height) +
               ", maxval " + number(h.maxval) + ", " + samples + (h.tupleType.empty() ? "" : " " + h.tupleType) + ", " +
               bits + ", no compression, file " + fileSizeText(fileSize) + "\n";
    return input.name + ": " + netpbmName(h) + " (" + form + ")\n  width          " + number(h.width) +
           "\n  height         " + number(h.height) + "\n  depth          " + number(h.depth) + "\n  maxval         " +
           number(h.maxval) + "\n  tuple type     " + (h.tupleType.empty() ? "-" : h.tupleType) +
           "\n  samples        " + bits + "\n  file           " + fileSizeText(fileSize) + "\n";
}
}  // namespace

bool describeImage(const ImageInput& input, ModuleLoader& loader, bool verbose, std::string* text,
                   CheckFindings* findings, std::string* error) {
    // findings is passed down here, not handled afterwards as for the other formats, because one
    // read yields both the verdict and what convert says.
    if (input.format == FileFormat::SunRaster) {
        RasterJudgement judgement;
        if (!judgeRasterForInfo(input, loader, &judgement, findings, error))
            return false;
        *text = verbose ? rasterDump(input, judgement) : rasterLine(input, judgement);
        return true;
    }
    if (input.format == FileFormat::Png) {
        // info reads the chunks before the image data; info --check reads
        // the whole file through convert's checks (and finds the text
        // chunks after the image data).
        PngLayout png;
        std::vector<KeptChunk> chunks;
        if (!readPngLayoutOf(input.path, &png, error, &chunks))
            return false;
        std::string state;
        if (findings != nullptr) {
            std::string damage;
            // A damaged file is still described and the function returns true: the damage goes
            // into the state at the end of the text, and findings->error is left alone.
            findings->whole = checkPng(input.path, &damage, &chunks);
            state = findings->whole ? "whole" : "damaged: " + damage;
        }
        *text = pngText(input, png, chunks, regularFileSize(input.path), verbose, state);
        return true;
    }
    NetpbmHeader header;
    if (!readNetpbmHeader(input.path, &header, error))
        return false;
    // The header has been read by now, so a failure in the samples is only a finding and the
    // header's description is printed all the same.
    if (findings != nullptr)
        checkNetpbmFile(input, findings);
    *text = netpbmText(input, header, regularFileSize(input.path), verbose);
    return true;
}
