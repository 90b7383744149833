#include "host/rastool/cli/png_rows.h"

bool PngRows::start(const ImageShape& shape, std::string* error) {
    shape_ = shape;
    if (shape.bitsPerPixel != 24) {
        writer_.reset(new PngWriter(path_, settings_, nullptr));
        return writer_->start(shape, error);
    }
    counter_.reset(new ColourIndexer(256, shape.redFirst));
    indices_.shape = ImageShape();
    indices_.shape.width = shape.width;
    indices_.shape.height = shape.height;
    indices_.shape.bitsPerPixel = 8;
    wide_.resize(3 * static_cast<size_t>(shape.width) + 1);  // and the padding of a 24-bit row
    return allocatePicture(&indices_, error);
}

bool PngRows::putRow(uint32_t y, const uint8_t* row, std::string* error) {
    if (counter_ && counter_->indexRow(row, shape_.width, indices_.row(y)) == shape_.width)
        return true;
    if (counter_) {
        // A 257th colour: an RGB file, the rows before this one as they were.
        std::unique_ptr<ColourIndexer> counted(counter_.release());
        if (!writeIndexedRows(counted.get(), y, error))
            return false;
    }
    return writer_->putRow(y, row, error);
}

bool PngRows::finish(std::string* error) {
    if (counter_ && !writeIndexedRows(counter_.get(), shape_.height, error))
        return false;
    return writer_->finish(error);
}

bool PngRows::writeIndexedRows(ColourIndexer* colours, uint32_t rows, std::string* error) {
    // With the counter's colours the writer makes a palette or grey file;
    // without them (more than 256), an RGB one.
    writer_.reset(new PngWriter(path_, settings_, rows == shape_.height ? colours : nullptr));
    if (!writer_->start(shape_, error))
        return false;
    colours->describe(&indices_.shape);
    RowExpander expander;
    expander.setUp(indices_.shape, shape_.redFirst ? PixelBytes::Rgb : PixelBytes::Bgr);
    for (uint32_t y = 0; y < rows; ++y) {
        expander.expand(indices_.row(y), shape_.width, wide_.data());
        if (!writer_->putRow(y, wide_.data(), error))
            return false;
    }
    if (rows < shape_.height)
        indices_ = Picture();
    return true;
}
