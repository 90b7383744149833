#include "host/rastool/sunraster/raster_read.h"

#include <atomic>

#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/file_identity.h"
#include "host/rastool/sys/workers.h"

namespace {
const char kChanged[] = "changed while it was read";

// A run-length stream walked beside the load, not before it, when its
// picture is at most this many times its bytes: a token of 2 bytes yields at
// least 1 byte, so such a picture is at most 2 x kOverlapGrowth times what
// even a cut stream decodes to, inside --partial's bound, and the module
// allocates no more than a whole file could fill. A stream that would need
// more (a flat picture, or a few bytes claiming a large one) is walked first:
// it is small, and a cut one is then refused before anything is allocated.
const uint64_t kOverlapGrowth = 32;
static_assert(2 * kOverlapGrowth <= kPartialGrowth, "a walk beside the load stays inside --partial's bound");

bool walkBesideLoad(const RasterFacts& facts) {
    return facts.laidOut && facts.runLength && facts.pictureBytes() <= kOverlapGrowth * facts.dataBytes;
}

bool unchanged(const std::string& path, const FileStamp& checked) {
    FileStamp now;
    return checked.size < 0 || (stampOfPath(path, &now) && now == checked);
}

struct LoadAndWalk {
    bool loaded = false, walked = false;
    std::string loadError, walkError;
    LoadFindings findings;
};

// The module's load of the file and the walk of its stream, on two threads
// (one, when a second cannot be started): each reads the file once, from the
// page cache the other fills.
void loadAndWalk(const ModuleEntries& module, const std::string& path, RasterVerdict* verdict, RowSink& sink,
                 LoadAndWalk* out) {
    RasterFacts walkedFacts = verdict->facts;
    std::atomic<int> next(0);
    runOnThreads(2, [&]() {
        for (int task = next++; task < 2; task = next++) {
            if (task == 0)
                out->loaded = loadRaster(module, path, verdict->facts, sink, &out->findings, &out->loadError);
            else
                out->walked = walkRasterStream(path, &walkedFacts, &out->walkError);
        }
    });
    verdict->facts = walkedFacts;
}
}  // namespace

bool readCheckedRaster(const ModuleEntries& module, const std::string& path, Partial partial, RowSink& sink,
                       RasterVerdict* verdict, std::string* error) {
    *verdict = RasterVerdict();
    if (!readRasterFacts(path, &verdict->facts, error, false))
        return false;
    const bool beside = walkBesideLoad(verdict->facts);
    if (verdict->facts.laidOut && verdict->facts.runLength && !beside &&
        !walkRasterStream(path, &verdict->facts, error))
        return false;
    if (beside)
        judgeRasterHeader(verdict);
    else
        judgeRasterFacts(partial, verdict);
    if (!verdict->refusal.empty()) {
        *error = verdict->refusal;
        return false;
    }
    LoadAndWalk run;
    if (beside) {
        loadAndWalk(module, path, verdict, sink, &run);
    } else {
        run.walked = true;
        run.loaded = loadRaster(module, path, verdict->facts, sink, &run.findings, &run.loadError);
    }
    if (!unchanged(path, verdict->facts.stamp)) {
        *error = kChanged;
        return false;
    }
    if (!run.walked) {
        *error = run.walkError;
        return false;
    }
    if (beside)
        judgeRasterFacts(partial, verdict);
    // What the walk found of the stream is said before what the load did
    // with it: a cut stream, not the rows the module made of it.
    if (!verdict->refusal.empty()) {
        *error = verdict->refusal;
        return false;
    }
    if (!run.loaded) {
        *error = run.loadError;
        return false;
    }
    const std::string pastMap = indicesPastMapText(run.findings);
    if (!pastMap.empty())
        verdict->warnings.push_back(pastMap);
    return true;
}
