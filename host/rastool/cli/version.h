// rastool --version: rastool's version and the module's, as the build gave
// them (the project's version), and on Win32 the version resource of the
// sunras.dll beside rastool, when it has one.
#pragma once

#include <string>

#include "host/rastool/sunraster/module_loader.h"

std::string versionText(ModuleLoader& loader);
