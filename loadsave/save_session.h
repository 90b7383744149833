// What one fltSave call works with once the host's conversion has started and
// its results passed the checks: the request, the conversion's out-values,
// the row layout of the file and the file and output buffer in use.
//
// save.cpp checks the conversion, creates the file and composes the header
// block; save_plain.cpp and save_run_length.cpp write the pixel data of the
// two variants.
#pragma once

#include <stdint.h>

#include "sunras.h"

enum : uint32_t {
    // Header, colour map and (plain variant) rows are gathered here and reach
    // the file in pieces of exactly this size plus one final write.
    SAVE_OUTPUT_BUFFER_SIZE = 32768,
};

struct SaveSession {
    SaveRequest* request;
    BitmapDesc* source;
    // Out-values of convertStart; the host's, only read through.
    BitmapDesc* converted;
    uint8_t* rowData;
    PaletteBlock* palette;

    // Checked values, read once from the records.
    uint32_t width;       // converted width, 0..RASTER_MAX_FIELD16
    uint32_t height;      // converted height, equal to the source height
    uint32_t colorCount;  // colour map entries, 0..2^depth; 0 above 8 bits
    int32_t depth;        // requested depth: 1, 4, 8, 24 or 32
    uint16_t rasterType;  // RT_STANDARD or RT_BYTE_ENCODED
    uint32_t rowLength;   // padded row length P of the converted width at the requested depth
    int32_t rows;         // source height Hs, the rows written
    bool bottomUp;        // source rows are taken from the highest index down
    // Run-length variant: copy the source bitmap's own rows with hostGetRow.
    // Only when they already are rows of the file (same depth and width);
    // otherwise they come from convertRow as in the plain variant.
    bool rowsFromSource;

    int32_t file;           // handle of the created file
    uint8_t* output;        // SAVE_OUTPUT_BUFFER_SIZE bytes, header block at the start
    uint32_t headerLength;  // Lh
};

// Source row index of the n-th row of the file, the file's top row first.
inline int32_t sourceRowIndex(const SaveSession& session, int32_t n) {
    return session.bottomUp ? session.rows - 1 - n : n;
}

// Has the host convert one source row into rowData. The flags are read from
// the request again for every row.
inline int32_t convertSourceRow(const SaveSession& session, int32_t rowIndex) {
    SaveRequest* request = session.request;
    return request->convertRow(session.source, session.converted, session.rowData, rowIndex, 1, request->flags,
                               request->convParamA, request->convParamB, session.palette);
}

// RESULT_OK when hostWrite reports exactly count bytes, else RESULT_WRITE_FAILED.
int32_t writeExactly(int32_t file, const uint8_t* bytes, uint32_t count);

// Pixel data of the plain variant: rows appended behind the header block.
int32_t writePlainRows(const SaveSession& session);

// Header block on its own, then the whole image as one run-length stream.
int32_t writeRunLengthImage(const SaveSession& session);
