// netpbm files. Read: plain P1 to P3 and binary P4 to P7, maxval up to 65535
// (netpbm_reader.cpp describes the layouts). Written: binary PBM (P4), PGM
// (P5), PPM (P6), PAM (P7), 8-bit samples.
//
// Alpha channels are read and dropped: the picture has none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/rastool/formats/read_notes.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/row_sink.h"
#include "host/rastool/sys/file_io.h"

enum class NetpbmKind {
    Pbm,  // black and white only
    Pgm,  // grey only
    Ppm,
    Pam,  // GRAYSCALE for a grey source, else RGB
    Pnm,  // whichever of PBM, PGM and PPM fits the source
};

// A netpbm header as stored.
struct NetpbmHeader {
    char type = 0;  // '1' .. '7'
    uint32_t width = 0, height = 0;
    uint32_t depth = 0;     // samples a pixel
    uint32_t maxval = 0;    // 1 for PBM
    std::string tupleType;  // PAM only
    bool plain() const { return type <= '3'; }
    bool bits() const { return type == '1' || type == '4'; }
};

// Reads the header only; false with a message when it is not valid.
bool readNetpbmHeader(const std::string& path, NetpbmHeader* header, std::string* error);

// Reads any of the seven into the layout closest to the file's (picture.h):
// PBM as 1-bit rows (white 0, black 1), grey as 8-bit rows of grey levels,
// colour as 24-bit red-green-blue rows. notes tells what was left out.
//
// What the picture is to become, where a layout other than the file's
// closest saves work later. Both are wishes: the picture's shape tells what
// was done.
struct NetpbmReadWish {
    // 0 or up to 256, for a picture that is to be written with at most that
    // many colours: a binary PPM of 8-bit samples then comes as 8-bit
    // indices, as indexInPlace (palette_choice.h) leaves a picture, each row
    // indexed as it is read, so that its 24-bit rows are never made. A file
    // of more colours comes as 24-bit rows all the same.
    uint32_t indexLimit = 0;
    // For a picture that is to be written as 24-bit Sun Raster rows: a
    // binary PPM of 8-bit samples comes as blue-green-red rows, each block
    // of rows swapped right after it is read, while it is still in the
    // cache, instead of in a pass of its own over the whole picture later.
    bool blueFirst = false;
    // A large binary file may be read by several threads at once
    // (sys/spread_read.h); off in a batch, whose files run in parallel.
    bool spreadReads = true;
};
bool readNetpbm(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes,
                const NetpbmReadWish& wish = NetpbmReadWish());

// Writes rows as they come, in any layout: PBM's and PGM's rows are copied
// from 1-bit rows with white then black and from 8-bit rows of grey levels,
// other indexed rows go through a table of their colours, 24-bit rows are
// copied or have red and blue swapped. PBM and PGM stop with a message at the
// first pixel they cannot hold.
//
// plain writes the ASCII forms P1, P2 and P3 instead of P4, P5 and P6 (PAM has
// none): PBM as 0 and 1 digits, PGM and PPM as decimal samples separated by
// one space; each row starts a line, and no line is longer than 70
// characters, as the format asks.
class NetpbmWriter : public RowSink {
public:
    NetpbmWriter(const std::string& path, NetpbmKind kind, bool plain = false)
        : path_(path), kind_(kind), plain_(plain) {}
    bool start(const ImageShape& shape, std::string* error) override;
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override;
    bool finish(std::string* error) override { return file_.finish(error); }

private:
    enum class Layout { Bits, Grey, Rgb };
    enum class Plan {
        AsTheyAre,  // the rows are the file's
        Expand,     // through a table of the colours, or a swap
        BitTable,   // 1 bit to PBM, a whole byte at a time
        BitCopy,    // 1 bit to PBM, white 0 and black 1 as PBM has them: the bytes as they are
        Pack,       // indices to PBM's bits
        Check,      // pixel by pixel, some colour of the source may not fit
    };
    void planRows();
    bool checkedRow(uint32_t y, const uint8_t* row, uint8_t* out, std::string* error);
    // A row of count bytes in the binary form, written in the plain form;
    // false when a write failed.
    bool writePlainRow(const uint8_t* bytes, size_t count);

    std::string path_;
    NetpbmKind kind_;
    bool plain_;
    std::vector<uint8_t> plainRow_;  // the binary row before it is written as text
    Layout layout_ = Layout::Rgb;
    Plan plan_ = Plan::Expand;
    ImageShape shape_;
    OutputFile file_;
    RowExpander expander_, checkExpander_;
    uint8_t bitTable_[256] = {};
    std::vector<uint8_t> scratch_;
};
