// Reading netpbm files, plain and binary, as the netpbm format pages define
// them:
//
//   P1 P2 P3  plain PBM, PGM, PPM: "Pn", width, height, [maxval], then every
//             sample as ASCII decimal; numbers are separated by any white
//             space, PBM digits need none. A '#' starts a comment that runs
//             to the end of its line, anywhere before the last sample.
//   P4 P5 P6  binary: the same header, one white-space byte after it, then
//             the samples: PBM 8 pixels a byte (most significant bit first);
//             PGM and PPM one byte a sample when maxval < 256, else two,
//             most significant byte first.
//   P7        PAM: lines WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE, ENDHDR, then
//             DEPTH samples a pixel, laid out as for P5/P6.
//
// In PBM 1 is black. maxval is 1 to 65535; a sample above it is an error, as
// in netpbm. Samples are scaled to 0-255 as pamdepth scales them: value *
// 255 / maxval, rounded to the nearest.
#include <ctype.h>
#include <string.h>

#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/palette_choice.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/image/sample_scale.h"
#include "host/rastool/sys/big_endian.h"
#include "host/rastool/sys/decimal.h"
#include "raster/row_layout.h"

namespace {
const uint32_t kMaxSample = 65535;
// A whole picture is read in pieces of about this many bytes; rows wanted
// blue first are swapped a piece at a time: well inside a second-level cache.
const size_t kSwapBlockBytes = 256 * 1024;

typedef NetpbmHeader Header;

// A byte of a header or a plain raster: a comment reads as the line end that
// closes it.
int nextTextByte(InputFile& in) {
    int c = in.next();
    if (c == '#')
        while (c != '\n' && c != '\r' && c != -1) c = in.next();
    return c;
}

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next decimal number, skipping white space and comments before it. The
// byte that ends it (white space, or the end of the file) is consumed, as
// netpbm does: after the last header field of a binary file it is the one
// white-space byte before the samples.
enum class Number { Read, Missing, TooLarge, End };
Number readNumber(InputFile& in, uint32_t limit, uint32_t* value) {
    int c = nextTextByte(in);
    while (isWhite(c)) c = nextTextByte(in);
    if (c == -1)
        return Number::End;
    if (c < '0' || c > '9')
        return Number::Missing;
    uint64_t v = 0;
    bool tooLarge = false;
    for (; c >= '0' && c <= '9'; c = nextTextByte(in)) {
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (v > limit) {
            tooLarge = true;
            v = limit + 1ull;  // keeps v small while the digits run on
        }
    }
    if (c != -1 && !isWhite(c))
        return Number::Missing;
    *value = static_cast<uint32_t>(v);
    return tooLarge ? Number::TooLarge : Number::Read;
}

bool readClassicHeader(InputFile& in, Header* header, std::string* error) {
    const char* names[] = {"width", "height", "maxval"};
    const uint32_t limits[] = {0x7FFFFFFF, 0x7FFFFFFF, kMaxSample};
    uint32_t* values[] = {&header->width, &header->height, &header->maxval};
    const int fields = header->bits() ? 2 : 3;
    for (int i = 0; i < fields; ++i) {
        const Number got = readNumber(in, limits[i], values[i]);
        if (got == Number::TooLarge && i == 2) {
            *error = "maxval is above 65535, the largest netpbm allows";
            return false;
        }
        if (got != Number::Read) {
            *error = std::string("the header has no valid ") + names[i];
            return false;
        }
    }
    header->depth = header->type == '3' || header->type == '6' ? 3 : 1;
    if (header->bits())
        header->maxval = 1;
    return true;
}

bool readLine(InputFile& in, std::string* line) {
    line->clear();
    int c;
    while ((c = in.next()) != -1 && c != '\n')
        if (line->size() < 200)
            *line += static_cast<char>(c);
    return c != -1 || !line->empty();
}

bool readPamHeader(InputFile& in, Header* header, std::string* error) {
    // The rest of the "P7" line.
    std::string line;
    readLine(in, &line);
    bool ended = false, seenWidth = false, seenHeight = false;
    while (!ended && readLine(in, &line)) {
        size_t start = 0;
        while (start < line.size() && isspace(static_cast<unsigned char>(line[start]))) ++start;
        if (start == line.size() || line[start] == '#')
            continue;
        size_t split = line.find_first_of(" \t\r", start);
        const std::string key = line.substr(start, split == std::string::npos ? std::string::npos : split - start);
        std::string value;
        if (split != std::string::npos) {
            const size_t first = line.find_first_not_of(" \t\r", split);
            const size_t last = line.find_last_not_of(" \t\r");
            if (first != std::string::npos)
                value = line.substr(first, last - first + 1);
        }
        bool good = true;
        if (key == "ENDHDR")
            ended = true;
        else if (key == "WIDTH")
            good = seenWidth = parseDecimal(value, 0x7FFFFFFF, &header->width);
        else if (key == "HEIGHT")
            good = seenHeight = parseDecimal(value, 0x7FFFFFFF, &header->height);
        else if (key == "DEPTH")
            good = parseDecimal(value, 4, &header->depth);
        else if (key == "MAXVAL")
            good = parseDecimal(value, kMaxSample, &header->maxval);
        else if (key == "TUPLTYPE")
            header->tupleType = value;
        if (!good) {
            *error = "the PAM header line '" + line + "' is not valid";
            return false;
        }
    }
    if (!ended) {
        *error = "the PAM header has no ENDHDR line";
        return false;
    }
    // A line that is not there leaves its field 0, which no valid line gives
    // DEPTH or MAXVAL (WIDTH 0 and HEIGHT 0 are refused with the other forms).
    const char* names[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    const bool given[] = {seenWidth, seenHeight, header->depth != 0, header->maxval != 0};
    std::string missing;
    for (int i = 0; i < 4; ++i)
        if (!given[i])
            missing += std::string(missing.empty() ? "" : ", ") + names[i];
    if (!missing.empty()) {
        *error = "the PAM header lacks " + missing;
        return false;
    }
    return true;
}

// Where each channel of a pixel goes; alpha is checked, then dropped.
struct Channels {
    bool grey;   // one colour channel
    bool alpha;  // one more channel after the colour
};

bool channelsOf(const Header& header, Channels* channels, std::string* error) {
    const std::string& t = header.tupleType;
    const uint32_t colour = header.depth >= 3 ? 3 : 1;
    channels->grey = colour == 1;
    channels->alpha = header.depth == colour + 1;
    const bool known = t.empty() || t == "GRAYSCALE" || t == "BLACKANDWHITE" || t == "RGB" || t == "GRAYSCALE_ALPHA" ||
                       t == "BLACKANDWHITE_ALPHA" || t == "RGB_ALPHA";
    if (!known || header.depth > colour + 1) {
        *error =
            "PAM tuple type '" + t + "' with depth " + std::to_string(header.depth) + " is not an image rastool reads";
        return false;
    }
    return true;
}

// Turns samples into 8-bit values, checking each against maxval.
class SampleScale {
public:
    explicit SampleScale(uint32_t maxval) : maxval_(maxval), table_(maxval + 1) {
        for (uint32_t v = 0; v <= maxval; ++v) table_[v] = sampleTo8(v, maxval);
    }
    bool fits(uint32_t sample) const { return sample <= maxval_; }
    uint8_t operator[](uint32_t sample) const { return table_[sample]; }
    uint32_t maxval() const { return maxval_; }

private:
    uint32_t maxval_;
    std::vector<uint8_t> table_;
};

std::string aboveMaxval(uint32_t sample, uint32_t x, uint32_t y, uint32_t maxval) {
    return "sample " + std::to_string(sample) + " of pixel (" + std::to_string(x) + ", " + std::to_string(y) +
           ") is above the file's maxval " + std::to_string(maxval);
}

const char kTruncated[] = "the file ends before its last row";

// One row of a plain file: samples samples a pixel, as ASCII, into a row of
// the picture's layout (1 bit for P1, else 8-bit grey or 24-bit colour).
bool readPlainRow(InputFile& in, const Header& header, const SampleScale& scale, uint32_t y, uint8_t* out,
                  std::string* error) {
    const uint32_t samples = header.depth;
    if (header.bits())
        memset(out, 0, (header.width + 7) / 8);
    for (uint32_t x = 0; x < header.width; ++x) {
        uint32_t value[3] = {0, 0, 0};
        for (uint32_t s = 0; s < samples; ++s) {
            if (header.bits()) {
                int c = nextTextByte(in);
                while (isWhite(c)) c = nextTextByte(in);
                if (c == -1) {
                    *error = kTruncated;
                    return false;
                }
                if (c != '0' && c != '1') {
                    *error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not 0 or 1";
                    return false;
                }
                if (c == '1')  // 1 is black, as in the picture's 1-bit rows
                    out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                continue;
            }
            const Number got = readNumber(in, kMaxSample, &value[s]);
            if (got == Number::End || got == Number::Missing) {
                *error = got == Number::End
                             ? kTruncated
                             : "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not a decimal number";
                return false;
            }
            if (got == Number::TooLarge || !scale.fits(value[s])) {
                *error = got == Number::TooLarge ? aboveMaxval(kMaxSample + 1, x, y, scale.maxval())
                                                 : aboveMaxval(value[s], x, y, scale.maxval());
                return false;
            }
        }
        if (header.bits())
            continue;
        if (samples == 1)
            *out++ = scale[value[0]];
        else
            for (int c = 0; c < 3; ++c) *out++ = scale[value[c]];
    }
    return true;
}

// The fewest bytes the samples of the header take: binary rows exactly, a
// plain file one character a sample at least.
uint64_t leastSampleBytes(const Header& header) {
    const uint64_t pixels = static_cast<uint64_t>(header.width) * header.height;
    if (header.type == '4')
        return (static_cast<uint64_t>(header.width) + 7) / 8 * header.height;
    const uint64_t samples = pixels * (header.bits() ? 1 : header.depth);
    return header.plain() || header.maxval < 256 ? samples : samples * 2;
}

// A binary PPM of 8-bit samples as 8-bit indices: read a block of rows at a
// time into one small buffer and indexed from there. At the first colour
// past the limit the picture becomes 24-bit: the rows indexed so far are
// expanded from their colours, the rest read straight into it.
bool readIndexedPpm(InputFile& in, uint32_t limit, Picture* picture, std::string* error) {
    ImageShape& shape = picture->shape;
    const uint32_t width = shape.width, height = shape.height;
    shape.bitsPerPixel = 8;
    if (!allocatePicture(picture, error))
        return false;
    const size_t fileRowBytes = static_cast<size_t>(width) * 3;
    const uint32_t blockRows = fileRowBytes == 0 || fileRowBytes >= FILE_TRANSFER_SIZE
                                   ? 1
                                   : static_cast<uint32_t>(FILE_TRANSFER_SIZE / fileRowBytes);
    std::vector<uint8_t> block(fileRowBytes * blockRows);
    ColourIndexer indexer(limit, true);
    for (uint32_t y = 0; y < height; y += blockRows) {
        const uint32_t rows = height - y < blockRows ? height - y : blockRows;
        if (in.readBlock(block.data(), fileRowBytes * rows) != fileRowBytes * rows) {
            *error = kTruncated;
            return false;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* source = block.data() + fileRowBytes * r;
            uint8_t* out = picture->row(y + r);
            if (indexer.indexRow(source, width, out) == width) {
                clearRowTail(out, width, 8);
                continue;
            }
            // Too many colours: 24-bit rows after all.
            Picture wide;
            wide.shape = shape;
            wide.shape.bitsPerPixel = 24;
            if (!allocatePicture(&wide, error))
                return false;
            const Rgb* colours = indexer.colours();
            for (uint32_t done = 0; done < y + r; ++done) {
                const uint8_t* indices = picture->row(done);
                uint8_t* rgb = wide.row(done);
                for (uint32_t x = 0; x < width; ++x, rgb += 3) {
                    const Rgb& c = colours[indices[x]];
                    rgb[0] = c.red;
                    rgb[1] = c.green;
                    rgb[2] = c.blue;
                }
            }
            for (uint32_t left = r; left < rows; ++left)
                memcpy(wide.row(y + left), block.data() + fileRowBytes * left, fileRowBytes);
            for (uint32_t rest = y + rows; rest < height; ++rest)
                if (in.readBlock(wide.row(rest), fileRowBytes) != fileRowBytes) {
                    *error = kTruncated;
                    return false;
                }
            for (uint32_t row = 0; row < height; ++row) clearRowTail(wide.row(row), width, 24);
            *picture = std::move(wide);
            return true;
        }
    }
    indexer.describe(&shape);
    return true;
}

// A file that cannot hold its samples costs no memory: refused before the
// picture is allocated (fileSize is -1 when it is not known).
bool fileHoldsSamples(const Header& header, int64_t fileSize, std::string* error) {
    if (fileSize < 0 || leastSampleBytes(header) <= static_cast<uint64_t>(fileSize))
        return true;
    *error = "the file ends before its last row (" + std::to_string(header.width) + " x " +
             std::to_string(header.height) + " pixels need at least " + std::to_string(leastSampleBytes(header)) +
             " bytes, the file has " + std::to_string(fileSize) + ")";
    return false;
}

// Rows in the layout closest to the file's: PBM's bits as 1-bit rows
// (white 0, black 1), grey as 8-bit grey levels, colour as 24-bit RGB.
void chooseRowLayout(const Header& header, const Channels& channels, ImageShape* shape) {
    shape->width = header.width;
    shape->height = header.height;
    shape->grey = channels.grey;
    const bool bilevel = header.bits() || header.tupleType.rfind("BLACKANDWHITE", 0) == 0;
    shape->naturalDepth = bilevel ? 1 : channels.grey ? 8 : 24;
    if (header.bits())
        useWhiteThenBlack(shape);
    else if (channels.grey)
        useGreyLevels(shape);
    else
        shape->bitsPerPixel = 24;
}

bool readPlainRows(InputFile& in, const Header& header, Picture* picture, std::string* error) {
    const SampleScale scale(header.maxval);
    for (uint32_t y = 0; y < header.height; ++y) {
        if (!readPlainRow(in, header, scale, y, picture->row(y), error))
            return false;
        clearRowTail(picture->row(y), header.width, picture->shape.bitsPerPixel);
    }
    return true;
}

// PBM, and PGM and PPM with maxval 255, hold the picture's rows but for
// their padding.
bool holdsPictureRows(const Header& header) {
    return header.type == '4' || ((header.type == '5' || header.type == '6') && header.maxval == 255);
}

// Read straight into the picture, rows without padding as one run of pieces
// (several threads read a large file's), padded ones a row at a time. Rows
// wanted blue first are swapped in place a piece at a time, right after the
// piece is read, while it is in the cache.
bool readPictureRows(InputFile& in, const Header& header, const NetpbmReadWish& wish, Picture* picture,
                     std::string* error) {
    const uint32_t width = header.width, height = header.height;
    // The picture is allocated: its rows fit in 32 bits.
    const size_t fileRowBytes = static_cast<size_t>(unpaddedRowLength(width, picture->shape.bitsPerPixel));
    const bool whole = fileRowBytes == picture->rowBytes();
    const bool swap = wish.blueFirst && header.type == '6';
    if (whole) {
        // Rows of a width of 0 have no bytes: nothing to divide by.
        const size_t pieceRows =
            fileRowBytes == 0 || fileRowBytes >= kSwapBlockBytes ? 1 : kSwapBlockBytes / fileRowBytes;
        const size_t bytes = fileRowBytes * height;
        PieceRead swapRows;
        if (swap)
            swapRows = [fileRowBytes, width](uint8_t* piece, size_t pieceBytes) {
                for (size_t at = 0; at < pieceBytes; at += fileRowBytes) swapRedAndBlue(piece + at, width, piece + at);
            };
        if (bytes > 0 &&
            in.readPieces(picture->row(0), bytes, fileRowBytes * pieceRows, swapRows, wish.spreadReads) != bytes) {
            *error = kTruncated;
            return false;
        }
    } else {
        for (uint32_t y = 0; y < height; ++y) {
            if (in.readBlock(picture->row(y), fileRowBytes) != fileRowBytes) {
                *error = kTruncated;
                return false;
            }
            if (swap)
                swapRedAndBlue(picture->row(y), width, picture->row(y));
        }
    }
    for (uint32_t y = 0; y < height && (header.type == '4' || !whole); ++y)
        clearRowTail(picture->row(y), width, picture->shape.bitsPerPixel);
    if (swap)
        picture->shape.redFirst = false;
    return true;
}

// Every other binary file: each row read whole, its samples checked against
// maxval and scaled to 8 bits, alpha dropped.
bool readScaledRows(InputFile& in, const Header& header, const Channels& channels, Picture* picture, std::string* error,
                    ReadNotes* notes) {
    const uint32_t width = header.width, height = header.height;
    const SampleScale scale(header.maxval);
    const uint32_t samples = header.bits() ? 0 : header.depth;
    const uint32_t sampleBytes = header.maxval > 255 ? 2 : 1;
    // width * samples * sampleBytes fits: allocatePicture refuses widths
    // whose rows of 8 bytes a pixel would not fit in 32 bits.
    const size_t rowBytes =
        header.bits() ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * samples * sampleBytes;
    std::vector<uint8_t> row(rowBytes > 0 ? rowBytes : 1);
    for (uint32_t y = 0; y < height; ++y) {
        if (in.readBlock(row.data(), rowBytes) != rowBytes) {
            *error = kTruncated;
            return false;
        }
        uint8_t* out = picture->row(y);
        const uint8_t* in8 = row.data();
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t value[4];
            for (uint32_t s = 0; s < samples; ++s, in8 += sampleBytes) {
                value[s] = sampleBytes == 2 ? bigEndian16(in8) : in8[0];
                if (!scale.fits(value[s])) {
                    *error = aboveMaxval(value[s], x, y, header.maxval);
                    return false;
                }
            }
            if (channels.grey) {
                *out++ = scale[value[0]];
            } else {
                *out++ = scale[value[0]];
                *out++ = scale[value[1]];
                *out++ = scale[value[2]];
            }
            if (channels.alpha && value[samples - 1] != header.maxval)
                notes->alphaDropped = true;
        }
        clearRowTail(picture->row(y), width, picture->shape.bitsPerPixel);
    }
    return true;
}

bool readPixels(InputFile& in, const Header& header, int64_t fileSize, Picture* picture, std::string* error,
                ReadNotes* notes, const NetpbmReadWish& wish) {
    if (!fileHoldsSamples(header, fileSize, error))
        return false;
    Channels channels = {header.depth == 1, false};
    if (header.type == '7' && !channelsOf(header, &channels, error))
        return false;
    chooseRowLayout(header, channels, &picture->shape);
    if (wish.indexLimit > 0 && header.type == '6' && header.maxval == 255)
        return readIndexedPpm(in, wish.indexLimit, picture, error);
    if (!allocatePicture(picture, error))
        return false;
    notes->deepSamples = header.maxval > 255;
    if (header.plain())
        return readPlainRows(in, header, picture, error);
    if (holdsPictureRows(header))
        return readPictureRows(in, header, wish, picture, error);
    return readScaledRows(in, header, channels, picture, error, notes);
}
}  // namespace

namespace {
bool readHeader(InputFile& in, Header* header, std::string* error) {
    const int p = in.next(), type = in.next();
    header->type = static_cast<char>(type);
    if (p != 'P' || type < '1' || type > '7') {
        *error = "not a netpbm file (it does not begin with P1 to P7)";
        return false;
    }
    const bool headerRead = type == '7' ? readPamHeader(in, header, error) : readClassicHeader(in, header, error);
    if (!headerRead)
        return false;
    if (header->maxval == 0) {
        *error = "maxval 0 is not valid";
        return false;
    }
    // No picture: netpbm refuses it too, and no reader may loop over rows
    // that take no bytes.
    if (header->width == 0 || header->height == 0) {
        *error = "the image has no pixels (the header says " + std::to_string(header->width) + " x " +
                 std::to_string(header->height) + ")";
        return false;
    }
    return true;
}
}  // namespace

bool readNetpbmHeader(const std::string& path, NetpbmHeader* header, std::string* error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    const bool read = readHeader(in, header, error);
    return !in.readFailed(error) && read;
}

bool readNetpbm(const std::string& path, Picture* picture, std::string* error, ReadNotes* notes,
                const NetpbmReadWish& wish) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    Header header;
    // A failed read ends the data as the end of the file would: it is the cause.
    const bool read = readHeader(in, &header, error) && readPixels(in, header, in.size(), picture, error, notes, wish);
    return !in.readFailed(error) && read;
}
