// The rows of a Sun Raster load on their way to a PNG file, with one load
// whatever the file: indexed rows go to the writer as they come (their
// palette is the file's); 24-bit rows are kept whole, and their colours are
// counted on the picture as it is stored (a palette PNG when they fit in
// 256) before the writer starts. A run-length file is decoded whole by the
// module before its first row anyway, so a probe load to count the colours
// first would read and decode it twice.
#pragma once

#include <memory>
#include <string>

#include "host/rastool/formats/png_write.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_sink.h"

class PngRows : public RowSink {
public:
    PngRows(const std::string& path, const PngWriteSettings& settings) : path_(path), settings_(settings) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string* error) override;

private:
    std::string path_;
    PngWriteSettings settings_;
    std::unique_ptr<PngWriter> writer_;  // indexed rows, streamed
    Picture picture_;                    // 24-bit rows, stored
    std::unique_ptr<PictureSink> store_;
};
