/*
 * Collects what reading a picture lost and words it as one line of text. Flags and chunk types
 * gather in ReadNotes while a file is read; readNotesText() then joins the parts that apply with
 * semicolons, in a fixed order, and returns an empty string when there is nothing to tell. A loss
 * found only on writing, an unsuitable iCCP, has its own text.
 */
#include "host/rastool/formats/read_notes.h"

#include <algorithm>

// Each type is kept once, in the order first met, so a file with three tEXt chunks names tEXt
// once.
void ReadNotes::addChunk(const std::string& type) {
    if (std::find(chunkTypes.begin(), chunkTypes.end(), type) == chunkTypes.end())
        chunkTypes.push_back(type);
}

std::string profileLeftOutText(bool profileOfGrey) {
    return profileOfGrey ? "colour and text chunks dropped (iCCP: its profile is for grey and this PNG is written in "
                           "colour, which PNG allows only an RGB profile)"
                         : "colour and text chunks dropped (iCCP: its profile is for colour and this PNG is written "
                           "grey, which PNG allows only a grey profile)";
}

std::string readNotesText(const ReadNotes& notes, FileFormat destination) {
    // FileFormat::Unknown stands for a comparison, where no file is written and so no format can
    // be named.
    const bool compared = destination == FileFormat::Unknown;
    // Sun Raster, PBM, PGM, PPM and PNM have no alpha channel at all; rastool's
    // own PAM and PNG writers write none.
    const bool formatLacksAlpha = destination == FileFormat::SunRaster || destination == FileFormat::Pbm ||
                                  destination == FileFormat::Pgm || destination == FileFormat::Ppm ||
                                  destination == FileFormat::Pnm;
    std::string text;
    if (notes.deepSamples)
        text = compared ? "16-bit samples rounded to 8 bits before comparing"
                        : std::string("16-bit samples rounded to 8 bits (rastool writes ") + formatName(destination) +
                              " with 8 bits a sample)";
    if (notes.alphaDropped) {
        std::string alpha;
        if (compared)
            alpha = "transparency ignored (compare looks at red, green and blue only)";
        else if (formatLacksAlpha)
            alpha = std::string("transparency dropped (") + formatName(destination) + " has no alpha channel)";
        else
            alpha = std::string("transparency dropped (rastool writes ") + formatName(destination) +
                    " without an alpha channel)";
        text += (text.empty() ? "" : "; ") + alpha;
    }
    if (notes.indicesPastPalette)
        text += std::string(text.empty() ? "" : "; ") + "pixel indices past the palette's " +
                std::to_string(notes.paletteEntries) + " entries, shown as black";
    // PNG has a place for these chunks and a comparison does not look at them, so only other
    // formats mention them.
    if (!compared && destination != FileFormat::Png && !notes.chunkTypes.empty()) {
        std::string names;
        for (const std::string& type : notes.chunkTypes) names += (names.empty() ? "" : ", ") + type;
        text += std::string(text.empty() ? "" : "; ") + "colour and text chunks dropped (" + names + ": " +
                formatName(destination) + " has no place for them)";
    }
    return text;
}
