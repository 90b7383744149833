// netpbm files. Read: plain P1 to P3 and binary P4 to P7, maxval up to 65535
// (netpbm_reader.cpp describes the layouts). Written: binary PBM (P4), PGM
// (P5), PPM (P6), PAM (P7), 8-bit samples.
//
// Alpha channels are read and dropped: the picture has none.
#pragma once

#include <memory>
#include <string>

#include "host/rastool/file_io.h"
#include "host/rastool/picture.h"
#include "host/rastool/read_notes.h"
#include "host/rastool/row_sink.h"

enum class NetpbmKind {
    Pbm,  // black and white only
    Pgm,  // grey only
    Ppm,
    Pam,  // GRAYSCALE for a grey source, else RGB
    Pnm,  // whichever of PBM, PGM and PPM fits the source
};

// Reads any of the seven. notes tells what was left out.
bool readNetpbm(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes);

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
