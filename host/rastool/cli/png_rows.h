// The rows of a Sun Raster load on their way to a PNG file, with one load
// whatever the file: indexed rows go to the writer as they come (their
// palette is the file's). 24-bit rows have their colours counted as they
// come, and are kept as 8-bit indices into those colours (a byte a pixel)
// while there are at most 256: at the end they go to the writer as a palette
// (or grey) file. At the first row with a 257th colour the rows kept so far
// go back to RGB, one at a time, into the writer, and that row and the rest
// go on to it as they come: an RGB picture is never held whole. A probe load
// to count the colours first would read and decode a run-length file twice,
// since the module decodes one whole before its first row anyway.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/rastool/formats/png_write.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/row_sink.h"

class PngRows : public RowSink {
public:
    PngRows(const std::string& path, const PngWriteSettings& settings) : path_(path), settings_(settings) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string* error) override;

private:
    // The writer started and the indexed rows before row `rows` given to it
    // as 24-bit rows again.
    bool writeIndexedRows(ColourIndexer* colours, uint32_t rows, std::string* error);

    std::string path_;
    PngWriteSettings settings_;
    ImageShape shape_;
    std::unique_ptr<PngWriter> writer_;       // rows streamed
    std::unique_ptr<ColourIndexer> counter_;  // 24-bit rows while they hold at most 256 colours
    Picture indices_;                         // their indices, row by row
    std::vector<uint8_t> wide_;               // a 24-bit row made again from its indices
};
