// Run-length variant (RT_BYTE_ENCODED): the header block is written on its
// own; the rows are encoded as one stream (runs go on across row ends) and the
// stream is written with one hostWrite.
//
// Buffers, allocated in this order: encoded (2 * Hs * P, the encoder's most),
// image (Hs * P), row (P). checkConversion has checked that 2 * Hs * P fits in a
// signed 32-bit value.
//
// The image buffer is where the format's procedure gathers the rows before it
// encodes them. Each row is encoded instead as soon as it is in the row
// buffer, while it is still in the cache: the encoder carries the group at a
// row's end over to the next row, so the stream is byte for byte the one of
// the gathered image, and a second copy of every row, and a second pass over
// the image, are saved. The image buffer is still allocated, because hosts
// see its size and its place among the calls (a host that pools blocks plans
// by them), but it is never written: a fresh block's pages are never touched.
#include "loadsave/save_session.h"
#include "raster/rle.h"
#include "sunras.h"

namespace {
// Encodes the rows of the file, top row first.
int32_t encodeRows(const SaveSession& session, uint8_t* row, RunLengthEncoder& encoder) {
    const uint32_t length = session.rowLength;
    int32_t result = RESULT_OK;
    for (int32_t n = 0; n < session.rows && result == RESULT_OK; ++n) {
        const int32_t rowIndex = sourceRowIndex(session, n);
        if (session.rowsFromSource) {
            // The source's own bytes, padding included.
            if (hostGetRow(session.source, row, rowIndex, static_cast<int32_t>(length)) == static_cast<int32_t>(length))
                encodeRunLengthPiece(encoder, row, length);
            else
                result = RESULT_BAD_FORMAT;
        } else {
            // The source's rows have another depth or width than the file's:
            // the host converts them, as in the plain variant.
            result = convertSourceRow(session, rowIndex);
            if (result == HOST_CONTINUE)
                encodeRunLengthPiece(encoder, session.rowData, length);
        }
    }
    return result;
}

int32_t encodeAndWrite(const SaveSession& session) {
    const uint32_t imageLength = static_cast<uint32_t>(session.rows) * session.rowLength;
    uint8_t* encoded = static_cast<uint8_t*>(hostAlloc(2 * imageLength));
    uint8_t* image = encoded != nullptr ? static_cast<uint8_t*>(hostAlloc(imageLength)) : nullptr;
    uint8_t* row = image != nullptr ? static_cast<uint8_t*>(hostAlloc(session.rowLength)) : nullptr;

    int32_t result = RESULT_NO_MEMORY;
    if (row != nullptr) {
        RunLengthEncoder encoder = startRunLength(encoded);
        result = encodeRows(session, row, encoder);
        if (result == RESULT_OK) {
            const uint32_t streamLength = finishRunLength(encoder);
            result = writeExactly(session.file, encoded, streamLength);
        }
    }
    // Freed in allocation order, encoded, image, row: the order of calls
    // that hosts see is fixed, so it is kept rather than reversed.
    if (encoded != nullptr)
        hostFree(encoded);
    if (image != nullptr)
        hostFree(image);
    if (row != nullptr)
        hostFree(row);
    return result;
}
}  // namespace

int32_t writeRunLengthImage(const SaveSession& session) {
    int32_t result = writeExactly(session.file, session.output, session.headerLength);
    if (result == RESULT_OK)
        result = encodeAndWrite(session);
    return result;
}
