#include "host/rastool/formats/png_deflate.h"

#include <string.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <exception>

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

// Level 6's search that takes matches up to deflate's longest, 258 bytes
// (zlib's deflateTune: good_length 8, max_lazy 16, nice_length 258,
// max_chain 128, where level 6 has 8, 16, 128, 128 and level 9 32, 258, 258,
// 4096), with the default strategy: drawn and smooth pictures, whose filtered
// rows hold long repeats, and short ones that Z_FILTERED leaves as literals,
// come out smaller than pnmtopng's at less than its cost. Measured on
// smooth gradients and text at 1024 and 4096: shorter chains (96, 64 or 32)
// make smooth gradients 2 to 12% larger, larger than pnmtopng's; a longer
// lazy search and good length (128 and 32) cost 10 to 40% more time for 1
// to 2% less; Z_FILTERED makes text 5% larger.
const int kLongGood = 8, kLongLazy = 16, kLongNice = 258, kLongChain = 128;
// The long matches are level 6's way for drawn and smooth data; the other
// levels keep their own search.
bool takesLongMatches(int level) { return level == 6; }

// One raw deflate stream (no zlib header), ended on every way out, memory
// that runs out in a resize() included. It is started again for each piece
// a thread deflates, and keeps its memory: a new stream's some 256 KiB, had
// from the heap and given back for every piece, took the system a page
// fault for every 4 KiB (a sixth of the time of a smooth picture).
class DeflateStream {
public:
    DeflateStream() { memset(&z_, 0, sizeof z_); }
    ~DeflateStream() { end(); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Primed with the dictionary (the bytes before the ones to deflate).
    // deflateReset gives the state of a new stream of the same settings.
    // deflateParams changes no bytes before a stream's first deflate.
    bool start(int level, int strategy, const uint8_t* dictionary, size_t dictionaryBytes) {
        if (live_ && level == level_) {
            live_ = deflateReset(&z_) == Z_OK && (strategy == strategy_ || deflateParams(&z_, level, strategy) == Z_OK);
            strategy_ = strategy;
        } else {
            end();
            live_ = deflateInit2(&z_, level, Z_DEFLATED, -15, kMemoryLevel, strategy) == Z_OK;
            level_ = level;
            strategy_ = strategy;
        }
        if (live_ && dictionaryBytes > 0)
            deflateSetDictionary(&z_, dictionary, static_cast<uInt>(dictionaryBytes));
        return live_;
    }
    // The state of a stream that has deflated nothing yet: a trial from it
    // costs no second priming.
    bool startAs(DeflateStream& other) {
        end();
        live_ = other.live_ && deflateCopy(&z_, &other.z_) == Z_OK;
        level_ = other.level_;
        strategy_ = other.strategy_;
        return live_;
    }
    // Before the stream's first deflate.
    void takeLongMatches() {
        if (strategy_ != Z_DEFAULT_STRATEGY)
            live_ = live_ && deflateParams(&z_, level_, Z_DEFAULT_STRATEGY) == Z_OK;
        strategy_ = Z_DEFAULT_STRATEGY;
        live_ = live_ && deflateTune(&z_, kLongGood, kLongLazy, kLongNice, kLongChain) == Z_OK;
    }
    // Deflates count bytes into *out, after the bytes the stream has made
    // before, ending with flush; the bytes made in all, or SIZE_MAX when
    // zlib fails. held: bytes the stream took before and holds, to make
    // room for.
    size_t run(const uint8_t* in, size_t count, int flush, std::vector<uint8_t>* out, size_t held = 0) {
        if (!live_)
            return SIZE_MAX;
        out->resize(z_.total_out + deflateBound(&z_, static_cast<uLong>(count + held)) + 64);
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(count);
        for (;;) {
            z_.next_out = out->data() + z_.total_out;
            z_.avail_out = static_cast<uInt>(out->size() - z_.total_out);
            const int result = deflate(&z_, flush);
            if (result == Z_STREAM_END || (flush != Z_FINISH && result == Z_OK && z_.avail_out > 0))
                return z_.total_out;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return SIZE_MAX;
            out->resize(out->size() * 2);
        }
    }

private:
    void end() {
        if (live_)
            deflateEnd(&z_);
        live_ = false;
    }

    z_stream z_;
    bool live_ = false;
    int level_ = 0, strategy_ = 0;
};

// Z_RLE's matches reach one byte back: a longer dictionary gives it nothing
// and costs the priming of its hash chains.
const size_t kRunDictionary = 1;

// The streams of the pieces a thread deflates: two, as many as a piece
// needs at once.
struct PieceStreams {
    DeflateStream matched;  // with matches, primed with the piece's dictionary
    DeflateStream other;    // Z_RLE, or the trial with matches finished
};

// How a piece is deflated: with run-length matches alone (Z_RLE), or with
// matches, long ones or level 6's; matchedBytes: the piece's first bytes
// that the stream with matches has taken already (their bytes are in the
// piece's out), or SIZE_MAX when it must be primed again.
struct Method {
    bool runs;
    bool longMatches;
    size_t matchedBytes;
};

// Noisy rows (a photo's, after the filters) gain next to nothing from
// deflate's matches, which take most of its time: run-length matches alone
// (Z_RLE) make them as small, several times faster. Drawn pictures need the
// matches. The piece's first kTrialBytes are deflated both ways to tell.
// Data that shrink to a quarter or less are drawn or smooth: at level 6 they
// take the long matches above.
// streams.matched: the piece's stream with matches (libpng's strategy:
// Z_FILTERED for filtered rows, the default for unfiltered ones), primed,
// nothing deflated yet. out: the piece's bytes.
const size_t kTrialBytes = 32 * 1024;

Method chooseMethod(int level, PieceStreams& streams, const uint8_t* runDictionary, size_t runDictionaryBytes,
                    const uint8_t* in, size_t count, std::vector<uint8_t>* out, std::vector<uint8_t>* scratch) {
    if (level == 0)
        return Method{false, false, 0};
    const size_t trial = count < kTrialBytes ? count : kTrialBytes;
    streams.other.start(level, Z_RLE, runDictionary, runDictionaryBytes);
    const size_t runs = streams.other.run(in, trial, Z_FINISH, scratch);
    // Runs alone that shrink the trial to a quarter decide it: the trial
    // with matches (several times the cost) could only confirm it.
    if (runs * 4 <= trial)
        return Method{false, takesLongMatches(level), 0};
    // The trial with matches is the start of the piece's stream, which goes
    // on from there when level 6's matches win; a copy of it, finished, tells
    // the trial's size (the same bytes as a trial deflated on its own).
    streams.matched.run(in, trial, Z_NO_FLUSH, out);
    streams.other.startAs(streams.matched);
    const size_t matches = streams.other.run(nullptr, 0, Z_FINISH, scratch, trial);
    if (matches * 4 <= trial)
        return Method{false, takesLongMatches(level), SIZE_MAX};
    // Matches cost several times the time: below level 9 they must save a
    // 200th. On a photo upscaled 4x the trial shows -1.4 to +2% where a whole
    // piece's matches save 0.4 to 1.5%: with a 128th its 4096 x 4096 file
    // was 0.15% larger than libpng's (17,452,951 bytes against 17,426,683),
    // with a 200th 17,424,532, for 8% more time on it; no other picture of
    // bench/png_kinds.sh changed a byte.
    const size_t margin = level == 9 ? 0 : runs / 200;
    return matches + margin < runs ? Method{false, false, trial} : Method{true, false, SIZE_MAX};
}
}  // namespace

// What a thread deflating pieces keeps from one to the next, so that its
// memory is had once.
struct PngDeflater::Workspace {
    std::vector<uint8_t> filtered;  // the piece's dictionary's rows, then its own
    std::vector<uint8_t> scratch;   // the trials' bytes, or the bytes of a second way
    PieceStreams streams;
};

struct PngDeflater::Piece {
    Batch* batch = nullptr;
    uint32_t firstRow = 0;  // in the batch
    uint32_t rows = 0;
    uint32_t dictionaryRows = 0;   // the rows before it that prime its stream
    const uint8_t* raw = nullptr;  // the first of those, with the row above it before it
    bool last = false;
    std::vector<uint8_t> out;  // outBytes of it made; kept for the piece of the batch after
    size_t outBytes = 0;
    uint32_t adler = 1;
    size_t inBytes = 0;
    bool ok = true;
    std::exception_ptr failure;  // memory that ran out, thrown again on the writing thread
};

struct PngDeflater::Batch {
    std::vector<uint8_t> rows;  // carried_ rows from the batch before, then the batch's
    uint32_t firstRow = 0;      // the image's row of the batch's first
    uint32_t filled = 0;
    std::vector<Piece> pieces;
    size_t unfinished = 0;  // pieces handed over and not yet deflated (under Shared::lock)
    bool handedOver = false;
};

// What the threads share with the reading one.
struct PngDeflater::Shared {
    Lock lock;
    std::condition_variable changed;
    std::deque<Piece*> waiting;  // handed over, in stream order
    bool ending = false;
    bool lastHandedOver = false;  // the image's last batch
    BackgroundThreads threads;
};

PngDeflater::PngDeflater()
    : filling_(new Batch), older_(new Batch), shared_(new Shared), readingThreads_(new Workspace) {}

PngDeflater::~PngDeflater() {
    {
        Locked hold(shared_->lock);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
    try {
        shared_->threads.join();
    } catch (...) {
        // A piece's failure is kept in the piece; nothing else throws.
    }
}

bool PngDeflater::start(uint32_t rowBytes, uint32_t height, uint32_t bytesPerPixel, const PngDeflateSettings& settings,
                        const Output& output, std::string* error) {
    rowBytes_ = rowBytes;
    height_ = height;
    bpp_ = bytesPerPixel;
    settings_ = settings;
    if (settings_.threads < 1)
        settings_.threads = 1;
    output_ = output;
    rowsPerPiece_ = settings_.pieceBytes / rowBytes_ > 0 ? settings_.pieceBytes / rowBytes_ : 1;
    dictionaryRows_ = (kWindow + rowBytes_) / (rowBytes_ + 1);
    const uint64_t batchRows = uint64_t{rowsPerPiece_} * settings_.threads;
    batchRows_ = batchRows < height_ ? static_cast<uint32_t>(batchRows) : height_;
    const size_t slots = static_cast<size_t>(dictionaryRows_) + 1 + batchRows_;
    if (slots > SIZE_MAX / 2 / rowBytes_) {
        *error = "the image's rows are too long to compress";
        return false;
    }
    filling_->rows.assign(slots * rowBytes_, 0);
    older_->rows.assign(slots * rowBytes_, 0);
    carried_ = dictionaryRows_ + 1;
    adler_ = adler32(0, nullptr, 0);
    headerWritten_ = false;
    // The reading thread deflates too while it waits: one thread fewer, and
    // none for an image of one piece.
    const uint32_t pieces = height_ / rowsPerPiece_ + (height_ % rowsPerPiece_ != 0);
    unsigned helpers = settings_.threads - 1;
    if (helpers > pieces - 1)
        helpers = pieces - 1;
    if (helpers > 0)
        shared_->threads.start(helpers, [this]() { workOnPieces(); });
    return true;
}

uint8_t* PngDeflater::nextRow(std::string* error) {
    if (filling_->filled == batchRows_) {
        handOver(false);
        if (older_->handedOver && !writeBatch(*older_, error))
            return nullptr;
        // The last rows stay for the next batch's first filters and dictionary.
        Batch& next = *older_;
        memcpy(next.rows.data(), filling_->rows.data() + static_cast<size_t>(filling_->filled) * rowBytes_,
               static_cast<size_t>(carried_) * rowBytes_);
        next.firstRow = filling_->firstRow + filling_->filled;
        next.filled = 0;
        filling_.swap(older_);
    }
    return filling_->rows.data() + static_cast<size_t>(carried_ + filling_->filled++) * rowBytes_;
}

bool PngDeflater::finish(std::string* error) {
    handOver(true);
    if (older_->handedOver && !writeBatch(*older_, error))
        return false;
    if (!writeBatch(*filling_, error))
        return false;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    return output_(trailer, 4, error);
}

void PngDeflater::handOver(bool last) {
    Batch& batch = *filling_;
    const uint32_t count = batch.filled / rowsPerPiece_ + (batch.filled % rowsPerPiece_ != 0);
    batch.pieces.resize(count > 0 ? count : 1);
    for (uint32_t i = 0; i < batch.pieces.size(); ++i) {
        Piece& piece = batch.pieces[i];
        piece.batch = &batch;
        piece.firstRow = i * rowsPerPiece_;
        piece.rows = batch.filled - piece.firstRow < rowsPerPiece_ ? batch.filled - piece.firstRow : rowsPerPiece_;
        const uint32_t imageRow = batch.firstRow + piece.firstRow;
        piece.dictionaryRows = imageRow < dictionaryRows_ ? imageRow : dictionaryRows_;
        piece.raw =
            batch.rows.data() + static_cast<size_t>(carried_ + piece.firstRow - piece.dictionaryRows) * rowBytes_;
        piece.last = last && i + 1 == batch.pieces.size();
        piece.ok = true;
        piece.failure = nullptr;
    }
    {
        Locked hold(shared_->lock);
        batch.unfinished = batch.pieces.size();
        batch.handedOver = true;
        shared_->lastHandedOver = last;
        for (Piece& piece : batch.pieces) shared_->waiting.push_back(&piece);
    }
    shared_->changed.notify_all();
}

void PngDeflater::workOnPieces() {
    std::unique_ptr<Workspace> workspace;
    Shared& shared = *shared_;
    std::unique_lock<Lock> hold(shared.lock);
    for (;;) {
        shared.changed.wait(hold, [&shared]() { return shared.ending || !shared.waiting.empty(); });
        if (shared.ending)
            return;
        Piece* piece = shared.waiting.front();
        shared.waiting.pop_front();
        hold.unlock();
        if (!workspace)
            workspace.reset(new Workspace);
        deflatePiece(*piece, *workspace);
        hold.lock();
        if (--piece->batch->unfinished == 0)
            shared.changed.notify_all();
        // With nothing left for it, the thread gives its memory back while
        // the others finish, not all threads at once in the end's join (which
        // cost a 1024 x 1024 picture at 13 threads a tenth of its time).
        if (shared.lastHandedOver && shared.waiting.empty()) {
            hold.unlock();
            workspace.reset();
            hold.lock();
        }
    }
}

bool PngDeflater::writeBatch(Batch& batch, std::string* error) {
    {
        Shared& shared = *shared_;
        std::unique_lock<Lock> hold(shared.lock);
        while (batch.unfinished > 0) {
            // The older batch's pieces come first: this thread takes those
            // left, and waits for the ones the threads have.
            if (!shared.waiting.empty() && shared.waiting.front()->batch == &batch) {
                Piece* piece = shared.waiting.front();
                shared.waiting.pop_front();
                hold.unlock();
                deflatePiece(*piece, *readingThreads_);
                hold.lock();
                --batch.unfinished;
            } else {
                shared.changed.wait(hold);
            }
        }
        batch.handedOver = false;
    }
    if (!headerWritten_) {
        uint8_t header[2];
        zlibHeader(settings_.level, header);
        if (!output_(header, 2, error))
            return false;
        headerWritten_ = true;
    }
    for (Piece& piece : batch.pieces) {
        if (piece.failure)
            std::rethrow_exception(piece.failure);
        if (!piece.ok) {
            *error = "not enough memory to compress the image";
            return false;
        }
        if (!output_(piece.out.data(), piece.outBytes, error))
            return false;
        adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.inBytes));
    }
    return true;
}

void PngDeflater::deflatePiece(Piece& piece, Workspace& workspace) const try {
    const size_t filteredBytes = static_cast<size_t>(rowBytes_) + 1;
    const uint32_t count = piece.dictionaryRows + piece.rows;
    std::vector<uint8_t>& filtered = workspace.filtered;
    filtered.resize(count * filteredBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* row = piece.raw + static_cast<size_t>(i) * rowBytes_;
        filterRow(row, row - rowBytes_, rowBytes_, bpp_, settings_.filterRows, filtered.data() + i * filteredBytes);
    }
    const uint8_t* dictionary = filtered.data();
    size_t dictionaryBytes = piece.dictionaryRows * filteredBytes;
    if (dictionaryBytes > kWindow) {
        dictionary += dictionaryBytes - kWindow;
        dictionaryBytes = kWindow;
    }
    const uint8_t* in = filtered.data() + piece.dictionaryRows * filteredBytes;
    piece.inBytes = piece.rows * filteredBytes;
    piece.adler = adler32(adler32(0, nullptr, 0), in, static_cast<uInt>(piece.inBytes));
    const size_t runDictionaryBytes = dictionaryBytes < kRunDictionary ? dictionaryBytes : kRunDictionary;
    const uint8_t* runDictionary = dictionary + dictionaryBytes - runDictionaryBytes;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    PieceStreams& streams = workspace.streams;
    const int strategy = settings_.level != 0 && settings_.filterRows ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    streams.matched.start(settings_.level, strategy, dictionary, dictionaryBytes);
    const Method method = chooseMethod(settings_.level, streams, runDictionary, runDictionaryBytes, in, piece.inBytes,
                                       &piece.out, &workspace.scratch);
    DeflateStream& matched = streams.matched;
    // A stream that made a trial the piece does not go on from is primed
    // again (rarer and cheaper than a copy of every primed stream).
    const bool primedAgain = method.matchedBytes == SIZE_MAX;
    if (!method.runs) {
        if (primedAgain)
            matched.start(settings_.level, strategy, dictionary, dictionaryBytes);
        if (method.longMatches)
            matched.takeLongMatches();
        const size_t taken = primedAgain ? 0 : method.matchedBytes;
        piece.outBytes = matched.run(in + taken, piece.inBytes - taken, flush, &piece.out);
    } else {
        DeflateStream& runs = streams.other;
        runs.start(settings_.level, Z_RLE, runDictionary, runDictionaryBytes);
        piece.outBytes = runs.run(in, piece.inBytes, flush, &piece.out);
        // Runs that shrink the whole piece to a quarter or less show a
        // drawn part past the trial: it is deflated with matches too, and
        // the smaller kept.
        if (piece.outBytes != SIZE_MAX && piece.outBytes * 4 <= piece.inBytes) {
            std::vector<uint8_t>& other = workspace.scratch;
            matched.start(settings_.level, strategy, dictionary, dictionaryBytes);
            if (takesLongMatches(settings_.level))
                matched.takeLongMatches();
            const size_t made = matched.run(in, piece.inBytes, flush, &other);
            if (made < piece.outBytes) {
                piece.out.swap(other);
                piece.outBytes = made;
            }
        }
    }
    piece.ok = piece.outBytes != SIZE_MAX;
} catch (...) {
    piece.failure = std::current_exception();
}
