// The image data of a PNG (its filtered rows in one zlib stream), made in
// pieces that several threads deflate at once and that join into one valid
// stream, as parallel gzip tools do:
//
//   - the raw rows are cut into pieces of whole rows, PNG_PIECE_BYTES or so
//     (PNG_PACKED_PIECE_BYTES for pixels of less than a byte);
//   - each piece is filtered (row_filter.h) and deflated by its own z_stream,
//     primed with the last 32 KiB of the filtered bytes before it (the worker
//     filters those rows again itself), so the pieces compress as one stream
//     would;
//   - every piece but the last ends with Z_SYNC_FLUSH (byte-aligned, not
//     final), the last with Z_FINISH;
//   - the Adler-32 values of the pieces are joined with adler32_combine.
//
// The rows come in batches of a piece a thread. A full batch is handed to
// the threads, which deflate its pieces while the next batch's rows are
// read; the batch before it is waited for (the reading thread deflating its
// pieces too) and written. So at most two batches are held, the memory is a
// few pieces a thread whatever the image's size, and the stream is the same
// bytes whatever the number of threads (the pieces' rows depend on the image
// alone). Each thread keeps its z_streams and its room for filtered rows from
// one piece to the next, and each piece of a batch its room for compressed
// bytes from one batch to the next: memory is had from the heap once, not a
// piece at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Each piece costs a trial, a dictionary, a flush and a block header: for
// pixels of less than a byte, whose data are a few times smaller and
// compress very fast, larger pieces make a page's file smaller than one
// stream's (4096 x 4096 at 1 bit: 13,117 bytes against 13,245 with pieces of
// 256 KiB and pnmtopng's 13,190).
enum : uint32_t {
    PNG_PIECE_BYTES = 256 * 1024,
    PNG_PACKED_PIECE_BYTES = 1024 * 1024,
};

struct PngDeflateSettings {
    int level = 6;           // zlib's 0 to 9
    unsigned threads = 1;    // 1: this thread alone
    bool filterRows = true;  // adaptive filters; false: filter type 0 for every row
    uint32_t pieceBytes = PNG_PIECE_BYTES;
};

class PngDeflater {
public:
    // Takes each run of compressed bytes, in stream order; false, with a
    // message, stops.
    using Output = std::function<bool(const uint8_t* bytes, size_t count, std::string* error)>;

    PngDeflater();
    ~PngDeflater();  // ends the threads, whatever was made
    PngDeflater(const PngDeflater&) = delete;
    PngDeflater& operator=(const PngDeflater&) = delete;

    // rowBytes: bytes of a raw row (without the filter byte); bytesPerPixel:
    // the filters' distance (1 for pixels of less than a byte). Once.
    bool start(uint32_t rowBytes, uint32_t height, uint32_t bytesPerPixel, const PngDeflateSettings& settings,
               const Output& output, std::string* error);
    // Room for the next raw row, rowBytes bytes to be filled before the next
    // call; the rows go to the pieces in order.
    uint8_t* nextRow(std::string* error);
    // After the last row (height of them): the rest of the stream.
    bool finish(std::string* error);

private:
    struct Piece;
    struct Batch;
    struct Shared;
    struct Workspace;
    // The pieces of the batch being filled go to the threads.
    void handOver(bool last);
    // Waits for the older batch's pieces (deflating them on this thread
    // too) and writes them.
    bool writeBatch(Batch& batch, std::string* error);
    void deflatePiece(Piece& piece, Workspace& workspace) const;
    void workOnPieces();

    uint32_t rowBytes_ = 0, height_ = 0, bpp_ = 1;
    PngDeflateSettings settings_;
    Output output_;
    uint32_t rowsPerPiece_ = 1;
    uint32_t dictionaryRows_ = 0;  // rows before a piece whose filtered bytes hold 32 KiB
    uint32_t carried_ = 0;         // rows at the front of a batch's, kept from the batch before
    uint32_t batchRows_ = 0;
    std::unique_ptr<Batch> filling_, older_;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<Workspace> readingThreads_;  // for the pieces the reading thread deflates
    uint32_t adler_ = 1;
    bool headerWritten_ = false;
};
