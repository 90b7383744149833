// A PNG file decoded by libpng (Debian's libpng 1.6), fed from the file as
// it is read, never held whole. libpng checks what makes a file damaged: the
// signature, every chunk's CRC (ancillary chunks too), IHDR's fields, the
// chunks' order, the zlib stream of the IDAT chunks (its deflate data, its
// Adler-32 check value) and a file that ends before IEND. rastool adds what
// libpng lets pass with a warning or not at all: a stream that holds more
// bytes than the rows, one that ends before its end mark, and one whose rows
// stop early; and IHDR's size against what the file can hold, before any
// room is made for the rows. Messages name the cause and where it was found.
//
// Rows come out as the file holds them after unfiltering: samples of the
// file's depth, packed, 16-bit ones big-endian. The chunks of colour meaning
// and text (kKeptChunkTypes) are kept as their bytes are, their CRCs checked,
// for a writer to copy.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/rastool/formats/png_chunks.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/sys/file_io.h"

// What takes the rows of a file being decoded.
class PngRowTaker {
public:
    virtual ~PngRowTaker() = default;
    // The chunks before the image data have been read: false with a message
    // to stop.
    virtual bool begin(const PngLayout& layout, size_t rowBytes, std::string* error) = 0;
    // A file not interlaced: row y, in order.
    virtual void takeRow(uint32_t y, const uint8_t* row) = 0;
    // An Adam7 file: the row that each pass's pixels of row y are combined
    // into (rowBytes, cleared before the first pass).
    virtual uint8_t* combinedRow(uint32_t y) = 0;
};

class PngDecoder {
public:
    PngDecoder() = default;
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // The chunks up to the first IDAT, and not a byte past its header.
    bool readLayout(const std::string& path, PngLayout* layout, std::string* error);
    // The whole file through IEND, its rows handed to taker.
    bool decode(const std::string& path, PngRowTaker* taker, std::string* error);
    // The colour and text chunks read, in the file's order: after readLayout
    // those before the image data, after decode all (those before the
    // damage of a file it refuses).
    const std::vector<KeptChunk>& keptChunks() const { return kept_; }

    // Called by libpng (the callbacks in png_decoder.cpp).
    void read(uint8_t* bytes, size_t count);
    void fail(const char* message);
    void warn(const char* message);
    void layoutKnown();
    void rowDecoded(uint8_t* row, uint32_t y, int pass);
    void ended() { ended_ = true; }

private:
    bool create(const std::string& path, std::string* error);
    void takeLayout();
    void takeKeptChunks();
    std::string failure() const;
    std::string rowsText() const;

    InputFile file_;
    int64_t fileSize_ = -1;
    void* png_ = nullptr;   // png_struct
    void* info_ = nullptr;  // png_info
    PngLayout layout_;
    std::vector<KeptChunk> kept_;
    PngRowTaker* taker_ = nullptr;
    std::string message_;  // libpng's, or rastool's own (own_)
    bool own_ = false;
    uint64_t at_ = 0;     // bytes of the file handed to libpng so far
    bool cut_ = false;    // the file ended before IEND
    bool ended_ = false;  // IEND read
    bool rowsBegun_ = false, lastRowSeen_ = false;
    uint32_t nextRow_ = 0;  // of the pass being decoded
    int pass_ = 0, lastPass_ = 0;
    uint8_t block_[16 * 1024];
};
