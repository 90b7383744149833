// The exported entry points: each refuses a null request before anything else
// and hands the rest to its operation in loadsave/.
#include "loadsave/operations.h"
#include "plugin/entry.h"

int32_t SUNRAS_CALL fltInfo(InfoRequest* request) {
    return request != nullptr ? identifyFile(*request) : RESULT_NULL_ARGUMENT;
}

int32_t SUNRAS_CALL fltLoad(LoadRequest* request) {
    return request != nullptr ? loadFile(*request) : RESULT_NULL_ARGUMENT;
}

int32_t SUNRAS_CALL fltSave(SaveRequest* request) {
    return request != nullptr ? saveFile(*request) : RESULT_NULL_ARGUMENT;
}
