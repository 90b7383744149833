// rastool against the other Sun Raster readers and writers, one table of
// images (depths 1, 8, 24, 32; widths 1 to 300; one row and several; long
// runs, runs of 0x80 bytes and runs across row ends), each case checked both
// ways:
//   (a) files written by netpbm's pnmtorast and by ImageMagick: rastool
//       decodes them to the pixels their writer's own reader gives;
//   (b) files written by rastool (plain and run-length): every reader that is
//       a sound oracle for the file decodes it to the pixels we wrote, and the
//       known refusals happen exactly where they are expected.
//
// What the readers make of our files (ImageMagick 6.9, GraphicsMagick 1.3,
// netpbm 10, Pillow 9 on Debian 12) follows from the header the module
// writes: ras_length is the unpadded, unencoded size of the pixels, while
// the file holds padded rows (plain) or a stream of another length
// (run-length). Each reader's rules are in peerExpectation() with the reason;
// a reader is only asked to match where no known quirk applies.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/rastool/formats/netpbm.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_convert.h"

namespace {
enum class Pattern {
    Mixed,  // a run continuing from the previous row's end, a run of 0x80 bytes, literals
    Flat,   // one colour: a single run through every row end
};

struct Case {
    Pattern pattern;
    uint32_t width, height;
    int32_t depth;
};

std::vector<Case> table() {
    std::vector<Case> cases;
    for (int32_t depth : {1, 8, 24, 32})
        for (uint32_t width : {1u, 2u, 3u, 5u, 17u, 300u})
            for (uint32_t height : {1u, 4u}) cases.push_back(Case{Pattern::Mixed, width, height, depth});
    for (int32_t depth : {1, 8, 24, 32}) cases.push_back(Case{Pattern::Flat, 300, 4, depth});
    cases.push_back(Case{Pattern::Flat, 5, 4, 8});
    return cases;
}

std::string caseName(const Case& c);
void PrintTo(const Case& c, std::ostream* out) { *out << caseName(c); }

std::string caseName(const Case& c) {
    return std::string(c.pattern == Pattern::Flat ? "Flat" : "Mixed") + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "d" + std::to_string(c.depth);
}

// ---- the images ----------------------------------------------------------------

Rgb grey(uint8_t level) { return Rgb{level, level, level}; }

// Depth 1: black and white; depth 8: grey levels on one row (the grey map
// makes each level its own index, so 0x80 pixels are 0x80 bytes), at most 256
// colours on several; 24 and 32: over 256 colours once the image is large
// enough, so pnmtorast writes 24 bits.
Rgb pixelAt(const Case& c, uint32_t x, uint32_t y) {
    const Rgb black = grey(0), white = grey(255);
    const bool colourMap = c.depth == 8 && c.height > 1;
    const Rgb runColour = c.depth == 1 ? black : colourMap ? Rgb{10, 20, 30} : c.depth == 8 ? grey(7) : Rgb{10, 20, 30};
    if (c.pattern == Pattern::Flat)
        return c.depth == 1 ? black : grey(0x80);
    const uint32_t a = c.width / 3, b = 2 * c.width / 3;
    if (x < a || x + 1 == c.width)
        return runColour;  // the run goes on into the next row's start
    if (x < b) {
        // 0x80 bytes: one black pixel and seven white ones at 1 bit.
        if (c.depth == 1)
            return x % 8 == 0 ? black : white;
        return grey(0x80);
    }
    const uint32_t v = x * 37 + y * 11;
    if (c.depth == 1)
        return (v >> 2) % 3 == 0 ? black : white;
    if (c.depth == 8)
        return colourMap ? Rgb{static_cast<uint8_t>(v % 7 * 30), static_cast<uint8_t>(v % 5 * 50), 99}
                         : grey(static_cast<uint8_t>(v));
    return Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(x * 3 + y * 29), static_cast<uint8_t>(x ^ (y * 64))};
}

Picture imageOf(const Case& c) {
    Picture picture;
    picture.shape.width = c.width;
    picture.shape.height = c.height;
    picture.shape.grey = c.depth == 1 || (c.depth == 8 && c.height == 1) || c.pattern == Pattern::Flat;
    picture.shape.naturalDepth = c.depth == 1 ? 1 : picture.shape.grey ? 8 : 24;
    std::string error;
    EXPECT_TRUE(allocatePicture(&picture, &error)) << error;
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            const Rgb p = pixelAt(c, x, y);
            uint8_t* at = picture.row(y) + 3 * x;
            at[0] = p.red;
            at[1] = p.green;
            at[2] = p.blue;
        }
    return picture;
}

// The same colours, whatever the rows' layouts.
bool samePixels(const Picture& a, const Picture& b) {
    if (a.shape.width != b.shape.width || a.shape.height != b.shape.height)
        return false;
    RowExpander expandA, expandB;
    expandA.setUp(a.shape, PixelBytes::Rgb);
    expandB.setUp(b.shape, PixelBytes::Rgb);
    std::vector<uint8_t> rowA(3 * a.shape.width + 1), rowB(rowA.size());
    for (uint32_t y = 0; y < a.shape.height; ++y) {
        expandA.expand(a.row(y), a.shape.width, rowA.data());
        expandB.expand(b.row(y), b.shape.width, rowB.data());
        if (rowA != rowB)
            return false;
    }
    return true;
}

// ---- running programs ----------------------------------------------------------

bool run(const std::string& command) { return system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

// A decode to binary netpbm; false when the program refused the file.
bool decodedBy(const std::string& command, const std::string& output, Picture* picture) {
    remove(output.c_str());
    std::string error;
    ReadNotes notes;
    return run(command) && readNetpbm(output, picture, &error, &notes);
}

enum class Peer { Netpbm, ImageMagick, GraphicsMagick, Pillow };
const Peer kPeers[] = {Peer::Netpbm, Peer::ImageMagick, Peer::GraphicsMagick, Peer::Pillow};

const char* peerName(Peer peer) {
    switch (peer) {
        case Peer::Netpbm: return "netpbm rasttopnm";
        case Peer::ImageMagick: return "ImageMagick";
        case Peer::GraphicsMagick: return "GraphicsMagick";
        default: return "Pillow";
    }
}

std::string decodeCommand(Peer peer, const std::string& in, const std::string& out) {
    switch (peer) {
        case Peer::Netpbm: return std::string(RASTTOPNM) + " " + shellQuoted(in) + " > " + shellQuoted(out);
        case Peer::ImageMagick:
            return std::string(IMAGEMAGICK) + " " + shellQuoted(in) + " -depth 8 ppm:" + shellQuoted(out);
        case Peer::GraphicsMagick:
            return std::string(GRAPHICSMAGICK) + " convert " + shellQuoted(in) + " -depth 8 ppm:" + shellQuoted(out);
        default: return std::string(PYTHON) + " " + PIL_DECODE + " " + shellQuoted(in) + " " + shellQuoted(out);
    }
}

// ---- what a file holds ---------------------------------------------------------

struct RasterFacts {
    uint32_t width = 0, height = 0, depth = 0, length = 0, type = 0, mapLength = 0;
    uint32_t dataLength = 0;  // bytes after header and map: padded rows, or the stream
    uint32_t rowBytes = 0;    // L, unpadded
    uint32_t paddedRowBytes = 0;
};

uint32_t field(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) << 24 | static_cast<uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

bool readAll(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(file);
    return true;
}

bool factsOf(const std::string& path, RasterFacts* facts) {
    std::vector<uint8_t> bytes;
    if (!readAll(path, &bytes) || bytes.size() < 32)
        return false;
    facts->width = field(bytes, 4);
    facts->height = field(bytes, 8);
    facts->depth = field(bytes, 12);
    facts->length = field(bytes, 16);
    facts->type = field(bytes, 20);
    facts->mapLength = field(bytes, 28);
    facts->dataLength = static_cast<uint32_t>(bytes.size()) - 32 - facts->mapLength;
    facts->rowBytes = facts->depth == 1 ? (facts->width + 7) / 8 : facts->width * (facts->depth / 8);
    facts->paddedRowBytes = (facts->rowBytes + 1) / 2 * 2;
    return true;
}

// A copy of a Sun Raster file with another ras_length.
bool withLength(const std::string& from, uint32_t length, const std::string& to) {
    std::vector<uint8_t> bytes;
    if (!readAll(from, &bytes) || bytes.size() < 32)
        return false;
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    FILE* file = fopen(to.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// ---- what each reader is expected to make of a file of ours ---------------------

enum class Expect {
    Match,    // decodes to exactly our pixels
    Refuse,   // fails to read it
    NoClaim,  // a known quirk applies: whatever it does is recorded, not checked
};

struct Expectation {
    Expect expect;
    const char* why;
};

Expectation peerExpectation(Peer peer, const RasterFacts& f) {
    const bool runLength = f.type == 2;
    const bool oddRows = f.rowBytes % 2 == 1;
    const uint32_t paddedSize = f.paddedRowBytes * f.height;
    switch (peer) {
        case Peer::Netpbm:
            if (!runLength)
                return {Expect::Match, "reads plain rows with their padding"};
            // rasttopnm reads ras_length bytes of the stream and no more.
            if (f.dataLength < f.length)
                return {Expect::Refuse, "the known exception: refuses a stream shorter than ras_length"};
            if (f.dataLength > f.length)
                return {Expect::NoClaim, "decodes only the first ras_length bytes of a longer stream"};
            return {Expect::Match, "stream exactly ras_length long"};
        case Peer::GraphicsMagick:
            if (runLength && f.dataLength < f.length)
                return {Expect::Refuse, "the known exception: refuses a stream shorter than ras_length"};
            if (!runLength && f.length < paddedSize)
                return {Expect::Refuse, "refuses a plain file whose ras_length is below its padded rows"};
            if (f.depth == 1)
                return {Expect::NoClaim, "takes a set bit as colour map entry 0 (inverts our 1-bit files)"};
            if (runLength && f.depth >= 24)
                return {Expect::NoClaim, "takes run-length truecolour as red, green, blue (the others: blue first)"};
            if (runLength && f.dataLength > f.length)
                return {Expect::NoClaim, "decodes only the first ras_length bytes of a longer stream"};
            return {Expect::Match, "no quirk applies"};
        case Peer::ImageMagick:
            if (f.depth == 1)
                return {Expect::NoClaim,
                        "takes a set bit as colour map entry 0, and needs ras_length to cover the rows"};
            if (!runLength && f.length < (f.height - 1) * f.paddedRowBytes + f.rowBytes)
                return {Expect::NoClaim, "reads only ras_length bytes of plain rows: the last rows come out wrong"};
            if (runLength && f.depth >= 24)
                return {Expect::NoClaim, "takes run-length truecolour as red, green, blue (the others: blue first)"};
            if (runLength && f.dataLength > f.length)
                return {Expect::NoClaim, "decodes only the first ras_length bytes of a longer stream"};
            if (runLength && oddRows && f.height > 1)
                return {Expect::NoClaim, "ignores the row padding inside run-length data (odd rows shear)"};
            return {Expect::Match, "no quirk applies"};
        default:
            if (f.depth == 1 && f.mapLength > 0)
                return {Expect::Refuse, "cannot open a 1-bit file with a colour map ('unrecognized image mode')"};
            if (f.depth == 32)
                return {Expect::NoClaim, "32 bits: takes the last byte of a pixel as padding (the others: the first)"};
            if (f.width == 1)
                return {Expect::NoClaim, "refuses some one-pixel-wide files ('not enough image data')"};
            if (runLength && oddRows && f.height > 1)
                return {Expect::NoClaim, "ignores the row padding inside run-length data (odd rows shear)"};
            return {Expect::Match, "no quirk applies"};
    }
}

class Interop : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        folder_ = std::string(INTEROP_WORK) + "/" + caseName(GetParam());
        ASSERT_TRUE(run("mkdir -p " + shellQuoted(folder_)));
        source_ = imageOf(GetParam());
        // PBM for black and white, PGM for grey, else PPM.
        NetpbmWriter writer(path("source.pnm"), NetpbmKind::Pnm);
        std::string error;
        ASSERT_TRUE(copyRows(source_, writer, &error)) << error;
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // rastool's decode of a Sun Raster file, through the module.
    bool rastoolDecode(const std::string& raster, Picture* picture) {
        return decodedBy(
            std::string(RASTOOL) + " convert " + shellQuoted(raster) + " " + shellQuoted(path("rastool.ppm")),
            path("rastool.ppm"), picture);
    }

    std::string folder_;
    Picture source_;
};
}  // namespace

TEST_P(Interop, FilesOfOtherWritersAndOurs) {
    const Case& c = GetParam();

    // ---- (a) files that pnmtorast and ImageMagick wrote ----
    struct Writer {
        const char* name;
        std::string command;  // writes writer.ras from source.pnm
        Peer ownReader;
        bool wanted;
    };
    const std::string in = shellQuoted(path("source.pnm")), out = shellQuoted(path("writer.ras"));
    // pnmtorast chooses the depth from the colours (1, 8, or 24 above 256
    // colours) and writes 24-bit files plain even with -rle. ImageMagick
    // writes 8 bits only for a palette image, 32 only with alpha, and no
    // 1-bit files at all; it ignores -compress RLE (checked below).
    const std::string magickType = c.depth == 8 ? " -type Palette" : c.depth == 32 ? " -alpha on" : "";
    const Writer writers[] = {
        {"pnmtorast -standard", std::string(PNMTORAST) + " -standard " + in + " > " + out, Peer::Netpbm, c.depth <= 24},
        {"pnmtorast -rle", std::string(PNMTORAST) + " -rle " + in + " > " + out, Peer::Netpbm, c.depth <= 24},
        {"ImageMagick", std::string(IMAGEMAGICK) + " " + in + magickType + " SUN:" + out, Peer::ImageMagick,
         c.depth > 1},
        {"ImageMagick -compress RLE", std::string(IMAGEMAGICK) + " " + in + magickType + " -compress RLE SUN:" + out,
         Peer::ImageMagick, c.depth > 1},
    };
    for (const Writer& w : writers) {
        if (!w.wanted)
            continue;
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(run(w.command));
        RasterFacts facts;
        ASSERT_TRUE(factsOf(path("writer.ras"), &facts));
        if (w.ownReader == Peer::ImageMagick) {
            EXPECT_NE(facts.type, 2u) << "ImageMagick 6 has started to write run-length files";
        }
        Picture own, ours, netpbm;
        ASSERT_TRUE(decodedBy(decodeCommand(w.ownReader, path("writer.ras"), path("own.ppm")), path("own.ppm"), &own));
        ASSERT_TRUE(rastoolDecode(path("writer.ras"), &ours));
        if (w.ownReader == Peer::ImageMagick && facts.depth == 24 && facts.rowBytes % 2 == 1 && facts.height > 1) {
            // ImageMagick misreads the odd-width 24-bit files it writes itself
            // (it loses the row padding); netpbm's reader and ours agree on
            // them, and they are the majority.
            ASSERT_TRUE(decodedBy(decodeCommand(Peer::Netpbm, path("writer.ras"), path("netpbm.ppm")),
                                  path("netpbm.ppm"), &netpbm));
            EXPECT_TRUE(samePixels(ours, netpbm)) << "rastool and rasttopnm differ";
        } else {
            EXPECT_TRUE(samePixels(ours, own)) << "rastool differs from the writer's own reader";
        }
    }

    // ---- (b) files that rastool wrote, read by every other reader ----
    for (const bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "rastool --rle" : "rastool plain");
        const std::string ours = path(runLength ? "ours-rle.ras" : "ours.ras");
        ASSERT_TRUE(run(std::string(RASTOOL) + " convert " + in + " " + shellQuoted(ours) + " --depth " +
                        std::to_string(c.depth) + (runLength ? " --rle" : "")));
        RasterFacts facts;
        ASSERT_TRUE(factsOf(ours, &facts));
        ASSERT_EQ(facts.depth, static_cast<uint32_t>(c.depth));
        ASSERT_EQ(facts.type, runLength ? 2u : 1u);
        Picture back;
        ASSERT_TRUE(rastoolDecode(ours, &back));
        EXPECT_TRUE(samePixels(back, source_)) << "rastool does not read back what it wrote";

        int matched = 0;
        for (Peer peer : kPeers) {
            const Expectation expected = peerExpectation(peer, facts);
            Picture decoded;
            const bool read = decodedBy(decodeCommand(peer, ours, path("peer.ppm")), path("peer.ppm"), &decoded);
            const bool same = read && samePixels(decoded, source_);
            const char* outcome = !read ? "refused" : same ? "same pixels" : "other pixels";
            if (expected.expect == Expect::Match) {
                EXPECT_TRUE(same) << peerName(peer) << ": " << outcome << ", expected our pixels (" << expected.why
                                  << ")";
                matched += same;
            } else if (expected.expect == Expect::Refuse) {
                EXPECT_FALSE(read) << peerName(peer) << ": read the file, expected a refusal (" << expected.why << ")";
            } else {
                RecordProperty(std::string(runLength ? "rle " : "plain ") + peerName(peer),
                               std::string(outcome) + ": " + expected.why);
            }
        }
        if (runLength) {
            // Whatever ras_length says, the stream itself must be one that
            // netpbm decodes to our pixels once it is told the stream's length.
            Picture decoded;
            ASSERT_TRUE(withLength(ours, facts.dataLength, path("stream-length.ras")));
            const bool same = decodedBy(decodeCommand(Peer::Netpbm, path("stream-length.ras"), path("peer.ppm")),
                                        path("peer.ppm"), &decoded) &&
                              samePixels(decoded, source_);
            EXPECT_TRUE(same) << "netpbm does not decode our stream when ras_length gives its length";
            matched += same;
        }
        EXPECT_GE(matched, 1) << "no other reader confirms this file";
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, Interop, ::testing::ValuesIn(table()),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); });
