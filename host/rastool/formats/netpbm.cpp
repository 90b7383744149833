/*
 * Writes rows of any source layout as a netpbm file, binary or plain. start() settles the layout
 * and header, then planRows() picks from the shape and its colours the one plan that putRow()
 * follows for each row, so start() has to come before the first row. A binary row is built
 * straight in the output file's buffer; a plain one is built in binary form in plainRow_ and then
 * turned into text.
 */
#include "host/rastool/formats/netpbm.h"

#include <string.h>

#include <vector>

#include "host/rastool/image/row_convert.h"

// ---- writing -------------------------------------------------------------------

namespace {
std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

bool isBlackOrWhite(const Rgb& c) { return c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}; }

// A natural depth of 1 is not enough when there is a palette: red and white are two colours too,
// and PBM cannot hold the red. With no palette the depth decides.
bool onlyBlackAndWhite(const ImageShape& shape) {
    if (shape.naturalDepth != 1 || shape.palette.empty())
        return shape.naturalDepth == 1;
    for (const Rgb& c : shape.palette)
        if (!isBlackOrWhite(c))
            return false;
    return true;
}

}  // namespace

bool NetpbmWriter::start(const ImageShape& shape, std::string* error) {
    shape_ = shape;
    std::string header;
    const std::string size = std::to_string(shape.width) + " " + std::to_string(shape.height) + "\n";
    NetpbmKind kind = kind_;
    // The narrowest form that fits wins: a 1-bit red and white source fails the first test and,
    // not being grey, becomes PPM.
    if (kind == NetpbmKind::Pnm)
        kind = onlyBlackAndWhite(shape) ? NetpbmKind::Pbm : shape.grey ? NetpbmKind::Pgm : NetpbmKind::Ppm;
    switch (kind) {
        case NetpbmKind::Pbm:
            layout_ = Layout::Bits;
            header = (plain_ ? "P1\n" : "P4\n") + size;
            break;
        case NetpbmKind::Pgm:
            layout_ = Layout::Grey;
            header = (plain_ ? "P2\n" : "P5\n") + size + "255\n";
            break;
        case NetpbmKind::Pam:
            layout_ = shape.grey ? Layout::Grey : Layout::Rgb;
            header = "P7\nWIDTH " + std::to_string(shape.width) + "\nHEIGHT " + std::to_string(shape.height) +
                     (shape.grey ? "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
                                 : "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
            break;
        default:
            layout_ = Layout::Rgb;
            header = (plain_ ? "P3\n" : "P6\n") + size + "255\n";
            break;
    }
    // planRows() reads layout_, so it runs after the switch.
    planRows();
    return file_.create(path_, error) && file_.write(header.data(), header.size());
}

// How each row becomes the file's: as it is where the layouts agree, else
// through a table, and pixel by pixel with a check only where some colour
// of the source cannot be held.
void NetpbmWriter::planRows() {
    const ImageShape& s = shape_;
    // Starts false for 24-bit rows, which have no table to prove anything, so for PBM and PGM they
    // reach Check. For indexed rows every entry the depth can address counts, used or not: one red
    // entry among 16 sends a PGM to Check, which still succeeds when no pixel uses it.
    bool allHeld = s.indexed();
    for (uint32_t i = 0; s.indexed() && i < (1u << s.bitsPerPixel); ++i)
        allHeld = allHeld && (layout_ == Layout::Rgb ||
                              (layout_ == Layout::Grey ? s.colours[i].isGrey() : isBlackOrWhite(s.colours[i])));
    if (layout_ == Layout::Rgb) {
        plan_ = Plan::Expand;
        expander_.setUp(s, PixelBytes::Rgb);
    } else if (layout_ == Layout::Grey && indicesAreGreyLevels(s)) {
        plan_ = Plan::AsTheyAre;
    } else if (layout_ == Layout::Grey && allHeld) {
        plan_ = Plan::Expand;
        expander_.setUp(s, PixelBytes::Grey);
    } else if (layout_ == Layout::Bits && s.bitsPerPixel == 1 && allHeld) {
        // PBM's 1 is black: each source bit becomes 1 where its colour is.
        const uint8_t zero = s.colours[0] == Rgb{0, 0, 0} ? 0xFF : 0x00;
        const uint8_t one = s.colours[1] == Rgb{0, 0, 0} ? 0xFF : 0x00;
        // Sun's white 0 and black 1 are PBM's: a copy, not a look-up a byte.
        plan_ = zero == 0x00 && one == 0xFF ? Plan::BitCopy : Plan::BitTable;
        // A source bit of 1 takes its value from one, a 0 from zero: with black as 0 and white as
        // 1, zero is 0xFF and one is 0x00, so byte 0x0F becomes 0xF0.
        for (uint32_t b = 0; b < 256; ++b) bitTable_[b] = static_cast<uint8_t>((b & one) | (~b & zero));
    } else if (layout_ == Layout::Bits && allHeld) {
        plan_ = Plan::Pack;
        uint8_t bit[256];
        for (uint32_t i = 0; i < 256; ++i) bit[i] = s.colours[i] == Rgb{0, 0, 0} ? 1 : 0;
        expander_.setUpIndices(s.bitsPerPixel, bit);
    } else {
        plan_ = Plan::Check;
    }
    if (plan_ == Plan::Check)
        checkExpander_.setUp(s, PixelBytes::Rgb);
    // Check needs three bytes a pixel, Pack one; the extra byte keeps the buffer from being empty.
    if (plan_ == Plan::Pack || plan_ == Plan::Check)
        scratch_.resize(static_cast<size_t>(s.width) * 3 + 1);
}

bool NetpbmWriter::putRow(uint32_t y, const uint8_t* row, std::string* error) {
    const uint32_t width = shape_.width;
    const size_t bytes = layout_ == Layout::Bits   ? (static_cast<size_t>(width) + 7) / 8
                         : layout_ == Layout::Grey ? width
                                                   : static_cast<size_t>(width) * 3;
    // The extra byte keeps data() from being null for a row of no bytes, since a null out means a
    // failed write below.
    if (plain_ && plainRow_.size() < bytes + 1)
        plainRow_.resize(bytes + 1);
    uint8_t* out = plain_ ? plainRow_.data() : file_.reserve(bytes);
    if (out == nullptr)
        return file_.finish(error);  // reports the write that failed
    switch (plan_) {
        case Plan::AsTheyAre: memcpy(out, row, bytes); break;
        case Plan::Expand: expander_.expand(row, width, out); break;
        case Plan::BitTable:
        case Plan::BitCopy:
            if (plan_ == Plan::BitCopy)
                memcpy(out, row, bytes);
            else
                for (size_t i = 0; i < bytes; ++i) out[i] = bitTable_[row[i]];
            // The source's unused bits may hold anything, and an inverting table turns zeros into
            // ones: a 10-pixel row has 6 such bits in its second byte.
            if (bytes > 0)
                clearRowTail(out, width, 1);
            break;
        case Plan::Pack:
            expander_.expand(row, width, scratch_.data());
            packIndices(scratch_.data(), width, 1, out);
            break;
        case Plan::Check:
            if (!checkedRow(y, row, out, error))
                return false;
            break;
    }
    if (plain_)
        return writePlainRow(out, bytes) || file_.finish(error);  // finish() reports the write that failed
    file_.advance(bytes);
    return true;
}

bool NetpbmWriter::writePlainRow(const uint8_t* bytes, size_t count) {
    const size_t kLine = 70;
    std::string text;
    text.reserve(count * 4 + count / 16 + 2);
    size_t lineStart = 0;
    if (layout_ == Layout::Bits) {
        for (uint32_t x = 0; x < shape_.width; ++x) {
            // Breaks only before a further digit, so a width of 70 gives one full line and no
            // empty one, and 150 gives lines of 70, 70 and 10.
            if (text.size() - lineStart == kLine) {
                text += '\n';
                lineStart = text.size();
            }
            text += (bytes[x >> 3] >> (7 - (x & 7)) & 1) ? '1' : '0';
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const std::string sample = std::to_string(bytes[i]);
            // The 1 is the space before the sample. Seventeen samples of 255 fill 67 characters;
            // another 255 would make 71 and starts a new line, while 99 makes 70 and stays.
            if (text.size() > lineStart && text.size() - lineStart + 1 + sample.size() > kLine) {
                text += '\n';
                lineStart = text.size();
            } else if (text.size() > lineStart) {
                text += ' ';
            }
            text += sample;
        }
    }
    text += '\n';
    return file_.write(text.data(), text.size());
}

// Pixel by pixel, stopping at the first the output cannot hold.
bool NetpbmWriter::checkedRow(uint32_t y, const uint8_t* row, uint8_t* out, std::string* error) {
    const uint32_t width = shape_.width;
    // Only black pixels set bits below, so white pixels and the row's padding rely on these zeros.
    if (layout_ == Layout::Bits)
        memset(out, 0, (static_cast<size_t>(width) + 7) / 8);
    const uint8_t* pixels = row;
    // 24-bit rows with red first are read where they are; others become red-green-blue in
    // scratch_.
    if (shape_.indexed() || !shape_.redFirst) {
        checkExpander_.expand(row, width, scratch_.data());
        pixels = scratch_.data();
    }
    for (uint32_t x = 0; x < width; ++x, pixels += 3) {
        const Rgb c{pixels[0], pixels[1], pixels[2]};
        if (layout_ == Layout::Grey && c.isGrey()) {
            out[x] = c.red;
        } else if (layout_ == Layout::Bits && isBlackOrWhite(c)) {
            // One channel is enough to tell black from white here. Pixel 10, if black, sets 0x20
            // in byte 1.
            if (c.red == 0)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            *error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(c) +
                     (layout_ == Layout::Grey ? ", not grey: PGM holds grey levels only"
                                              : ", neither black nor white: PBM holds only those two") +
                     "; write .ppm, .pam or .png instead";
            return false;
        }
    }
    return true;
}
