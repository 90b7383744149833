/*
 * Carries out the info, convert and compare commands and turns each outcome into an exit status. A
 * conversion settles the output's format and the input before it opens the output target, then
 * moves the rows by one of two routes. Sun Raster to netpbm is streamed through a row sink; other
 * pairs are held whole in a Picture that passes from readPicture to writePicture. A comparison
 * reads two Pictures and sets their rows side by side as red, green and blue. The module is
 * fetched through the ModuleLoader where a step needs it, and a helper that fails to read or write
 * a picture has already reported why, so its callers only return the status.
 */
#include "host/rastool/commands.h"

#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "host/rastool/batch.h"
#include "host/rastool/file_io.h"
#include "host/rastool/formats.h"
#include "host/rastool/info.h"
#include "host/rastool/inputs.h"
#include "host/rastool/netpbm.h"
#include "host/rastool/output_target.h"
#include "host/rastool/png_io.h"
#include "host/rastool/raster_check.h"
#include "host/rastool/raster_io.h"
#include "host/rastool/read_notes.h"
#include "host/rastool/row_convert.h"
#include "host/rastool/same_file.h"

namespace {
const int kExitDiffer = 1;
const int kExitError = 2;

void report(FILE* err, const std::string& file, const std::string& message) {
    fprintf(err, "rastool: %s: %s\n", file.c_str(), message.c_str());
}

// Formats that are not netpbm fall into the default and would come out as PPM, so callers rule
// them out first: convertFile with isNetpbm, writePicture by its earlier branches.
NetpbmKind netpbmKind(FileFormat f) {
    switch (f) {
        case FileFormat::Pbm: return NetpbmKind::Pbm;
        case FileFormat::Pgm: return NetpbmKind::Pgm;
        case FileFormat::Pam: return NetpbmKind::Pam;
        case FileFormat::Pnm: return NetpbmKind::Pnm;
        default: return NetpbmKind::Ppm;
    }
}

// Remembers whether an error came from the sink (the output) or from the
// module reading the input.
class TrackingSink : public RowSink {
public:
    // Keeps a reference, so the inner sink must outlive this one.
    explicit TrackingSink(RowSink& inner) : inner_(inner) {}
    bool start(const ImageShape& shape, std::string* error) override { return track(inner_.start(shape, error)); }
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override {
        return track(inner_.putRow(y, row, error));
    }
    bool finish(std::string* error) override { return track(inner_.finish(error)); }
    bool failed() const { return failed_; }

private:
    // Sticky: after one failed call, failed() stays true even if a later call such as finish()
    // succeeds.
    bool track(bool ok) {
        failed_ = failed_ || !ok;
        return ok;
    }
    RowSink& inner_;
    bool failed_ = false;
};

// An empty text prints nothing, so callers pass on whatever they got without testing it.
void warn(FILE* err, const std::string& file, const std::string& warning) {
    if (!warning.empty())
        fprintf(err, "rastool: warning: %s: %s\n", file.c_str(), warning.c_str());
}

// A Sun Raster file through the module, after the checks of its header and
// size (host/rastool/raster_check.h).
bool loadCheckedRaster(const ModuleEntries& module, const ImageInput& input, bool partial, RowSink& sink,
                       std::string* error, FILE* err) {
    std::string warning;
    if (!checkRasterFile(input.path, partial, error, &warning))
        return false;
    // Printed before the load, so the warning appears even when the module then fails on the file.
    // When the check itself fails, only the error is left for the caller to report.
    warn(err, input.name, warning);
    return loadRaster(module, input.path, sink, error);
}

// destination is the format the picture is written in (Unknown: compared),
// for the warning about what the reader left out.
// wish: the layout that saves the writer work (NetpbmReadWish), for a netpbm
// source.
bool readPicture(const ImageInput& input, FileFormat destination, bool partial, ModuleLoader& loader, Picture* picture,
                 FILE* err, const NetpbmReadWish& wish = NetpbmReadWish()) {
    std::string error;
    ReadNotes notes;
    // Each branch below tests ok first, so an unreadable file skips them all and keeps the message
    // that checkReadable gave.
    bool ok = checkReadable(input.path, &error);
    if (ok && input.format == FileFormat::SunRaster) {
        const ModuleEntries* module = loader.get(&error);
        PictureSink sink(picture);
        // The null test must come first: loadCheckedRaster takes a reference, and after a failed
        // get() error already says why.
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

// Writes to path (an OutputTarget's); messages name the output as given.
// The picture is handed over: writing a Sun Raster file may turn its rows
// into the file's in place.
bool writePicture(const std::string& name, const std::string& path, FileFormat format, const Options& options,
                  ModuleLoader& loader, Picture& picture, FILE* err) {
    std::string error;
    bool ok = false;
    if (format == FileFormat::SunRaster) {
        const ModuleEntries* module = loader.get(&error);
        // A depth of 0 means that none was asked for. A picture whose natural depth is 24 is then
        // saved at 24, while a depth of 8 in the options overrides that.
        const int32_t depth = options.depth != 0 ? options.depth : picture.shape.naturalDepth;
        ok = module != nullptr && saveRaster(*module, path, &picture, depth, options.runLength, &error);
    } else if (format == FileFormat::Png) {
        ok = writePng(path, picture, &error);
    } else {
        NetpbmWriter writer(path, netpbmKind(format), options.plain);
        ok = copyRows(picture, writer, &error);
    }
    if (!ok)
        report(err, name, error);
    return ok;
}

}  // namespace

// Only success is remembered. After a failure loaded_ stays false, so the next call tries again
// and sets its own message. The pointer returned is to a member and lasts as long as the loader.
const ModuleEntries* ModuleLoader::get(std::string* error) {
    if (!loaded_) {
        if (!loadModule(&entries_, error))
            return nullptr;
        loaded_ = true;
    }
    return &entries_;
}

// One bad file does not stop the others: with three arguments of which the second fails, the first
// and third are still described and the status is 2. The spool for standard input is shared by all
// the arguments.
int runInfo(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    int status = 0;
    StandardInputSpool standardInput;
    for (const std::string& argument : options.files) {
        ImageInput input;
        std::string error, text;
        // describeImage runs only on an input that was resolved. The message below uses input.name
        // in either case, so it counts on resolveInput to set the name even when it fails.
        if (!resolveInput(argument, loader, standardInput, &input, &error) ||
            !describeImage(input, loader, options.verbose, &text, &error)) {
            report(err, input.name, error);
            status = kExitError;
            continue;
        }
        fputs(text.c_str(), out);
    }
    return status;
}

int runConvert(const Options& options, ModuleLoader& loader, FILE* err) {
    if (!options.batchFormat.empty())
        return runBatch(options, loader, err);
    // Both entries are read without a check, so options.files must hold an input and an output by
    // now.
    return convertFile(options.files[0], options.files[1], options, loader, err);
}

// Only the first misfit is told: --depth 8 with --plain for a PNG output mentions --depth alone.
// PAM is refused for --plain although isNetpbm accepts it.
std::string optionsMisfit(const Options& options, FileFormat outFormat) {
    if (outFormat != FileFormat::SunRaster && (options.depth != 0 || options.runLength))
        return std::string("--depth and --rle apply to Sun Raster output only, and this is ") + formatName(outFormat);
    if (options.plain && (!isNetpbm(outFormat) || outFormat == FileFormat::Pam))
        return std::string("--plain applies to PBM, PGM, PPM and PNM output only, and this is ") +
               formatName(outFormat) + (outFormat == FileFormat::Pam ? " (PAM has no plain form)" : "");
    return "";
}

int convertFile(const std::string& inArgument, const std::string& outArgument, const Options& options,
                ModuleLoader& loader, FILE* err) {
    std::string out, error;
    // out loses the prefix: "ppm:out.bin" gives PPM and "out.bin". From here on out is the path
    // used for writing and in messages.
    const FileFormat outFormat = formatOfArgument(outArgument, &out);
    if (outFormat == FileFormat::Unknown) {
        report(err, outArgument, unknownOutputFormatText());
        return kExitError;
    }
    // Tested before the input is resolved and the target opened, so a wrong option fails without
    // either being touched.
    const std::string misfit = optionsMisfit(options, outFormat);
    if (!misfit.empty()) {
        report(err, out, misfit);
        return kExitError;
    }
    StandardInputSpool standardInput;
    ImageInput input;
    if (!resolveInput(inArgument, loader, standardInput, &input, &error)) {
        report(err, input.name, error);
        return kExitError;
    }
    const std::string& in = input.path;
    const FileFormat inFormat = input.format;
    // Must come before target.open, while nothing has been done to the output. The paths are
    // compared, but the message uses input.name, the name meant for the user.
    if (sameFile(in, out)) {
        report(err, out,
               "is the same file as " + input.name +
                   "; rastool does not write a conversion over its input (write it to another name)");
        return kExitError;
    }
    // Everything is written to the target's path; OUT is replaced only by
    // commit(), after the last byte was written and closed.
    // Standard output is written directly by every writer: the module gets
    // the name "-", for which the substitute kernel hands out a write-only
    // handle on standard output.
    OutputTarget target;
    // The module is given a path and writes the file itself, hence ByName for "out.ras". "ras:-"
    // leaves "-" in out and takes the other kind, as do PNG and netpbm outputs.
    const OutputTarget::Writer writer = outFormat == FileFormat::SunRaster && out != kStandardStream
                                            ? OutputTarget::Writer::ByName
                                            : OutputTarget::Writer::Rastool;
    if (!target.open(out, writer, &error)) {
        report(err, out, error);
        return kExitError;
    }
    if (inFormat == FileFormat::SunRaster && isNetpbm(outFormat)) {
        // Streamed: each row goes from rowCallback straight to the file.
        const ModuleEntries* module = loader.get(&error);
        // No file is named here, since a module that does not load is the fault of neither.
        if (module == nullptr) {
            fprintf(err, "rastool: %s\n", error.c_str());
            return kExitError;
        }
        NetpbmWriter netpbm(target.path(), netpbmKind(outFormat), options.plain);
        TrackingSink sink(netpbm);
        if (!loadCheckedRaster(*module, input, options.partial, sink, &error, err)) {
            // A colour picture sent to .pgm stops in the writer's putRow, so the message names the
            // output; a damaged input leaves failed() false and is named itself.
            report(err, sink.failed() ? out : input.name, error);
            return kExitError;
        }
    } else {
        Picture picture;
        // A Sun Raster file of 8 bits or less holds so many colours. The
        // module takes the rows of a run-length file of 24 bits (a PPM's
        // depth when none is asked for) from the picture as they are, blue
        // first; the rows of a plain one are swapped as they are handed over.
        NetpbmReadWish wish;
        // A depth of 1 gives a limit of 2 colours and 8 gives 256, the most that indexLimit takes.
        // The depth is tested before the shift, so an odd value from the options never reaches it.
        if (outFormat == FileFormat::SunRaster && isRasterDepth(options.depth) && options.depth <= 8)
            wish.indexLimit = 1u << options.depth;
        wish.blueFirst =
            outFormat == FileFormat::SunRaster && options.runLength && (options.depth == 24 || options.depth == 0);
        // Writing starts only after a complete read. Both functions report their own errors, so
        // nothing is printed here, and returning skips commit().
        if (!readPicture(input, outFormat, options.partial, loader, &picture, err, wish) ||
            !writePicture(out, target.path(), outFormat, options, loader, picture, err))
            return kExitError;
    }
    // The commit can still fail after every row was written, and the conversion then counts as
    // failed.
    if (!target.commit(&error)) {
        report(err, out, error);
        return kExitError;
    }
    return 0;
}

int runCompare(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    StandardInputSpool standardInput;
    ImageInput inputs[2];
    std::string error;
    // Both names are resolved before either picture is read, so a mistake in the second is found
    // before the work on the first.
    for (int i = 0; i < 2; ++i) {
        if (!resolveInput(options.files[i], loader, standardInput, &inputs[i], &error)) {
            report(err, inputs[i].name, error);
            return kExitError;
        }
    }
    const std::string& a = inputs[0].name;
    const std::string& b = inputs[1].name;
    Picture first, second;
    // partial is false here whatever the options say, so options.partial has no effect on a
    // comparison.
    if (!readPicture(inputs[0], FileFormat::Unknown, false, loader, &first, err) ||
        !readPicture(inputs[1], FileFormat::Unknown, false, loader, &second, err))
        return kExitError;
    const uint32_t width = first.shape.width, height = first.shape.height;
    // Different sizes are a result, not an error: the text goes to out with status 1. The loop
    // below relies on equal sizes, as it uses one width and height for both pictures.
    if (width != second.shape.width || height != second.shape.height) {
        fprintf(out, "%s is %u x %u, %s is %u x %u\n", a.c_str(), width, height, b.c_str(), second.shape.width,
                second.shape.height);
        return kExitDiffer;
    }
    // Row by row as red-green-blue, whatever the layouts.
    RowExpander expandFirst, expandSecond;
    // Colours are compared, not indices: index 3 in one picture equals index 7 in the other when
    // their palettes give both the same colour.
    expandFirst.setUp(first.shape, PixelBytes::Rgb);
    expandSecond.setUp(second.shape, PixelBytes::Rgb);
    // The extra byte keeps the buffers from being empty when the width is 0.
    std::vector<uint8_t> rowA(static_cast<size_t>(width) * 3 + 1), rowB(rowA.size());
    // 64 bits, because the count can pass 32: 70000 x 70000 is 4,900,000,000 pixels.
    uint64_t differing = 0;
    uint32_t firstX = 0, firstY = 0;
    Rgb p{}, q{};
    for (uint32_t y = 0; y < height; ++y) {
        expandFirst.expand(first.row(y), width, rowA.data());
        expandSecond.expand(second.row(y), width, rowB.data());
        // Equal rows are passed over whole; only a row with a difference is worth the walk pixel
        // by pixel.
        if (memcmp(rowA.data(), rowB.data(), static_cast<size_t>(width) * 3) == 0)
            continue;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* a3 = rowA.data() + 3 * x;
            const uint8_t* b3 = rowB.data() + 3 * x;
            // The increment runs only for a pixel that differs, and it yields 0 just once. So
            // every difference is counted, while the position and the two colours are kept from
            // the first, in order from the top row down and left to right.
            if (memcmp(a3, b3, 3) != 0 && differing++ == 0) {
                firstX = x;
                firstY = y;
                p = Rgb{a3[0], a3[1], a3[2]};
                q = Rgb{b3[0], b3[1], b3[2]};
            }
        }
    }
    if (differing == 0) {
        fprintf(out, "%s and %s: same pixels (%u x %u)\n", a.c_str(), b.c_str(), width, height);
        return 0;
    }
    fprintf(out, "%s and %s differ in %llu of %llu pixels; first at (%u, %u): (%u, %u, %u) against (%u, %u, %u)\n",
            a.c_str(), b.c_str(), static_cast<unsigned long long>(differing),
            static_cast<unsigned long long>(width) * height, firstX, firstY, p.red, p.green, p.blue, q.red, q.green,
            q.blue);
    return kExitDiffer;
}
