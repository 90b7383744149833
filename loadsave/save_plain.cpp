// Plain variant (RT_STANDARD): every row is converted by the host and appended
// to the output buffer behind the header block. The buffer goes to the file
// each time it is full, 32768 bytes at a time, and its rest in one final
// write, so the file is written at offsets 0, 32768, 65536 ... and rows may
// be split across two pieces.
#include <string.h>

#include "loadsave/save_session.h"
#include "sunras.h"

namespace {
// Appends the P bytes of rowData at *position, writing the buffer out each
// time it fills. A failed block write stops the copy at once.
int32_t appendRow(const SaveSession& session, uint32_t* position) {
    const uint8_t* row = session.rowData;
    uint32_t left = session.rowLength;
    int32_t result = RESULT_OK;
    while (left > 0 && result == RESULT_OK) {
        const uint32_t room = SAVE_OUTPUT_BUFFER_SIZE - *position;
        const uint32_t span = left < room ? left : room;
        memcpy(session.output + *position, row, span);
        *position += span;
        row += span;
        left -= span;
        if (*position == SAVE_OUTPUT_BUFFER_SIZE) {
            result = writeExactly(session.file, session.output, SAVE_OUTPUT_BUFFER_SIZE);
            *position = 0;
        }
    }
    return result;
}
}  // namespace

int32_t writePlainRows(const SaveSession& session) {
    uint32_t position = session.headerLength;
    int32_t result = RESULT_OK;
    for (int32_t n = 0; n < session.rows && result == RESULT_OK; ++n) {
        // Any result but HOST_CONTINUE (equal to RESULT_OK) stops the save and
        // becomes its result; what waits in the buffer is not written.
        result = convertSourceRow(session, sourceRowIndex(session, n));
        if (result == HOST_CONTINUE)
            result = appendRow(session, &position);
    }
    // Made even when it holds no byte (the file filled whole blocks) and
    // when there were no rows (the header block alone).
    if (result == RESULT_OK)
        result = writeExactly(session.file, session.output, position);
    return result;
}
