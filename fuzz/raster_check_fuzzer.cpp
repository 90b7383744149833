// rastool's verdict on a Sun Raster file before the module loads it
// (sunraster/raster_check.h), with the facts it works from
// (sunraster/raster_facts.h: the header, the size, the walk of a run-length
// stream), on any file.
//
// What must hold:
//   - the facts agree with themselves: no more whole rows than the header
//     has, no more trailing bytes than the file has after its rows' start;
//   - a file the verdict takes without --partial is not truncated, and is
//     taken with --partial as well, with the same warnings;
//   - a cut file --partial takes asks for at most kPartialGrowth times the
//     pixel bytes it holds (or kPartialFloor bytes): a few bytes never become
//     gigabytes.
#include <stdint.h>

#include "fuzz/bytes_file.h"
#include "fuzz/picture_checks.h"
#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BytesFile file;
    file.hold(data, size);

    RasterFacts facts;
    std::string error;
    if (!readRasterFacts(file.path(), &facts, &error))
        fuzzFailure("the facts of a file in memory were not read: %s", error.c_str());
    if (facts.fileSize != static_cast<int64_t>(size))
        fuzzFailure("a file of %zu bytes seen as %lld", size, static_cast<long long>(facts.fileSize));
    if (facts.laidOut) {
        if (facts.wholeRows > facts.read.height)
            fuzzFailure("%u whole rows of %u", facts.wholeRows, facts.read.height);
        if (facts.dataStart > facts.fileSize || facts.trailingBytes > facts.dataBytes)
            fuzzFailure("rows from byte %lld, %llu trailing bytes of %llu", static_cast<long long>(facts.dataStart),
                        static_cast<unsigned long long>(facts.trailingBytes),
                        static_cast<unsigned long long>(facts.dataBytes));
        if (facts.whole() && facts.wholeRows != facts.read.height)
            fuzzFailure("whole with %u rows of %u", facts.wholeRows, facts.read.height);
    }

    RasterVerdict strict, partial;
    if (!judgeRasterFile(file.path(), Partial::Refused, &strict, &error) ||
        !judgeRasterFile(file.path(), Partial::Bounded, &partial, &error))
        fuzzFailure("a file in memory was not judged: %s", error.c_str());
    const bool strictTakes = strict.refusal.empty(), partialTakes = partial.refusal.empty();
    if (strictTakes && facts.truncated())
        fuzzFailure("a truncated file passes without --partial");
    if (strictTakes && (!partialTakes || partial.warnings != strict.warnings))
        fuzzFailure("passes without --partial, not the same way with it");
    if (partialTakes && facts.truncated() && facts.pictureBytes() > kPartialFloor &&
        facts.pictureBytes() / kPartialGrowth > facts.pixelBytes)
        fuzzFailure("--partial takes a picture of %llu bytes from %llu pixel bytes",
                    static_cast<unsigned long long>(facts.pictureBytes()),
                    static_cast<unsigned long long>(facts.pixelBytes));
    return 0;
}
