/*
 * Moves one picture between a file and memory, choosing the reader or writer by format. Sun Raster
 * files go through the entries that the ModuleLoader hands out, which are requested only in that
 * branch; PNG and netpbm have code of their own. Reading and writing follow one pattern: a helper
 * fills an error text, and the end of the function reports it once under the name the user gave,
 * so callers need only the returned bool.
 */
#include "host/rastool/cli/picture_io.h"

#include "host/rastool/cli/messages.h"
#include "host/rastool/formats/png_read.h"
#include "host/rastool/formats/read_notes.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sunraster/raster_read.h"
#include "host/rastool/sunraster/raster_rows.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/workers.h"
#include "raster/header.h"
#include "raster/row_layout.h"

NetpbmKind netpbmKind(FileFormat f) {
    switch (f) {
        case FileFormat::Pbm: return NetpbmKind::Pbm;
        case FileFormat::Pgm: return NetpbmKind::Pgm;
        case FileFormat::Pam: return NetpbmKind::Pam;
        case FileFormat::Pnm: return NetpbmKind::Pnm;
        default: return NetpbmKind::Ppm;
    }
}

PngWriteSettings pngSettingsOf(const Options& options) {
    PngWriteSettings settings;
    // Level 0 is a real choice, so -1 marks an option not given and leaves the default of
    // PngWriteSettings in place.
    if (options.level >= 0)
        settings.level = options.level;
    settings.threads = options.jobs != 0 ? options.jobs : processorCount();
    return settings;
}

Partial partialOf(const Options& options) {
    if (!options.partial)
        return Partial::Refused;
    return options.partialUnbounded ? Partial::Unbounded : Partial::Bounded;
}

bool loadCheckedRaster(const ModuleEntries& module, const ImageInput& input, Partial partial, RowSink& sink,
                       std::string* error, FILE* err) {
    RasterVerdict verdict;
    if (!readCheckedRaster(module, input.path, partial, sink, &verdict, error))
        return false;
    // Warnings are said only after a successful read; on failure they are dropped and the caller
    // reports *error.
    for (const std::string& warning : verdict.warnings) warn(err, input.name, warning);
    return true;
}

bool readPicture(const ImageInput& input, FileFormat destination, Partial partial, ModuleLoader& loader,
                 Picture* picture, FILE* err, const NetpbmReadWish& wish) {
    std::string error;
    ReadNotes notes;
    // A file that fails this check skips all three branches, so its error is the one reported and
    // the module is not loaded for it.
    bool ok = checkReadable(input.path, &error);
    if (ok && input.format == FileFormat::SunRaster) {
        const ModuleEntries* module = loader.get(&error);
        PictureSink sink(picture);
        ok = module != nullptr && loadCheckedRaster(*module, input, partial, sink, &error, err);
    } else if (ok && input.format == FileFormat::Png) {
        ok = readPng(input.path, picture, &error, &notes);
    } else if (ok) {
        ok = readNetpbm(input.path, picture, &error, &notes, wish);
    }
    if (!ok)
        report(err, input.name, error);
    else
        warn(err, input.name, readNotesText(notes, destination));
    return ok;
}

bool writePicture(const std::string& name, const std::string& path, FileFormat format, const Options& options,
                  ModuleLoader& loader, Picture& picture, FILE* err, bool direct) {
    std::string error;
    bool ok = false;
    if (format == FileFormat::SunRaster) {
        const ModuleEntries* module = loader.get(&error);
        const int32_t depth = options.depth != 0 ? options.depth : picture.shape.naturalDepth;
        // An alpha that was not given (-1) becomes 0, the same byte as --alpha 0.
        const uint8_t padding = static_cast<uint8_t>(options.alpha > 0 ? options.alpha : 0);
        // Plain rows alone, without header and map, beyond the module's offsets.
        const int64_t rows = paddedRowLength(unpaddedRowLength(picture.shape.width, depth)) * picture.shape.height;
        // The size of plain rows is known beforehand, so a file too large is refused before
        // anything is written. Run-length output has no size until it is encoded, so it starts
        // with an empty error and is judged by the check after saveRaster.
        error = options.runLength ? std::string() : moduleLimitText(RASTER_HEADER_SIZE + rows);
        ok = error.empty() && module != nullptr &&
             saveRaster(*module, path, &picture, depth, options.runLength, !options.moduleBytes && !direct, &error,
                        padding);
        // Looks at what the failed save left on disk: a file that reached the limit explains the
        // failure.
        if (!ok && options.runLength && regularFileSize(path) >= kModuleFileLimit)
            error +=
                "; a Sun Raster file may hold at most 2147483647 bytes (2 GiB - 1), the reach of the module's "
                "32-bit file offsets";
    } else if (format == FileFormat::Png) {
        bool profileLeftOut = false;
        ok = writePng(path, picture, pngSettingsOf(options), &error, &profileLeftOut);
        // front() needs at least one kept chunk, so writePng must set profileLeftOut only for a
        // picture that has one.
        if (ok && profileLeftOut)
            warn(err, name, profileLeftOutText(picture.keptChunks.front().ofGrey));
    } else {
        NetpbmWriter writer(path, netpbmKind(format), options.plain);
        ok = copyRows(picture, writer, &error);
    }
    if (!ok)
        report(err, name, error);
    return ok;
}
