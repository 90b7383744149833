// fltSave: not built yet.
#include "plugin/entry.h"

int32_t SUNRAS_CALL fltSave(SaveRequest* request) {
    if (request == nullptr)
        return RESULT_NULL_ARGUMENT;
    return RESULT_BAD_DEPTH;
}
