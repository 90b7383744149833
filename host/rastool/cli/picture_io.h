// A picture read from a command's input and written to its output, in any
// format rastool knows; errors and warnings are reported on err.
#pragma once

#include <stdio.h>

#include <string>

#include "host/rastool/cli/inputs.h"
#include "host/rastool/cli/options.h"
#include "host/rastool/formats/netpbm.h"
#include "host/rastool/formats/png_write.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/image/row_sink.h"
#include "host/rastool/sunraster/module_loader.h"
#include "host/rastool/sunraster/raster_check.h"

NetpbmKind netpbmKind(FileFormat format);

// The PNG writer's level and threads for these options (--jobs: threads for
// a single file; default one a processor).
PngWriteSettings pngSettingsOf(const Options& options);

// Remembers whether an error came from the sink (the output) or from the
// module reading the input.
class TrackingSink : public RowSink {
public:
    explicit TrackingSink(RowSink& inner) : inner_(inner) {}
    bool start(const ImageShape& shape, std::string* error) override { return track(inner_.start(shape, error)); }
    bool putRow(uint32_t y, const uint8_t* row, std::string* error) override {
        return track(inner_.putRow(y, row, error));
    }
    bool finish(std::string* error) override { return track(inner_.finish(error)); }
    bool failed() const { return failed_; }

private:
    bool track(bool ok) {
        failed_ = failed_ || !ok;
        return ok;
    }
    RowSink& inner_;
    bool failed_ = false;
};

// How convert takes a damaged Sun Raster file: --partial, --partial-unbounded.
Partial partialOf(const Options& options);

// A Sun Raster file through the module, judged first and held to the file
// that was judged (host/rastool/sunraster/raster_read.h); its warnings are
// said on err.
bool loadCheckedRaster(const ModuleEntries& module, const ImageInput& input, Partial partial, RowSink& sink,
                       std::string* error, FILE* err);

// destination is the format the picture is written in (Unknown: compared),
// for the warning about what the reader left out.
// wish: the layout that saves the writer work (NetpbmReadWish), for a netpbm
// source.
bool readPicture(const ImageInput& input, FileFormat destination, Partial partial, ModuleLoader& loader,
                 Picture* picture, FILE* err, const NetpbmReadWish& wish = NetpbmReadWish());

// Writes to path (an OutputTarget's); messages name the output as given.
// The picture is handed over: writing a Sun Raster file may turn its rows
// into the file's in place.
// direct: path is OUT itself, a pipe or a device written as it goes (no
// header of a Sun Raster file can be set there afterwards, so the module's
// bytes go out as it writes them).
bool writePicture(const std::string& name, const std::string& path, FileFormat format, const Options& options,
                  ModuleLoader& loader, Picture& picture, FILE* err, bool direct = false);
