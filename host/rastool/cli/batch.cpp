#include "host/rastool/cli/batch.h"

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "host/rastool/cli/batch_budget.h"
#include "host/rastool/cli/convert_file.h"
#include "host/rastool/cli/existing_output.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/memory_need.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/progress_text.h"
#include "host/rastool/cli/tree_walk.h"
#include "host/rastool/formats/formats.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/output_group.h"
#include "host/rastool/sys/output_target.h"
#include "host/rastool/sys/same_file.h"
#include "host/rastool/sys/workers.h"

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// One input's plan: where it goes, or why it does not.
struct BatchItem {
    std::string input;   // the argument
    std::string output;  // FORMAT:DIR/NAME.FORMAT
    std::string refusal;
};

// The files done, the progress line and every message of the batch, which the
// threads write one at a time.
class BatchReport {
public:
    // quiet: failures only, no progress line and no summary.
    BatchReport(FILE* err, size_t total, bool quiet)
        : err_(err), total_(total), terminal_(!quiet && isatty(fileno(err)) != 0), quiet_(quiet) {}

    void failed(const std::string& input, const std::string& message) {
        Locked hold(lock_);
        clearProgress();
        report(err_, input, message);
        ++failures_;
        ++done_;
        showProgress();
    }

    // The messages one conversion wrote into its own file, then the tally.
    void finished(FILE* messages, bool ok) {
        Locked hold(lock_);
        clearProgress();
        if (messages != nullptr && messages != err_) {
            rewind(messages);
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, messages)) > 0) fwrite(chunk, 1, got, err_);
        }
        failures_ += ok ? 0 : 1;
        ++done_;
        showProgress();
    }

    // A file counted as converted whose output was not put in place after
    // all (its group's sync or rename failed).
    void notPutInPlace(const std::string& out, const std::string& message) {
        Locked hold(lock_);
        clearProgress();
        report(err_, out, message);
        ++failures_;
        showProgress();
    }

    // Files of a tree that show no format, and links to folders not followed.
    void skipped(size_t count) { skipped_ = count; }

    // An output already there (--skip-existing): done, nothing written.
    void kept() {
        Locked hold(lock_);
        clearProgress();
        ++kept_;
        ++done_;
        showProgress();
    }

    int summary() {
        Locked hold(lock_);
        clearProgress();
        if (!quiet_)
            note(err_, std::to_string(done_ - failures_ - kept_) + " converted, " +
                           (kept_ != 0 ? std::to_string(kept_) + " already there, " : "") + std::to_string(failures_) +
                           " failed" + (skipped_ != 0 ? ", " + std::to_string(skipped_) + " skipped" : ""));
        return failures_ == 0 ? kExitSuccess : kExitError;
    }

    // Messages of a conversion running while others do: written to a file of
    // its own and copied out whole, so that lines never mix. Standard error
    // itself when there is no such file (or only one job).
    FILE* messagesOf(bool alone) {
        if (alone && !terminal_)
            return err_;
        FILE* file = tmpfile();
        return file != nullptr ? file : err_;
    }

private:
    void showProgress() {
        if (!terminal_)
            return;
        BatchProgress progress;
        progress.done = done_;
        progress.total = total_;
        progress.failed = failures_;
        progress.skipped = skipped_;
        progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        progress_ = noteText(progressText(progress));
        fputs(progress_.c_str(), err_);
        fputc('\r', err_);
        fflush(err_);
    }
    void clearProgress() {
        if (progress_.empty())
            return;
        fprintf(err_, "%s\r", std::string(progress_.size(), ' ').c_str());
        progress_.clear();
    }

    Lock lock_;
    FILE* err_;
    size_t total_;
    bool terminal_;
    bool quiet_;
    size_t done_ = 0, failures_ = 0, skipped_ = 0, kept_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string progress_;
};

// Makes the folder and the folders above it that are missing; false with the
// system's reason.
bool makeFolders(const std::string& folder, std::string* error) {
    for (size_t end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && !isPathSeparator(folder[end]))
            continue;
        const std::string part = folder.substr(0, end);
        struct stat status;
        if (stat(part.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                *error = part + " is not a folder";
                return false;
            }
            continue;
        }
#if defined(_WIN32)
        const int made = mkdir(part.c_str());
#else
        const int made = mkdir(part.c_str(), 0777);
#endif
        if (made != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + part + " (" + systemErrorText(errno) + ")";
            return false;
        }
    }
    return true;
}

// The folders of outputs FORMAT:DIR/SUB/NAME, each made once, when it is
// missing, by whichever thread first needs it.
class OutputFolders {
public:
    bool make(const std::string& output, std::string* error) {
        std::string path;
        formatOfPrefix(output, &path);
        size_t end = path.size();
        while (end > 0 && !isPathSeparator(path[end - 1])) --end;
        if (end == 0)
            return true;
        const std::string folder = path.substr(0, end);
        {
            Locked hold(lock_);
            if (made_.count(folder) != 0)
                return true;
        }
        if (!makeFolders(folder, error))
            return false;
        Locked hold(lock_);
        made_.insert(folder);
        return true;
    }

private:
    Lock lock_;
    std::unordered_set<std::string> made_;
};

// Where an output lies, as a key that two names of one place share: its
// folder's identity and its file name (the name as given when the folder is
// not there to be identified). Folders are identified once each.
class OutputPlaces {
public:
    std::string keyOf(const std::string& outPath) {
        size_t nameStart = outPath.size();
        while (nameStart > 0 && !isPathSeparator(outPath[nameStart - 1])) --nameStart;
        const std::string folder = nameStart == 0 ? "." : outPath.substr(0, nameStart);
        auto known = folders_.find(folder);
        if (known == folders_.end()) {
            FileIdentity identity;
            const std::string key = identifyFolder(folder, &identity)
                                        ? std::to_string(identity.device) + ":" + std::to_string(identity.index)
                                        : std::string();
            known = folders_.emplace(folder, key).first;
        }
        if (known->second.empty())
            return "name " + outPath;
        std::string name = outPath.substr(nameStart);
#if defined(_WIN32)
        // Win32 file names are compared without regard to case.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
#endif
        return "in " + known->second + "/" + name;
    }

private:
    std::unordered_map<std::string, std::string> folders_;
};

// Each input's and each output's identity is found once and looked up in
// hash maps, so the plan takes time in proportion to the number of files.
std::vector<BatchItem> planBatch(const Options& options, const std::vector<BatchInput>& inputs) {
    const size_t count = inputs.size();
    std::vector<std::string> paths(count);
    // The first input under each name and each file identity.
    std::unordered_map<std::string, size_t> inputByName;
    std::unordered_map<FileIdentity, size_t, FileIdentityHash> inputByIdentity;
    std::vector<FileIdentity> identities(count);
    std::vector<bool> identified(count, false);
    for (size_t i = 0; i < count; ++i) {
        formatOfPrefix(inputs[i].argument, &paths[i]);
        inputByName.emplace(paths[i], i);
        identified[i] = identifyFile(paths[i], &identities[i]);
        if (identified[i])
            inputByIdentity.emplace(identities[i], i);
    }
    // The inputs whose outputs are written, by where the output lies.
    std::unordered_map<std::string, size_t> writerOf;
    OutputPlaces places;
    std::vector<BatchItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        BatchItem& item = items[i];
        item.input = inputs[i].argument;
        if (paths[i] == kStandardStream) {
            item.refusal = "standard input has no name to write the output under; use convert - OUT";
            continue;
        }
        // A file found below a folder named keeps its place in the tree under --out-dir.
        const std::string outDir = options.outDir.empty() ? std::string() : options.outDir + "/" + inputs[i].subFolder;
        const std::string outPath = batchOutputPath(paths[i], options.batchFormat, outDir);
        item.output = options.batchFormat + ":" + outPath;
        FileIdentity outIdentity;
        const bool outExists = identifyFile(outPath, &outIdentity);
        const bool itself = outPath == paths[i] || (outExists && identified[i] && outIdentity == identities[i]);
        size_t other = count;
        if (!itself) {
            const auto byName = inputByName.find(outPath);
            const auto byIdentity = outExists ? inputByIdentity.find(outIdentity) : inputByIdentity.end();
            if (byName != inputByName.end())
                other = byName->second;
            if (byIdentity != inputByIdentity.end() && byIdentity->second < other)
                other = byIdentity->second;
        }
        if (itself || other < count) {
            item.refusal = "its output " + outPath + " is " + (itself ? "the file itself" : inputs[other].argument) +
                           "; rastool does not write over an input";
            continue;
        }
        const auto earlier = writerOf.emplace(places.keyOf(outPath), i);
        if (!earlier.second)
            item.refusal =
                outPath + " is also the output of " + items[earlier.first->second].input + ", an earlier input";
    }
    return items;
}
}  // namespace

std::string batchOutputPath(const std::string& input, const std::string& format, const std::string& outDir) {
    size_t nameStart = input.size();
    while (nameStart > 0 && !isPathSeparator(input[nameStart - 1])) --nameStart;
    const std::string folder = input.substr(0, nameStart);
    std::string name = input.substr(nameStart);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    std::string directory = outDir.empty() ? folder : outDir;
    if (!directory.empty() && !isPathSeparator(directory.back()))
        directory += '/';
    return directory + name + "." + format;
}

int runBatch(const Options& options, ModuleLoader& loader, FILE* err) {
    // Loaded before the threads start: the loader is not shared while it loads.
    std::string error;
    if (loader.get(&error) == nullptr) {
        report(err, "", error);
        return kExitError;
    }
    const std::string misfit = optionsMisfit(options, formatOfPath("." + options.batchFormat));
    if (!misfit.empty()) {
        report(err, "--to " + options.batchFormat, misfit);
        return kExitError;
    }
    if (!options.outDir.empty() && !makeFolders(options.outDir, &error)) {
        report(err, "--out-dir " + options.outDir, error);
        return kExitError;
    }
    TreeWalkRules walkRules;
    walkRules.isOwnOutput = [&](const std::string& path) {
        return options.outDir.empty() && batchOutputPath(path, options.batchFormat, "") == path;
    };
    walkRules.outDir = options.outDir;
    walkRules.followLinks = options.followLinks;
    const BatchInputs inputs = gatherBatchInputs(options.files, walkRules);
    const std::vector<BatchItem> items = planBatch(options, inputs.inputs);
    // Each conversion holds one output target while it runs (and its
    // written files wait in the output group's).
    unsigned jobs = options.jobs != 0 ? options.jobs : processorCount();
    if (jobs > OUTPUT_TARGETS_AT_ONCE)
        jobs = OUTPUT_TARGETS_AT_ONCE;
    if (jobs > items.size())
        jobs = static_cast<unsigned>(items.size());
    // A file's own threads (a PNG's compression) share what is left.
    Options perFile = options;
    perFile.jobs = (options.jobs != 0 ? options.jobs : processorCount()) / (jobs > 0 ? jobs : 1);
    if (perFile.jobs < 1)
        perFile.jobs = 1;
    BatchReport report(err, items.size() + inputs.refused.size(), options.quiet);
    report.skipped(inputs.skipped);
    for (const auto& refused : inputs.refused) report.failed(refused.first, refused.second);
    OutputFolders outputFolders;
    OutputGroup outputGroup(
        [&](const std::string& out, const std::string& message) { report.notPutInPlace(out, message); });
    // The files in flight fit in the memory (cli/batch_budget.h); one job
    // alone has nothing to share it with.
    BatchBudget budget;
    std::atomic<size_t> next(0);
    const auto setBudget = [&]() { budget.setBudget(options.memory != 0 ? options.memory : batchBudgetLeft(jobs)); };
    const auto convertFiles = [&]() {
        for (size_t i = next++; i < items.size(); i = next++) {
            BatchBudget::Turn turn(budget, i);
            const BatchItem& item = items[i];
            if (!item.refusal.empty()) {
                report.failed(item.input, item.refusal);
                continue;
            }
            if (options.skipExisting && outputExists(item.output)) {
                // A batch killed after its rename leaves an empty private
                // folder beside it, which no conversion there would remove.
                std::string kept;
                formatOfPrefix(item.output, &kept);
                removeStaleTemporariesBeside(kept);
                report.kept();
                continue;
            }
            std::string folderError;
            if (!inputs.inputs[i].subFolder.empty() && !outputFolders.make(item.output, &folderError)) {
                report.failed(item.input, folderError);
                continue;
            }
            if (jobs > 1)
                turn.start(conversionNeed(item.input, perFile));
            FILE* messages = report.messagesOf(jobs == 1);
            const bool ok = convertFile(item.input, item.output, perFile, loader, messages, &outputGroup) == 0;
            report.finished(messages, ok);
            if (messages != err)
                fclose(messages);
        }
    };
    runOnThreads(jobs, convertFiles, setBudget);
    outputGroup.finish();
    return report.summary();
}
