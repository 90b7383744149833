// Where decoded rows go: a whole Picture, or straight into an output file.
//
// A Sun Raster file converted to netpbm never sits in memory whole: each row
// that the module hands to rowCallback goes to the sink in the file's own
// layout, and the sink turns it into its output's bytes (PBM's bits and PGM's
// bytes often are the file's, as they are).
//
// A reader that streams (or copyRows for a whole Picture) calls start once
// with the shape, whose layout (bitsPerPixel, redFirst, colours) says how
// every row's bytes lie, then putRow for each row from the top, then finish.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/image/picture.h"

class RowSink {
public:
    virtual ~RowSink() {}
    // Once, before the first row.
    virtual bool start(const ImageShape& shape, std::string* error) = 0;
    // Row y, in the layout of the shape given to start: the padded row length
    // of raster/row_layout.h, of which the bits past the last pixel and the
    // padding may be anything (a file's own). Rows come in order from the top;
    // the bytes are only read during the call.
    virtual bool putRow(uint32_t y, const uint8_t* row, std::string* error) = 0;
    // After the last row.
    virtual bool finish(std::string* error) = 0;
};

// Collects the rows into a Picture of the same layout.
class PictureSink : public RowSink {
public:
    explicit PictureSink(Picture* picture) : picture_(picture) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string*) override { return true; }

private:
    Picture* picture_;
};

// Takes every row and keeps none: a read done only for what it finds.
class NullSink : public RowSink {
public:
    bool start(const ImageShape&, std::string*) override { return true; }
    bool putRow(uint32_t, const uint8_t*, std::string*) override { return true; }
    bool finish(std::string*) override { return true; }
};

// Feeds a whole Picture to a sink, row by row.
bool copyRows(const Picture& picture, RowSink& sink, std::string* error);
