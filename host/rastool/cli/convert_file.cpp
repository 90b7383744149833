#include "host/rastool/cli/convert_file.h"

#include <memory>
#include <new>
#include <stdexcept>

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
#include "host/rastool/sys/out_of_memory.h"
#include "host/rastool/sys/output_target.h"
#include "host/rastool/sys/same_file.h"
#include "host/rastool/sys/stdin_spool.h"
#include "raster/row_layout.h"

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

bool streamsRows(FileFormat inFormat, FileFormat outFormat, const ColourSteps& steps) {
    return inFormat == FileFormat::SunRaster && steps.colours == 0 &&
           (outFormat == FileFormat::Png || isNetpbm(outFormat));
}

namespace {
// OUT's name and format, and whether the options go with it.
bool resolveOutput(const std::string& outArgument, const Options& options, std::string* out, FileFormat* format,
                   FILE* err) {
    *format = formatOfArgument(outArgument, out);
    if (*format == FileFormat::Unknown) {
        report(err, outArgument,
               *out == kStandardStream ? "standard output has no name to show the format to write: name it as "
                                         "FORMAT:- (ppm:-, png:-, ras:-)"
                                       : unknownOutputFormatText());
        return false;
    }
    const std::string misfit = optionsMisfit(options, *format);
    if (!misfit.empty()) {
        report(err, *out, misfit);
        return false;
    }
    return true;
}

// IN found and sniffed, and not OUT under another name.
bool resolveConvertInput(const std::string& inArgument, const std::string& out, ModuleLoader& loader,
                         InputSpools& spools, ImageInput* input, FILE* err) {
    std::string error;
    if (!resolveInput(inArgument, loader, spools, input, &error)) {
        report(err, input->name, error);
        return false;
    }
    if (sameFile(input->path, out)) {
        report(err, out,
               "is the same file as " + input->name +
                   "; rastool does not write a conversion over its input (write it to another name)");
        return false;
    }
    return true;
}

// A Sun Raster IN to PNG or netpbm without --colors: each row goes from the
// module's rowCallback through the tone steps straight to the writer, the
// picture never held whole.
bool streamRaster(const ImageInput& input, const std::string& out, FileFormat outFormat, const ColourSteps& steps,
                  const Options& options, ModuleLoader& loader, const OutputTarget& target, FILE* err) {
    std::string error;
    const ModuleEntries* module = loader.get(&error);
    if (module == nullptr) {
        report(err, "", error);
        return false;
    }
    // PNG with one load: indexed rows streamed, 24-bit rows kept to count
    // their colours (cli/png_rows.h).
    std::unique_ptr<RowSink> writer;
    if (outFormat == FileFormat::Png) {
        writer.reset(new PngRows(target.path(), pngSettingsOf(options)));
    } else {
        writer.reset(new NetpbmWriter(target.path(), netpbmKind(outFormat), options.plain));
    }
    ToneRows tone(*writer, steps.mono ? Tone::BlackAndWhite : Tone::Grey, steps.monoDither);
    TrackingSink sink(steps.tone() ? static_cast<RowSink&>(tone) : *writer);
    if (!loadCheckedRaster(*module, input, partialOf(options), sink, &error, err)) {
        report(err, sink.failed() ? out : input.name, error);
        return false;
    }
    return true;
}

// Any other conversion: the picture read whole (as few colours as OUT asks
// for kept as indices), its colours stepped, then written.
bool convertWhole(const ImageInput& input, const std::string& out, FileFormat outFormat, const ColourSteps& steps,
                  const Options& options, ModuleLoader& loader, const OutputTarget& target, FILE* err) {
    // A Sun Raster file of 8 bits or less holds so many colours. The module
    // takes the rows of a run-length file of 24 bits (a PPM's depth when none
    // is asked for) from the picture as they are, blue first; the rows of a
    // plain one are swapped as they are handed over.
    NetpbmReadWish wish;
    if (outFormat == FileFormat::SunRaster && hasRowLayout(options.depth) && options.depth <= 8)
        wish.indexLimit = 1u << options.depth;
    if (steps.colours != 0 && !steps.tone())
        wish.indexLimit = steps.colours;
    wish.blueFirst =
        outFormat == FileFormat::SunRaster && options.runLength && (options.depth == 24 || options.depth == 0);
    // A batch's files already run in parallel (batch.h).
    wish.spreadReads = options.batchFormat.empty();
    Picture picture;
    if (!readPicture(input, outFormat, partialOf(options), loader, &picture, err, wish))
        return false;
    std::string error;
    if (!applyColourSteps(steps, &picture, &error)) {
        report(err, input.name, error);
        return false;
    }
    return writePicture(out, target.path(), outFormat, options, loader, picture, err, target.direct());
}
int convertSteps(const std::string& inArgument, const std::string& outArgument, const Options& options,
                 ModuleLoader& loader, FILE* err, OutputGroup* group) {
    std::string out, error;
    FileFormat outFormat;
    if (!resolveOutput(outArgument, options, &out, &outFormat, err))
        return kExitError;
    InputSpools spools;
    ImageInput input;
    if (!resolveConvertInput(inArgument, out, loader, spools, &input, err))
        return kExitError;
    // Everything is written to the target's path; OUT is replaced only by
    // commit(), after the last byte was written and closed.
    // Standard output is written directly by rastool's own writers. The
    // module's file goes to a temporary file even then: rastool sets its
    // header once fltSave has returned (readers_header.h), and commit()
    // copies the finished file to standard output.
    std::unique_ptr<OutputTarget> owned(new OutputTarget);
    OutputTarget& target = *owned;
    target.setMayReplace(!options.noClobber);
    const OutputTarget::Writer writer =
        outFormat == FileFormat::SunRaster ? OutputTarget::Writer::ByName : OutputTarget::Writer::Rastool;
    if (!target.open(out, writer, &error)) {
        report(err, out, error);
        return kExitError;
    }
    const ColourSteps steps = colourStepsFor(options, outFormat);
    if (!(streamsRows(input.format, outFormat, steps) ? streamRaster : convertWhole)(input, out, outFormat, steps,
                                                                                     options, loader, target, err))
        return kExitError;
    if (group != nullptr) {
        group->add(std::move(owned), out);
        return kExitSuccess;
    }
    if (!target.commit(&error)) {
        report(err, out, error);
        return kExitError;
    }
    return kExitSuccess;
}
}  // namespace

int convertFile(const std::string& inArgument, const std::string& outArgument, const Options& options,
                ModuleLoader& loader, FILE* err, OutputGroup* group) {
    // Memory that runs out, on this thread or on one of the file's workers
    // (they are all joined by then), fails this file only: the output
    // target's destructor has removed the temporary file on the way here.
    try {
        return convertSteps(inArgument, outArgument, options, loader, err, group);
    } catch (const std::bad_alloc& failure) {
        report(err, inArgument, outOfMemoryText(failure));
    } catch (const std::length_error&) {
        report(err, inArgument, outOfMemoryText(std::bad_alloc()) + " (a block over 2 GiB)");
    }
    return kExitError;
}
