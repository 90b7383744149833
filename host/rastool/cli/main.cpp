// rastool: a host of the sunras filter module. See rastool --help, and
// docs/hosting.md for how it drives the module.
#include <stdio.h>

#include <string>
#include <vector>

#include "host/rastool/cli/commands.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/options.h"
#include "host/rastool/cli/version.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!parseOptions(arguments, &options, &error)) {
        fprintf(stderr, "rastool: %s\n", error.c_str());
        return kExitError;
    }
    ModuleLoader module;
    switch (options.command) {
        case Command::Version: return runVersion(module, stdout, stderr);
        case Command::Info: return runInfo(options, module, stdout, stderr);
        case Command::Convert: return runConvert(options, module, stderr);
        case Command::Compare: return runCompare(options, module, stdout, stderr);
        default: fputs(helpText(options.helpTopic), stdout); return kExitSuccess;
    }
}
