/*
 * Turns a module result code into a message for the user. The same code can mean different things
 * in different calls, so the text depends on which call returned it, and on the system's error
 * number where there is one.
 */
#include "host/rastool/sunraster/result_text.h"

#include "host/rastool/sys/file_io.h"
#include "sunras.h"

std::string resultText(int32_t result, ModuleCall call, int systemError) {
    // Stays empty when systemError is 0; the cases below then fall back on a question or leave the
    // reason out.
    const std::string reason = systemError != 0 ? systemErrorText(systemError) : "";
    switch (result) {
        case RESULT_OK: return "no error";
        case RESULT_NO_MEMORY: return "the module could not get the memory it needs for this image";
        case RESULT_WRITE_FAILED:
            return "writing the file failed part-way (" + (reason.empty() ? "is the disk full?" : reason) + ")";
        case RESULT_READ_FAILED:
            // The kernel's hostRead returns -1 with errno for a failed read,
            // a short count without one at the end of the file.
            if (systemError != 0)
                return readFailureText(systemError);
            // Without a system error the read simply came up short, so the call tells which part
            // of the file was missing.
            return call == ModuleCall::Info ? "the file is too short to hold a Sun Raster header"
                                            : "the file ends inside its header or colour map";
        case RESULT_BAD_FORMAT:
            // Info and Load refuse a file here, while the default branch speaks of the image given
            // to be written.
            switch (call) {
                case ModuleCall::Info:
                    return "not a Sun Raster file (it does not begin with the magic number 59 A6 6A 95)";
                case ModuleCall::Load:
                    return "the file's depth has no Sun Raster row layout (rows are 1, 4, 8, 24 or 32 bits a pixel)";
                default:
                    return "the module refused the image handed to it (its size or colour map does not fit a Sun "
                           "Raster header)";
            }
        case RESULT_OPEN_FAILED: return "the module cannot open the file" + (reason.empty() ? "" : " (" + reason + ")");
        case RESULT_NULL_ARGUMENT: return "the module was called without a request (a fault in rastool)";
        case RESULT_CREATE_FAILED:
            return "cannot create the file (" +
                   (reason.empty() ? "does its folder exist, and may it be written?" : reason) + ")";
        case RESULT_BAD_DEPTH:
            return call == ModuleCall::Save ? "the module does not write that depth (it writes 1, 4, 8, 24 or 32 bits)"
                                            : "the module does not load into a bitmap of that depth";
        // An unlisted code is still reported, with its number in the text.
        default: return "the module stopped with a result it does not document (" + std::to_string(result) + ")";
    }
}
