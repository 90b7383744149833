/*
 * Writes what info knows of a file as one JSON object on a single line, or an object with the name
 * and an error. describeImageJson puts the name in first and passes the object to the function for
 * the format, which adds its fields in the order they are printed, since ordered_json keeps the
 * order of insertion. Small helpers give every format the same picture, verdict and warnings
 * fields. When a format's function fails, the object is dropped and the caller's line stays
 * untouched.
 */
#include "host/rastool/cli/info_json.h"

#include <nlohmann/json.hpp>

#include "host/rastool/cli/info.h"
#include "host/rastool/formats/netpbm.h"
#include "host/rastool/formats/png_read.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/file_io.h"

namespace {
using Json = nlohmann::ordered_json;

// The name; and its bytes in hexadecimal when they are not UTF-8, which
// JSON's strings cannot carry.
void putName(Json& object, const std::string& name) {
    object["file"] = name;
    // Dumping is used as the test for UTF-8: the library throws type_error on a string that is
    // not, and the result itself is discarded. The name stays under "file" either way.
    try {
        (void)Json(name).dump();
    } catch (const nlohmann::json::type_error&) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (const char byte : name) {
            // Without the cast to unsigned char, a byte above 0x7f could be sign-extended and
            // index far outside digits. The byte 0xe9 gives "e", then "9".
            const unsigned c = static_cast<unsigned char>(byte);
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        object["file_hex"] = hex;
    }
}

// An indent of -1 keeps the object on one line. The replace handler puts U+FFFD in place of
// invalid bytes, where the default would throw, as names and messages may hold such bytes.
std::string lineOf(const Json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The fields every picture file has first.
void putPicture(Json& object, const char* format, const std::string& path, uint32_t width, uint32_t height) {
    const int64_t size = regularFileSize(path);
    object["format"] = format;
    // An unknown size is null, so that a reader never takes a negative number for a length.
    object["file_bytes"] = size >= 0 ? Json(size) : Json(nullptr);
    object["width"] = width;
    object["height"] = height;
}

// "truncated: rows 3 to 9 are missing" -> verdict "truncated", damage "rows ...".
void putVerdict(Json& object, const std::string& state) {
    // Only the first ": " splits, so damage may hold colons of its own. A state without one, such
    // as "whole", becomes the verdict with a null damage.
    const size_t colon = state.find(": ");
    object["verdict"] = colon == std::string::npos ? state : state.substr(0, colon);
    object["damage"] = colon == std::string::npos ? Json(nullptr) : Json(state.substr(colon + 2));
}

// What convert warns of, in its words (an empty list: nothing).
void putWarnings(Json& object, const std::vector<std::string>& warnings) {
    // The array is made before the loop, or an empty list would print as null and not as [].
    object["warnings"] = Json::array();
    for (const std::string& warning : warnings) object["warnings"].push_back(warning);
}

const char* netpbmFormat(char type) {
    switch (type) {
        case '1':
        case '4': return "pbm";
        case '2':
        case '5': return "pgm";
        case '3':
        case '6': return "ppm";
        default: return "pam";
    }
}

bool rasterJson(const ImageInput& input, ModuleLoader& loader, Json& object, CheckFindings* findings,
                std::string* error) {
    RasterJudgement judgement;  // as info and convert judge the file
    if (!judgeRasterForInfo(input, loader, &judgement, findings, error))
        return false;
    const FileInfo& info = judgement.info;
    const RasterFacts& facts = judgement.verdict.facts;
    putPicture(object, "sunraster", input.path, static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height));
    object["depth"] = static_cast<uint32_t>(info.bitsPerPixel);
    object["compression"] = compressionOf(info);
    const char* names[8] = {"ras_magic",  "ras_width", "ras_height",  "ras_depth",
                            "ras_length", "ras_type",  "ras_maptype", "ras_maplength"};
    for (int i = 0; i < 8; ++i) object[names[i]] = facts.stored[i];
    // Any other map type counts as 0 entries; its length can still be seen in ras_maplength.
    object["colour_map_entries"] = facts.read.mapType == RMT_EQUAL_RGB ? facts.read.mapLength / 3 : 0;
    // Null when the header or the colour map was not got through, as no offset then leads to pixel
    // data.
    object["data_offset"] = facts.laidOut ? Json(facts.dataStart) : Json(nullptr);
    object["image_bytes"] = rasterImageBytes(info);
    putVerdict(object, rasterVerdictText(judgement.verdict));
    // After a failed read findings holds no warnings, so the list is empty and the reason is left
    // to the verdict and to findings->error.
    putWarnings(object, findings != nullptr ? findings->warnings : judgement.verdict.warnings);
    return true;
}

bool pngJson(const ImageInput& input, Json& object, CheckFindings* findings, std::string* error) {
    PngLayout png;
    if (!readPngLayoutOf(input.path, &png, error))
        return false;
    putPicture(object, "png", input.path, png.width, png.height);
    object["bit_depth"] = png.bitDepth;
    object["colour_type"] = png.colourType;
    object["interlaced"] = png.interlace != 0;
    object["palette_entries"] = png.palette.size();
    object["transparency"] = png.transparency;
    std::string damage;
    std::vector<KeptChunk> chunks;
    // The whole file is checked even without findings, unlike in the text form, because the object
    // always carries a verdict and the full list of chunks.
    const bool whole = checkPng(input.path, &damage, &chunks);
    if (findings != nullptr)
        findings->whole = whole;
    Json list = Json::array();
    for (const KeptChunk& chunk : chunks) {
        Json entry;
        entry["type"] = chunk.type;
        const std::string keyword = pngTextKeyword(chunk.type, chunk.data);
        // The key is left out, not set to an empty string, for a chunk without a keyword.
        if (!keyword.empty())
            entry["keyword"] = keyword;
        list.push_back(entry);
    }
    object["chunks"] = list;
    putVerdict(object, whole ? "whole" : "damaged: " + damage);
    // What is wrong with a PNG file stands in its verdict, so this list is always empty.
    putWarnings(object, {});
    return true;
}

bool netpbmJson(const ImageInput& input, Json& object, CheckFindings* findings, std::string* error) {
    NetpbmHeader header;
    if (!readNetpbmHeader(input.path, &header, error))
        return false;
    putPicture(object, netpbmFormat(header.type), input.path, header.width, header.height);
    object["magic"] = std::string("P") + header.type;
    object["maxval"] = header.maxval;
    object["channels"] = header.depth;
    object["tuple_type"] = header.tupleType.empty() ? Json(nullptr) : Json(header.tupleType);
    // The header is read, not the samples: a netpbm file is not judged
    // (info --check reads it as convert does).
    putVerdict(object, "not checked");
    // The verdict above stays "not checked" even when this check runs; its outcome reaches the
    // object only as warnings, and a read error only the caller, through findings.
    if (findings != nullptr)
        checkNetpbmFile(input, findings);
    putWarnings(object, findings != nullptr ? findings->warnings : std::vector<std::string>());
    return true;
}
}  // namespace

bool describeImageJson(const ImageInput& input, ModuleLoader& loader, std::string* line, CheckFindings* findings,
                       std::string* error) {
    Json object;
    putName(object, input.name);
    bool ok = false;
    if (input.format == FileFormat::SunRaster)
        ok = rasterJson(input, loader, object, findings, error);
    else if (input.format == FileFormat::Png)
        ok = pngJson(input, object, findings, error);
    else
        ok = netpbmJson(input, object, findings, error);
    if (!ok)
        return false;
    *line = lineOf(object);
    return true;
}

// The name goes through putName here too, so a failed file can be matched to its input by the same
// keys as a described one.
std::string errorJson(const std::string& name, const std::string& error) {
    Json object;
    putName(object, name);
    object["error"] = error;
    return lineOf(object);
}
