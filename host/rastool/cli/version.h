// rastool --version: rastool's version and the module's, as the build gave
// them (the project's version), and on Win32 the version resource of the
// sunras.dll beside rastool, when it has one. A rastool whose module does not
// load is of no use, so --version then fails.
#pragma once

#include <stdio.h>

#include "host/rastool/sunraster/module_loader.h"

// Prints both versions on out; when the module or its kernel library cannot
// be loaded, says so on err, naming the files and the folder, and returns 2.
int runVersion(ModuleLoader& loader, FILE* out, FILE* err);
