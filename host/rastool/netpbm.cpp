#include "host/rastool/netpbm.h"

#include <ctype.h>
#include <string.h>

#include <vector>

namespace {
// ---- reading -------------------------------------------------------------------

// A header token: skips white space and comments, stops after the one
// white-space byte that ends the token.
bool readToken(InputFile& in, std::string* token) {
    token->clear();
    int c = in.next();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1) c = in.next();
        } else if (c != -1 && isspace(c)) {
            c = in.next();
        } else {
            break;
        }
    }
    while (c != -1 && !isspace(c) && c != '#' && token->size() < 80) {
        *token += static_cast<char>(c);
        c = in.next();
    }
    return !token->empty() && (c == -1 || isspace(c));
}

bool parseNumber(const std::string& text, uint32_t limit, uint32_t* value) {
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return v <= limit;
}

struct Header {
    char type = 0;  // '4' .. '7'
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
};

bool readClassicHeader(InputFile& in, Header* header, std::string* error) {
    std::string token;
    const char* names[] = {"width", "height", "maxval"};
    uint32_t* values[] = {&header->width, &header->height, &header->maxval};
    const int fields = header->type == '4' ? 2 : 3;
    for (int i = 0; i < fields; ++i) {
        if (!readToken(in, &token) || !parseNumber(token, i == 2 ? 65535 : 0x7FFFFFFF, values[i])) {
            *error = std::string("the header has no valid ") + names[i];
            return false;
        }
    }
    header->depth = header->type == '6' ? 3 : 1;
    if (header->type == '4')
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
    bool ended = false;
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
            good = parseNumber(value, 0x7FFFFFFF, &header->width);
        else if (key == "HEIGHT")
            good = parseNumber(value, 0x7FFFFFFF, &header->height);
        else if (key == "DEPTH")
            good = parseNumber(value, 4, &header->depth);
        else if (key == "MAXVAL")
            good = parseNumber(value, 65535, &header->maxval);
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
    if (header->depth == 0 || header->maxval == 0) {
        *error = "the PAM header lacks DEPTH or MAXVAL";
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

bool readPixels(InputFile& in, const Header& header, Picture* picture, std::string* error, std::string* warning) {
    const uint32_t width = header.width, height = header.height;
    if (header.maxval > 255) {
        *error = "samples of more than 8 bits (maxval " + std::to_string(header.maxval) + ") are not supported";
        return false;
    }
    Channels channels = {header.type != '6' && header.type != '7', false};
    if (header.type == '7' && !channelsOf(header, &channels, error))
        return false;
    picture->shape.width = width;
    picture->shape.height = height;
    picture->shape.grey = channels.grey;
    const bool bilevel = header.type == '4' || header.tupleType.rfind("BLACKANDWHITE", 0) == 0;
    picture->shape.naturalDepth = bilevel ? 1 : channels.grey ? 8 : 24;
    if (!allocatePicture(picture, error))
        return false;

    const char* truncated = "the file ends before its last row";
    // PPM with maxval 255 is already RGB: read straight into the picture.
    if (header.type == '6' && header.maxval == 255) {
        const size_t bytes = static_cast<size_t>(width) * height * 3;
        if (in.readBlock(picture->pixels.data(), bytes) != bytes) {
            *error = truncated;
            return false;
        }
        return true;
    }
    uint8_t scale[256];
    for (uint32_t v = 0; v < 256; ++v)
        scale[v] = static_cast<uint8_t>(v <= header.maxval ? (v * 255 + header.maxval / 2) / header.maxval : 255);
    const uint32_t samples = header.type == '4' ? 0 : header.depth;
    const size_t rowBytes =
        header.type == '4' ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * samples;
    std::vector<uint8_t> row(rowBytes > 0 ? rowBytes : 1);
    bool translucent = false;
    for (uint32_t y = 0; y < height; ++y) {
        if (in.readBlock(row.data(), rowBytes) != rowBytes) {
            *error = truncated;
            return false;
        }
        uint8_t* out = picture->row(y);
        if (header.type == '4') {
            for (uint32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
            continue;
        }
        const uint8_t* in8 = row.data();
        for (uint32_t x = 0; x < width; ++x, out += 3, in8 += samples) {
            if (channels.grey) {
                out[0] = out[1] = out[2] = scale[in8[0]];
            } else {
                out[0] = scale[in8[0]];
                out[1] = scale[in8[1]];
                out[2] = scale[in8[2]];
            }
            if (channels.alpha && in8[samples - 1] != header.maxval)
                translucent = true;
        }
    }
    if (translucent)
        *warning = "transparency dropped (Sun Raster has no alpha channel)";
    return true;
}
}  // namespace

bool readNetpbm(const std::string& path, Picture* picture, std::string* error, std::string* warning) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    const int p = in.next(), type = in.next();
    Header header;
    header.type = static_cast<char>(type);
    if (p != 'P' || type < '1' || type > '7') {
        *error = "not a netpbm file (it does not begin with P1 to P7)";
        return false;
    }
    if (type <= '3') {
        *error = "plain (ASCII) netpbm files, P1 to P3, are not supported; write binary P4 to P6";
        return false;
    }
    const bool headerRead = type == '7' ? readPamHeader(in, &header, error) : readClassicHeader(in, &header, error);
    if (!headerRead)
        return false;
    if (header.maxval == 0 && type != '4') {
        *error = "maxval 0 is not valid";
        return false;
    }
    return readPixels(in, header, picture, error, warning);
}

// ---- writing -------------------------------------------------------------------

namespace {
std::string describe(const uint8_t* rgb) {
    return "(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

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
    if (layout_ == Layout::Bits)
        memset(out, 0, bytes);
    for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
        const bool grey = rgb[0] == rgb[1] && rgb[1] == rgb[2];
        if (layout_ == Layout::Grey && grey) {
            out[x] = rgb[0];
        } else if (layout_ == Layout::Bits && grey && (rgb[0] == 0 || rgb[0] == 255)) {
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
