// What the colour options, and an output that holds only grey or only black
// and white, do to a picture on its way out: made grey or black and white
// (image/grey_rows.h), then reduced to N colours (image/quantize.h).
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/cli/options.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_sink.h"

struct ColourSteps {
    bool grey = false;          // --grey, or PGM output
    bool mono = false;          // --mono, or PBM output
    bool monoDither = true;     // black and white dithered, not by the threshold
    uint32_t colours = 0;       // --colors N; 0: none
    bool colourDither = false;  // --colors with --dither
    bool tone() const { return grey || mono; }
};

ColourSteps colourStepsFor(const Options& options, FileFormat outFormat);

// Empty, or why the colour options (and --alpha) do not apply to this output.
std::string colourOptionsMisfit(const Options& options, FileFormat outFormat);

// The steps done on a whole picture; false with a message.
bool applyColourSteps(const ColourSteps& steps, Picture* picture, std::string* error);
