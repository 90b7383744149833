// The image data of a PNG (its filtered rows in one zlib stream), made in
// pieces that several threads deflate at once and that join into one valid
// stream, as parallel gzip tools do:
//
//   - the raw rows are cut into pieces of whole rows, PNG_PIECE_BYTES or so;
//   - each piece is filtered (row_filter.h) and deflated by its own z_stream,
//     primed with the last 32 KiB of the filtered bytes before it (the worker
//     filters those rows again itself), so the pieces compress as one stream
//     would;
//   - every piece but the last ends with Z_SYNC_FLUSH (byte-aligned, not
//     final), the last with Z_FINISH;
//   - the Adler-32 values of the pieces are joined with adler32_combine.
//
// A batch of as many pieces as there are threads is held at a time, so the
// memory is a few pieces a thread whatever the image's size, and the stream
// is the same bytes whatever the number of threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

enum : uint32_t { PNG_PIECE_BYTES = 256 * 1024 };

struct PngDeflateSettings {
    int level = 6;           // zlib's 0 to 9
    unsigned threads = 1;    // 1: this thread alone
    bool filterRows = true;  // adaptive filters; false: filter type 0 for every row
};

class PngDeflater {
public:
    // Takes each run of compressed bytes, in stream order; false, with a
    // message, stops.
    using Output = std::function<bool(const uint8_t* bytes, size_t count, std::string* error)>;

    // rowBytes: bytes of a raw row (without the filter byte); bytesPerPixel:
    // the filters' distance (1 for pixels of less than a byte).
    bool start(uint32_t rowBytes, uint32_t height, uint32_t bytesPerPixel, const PngDeflateSettings& settings,
               const Output& output, std::string* error);
    // Room for the next raw row, rowBytes bytes to be filled before the next
    // call; the rows go to the pieces in order.
    uint8_t* nextRow(std::string* error);
    // After the last row (height of them): the rest of the stream.
    bool finish(std::string* error);

private:
    struct Piece;
    bool deflateBatch(bool last, std::string* error);

    uint32_t rowBytes_ = 0, height_ = 0, bpp_ = 1;
    PngDeflateSettings settings_;
    Output output_;
    uint32_t rowsPerPiece_ = 1;
    uint32_t dictionaryRows_ = 0;  // rows before a piece whose filtered bytes hold 32 KiB
    uint32_t carried_ = 0;         // rows at the front of rows_ kept from the batch before
    uint32_t filled_ = 0;          // rows of this batch in rows_ after the carried ones
    uint32_t rowsDone_ = 0;        // rows of the earlier batches
    uint32_t batchRows_ = 0;
    std::vector<uint8_t> rows_;  // (dictionaryRows_ + 1) carried rows, then the batch's
    uint32_t adler_ = 1;
    bool headerWritten_ = false;
};
