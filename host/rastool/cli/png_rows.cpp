#include "host/rastool/cli/png_rows.h"

bool PngRows::start(const ImageShape& shape, std::string* error) {
    if (shape.bitsPerPixel == 24) {
        store_.reset(new PictureSink(&picture_));
        return store_->start(shape, error);
    }
    writer_.reset(new PngWriter(path_, settings_, nullptr));
    return writer_->start(shape, error);
}

bool PngRows::putRow(uint32_t y, const uint8_t* row, std::string* error) {
    return store_ ? store_->putRow(y, row, error) : writer_->putRow(y, row, error);
}

bool PngRows::finish(std::string* error) {
    if (!store_)
        return writer_->finish(error);
    return store_->finish(error) && writePng(path_, picture_, settings_, error);
}
