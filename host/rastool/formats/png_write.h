// PNG written row by row, in the type a PNG tool would choose for the
// picture:
//
//   1 bit, black and white   1-bit grey (0 black, 1 white)
//   8-bit indices of a       the fewest bits of grey or palette for the
//   whole picture (writePng) indices used (png_depth.h)
//   grey levels              8-bit grey (4-bit grey for 16 steps of 17)
//   1, 4 or 8-bit indices    a palette file of the same depth, the colour
//                            map in its order
//   24 bits, at most 256     a palette file of 1, 2, 4 or 8 bits, the colours in
//   colours (PngColourProbe) the order they first appear; 8-bit grey when
//                            every colour is grey
//   24 bits otherwise        8-bit RGB
//
// The source's colour and text chunks (Picture::keptChunks) are written as
// they came: the colour ones after IHDR, before PLTE (the first of each type
// only, as PNG allows one), text where it was, before or after the image
// data. An iCCP is left out when the file is written grey and the source was
// colour, or the reverse: PNG takes a grey profile only in a grey file, an
// RGB one only in a colour one.
//
// Filters as libpng chooses them by default: adaptive for 8-bit grey and RGB,
// none for palette files and depths below 8. The image data are made by
// PngDeflater (png_deflate.h), on several threads for a large image; the
// file is written as the rows come, never held whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/rastool/formats/png_deflate.h"
#include "host/rastool/formats/png_depth.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/row_sink.h"
#include "host/rastool/sys/file_io.h"

struct PngWriteSettings {
    int level = 6;         // zlib's 0 (stored) to 9
    unsigned threads = 1;  // threads that deflate
};

// A first pass over 24-bit rows: are there at most 256 colours? It stops the
// reading (putRow returns false) at the first colour past 256 and for rows
// of other layouts, which need no count.
class PngColourProbe : public RowSink {
public:
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string*) override {
        complete_ = true;
        return true;
    }
    // Every row was seen and they hold at most 256 colours: the indexer that
    // numbered them, for PngWriter; else null.
    ColourIndexer* colours() { return complete_ ? indexer_.get() : nullptr; }

private:
    std::unique_ptr<ColourIndexer> indexer_;
    std::vector<uint8_t> indices_;
    uint32_t width_ = 0;
    bool complete_ = false;
};

class PngWriter : public RowSink {
public:
    // colours: a probe's indexer for 24-bit rows of at most 256 colours
    // (null: write them as RGB).
    PngWriter(const std::string& path, const PngWriteSettings& settings, ColourIndexer* colours)
        : path_(path), settings_(settings), colours_(colours) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string* error) override;
    // Chunks to copy into the file (kept by the caller until finish).
    void keepChunks(const std::vector<KeptChunk>* chunks) { chunks_ = chunks; }
    // After start: an iCCP was left out, its profile for colour in a grey
    // file, or for grey in a colour one.
    bool profileLeftOut() const { return profileLeftOut_; }
    // 8-bit indexed rows: the form their indices take (png_depth.h), from
    // the indices the whole picture uses (kept by the caller until finish).
    void useIndexForm(const PngIndexForm* form) { form_ = form; }

private:
    enum class Mode { Copy, InvertBits, Expand, IndexColours, MapIndices };
    bool writeChunk(const char* type, const uint8_t* data, size_t count, std::string* error);
    bool takeData(const uint8_t* bytes, size_t count, std::string* error);
    // The kept chunks of one place: colour ones, or text before or after the image data.
    bool writeKeptChunks(bool colour, bool afterImage, std::string* error);

    std::string path_;
    PngWriteSettings settings_;
    ColourIndexer* colours_;
    const std::vector<KeptChunk>* chunks_ = nullptr;
    const PngIndexForm* form_ = nullptr;
    bool writtenGrey_ = false;
    bool profileLeftOut_ = false;
    OutputFile file_;
    PngDeflater deflater_;
    Mode mode_ = Mode::Copy;
    RowExpander expander_;
    uint32_t width_ = 0;
    uint32_t rowBytes_ = 0;    // of a PNG row, without the filter byte
    int32_t packBits_ = 8;     // IndexColours: the palette file's depth
    uint8_t tailMask_ = 0xFF;  // the bits of a row's last byte that hold pixels
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> idat_;  // compressed bytes not yet in a chunk
};

// The whole picture through PngColourProbe and PngWriter; profileLeftOut
// (when given) says whether an iCCP was left out (PngWriter::profileLeftOut).
bool writePng(const std::string& path, const Picture& picture, const PngWriteSettings& settings, std::string* error,
              bool* profileLeftOut = nullptr);
