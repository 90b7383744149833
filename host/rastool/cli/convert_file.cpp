#include "host/rastool/cli/convert_file.h"

#include "host/rastool/cli/colour_steps.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/inputs.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/picture_io.h"
#include "host/rastool/cli/png_rows.h"
#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/grey_rows.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/output_target.h"
#include "host/rastool/sys/same_file.h"
#include "host/rastool/sys/stdin_spool.h"

std::string optionsMisfit(const Options& options, FileFormat outFormat) {
    if (outFormat != FileFormat::SunRaster && (options.depth != 0 || options.runLength))
        return std::string("--depth and --rle apply to Sun Raster output only, and this is ") + formatName(outFormat);
    if (outFormat != FileFormat::SunRaster && options.moduleBytes)
        return std::string("--module-bytes applies to Sun Raster output only, and this is ") + formatName(outFormat);
    if (options.level >= 0 && outFormat != FileFormat::Png)
        return std::string("--level applies to PNG output only, and this is ") + formatName(outFormat);
    if (options.plain && (!isNetpbm(outFormat) || outFormat == FileFormat::Pam))
        return std::string("--plain applies to PBM, PGM, PPM and PNM output only, and this is ") +
               formatName(outFormat) + (outFormat == FileFormat::Pam ? " (PAM has no plain form)" : "");
    return colourOptionsMisfit(options, outFormat);
}

int convertFile(const std::string& inArgument, const std::string& outArgument, const Options& options,
                ModuleLoader& loader, FILE* err) {
    std::string out, error;
    const FileFormat outFormat = formatOfArgument(outArgument, &out);
    if (outFormat == FileFormat::Unknown) {
        report(err, outArgument,
               out == kStandardStream ? "standard output has no name to show the format to write: name it as FORMAT:- "
                                        "(ppm:-, png:-, ras:-)"
                                      : unknownOutputFormatText());
        return kExitError;
    }
    const std::string misfit = optionsMisfit(options, outFormat);
    if (!misfit.empty()) {
        report(err, out, misfit);
        return kExitError;
    }
    InputSpools spools;
    ImageInput input;
    if (!resolveInput(inArgument, loader, spools, &input, &error)) {
        report(err, input.name, error);
        return kExitError;
    }
    const std::string& in = input.path;
    const FileFormat inFormat = input.format;
    if (sameFile(in, out)) {
        report(err, out,
               "is the same file as " + input.name +
                   "; rastool does not write a conversion over its input (write it to another name)");
        return kExitError;
    }
    // Everything is written to the target's path; OUT is replaced only by
    // commit(), after the last byte was written and closed.
    // Standard output is written directly by rastool's own writers. The
    // module's file goes to a temporary file even then: rastool sets its
    // header once fltSave has returned (readers_header.h), and commit()
    // copies the finished file to standard output.
    OutputTarget target;
    target.setMayReplace(!options.noClobber);
    const OutputTarget::Writer writer =
        outFormat == FileFormat::SunRaster ? OutputTarget::Writer::ByName : OutputTarget::Writer::Rastool;
    if (!target.open(out, writer, &error)) {
        report(err, out, error);
        return kExitError;
    }
    const ColourSteps steps = colourStepsFor(options, outFormat);
    if (inFormat == FileFormat::SunRaster && outFormat == FileFormat::Png && steps.colours == 0) {
        // One load: indexed rows streamed, 24-bit rows kept to count their
        // colours (cli/png_rows.h).
        const ModuleEntries* module = loader.get(&error);
        if (module == nullptr) {
            fprintf(err, "rastool: %s\n", error.c_str());
            return kExitError;
        }
        PngRows png(target.path(), pngSettingsOf(options));
        ToneRows tone(png, steps.mono ? Tone::BlackAndWhite : Tone::Grey, steps.monoDither);
        TrackingSink sink(steps.tone() ? static_cast<RowSink&>(tone) : png);
        if (!loadCheckedRaster(*module, input, options.partial, sink, &error, err)) {
            report(err, sink.failed() ? out : input.name, error);
            return kExitError;
        }
    } else if (inFormat == FileFormat::SunRaster && isNetpbm(outFormat) && steps.colours == 0) {
        // Streamed: each row goes from rowCallback straight to the file.
        const ModuleEntries* module = loader.get(&error);
        if (module == nullptr) {
            fprintf(err, "rastool: %s\n", error.c_str());
            return kExitError;
        }
        NetpbmWriter netpbm(target.path(), netpbmKind(outFormat), options.plain);
        ToneRows tone(netpbm, steps.mono ? Tone::BlackAndWhite : Tone::Grey, steps.monoDither);
        TrackingSink sink(steps.tone() ? static_cast<RowSink&>(tone) : netpbm);
        if (!loadCheckedRaster(*module, input, options.partial, sink, &error, err)) {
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
        if (outFormat == FileFormat::SunRaster && isRasterDepth(options.depth) && options.depth <= 8)
            wish.indexLimit = 1u << options.depth;
        if (steps.colours != 0 && !steps.tone())
            wish.indexLimit = steps.colours;
        wish.blueFirst =
            outFormat == FileFormat::SunRaster && options.runLength && (options.depth == 24 || options.depth == 0);
        // A batch's files already run in parallel (batch.h).
        wish.spreadReads = options.batchFormat.empty();
        if (!readPicture(input, outFormat, options.partial, loader, &picture, err, wish))
            return kExitError;
        if (!applyColourSteps(steps, &picture, &error)) {
            report(err, input.name, error);
            return kExitError;
        }
        if (!writePicture(out, target.path(), outFormat, options, loader, picture, err, target.direct()))
            return kExitError;
    }
    if (!target.commit(&error)) {
        report(err, out, error);
        return kExitError;
    }
    return kExitSuccess;
}
