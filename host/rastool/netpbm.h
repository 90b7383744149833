// netpbm files, binary forms: PBM (P4), PGM (P5), PPM (P6), PAM (P7).
//
//   P4/P5/P6  "Pn" width height [maxval] in ASCII, separated by white space
//             and # comments, one white-space byte, then the samples; PBM has
//             no maxval, 8 pixels a byte, most significant bit first, 1 black
//   P7        "P7" lines WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE, ENDHDR,
//             then DEPTH samples a pixel
//
// Samples are one byte (maxval 1 to 255; other maxvals are scaled to 0-255).
// Alpha channels are read and dropped: Sun Raster has none.
#pragma once

#include <memory>
#include <string>

#include "host/rastool/file_io.h"
#include "host/rastool/picture.h"
#include "host/rastool/row_sink.h"

enum class NetpbmKind {
    Pbm,  // black and white only
    Pgm,  // grey only
    Ppm,
    Pam,  // GRAYSCALE for a grey source, else RGB
    Pnm,  // whichever of PBM, PGM and PPM fits the source
};

// Reads any of the four. warning gets a note when something was dropped.
bool readNetpbm(const std::string& path, Picture* picture, std::string* error, std::string* warning);

// Writes rows as they come. PBM and PGM stop with a message at the first
// pixel they cannot hold.
class NetpbmWriter : public RowSink {
public:
    NetpbmWriter(const std::string& path, NetpbmKind kind) : path_(path), kind_(kind) {}
    bool start(const ImageShape& shape, std::string* error) override;
    uint8_t* rowTarget(uint32_t y) override;
    bool rowDone(uint32_t y, std::string* error) override;
    bool finish(std::string* error) override { return file_.finish(error); }

private:
    enum class Layout { Bits, Grey, Rgb };

    std::string path_;
    NetpbmKind kind_;
    Layout layout_ = Layout::Rgb;
    uint32_t width_ = 0;
    OutputFile file_;
    std::unique_ptr<uint8_t[]> scratch_;  // RGB row for the layouts that are not RGB
    uint8_t* target_ = nullptr;
};
