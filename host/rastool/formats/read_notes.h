// What a reader had to leave out of a picture, for the warning that the
// command prints once it knows where the picture goes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/rastool/formats/formats.h"

struct ReadNotes {
    bool alphaDropped = false;  // some pixel was not fully opaque
    bool deepSamples = false;   // samples of more than 8 bits were rounded to 8
    // Pixel indices past the palette's paletteEntries entries (PNG), shown black.
    bool indicesPastPalette = false;
    uint32_t paletteEntries = 0;
    // The types of the colour and text chunks kept (PNG), each once, in
    // the order they first came: only a PNG writer holds them.
    std::vector<std::string> chunkTypes;
    void addChunk(const std::string& type);
};

// The warning for an iCCP left out of a PNG written in colour from a grey
// source (profileOfGrey), or grey from a colour one.
std::string profileLeftOutText(bool profileOfGrey);

// The warning for a picture read with these notes and written as destination
// (FileFormat::Unknown: only compared); empty when nothing was left out.
std::string readNotesText(const ReadNotes& notes, FileFormat destination);
