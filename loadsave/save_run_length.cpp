// Run-length variant (RT_BYTE_ENCODED): the header block is written on its
// own; the whole image is gathered in one buffer, encoded as a single stream
// (runs go on across row ends) and written with one hostWrite.
//
// Buffers, allocated in this order: encoded (2 * Hs * P, the encoder's most),
// image (Hs * P), row (P). checkConversion has checked that 2 * Hs * P fits in a
// signed 32-bit value.
#include <string.h>

#include "loadsave/save_session.h"
#include "raster/rle.h"
#include "sunras.h"

namespace {
// Fills image with the rows of the file, top row first.
int32_t gatherRows(const SaveSession& session, uint8_t* image, uint8_t* row) {
    const uint32_t length = session.rowLength;
    int32_t result = RESULT_OK;
    for (int32_t n = 0; n < session.rows && result == RESULT_OK; ++n) {
        const int32_t rowIndex = sourceRowIndex(session, n);
        uint8_t* target = image + static_cast<uint32_t>(n) * length;
        if (session.rowsFromSource) {
            // The source's own bytes, padding included.
            if (hostGetRow(session.source, row, rowIndex, static_cast<int32_t>(length)) == static_cast<int32_t>(length))
                memcpy(target, row, length);
            else
                result = RESULT_BAD_FORMAT;
        } else {
            // The source's rows have another depth or width than the file's:
            // the host converts them, as in the plain variant.
            result = convertSourceRow(session, rowIndex);
            if (result == HOST_CONTINUE)
                memcpy(target, session.rowData, length);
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
        result = gatherRows(session, image, row);
        if (result == RESULT_OK) {
            const uint32_t streamLength = encodeRunLength(image, imageLength, encoded);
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
