// The least work a whole-process job cannot do without, timed by
// bench/compare.sh (less a run with nothing to do, `floor_work` alone) as a
// job's floor. Every block comes from the substitute kernel's hostAlloc and
// the module's files go through its hostOpen, hostRead and hostWrite, as
// the job's do; the output goes where the timed jobs' does: a load's to
// /dev/null, a save's to OUT, a new regular file (compare.sh removes it
// before each run). The
// passes are the job's, in its order and with its buffers, with the format's
// work left out, so that the caches hold what they hold in the job: timed
// apart, the read and the copies of a plain load came to 4 ms less than the
// two together.
//
//   floor_work --load FILE ROW_LENGTH ROWS [--decoded LITERALS]
//
// A load to netpbm: FILE read through a read buffer of rastool's size, each
// of ROWS rows of ROW_LENGTH bytes copied out of it into the row buffer (the
// loader's copy), and from there into the output buffer, written when full
// (the output's bytes, at least as many as the image's). --decoded: a
// run-length file; its decode buffer of ROWS + 1 rows is filled as the
// stream is read, LITERALS bytes of it copied from the read buffer (the
// literals a decoder must copy: compare.sh counts the least the stream can
// hold) and the rest at the speed of memset, with no decoding at all; the
// rows are then copied out of the decode buffer instead.
//
//   floor_work --write FILE OUT BYTES
//
// A plain save from netpbm: FILE read through a buffer of rastool's
// transfer size, as `cat` reads it, and BYTES (the Sun Raster file's)
// written to OUT from a buffer of that size: the picture's memory and the
// rows' encoding left out.
//
//   floor_work --save FILE PICTURE_ROW ROW_LENGTH ROWS STREAM OUT
//
// A run-length save from netpbm: FILE read straight into a picture of ROWS
// rows of PICTURE_ROW bytes, with rastool's own reader (several threads read
// a large file); the module's encoded buffer (twice the image), image buffer
// (never written) and row buffer taken; each row copied into
// the row buffer (hostGetRow's copy) and from it its share of STREAM bytes
// into the encoded buffer (the encoder reads the row and writes the stream,
// at the speed of memcpy); the stream written at once to OUT.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/file_io.h"
#include "sunras.h"

namespace {
bool sizeOf(const char* text, uint32_t* size) {
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    *size = static_cast<uint32_t>(value);
    return end != text && *end == '\0' && value <= UINT32_MAX;
}

uint8_t* allocate(uint64_t size) {
    return size <= UINT32_MAX ? static_cast<uint8_t*>(hostAlloc(static_cast<uint32_t>(size))) : nullptr;
}

uint32_t smaller(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }

// The output's bytes, gathered as rastool's writer gathers them.
class Output {
public:
    Output(int32_t file, uint8_t* buffer) : file_(file), buffer_(buffer) {}
    void put(const uint8_t* bytes, uint32_t count) {
        while (count > 0) {
            if (used_ == FILE_TRANSFER_SIZE)
                write();
            const uint32_t piece = smaller(count, FILE_TRANSFER_SIZE - used_);
            memcpy(buffer_ + used_, bytes, piece);
            used_ += piece;
            bytes += piece;
            count -= piece;
        }
    }
    // Writes what is left; false when any write failed.
    bool flush() {
        write();
        return !failed_;
    }

private:
    void write() {
        failed_ |= hostWrite(file_, buffer_, used_) != static_cast<int32_t>(used_);
        used_ = 0;
    }

    int32_t file_;
    uint8_t* buffer_;
    uint32_t used_ = 0;
    bool failed_ = false;
};

struct Files {
    int32_t input;
    int32_t output;
};

bool openFiles(const char* path, Files* files) {
    files->input = hostOpen(path, OPEN_FLAG_BINARY, 0);
    files->output = hostOpen("/dev/null", OPEN_FLAG_BINARY | OPEN_FLAG_WRITE_ONLY, 0);
    if (files->input < 0 || files->output < 0)
        fprintf(stderr, "floor_work: cannot open %s or /dev/null\n", path);
    return files->input >= 0 && files->output >= 0;
}

void closeFiles(const Files& files) {
    if (files.output >= 0)
        hostClose(files.output);
    if (files.input >= 0)
        hostClose(files.input);
}

// Plain rows: each refill of the read buffer right after its last byte was
// taken, as the loader's.
void plainRows(const Files& files, uint8_t* read, uint8_t* row, uint32_t rowLength, uint32_t rows, Output& output) {
    uint32_t position = LOAD_READ_BUFFER_SIZE;
    for (uint32_t n = 0; n < rows; ++n) {
        for (uint32_t got = 0; got < rowLength;) {
            if (position == LOAD_READ_BUFFER_SIZE) {
                hostRead(files.input, read, LOAD_READ_BUFFER_SIZE);
                position = 0;
            }
            const uint32_t piece = smaller(rowLength - got, LOAD_READ_BUFFER_SIZE - position);
            memcpy(row + got, read + position, piece);
            got += piece;
            position += piece;
        }
        output.put(row, rowLength);
    }
}

// Run-length rows: each read of the stream followed by the copy of its
// literals into the decode buffer, then the rest of the buffer filled, then
// the rows copied out.
void decodedRows(const Files& files, uint8_t* read, uint8_t* decode, uint64_t decodeSize, uint64_t literals,
                 uint8_t* row, uint32_t rowLength, uint32_t rows, Output& output) {
    const uint64_t copied = literals < decodeSize ? literals : decodeSize;
    uint64_t filled = 0;
    int32_t got;
    while ((got = hostRead(files.input, read, LOAD_READ_BUFFER_SIZE)) > 0) {
        const uint32_t piece = smaller(copied - filled, static_cast<uint32_t>(got));
        memcpy(decode + filled, read, piece);
        filled += piece;
    }
    memset(decode + filled, 1, static_cast<size_t>(decodeSize - filled));
    for (uint32_t n = 0; n < rows; ++n) {
        memcpy(row, decode + static_cast<uint64_t>(n) * rowLength, rowLength);
        output.put(row, rowLength);
    }
}

int loadPass(const char* path, uint32_t rowLength, uint32_t rows, bool decoded, uint32_t literals) {
    Files files;
    const bool opened = openFiles(path, &files);
    const uint64_t decodeSize = decoded ? (static_cast<uint64_t>(rows) + 1) * rowLength : 0;
    // In the loader's order: read buffer, decode buffer, row buffer.
    uint8_t* read = opened ? allocate(LOAD_READ_BUFFER_SIZE) : nullptr;
    uint8_t* decode = read != nullptr && decoded ? allocate(decodeSize) : nullptr;
    uint8_t* row = read != nullptr && (decode != nullptr || !decoded) ? allocate(rowLength) : nullptr;
    uint8_t* buffer = row != nullptr ? allocate(FILE_TRANSFER_SIZE) : nullptr;
    int status = 1;
    if (buffer != nullptr) {
        Output output(files.output, buffer);
        if (decoded)
            decodedRows(files, read, decode, decodeSize, literals, row, rowLength, rows, output);
        else
            plainRows(files, read, row, rowLength, rows, output);
        status = output.flush() ? 0 : 1;
    } else if (opened) {
        fprintf(stderr, "floor_work: no memory for the load's buffers\n");
    }
    if (buffer != nullptr)
        hostFree(buffer);
    if (row != nullptr)
        hostFree(row);
    if (decode != nullptr)
        hostFree(decode);
    if (read != nullptr)
        hostFree(read);
    closeFiles(files);
    return status;
}

// A new regular file to write, as a save makes it.
int32_t createOutput(const char* path) {
    return hostOpen(path, OPEN_FLAG_BINARY | OPEN_FLAG_WRITE_ONLY | OPEN_FLAG_CREATE | OPEN_FLAG_TRUNCATE,
                    PERMISSION_READ | PERMISSION_WRITE);
}

int writePass(const char* path, const char* outPath, uint32_t bytes) {
    const int32_t input = hostOpen(path, OPEN_FLAG_BINARY, 0);
    const int32_t output = input >= 0 ? createOutput(outPath) : -1;
    uint8_t* buffer = output >= 0 ? allocate(FILE_TRANSFER_SIZE) : nullptr;
    int status = 1;
    if (buffer != nullptr) {
        while (hostRead(input, buffer, FILE_TRANSFER_SIZE) > 0) {
        }
        memset(buffer, 1, FILE_TRANSFER_SIZE);
        bool written = true;
        for (uint32_t left = bytes; left > 0 && written;) {
            const uint32_t piece = smaller(left, FILE_TRANSFER_SIZE);
            written = hostWrite(output, buffer, piece) == static_cast<int32_t>(piece);
            left -= piece;
        }
        status = written ? 0 : 1;
        hostFree(buffer);
    } else {
        fprintf(stderr, "floor_work: cannot open %s or %s, or no memory\n", path, outPath);
    }
    if (output >= 0)
        hostClose(output);
    if (input >= 0)
        hostClose(input);
    return status;
}

// Pieces of the picture as rastool's netpbm reader asks for them.
const size_t kPictureReadPiece = 256 * 1024;

int savePass(const char* path, uint32_t pictureRow, uint32_t rowLength, uint32_t rows, uint32_t streamLength,
             const char* outPath) {
    InputFile in;
    std::string error;
    const int32_t output = createOutput(outPath);
    const bool opened = in.open(path, &error) && output >= 0;
    if (!opened)
        fprintf(stderr, "floor_work: cannot open %s or %s %s\n", path, outPath, error.c_str());
    const uint64_t pictureSize = static_cast<uint64_t>(pictureRow) * rows;
    const uint64_t imageSize = static_cast<uint64_t>(rowLength) * rows;
    uint8_t* picture = opened ? allocate(pictureSize) : nullptr;
    // In the saver's order: encoded, image, row.
    uint8_t* encoded = picture != nullptr && streamLength <= 2 * imageSize ? allocate(2 * imageSize) : nullptr;
    uint8_t* image = encoded != nullptr ? allocate(imageSize) : nullptr;
    uint8_t* row = image != nullptr ? allocate(rowLength) : nullptr;
    int status = 1;
    if (row != nullptr) {
        in.readPieces(picture, static_cast<size_t>(pictureSize), kPictureReadPiece, nullptr, true);
        const uint32_t copied = smaller(pictureRow, rowLength);
        memset(row, 0, rowLength);
        uint64_t written = 0;
        for (uint32_t n = 0; n < rows; ++n) {
            memcpy(row, picture + static_cast<uint64_t>(n) * pictureRow, copied);
            const uint64_t end = static_cast<uint64_t>(streamLength) * (n + 1) / rows;
            for (; written < end;) {
                const uint32_t piece = smaller(end - written, rowLength);
                memcpy(encoded + written, row, piece);
                written += piece;
            }
        }
        status = hostWrite(output, encoded, streamLength) == static_cast<int32_t>(streamLength) ? 0 : 1;
    } else if (opened) {
        fprintf(stderr, "floor_work: no memory for the save's buffers\n");
    }
    if (row != nullptr)
        hostFree(row);
    if (image != nullptr)
        hostFree(image);
    if (encoded != nullptr)
        hostFree(encoded);
    if (picture != nullptr)
        hostFree(picture);
    if (output >= 0)
        hostClose(output);
    return status;
}

bool sizesOf(char** texts, int count, uint32_t* sizes) {
    for (int i = 0; i < count; ++i)
        if (!sizeOf(texts[i], &sizes[i]))
            return false;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    uint32_t sizes[4] = {};
    if (argc > 1 && strcmp(argv[1], "--load") == 0) {
        const bool decoded = argc == 7 && strcmp(argv[5], "--decoded") == 0;
        if ((argc != 5 && !decoded) || !sizesOf(argv + 3, 2, sizes) || sizes[0] == 0 ||
            (decoded && !sizeOf(argv[6], &sizes[2]))) {
            fprintf(stderr, "floor_work: --load FILE ROW_LENGTH ROWS [--decoded LITERALS]\n");
            return 2;
        }
        return loadPass(argv[2], sizes[0], sizes[1], decoded, sizes[2]);
    }
    if (argc > 1 && strcmp(argv[1], "--write") == 0) {
        if (argc != 5 || !sizesOf(argv + 4, 1, sizes)) {
            fprintf(stderr, "floor_work: --write FILE OUT BYTES\n");
            return 2;
        }
        return writePass(argv[2], argv[3], sizes[0]);
    }
    if (argc > 1 && strcmp(argv[1], "--save") == 0) {
        if (argc != 8 || !sizesOf(argv + 3, 4, sizes) || sizes[1] == 0 || sizes[2] == 0) {
            fprintf(stderr, "floor_work: --save FILE PICTURE_ROW ROW_LENGTH ROWS STREAM OUT\n");
            return 2;
        }
        return savePass(argv[2], sizes[0], sizes[1], sizes[2], sizes[3], argv[7]);
    }
    if (argc > 1) {
        fprintf(stderr, "floor_work: --load, --write or --save; with nothing, nothing is done\n");
        return 2;
    }
    return 0;  // the run with nothing to do: process start and libraries
}
