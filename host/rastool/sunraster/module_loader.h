// The module, loaded the first time a command needs it: commands that never
// touch a Sun Raster file (a PNG to PPM conversion, --help) run without it.
#pragma once

#include <string>

#include "host/rastool/sunraster/module.h"

class ModuleLoader {
public:
    // Null with a message naming what is missing when the module or the
    // kernel library cannot be loaded.
    const ModuleEntries* get(std::string* error);

private:
    ModuleEntries entries_;
    bool loaded_ = false;
};
