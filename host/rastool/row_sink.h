// Where decoded rows go: a whole Picture, or straight into an output file.
//
// A Sun Raster file converted to netpbm never sits in memory whole: each row
// that the module hands to rowCallback is turned into RGB in the place the
// sink gives for it and written out from there.
#pragma once

#include <stdint.h>

#include <string>

#include "host/rastool/picture.h"

class RowSink {
public:
    virtual ~RowSink() {}
    // Once, before the first row.
    virtual bool start(const ImageShape& shape, std::string* error) = 0;
    // Room for the 3 * width RGB bytes of row y, rows in order from the top.
    virtual uint8_t* rowTarget(uint32_t y) = 0;
    // Row y is in place.
    virtual bool rowDone(uint32_t y, std::string* error) = 0;
    // After the last row.
    virtual bool finish(std::string* error) = 0;
};

// Collects the rows into a Picture.
class PictureSink : public RowSink {
public:
    explicit PictureSink(Picture* picture) : picture_(picture) {}
    bool start(const ImageShape& shape, std::string* error) override {
        picture_->shape = shape;
        return allocatePicture(picture_, error);
    }
    uint8_t* rowTarget(uint32_t y) override { return picture_->row(y); }
    bool rowDone(uint32_t, std::string*) override { return true; }
    bool finish(std::string*) override { return true; }

private:
    Picture* picture_;
};

// Feeds a whole Picture to a sink, row by row.
bool copyRows(const Picture& picture, RowSink& sink, std::string* error);
