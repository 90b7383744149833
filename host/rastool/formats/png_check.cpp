/*
 * Walks the chunks of a PNG held in memory up to IEND and rejects the file at the first
 * inconsistency. One loop bounds each chunk, tests its CRC and hands IDAT data to an inflater that
 * keeps its state from chunk to chunk and discards the pixels. After IEND the inflater is drained;
 * only then are the stream's end and its byte count judged, since draining can change both.
 */
#include "host/rastool/formats/png_check.h"

#include <string.h>
#include <zlib.h>

#include <memory>

namespace {
uint32_t readBigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

std::string typeText(const uint8_t* type) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (type[i] >= 0x20 && type[i] < 0x7F) ? static_cast<char>(type[i]) : '?';
    return text;
}

// Bytes of the filtered rows of a non-interlaced image: a filter byte and the
// packed samples of each row; 0 when unknown (interlaced, or past 64 bits).
uint64_t imageDataBytes(const PngLayout& layout) {
    // Samples a pixel, indexed by colour type; 0 marks numbers that are not PNG colour types.
    static const uint8_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    if (layout.interlace != 0 || layout.colourType > 6 || kSamples[layout.colourType] == 0)
        return 0;
    const uint64_t bits = static_cast<uint64_t>(layout.width) * kSamples[layout.colourType] * layout.bitDepth;
    // Each row is rounded up to whole bytes by itself, then gains its filter byte: 10 grey pixels
    // of 1 bit are 10 bits, so 2 + 1 = 3 bytes a row.
    return (1 + (bits + 7) / 8) * static_cast<uint64_t>(layout.height);
}

// Inflates the IDAT data as it comes, keeping only the count of bytes.
class StreamCheck {
public:
    StreamCheck() {
        memset(&z_, 0, sizeof z_);
        ready_ = inflateInit(&z_) == Z_OK;
    }
    ~StreamCheck() {
        if (ready_)
            inflateEnd(&z_);
    }
    // False with a message when the stream is damaged.
    bool take(const uint8_t* data, size_t count, std::string* error) {
        if (!ready_) {
            *error = "not enough memory to check the image data";
            return false;
        }
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(count);
        // Each round overwrites the sink, so output of any length needs no more memory. Input
        // after the stream's end mark is ignored.
        while (z_.avail_in > 0 && !ended_) {
            z_.next_out = sink_;
            z_.avail_out = sizeof sink_;
            const int result = inflate(&z_, Z_NO_FLUSH);
            produced_ += sizeof sink_ - z_.avail_out;
            // inflate reports the end only after the Adler-32 value has matched, so ended_ covers
            // that check too.
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                *error = std::string("the image data are damaged: their zlib stream is not valid (") +
                         (z_.msg != nullptr ? z_.msg : "zlib error") + ")";
                return false;
            }
        }
        return true;
    }
    // Takes what inflate still holds after the last IDAT.
    void drain() {
        // take stops once its input is used up, perhaps with the sink just filled and output still
        // pending: of 100000 bytes, 65536 may be counted there and 34464 here. A round that makes
        // no output ends the loop, or a cut stream would spin forever.
        while (!ended_ && ready_) {
            z_.next_in = nullptr;
            z_.avail_in = 0;
            z_.next_out = sink_;
            z_.avail_out = sizeof sink_;
            const int result = inflate(&z_, Z_NO_FLUSH);
            produced_ += sizeof sink_ - z_.avail_out;
            if (result == Z_STREAM_END)
                ended_ = true;
            else if (result != Z_OK || z_.avail_out == sizeof sink_)
                break;
        }
    }
    bool ended() const { return ended_; }
    uint64_t produced() const { return produced_; }

private:
    z_stream z_;
    bool ready_ = false;
    bool ended_ = false;
    uint64_t produced_ = 0;
    uint8_t sink_[64 * 1024];
};
}  // namespace

bool checkPngFile(const uint8_t* bytes, size_t count, const PngLayout& layout, std::string* error) {
    if (!hasPngSignature(bytes, count)) {
        *error = "not a PNG file rastool can read (it does not begin with the PNG signature)";
        return false;
    }
    std::unique_ptr<StreamCheck> stream(new StreamCheck);
    size_t at = 8;
    bool dataSeen = false;
    for (;;) {
        // at never passes count, because the signature check ensures the first 8 bytes and each
        // step is bounded below, so this unsigned subtraction cannot wrap. 12 bytes is a chunk
        // without data: length, type and CRC.
        if (count - at < 12) {
            *error = "the file is cut: it ends at byte " + std::to_string(count) +
                     (count - at < 8 ? " before" : " inside") + " a chunk, before the IEND chunk that ends a PNG";
            return false;
        }
        const uint32_t length = readBigEndian32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        const std::string name = typeText(type);
        if (length > 0x7FFFFFFF) {
            *error = "the file is damaged: chunk " + name + " at byte " + std::to_string(at) +
                     " has a length above 2^31 - 1";
            return false;
        }
        // Comparing with what is left avoids adding to an untested length: with 100 bytes left, 88
        // fits and 89 does not.
        if (length > count - at - 12) {
            *error = "the file is cut (or a chunk length damaged): chunk " + name + " at byte " + std::to_string(at) + " needs " +
                     std::to_string(length + 12) + " bytes and " + std::to_string(count - at) + " are left";
            return false;
        }
        const uint8_t* data = type + 4;
        const uint32_t stored = readBigEndian32(data + length);
        // The CRC covers type and data but not the length field; the two are adjacent, so one call
        // takes both.
        const uint32_t computed = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, length + 4));
        if (stored != computed) {
            *error = "the file is damaged: chunk " + name + " at byte " + std::to_string(at) +
                     " fails its CRC check";
            return false;
        }
        if (memcmp(type, "IDAT", 4) == 0) {
            dataSeen = true;
            if (!stream->take(data, length, error))
                return false;
        } else if (memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    if (!dataSeen) {
        *error = "the file has no image data (no IDAT chunk)";
        return false;
    }
    stream->drain();
    if (!stream->ended()) {
        *error = "the image data are cut: their zlib stream ends before its end mark";
        return false;
    }
    const uint64_t expected = imageDataBytes(layout);
    if (expected != 0 && stream->produced() != expected) {
        *error = "the image data are damaged: they hold " + std::to_string(stream->produced()) +
                 " bytes and the image's rows take " + std::to_string(expected);
        return false;
    }
    return true;
}
