#include "host/rastool/formats/png_deflate.h"

#include <string.h>
#include <zlib.h>

#include "host/rastool/formats/row_filter.h"
#include "host/rastool/sys/workers.h"

namespace {
const uint32_t kWindow = 32768;  // deflate's window: what a piece is primed with

// The zlib header for a level (RFC 1950): deflate with a 32 KiB window, the
// level's class, and the check bits.
void zlibHeader(int level, uint8_t header[2]) {
    const uint32_t levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    header[0] = 0x78;
    uint32_t flags = levelClass << 6;
    flags += (31 - (0x78u * 256 + flags) % 31) % 31;
    header[1] = static_cast<uint8_t>(flags);
}

// zlib's memory for its hash chains and symbol buffer, libpng's: 9 makes
// files a few hundredths of a percent smaller for 256 KiB more a thread.
const int kMemoryLevel = 8;

// Level 6's search with level 9's longer matches (zlib's deflateTune:
// good_length 32, max_lazy 128, nice_length 258, max_chain 128, where level 6
// has 8, 16, 128, 128 and level 9 32, 258, 258, 4096): on drawn and smooth
// pictures, whose filtered rows hold long repeats, it makes files smaller
// than pnmtopng's at level 6's cost; level 9's 4096-long chains took 4 to 13
// times that cost.
const int kLongGood = 32, kLongLazy = 128, kLongNice = 258, kLongChain = 128;

// Deflates count bytes into *out (raw deflate, primed with the dictionary),
// ending with flush; the bytes made, or SIZE_MAX when zlib fails.
size_t deflateBytes(int level, int strategy, const uint8_t* dictionary, size_t dictionaryBytes, const uint8_t* in,
                    size_t count, int flush, std::vector<uint8_t>* out, bool longMatches = false) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, kMemoryLevel, strategy) != Z_OK)
        return SIZE_MAX;
    // Ended on every way out, memory that runs out in resize() included.
    struct Ending {
        z_stream* z;
        ~Ending() { deflateEnd(z); }
    } ending{&z};
    if (longMatches)
        deflateTune(&z, kLongGood, kLongLazy, kLongNice, kLongChain);
    if (dictionaryBytes > 0)
        deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryBytes));
    out->resize(deflateBound(&z, static_cast<uLong>(count)) + 64);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(count);
    size_t made = SIZE_MAX;
    for (;;) {
        z.next_out = out->data() + z.total_out;
        z.avail_out = static_cast<uInt>(out->size() - z.total_out);
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_END || (flush != Z_FINISH && result == Z_OK && z.avail_out > 0)) {
            made = z.total_out;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            break;
        out->resize(out->size() * 2);
    }
    return made;
}

// How a piece is deflated: zlib's strategy and level.
struct Method {
    int strategy;
    int level;
    bool longMatches;
};

// Noisy rows (a photo's, after the filters) gain next to nothing from
// deflate's matches, which take most of its time: run-length matches alone
// (Z_RLE) make them as small, several times faster. Drawn pictures need the
// matches. The piece's first kTrialBytes are deflated both ways to tell.
// Data that shrink to a quarter or less are drawn or smooth: at level 6 they
// take the long matches above, at the cost of level 6.
// matching: the strategy with matches, libpng's: Z_FILTERED for filtered
// rows, the default for unfiltered ones.
const size_t kTrialBytes = 32 * 1024;

Method chooseMethod(int level, int matching, const uint8_t* dictionary, size_t dictionaryBytes, const uint8_t* in,
                    size_t count) {
    if (level == 0)
        return Method{Z_DEFAULT_STRATEGY, 0, false};
    const size_t trial = count < kTrialBytes ? count : kTrialBytes;
    std::vector<uint8_t> scratch;
    const size_t runs = deflateBytes(level, Z_RLE, dictionary, dictionaryBytes, in, trial, Z_FINISH, &scratch);
    const size_t matches = deflateBytes(level, matching, dictionary, dictionaryBytes, in, trial, Z_FINISH, &scratch);
    if ((matches < runs ? matches : runs) * 4 <= trial)
        return Method{matching, level, level == 6};
    // Matches cost several times the time: below level 9 they must save a
    // 128th.
    const size_t margin = level == 9 ? 0 : runs / 128;
    return matches + margin < runs ? Method{matching, level, false} : Method{Z_RLE, level, false};
}
}  // namespace

struct PngDeflater::Piece {
    uint32_t firstRow = 0;  // in the batch
    uint32_t rows = 0;
    bool last = false;
    std::vector<uint8_t> filtered;  // the dictionary's rows, then the piece's
    std::vector<uint8_t> out;
    size_t outBytes = 0;
    uint32_t adler = 1;
    size_t inBytes = 0;
    bool ok = true;
};

bool PngDeflater::start(uint32_t rowBytes, uint32_t height, uint32_t bytesPerPixel, const PngDeflateSettings& settings,
                        const Output& output, std::string* error) {
    rowBytes_ = rowBytes;
    height_ = height;
    bpp_ = bytesPerPixel;
    settings_ = settings;
    if (settings_.threads < 1)
        settings_.threads = 1;
    output_ = output;
    rowsPerPiece_ = PNG_PIECE_BYTES / rowBytes_ > 0 ? PNG_PIECE_BYTES / rowBytes_ : 1;
    dictionaryRows_ = (kWindow + rowBytes_) / (rowBytes_ + 1);
    batchRows_ = rowsPerPiece_ * settings_.threads;
    if (batchRows_ > height_)
        batchRows_ = height_;
    const size_t slots = static_cast<size_t>(dictionaryRows_) + 1 + batchRows_;
    if (slots > SIZE_MAX / rowBytes_) {
        *error = "the image's rows are too long to compress";
        return false;
    }
    rows_.assign(slots * rowBytes_, 0);
    carried_ = dictionaryRows_ + 1;
    filled_ = 0;
    rowsDone_ = 0;
    adler_ = adler32(0, nullptr, 0);
    headerWritten_ = false;
    return true;
}

uint8_t* PngDeflater::nextRow(std::string* error) {
    if (filled_ == batchRows_ && !deflateBatch(false, error))
        return nullptr;
    return rows_.data() + static_cast<size_t>(carried_ + filled_++) * rowBytes_;
}

bool PngDeflater::finish(std::string* error) { return deflateBatch(true, error); }

bool PngDeflater::deflateBatch(bool last, std::string* error) {
    std::vector<Piece> pieces;
    for (uint32_t first = 0; first < filled_; first += rowsPerPiece_) {
        Piece piece;
        piece.firstRow = first;
        piece.rows = filled_ - first < rowsPerPiece_ ? filled_ - first : rowsPerPiece_;
        pieces.push_back(std::move(piece));
    }
    if (pieces.empty())
        pieces.push_back(Piece());
    pieces.back().last = last;
    const uint32_t rowBytes = rowBytes_;
    const size_t filteredBytes = static_cast<size_t>(rowBytes) + 1;
    auto deflatePiece = [&](Piece& piece) {
        const uint32_t globalFirst = rowsDone_ + piece.firstRow;
        const uint32_t dictionaryRows = globalFirst < dictionaryRows_ ? globalFirst : dictionaryRows_;
        const uint32_t firstSlot = carried_ + piece.firstRow - dictionaryRows;
        const uint32_t count = dictionaryRows + piece.rows;
        piece.filtered.resize(count * filteredBytes);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* row = rows_.data() + static_cast<size_t>(firstSlot + i) * rowBytes;
            filterRow(row, row - rowBytes, rowBytes, bpp_, settings_.filterRows,
                      piece.filtered.data() + i * filteredBytes);
        }
        const uint8_t* dictionary = piece.filtered.data();
        size_t dictionaryBytes = dictionaryRows * filteredBytes;
        if (dictionaryBytes > kWindow) {
            dictionary += dictionaryBytes - kWindow;
            dictionaryBytes = kWindow;
        }
        const uint8_t* in = piece.filtered.data() + dictionaryRows * filteredBytes;
        piece.inBytes = piece.rows * filteredBytes;
        piece.adler = adler32(adler32(0, nullptr, 0), in, static_cast<uInt>(piece.inBytes));
        const int matching = settings_.filterRows ? Z_FILTERED : Z_DEFAULT_STRATEGY;
        const Method method = chooseMethod(settings_.level, matching, dictionary, dictionaryBytes, in, piece.inBytes);
        const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
        piece.outBytes = deflateBytes(method.level, method.strategy, dictionary, dictionaryBytes, in, piece.inBytes,
                                      flush, &piece.out, method.longMatches);
        // Runs that shrink the whole piece to a quarter or less show a drawn
        // part past the trial: it is deflated with matches too, and the
        // smaller kept.
        if (method.strategy == Z_RLE && piece.outBytes != SIZE_MAX && piece.outBytes * 4 <= piece.inBytes) {
            std::vector<uint8_t> other;
            const size_t made = deflateBytes(settings_.level, matching, dictionary, dictionaryBytes, in, piece.inBytes,
                                             flush, &other, settings_.level == 6);
            if (made < piece.outBytes) {
                piece.out.swap(other);
                piece.outBytes = made;
            }
        }
        piece.ok = piece.outBytes != SIZE_MAX;
    };
    Lock lock;
    size_t next = 0;
    const unsigned threads =
        settings_.threads < pieces.size() ? settings_.threads : static_cast<unsigned>(pieces.size());
    runOnThreads(threads, [&]() {
        for (;;) {
            size_t mine;
            {
                Locked hold(lock);
                if (next == pieces.size())
                    return;
                mine = next++;
            }
            deflatePiece(pieces[mine]);
        }
    });
    if (!headerWritten_) {
        uint8_t header[2];
        zlibHeader(settings_.level, header);
        if (!output_(header, 2, error))
            return false;
        headerWritten_ = true;
    }
    for (const Piece& piece : pieces) {
        if (!piece.ok) {
            *error = "not enough memory to compress the image";
            return false;
        }
        if (!output_(piece.out.data(), piece.outBytes, error))
            return false;
        adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.inBytes));
    }
    if (last) {
        const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                    static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
        return output_(trailer, 4, error);
    }
    // The last rows stay for the next batch's first filters and dictionary.
    const size_t keep = static_cast<size_t>(dictionaryRows_) + 1;
    memmove(rows_.data(), rows_.data() + static_cast<size_t>(filled_) * rowBytes_, keep * rowBytes_);
    rowsDone_ += filled_;
    filled_ = 0;
    return true;
}
