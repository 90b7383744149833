// A Sun Raster file read as `convert` reads it (sunraster/raster_read.h):
// the verdict before the load (sunraster/raster_check.h), then the module's
// fltInfo and fltLoad through rastool's host (sunraster/raster_io.h) into a
// picture (image/row_sink.h), with the substitute kernel (host/kernel.cpp)
// and the module linked into the target instead of loaded.
//
// The verdict is asked with --partial when the input's last byte is odd, so
// cut files are loaded too. What must hold: a refusal has a message; a
// picture loaded has a sound layout (picture_checks.h); no block above
// 256 MiB is asked for (fuzz/run.sh); and under AddressSanitizer no row is
// read or written outside its block.
#include <stdint.h>

#include "fuzz/bytes_file.h"
#include "fuzz/picture_checks.h"
#include "host/rastool/image/row_sink.h"
#include "host/rastool/sunraster/module.h"
#include "host/rastool/sunraster/raster_read.h"
#include "plugin/entry.h"

extern "C" int32_t SUNRAS_CALL hostOpen(const void* fileName, int32_t openFlags, int32_t permission);
extern "C" int32_t SUNRAS_CALL hostClose(int32_t handle);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BytesFile file;
    file.hold(data, size);
    ModuleEntries module;
    module.fltInfo = fltInfo;
    module.fltLoad = fltLoad;
    module.fltSave = fltSave;
    module.hostOpen = hostOpen;
    module.hostClose = hostClose;

    const Partial partial = size > 0 && (data[size - 1] & 1) != 0 ? Partial::Bounded : Partial::Refused;
    Picture picture;
    PictureSink sink(&picture);
    RasterVerdict verdict;
    std::string error;
    if (!readCheckedRaster(module, file.path(), partial, sink, &verdict, &error)) {
        if (error.empty())
            fuzzFailure("refused without a message");
        return 0;
    }
    checkPicture(picture);
    return 0;
}
