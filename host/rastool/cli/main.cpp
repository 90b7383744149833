// rastool: a host of the sunras filter module. See rastool --help, and
// docs/hosting.md for how it drives the module.
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "host/rastool/cli/commands.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/option_docs.h"
#include "host/rastool/cli/options.h"
#include "host/rastool/cli/version.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/out_of_memory.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
int run(Options options) {
    std::string error;
    for (const NameList& list : options.nameLists) {
        if (!readNameList(list, &options.files, &error)) {
            report(stderr, "", error);
            return kExitError;
        }
    }
    ModuleLoader module;
    switch (options.command) {
        case Command::Version: return runVersion(module, stdout, stderr);
        case Command::Info: return runInfo(options, module, stdout, stderr);
        case Command::Convert: return runConvert(options, module, stderr);
        case Command::Compare: return runCompare(options, module, stdout, stderr);
        default: fputs(helpText(options.helpTopic).c_str(), stdout); return kExitSuccess;
    }
}
}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The arguments and file names are UTF-8 (the manifest's code page):
    // a console shows the messages that name them as UTF-8 too.
    const UINT consolePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    int status = kExitError;
    if (!parseOptions(arguments, &options, &error)) {
        report(stderr, "", error);
    } else {
        showWarnings(!options.quiet);
        try {
            status = run(options);
        } catch (const std::bad_alloc& failure) {
            // Outside a conversion (which reports it for its file).
            report(stderr, "", outOfMemoryText(failure));
            status = kExitError;
        }
        // An answer lost on a full disk or a closed pipe is an error.
        if (!closeStream(stdout, &error)) {
            report(stderr, "standard output", error);
            status = kExitError;
        }
    }
#if defined(_WIN32)
    if (consolePage != 0)
        SetConsoleOutputCP(consolePage);
#endif
    return status;
}
