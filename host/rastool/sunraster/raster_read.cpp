#include "host/rastool/sunraster/raster_read.h"

#include "host/rastool/sunraster/raster_check.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/file_stamp.h"

namespace {
const char kChanged[] = "changed while it was read";

bool unchanged(const std::string& path, const FileStamp& checked) {
    FileStamp now;
    return checked.size < 0 || (stampOfPath(path, &now) && now == checked);
}
}  // namespace

bool readCheckedRaster(const ModuleEntries& module, const std::string& path, bool partial, RowSink& sink,
                       std::vector<std::string>* warnings, std::string* error) {
    warnings->clear();
    RasterVerdict verdict;
    if (!judgeRasterFile(path, partial, &verdict, error))
        return false;
    if (!verdict.refusal.empty()) {
        *error = verdict.refusal;
        return false;
    }
    LoadFindings findings;
    const bool loaded = loadRaster(module, path, verdict.facts, sink, &findings, error);
    if (!unchanged(path, verdict.facts.stamp)) {
        *error = kChanged;
        return false;
    }
    if (!loaded)
        return false;
    *warnings = verdict.warnings;
    const std::string pastMap = indicesPastMapText(findings);
    if (!pastMap.empty())
        warnings->push_back(pastMap);
    return true;
}
