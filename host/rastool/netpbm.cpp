/*
 * Writes binary netpbm files row by row, from rows that arrive as 3-byte red, green, blue pixels.
 * start settles the layout and writes the header; then, for each row, the caller fills the buffer
 * that rowTarget returns and calls rowDone, which checks and converts the row where the layout is
 * not RGB. RGB rows normally go straight into the output file's buffer, the others through
 * scratch_. copyRows drives this sequence for a whole Picture.
 */
#include "host/rastool/netpbm.h"

#include <string.h>

#include <vector>

// ---- writing -------------------------------------------------------------------

namespace {
std::string describe(const uint8_t* rgb) {
    return "(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

// A natural depth of 1 is not enough, since a 1-bit map may hold other colours: red and white
// entries give false, while an empty map counts as black and white.
bool onlyBlackAndWhite(const ImageShape& shape) {
    if (shape.naturalDepth != 1 || shape.palette.empty())
        return shape.naturalDepth == 1;
    for (const Rgb& c : shape.palette)
        if (c != Rgb{0, 0, 0} && c != Rgb{255, 255, 255})
            return false;
    return true;
}
}  // namespace

bool NetpbmWriter::start(const ImageShape& shape, std::string* error) {
    width_ = shape.width;
    std::string header;
    const std::string size = std::to_string(shape.width) + " " + std::to_string(shape.height) + "\n";
    NetpbmKind kind = kind_;
    if (kind == NetpbmKind::Pnm)
        kind = onlyBlackAndWhite(shape) ? NetpbmKind::Pbm : shape.grey ? NetpbmKind::Pgm : NetpbmKind::Ppm;
    switch (kind) {
        case NetpbmKind::Pbm:
            layout_ = Layout::Bits;
            header = "P4\n" + size;
            break;
        case NetpbmKind::Pgm:
            layout_ = Layout::Grey;
            header = "P5\n" + size + "255\n";
            break;
        case NetpbmKind::Pam:
            layout_ = shape.grey ? Layout::Grey : Layout::Rgb;
            header = "P7\nWIDTH " + std::to_string(shape.width) + "\nHEIGHT " + std::to_string(shape.height) +
                     (shape.grey ? "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
                                 : "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
            break;
        default:
            layout_ = Layout::Rgb;
            header = "P6\n" + size + "255\n";
            break;
    }
    if (layout_ != Layout::Rgb)
        scratch_.reset(new uint8_t[static_cast<size_t>(width_) * 3 + 1]);
    return file_.create(path_, error) && file_.write(header.data(), header.size());
}

uint8_t* NetpbmWriter::rowTarget(uint32_t) {
    target_ = layout_ == Layout::Rgb ? file_.reserve(static_cast<size_t>(width_) * 3) : nullptr;
    // For RGB, null means that reserve failed. This method cannot report errors, so the caller
    // still gets a buffer to fill, and target_ stays null to make rowDone report the failure.
    if (target_ == nullptr) {
        if (!scratch_)
            scratch_.reset(new uint8_t[static_cast<size_t>(width_) * 3 + 1]);
        return scratch_.get();
    }
    return target_;
}

bool NetpbmWriter::rowDone(uint32_t y, std::string* error) {
    if (layout_ == Layout::Rgb) {
        if (target_ == nullptr)
            return file_.finish(error);  // reports the write that failed
        file_.advance(static_cast<size_t>(width_) * 3);
        return true;
    }
    const uint8_t* rgb = scratch_.get();
    const size_t bytes = layout_ == Layout::Bits ? (static_cast<size_t>(width_) + 7) / 8 : width_;
    uint8_t* out = file_.reserve(bytes);
    if (out == nullptr)
        return file_.finish(error);
    // Black pixels are OR-ed in below, so the packed row has to start as zeros; this also leaves
    // the bits after the last pixel 0.
    if (layout_ == Layout::Bits)
        memset(out, 0, bytes);
    for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
        const bool grey = rgb[0] == rgb[1] && rgb[1] == rgb[2];
        if (layout_ == Layout::Grey && grey) {
            out[x] = rgb[0];
        } else if (layout_ == Layout::Bits && grey && (rgb[0] == 0 || rgb[0] == 255)) {
            // A set bit is black, the leftmost pixel in the highest bit: black at x = 10 sets 0x20
            // in byte 1.
            if (rgb[0] == 0)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            *error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(rgb) +
                     (layout_ == Layout::Grey ? ", not grey: PGM holds grey levels only"
                                              : ", neither black nor white: PBM holds only those two") +
                     "; write .ppm, .pam or .png instead";
            return false;
        }
    }
    // Reached only when the whole row fitted; a refused pixel returns before this.
    file_.advance(bytes);
    return true;
}

bool copyRows(const Picture& picture, RowSink& sink, std::string* error) {
    if (!sink.start(picture.shape, error))
        return false;
    const size_t rowBytes = static_cast<size_t>(picture.shape.width) * 3;
    for (uint32_t y = 0; y < picture.shape.height; ++y) {
        memcpy(sink.rowTarget(y), picture.row(y), rowBytes);
        if (!sink.rowDone(y, error))
            return false;
    }
    return sink.finish(error);
}
