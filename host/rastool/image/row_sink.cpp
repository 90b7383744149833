/*
 * Hands a picture's rows to a sink from the top, calling finish only if no earlier call failed;
 * PictureSink allocates its picture in start, so putRow has rows to copy into.
 */
#include "host/rastool/image/row_sink.h"

#include <string.h>

bool copyRows(const Picture& picture, RowSink& sink, std::string* error) {
    if (!sink.start(picture.shape, error))
        return false;
    for (uint32_t y = 0; y < picture.shape.height; ++y)
        if (!sink.putRow(y, picture.row(y), error))
            return false;
    return sink.finish(error);
}

bool PictureSink::start(const ImageShape& shape, std::string* error) {
    picture_->shape = shape;
    return allocatePicture(picture_, error);
}

bool PictureSink::putRow(uint32_t y, const uint8_t* row, std::string*) {
    uint8_t* target = picture_->row(y);
    memcpy(target, row, picture_->rowBytes());
    // The copied row may carry stray bits after its last pixel.
    clearRowTail(target, picture_->shape.width, picture_->shape.bitsPerPixel);
    return true;
}
