/*
 * Turns the options and the output format into a plan of colour changes, gives the reason when the
 * two do not fit, and carries the plan out on a picture in memory. convertFile asks for the misfit
 * first and builds the plan after it; its streamed paths send rows through ToneRows instead of
 * calling applyColourSteps.
 */
#include "host/rastool/cli/colour_steps.h"

#include "host/rastool/image/grey_rows.h"
#include "host/rastool/image/quantize.h"

ColourSteps colourStepsFor(const Options& options, FileFormat outFormat) {
    ColourSteps steps;
    steps.mono = options.mono || outFormat == FileFormat::Pbm;
    // Black and white wins over grey, so --grey with PBM output sets mono alone.
    steps.grey = !steps.mono && (options.grey || outFormat == FileFormat::Pgm);
    steps.monoDither = !options.threshold;
    steps.colours = options.colours;
    steps.colourDither = options.dither && options.colours != 0;
    return steps;
}

std::string colourOptionsMisfit(const Options& options, FileFormat outFormat) {
    const bool blackAndWhite = options.mono || outFormat == FileFormat::Pbm;
    if (options.colours != 0 && outFormat == FileFormat::Pbm)
        return "--colors does not apply to PBM, which is black and white (rastool dithers it as --mono does)";
    if (options.dither && options.colours == 0 && !blackAndWhite)
        return "--dither goes with --colors N (--mono and .pbm output are dithered already)";
    if (options.threshold && !blackAndWhite)
        return "--threshold goes with --mono or .pbm output";
    if (options.alpha >= 0 && (outFormat != FileFormat::SunRaster || options.depth != 32))
        return "--alpha sets the first byte of 32-bit Sun Raster pixels and goes with --depth 32";
    // Depth 0, none asked for, passes. At depth 4 the limit is 1u << 4 = 16: 16 colours pass, 17
    // are refused.
    if (options.colours != 0 && outFormat == FileFormat::SunRaster && options.depth != 0 && options.depth <= 8 &&
        options.colours > (1u << options.depth))
        return "--colors " + std::to_string(options.colours) + " is more than --depth " +
               std::to_string(options.depth) + " holds (" + std::to_string(1u << options.depth) + " colours)";
    return "";
}

bool applyColourSteps(const ColourSteps& steps, Picture* picture, std::string* error) {
    // The tone step comes first, so the reduction works on the toned picture.
    if (steps.tone() && !toneInPlace(picture, steps.mono ? Tone::BlackAndWhite : Tone::Grey, steps.monoDither, error))
        return false;
    return steps.colours == 0 || reduceColours(picture, steps.colours, steps.colourDither, error);
}
