#include "host/rastool/cli/commands.h"

#include "host/rastool/cli/batch.h"
#include "host/rastool/cli/convert_file.h"
#include "host/rastool/cli/existing_output.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/info.h"
#include "host/rastool/cli/info_json.h"
#include "host/rastool/cli/inputs.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/tree_walk.h"
#include "host/rastool/sys/stdin_spool.h"

int runInfo(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    int status = 0;
    // A folder is walked as convert --to walks it (cli/tree_walk.h): every
    // file found that shows a format, or has a name of one, is described;
    // the rest are counted. A folder not walked (a loop, one that cannot be
    // read) is an error, as a file that cannot be read is.
    TreeWalkRules walkRules;
    walkRules.isOwnOutput = [](const std::string&) { return false; };
    walkRules.followLinks = options.followLinks;
    const BatchInputs inputs = gatherBatchInputs(options.files, walkRules);
    for (const auto& refused : inputs.refused) {
        report(err, refused.first, refused.second);
        if (options.json)
            fputs(errorJson(refused.first, refused.second).c_str(), out);
        status = kExitError;
    }
    InputSpools spools;
    for (const BatchInput& found : inputs.inputs) {
        const std::string& argument = found.argument;
        ImageInput input;
        std::string error, text;
        CheckFindings findings;
        CheckFindings* check = options.check ? &findings : nullptr;
        const bool described = resolveInput(argument, loader, spools, &input, &error) &&
                               (options.json ? describeImageJson(input, loader, &text, check, &error)
                                             : describeImage(input, loader, options.verbose, &text, check, &error));
        if (!described) {
            report(err, input.name, error);
            if (options.json)
                fputs(errorJson(input.name, error).c_str(), out);
            status = kExitError;
            continue;
        }
        fputs(text.c_str(), out);
        fflush(out);  // the line before what the check says of the file
        if (!findings.error.empty())
            report(err, input.name, findings.error);
        for (const std::string& warning : findings.warnings) warn(err, input.name, warning);
        if (!findings.whole && status == 0)
            status = kExitDiffer;
    }
    if (inputs.skipped != 0 && !options.quiet)
        note(err, std::to_string(inputs.skipped) +
                      " skipped in the folders named (no format rastool reads, devices, "
                      "links to folders)");
    return status;
}

int runConvert(const Options& options, ModuleLoader& loader, FILE* err) {
    if (!options.batchFormat.empty())
        return runBatch(options, loader, err);
    if (options.skipExisting && outputExists(options.files[1]))
        return kExitSuccess;
    return convertFile(options.files[0], options.files[1], options, loader, err);
}
