/*
 * Expands the arguments of a batch into a flat list of input files. An argument that is a folder
 * is walked depth first, and everything else is passed on as it was given. One walker serves all
 * arguments and adds to a shared result, which holds the inputs, the folders refused with a reason
 * and a count of entries skipped. A refused folder does not stop the walk.
 */
#include "host/rastool/cli/tree_walk.h"

#include <sys/stat.h>

#include "host/rastool/formats/formats.h"
#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sys/file_io.h"
#include "host/rastool/sys/folder_entries.h"
#include "host/rastool/sys/output_target.h"
#include "host/rastool/sys/same_file.h"

namespace {
// Trailing separators are cut, but "/" and "C:/" stay whole, since without the separator they
// would mean something else. stat follows links, so a link to a folder named as an argument is
// walked even without --follow-links.
bool isFolder(std::string path) {
    // The C runtime of Win32 finds no "archive/", only "archive".
    while (path.size() > 1 && isPathSeparator(path.back()) && path[path.size() - 2] != ':') path.pop_back();
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || isPathSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

// Whether the first bytes show a format rastool reads (the Sun Raster magic
// number, the PNG signature, P1 to P7).
bool showsAFormat(const std::string& path) {
    InputFile in;
    std::string ignored;
    // A file that cannot be opened shows no format, so the walk counts it as skipped and reports
    // no error.
    if (!in.open(path, &ignored))
        return false;
    uint8_t bytes[8];
    const size_t count = in.readBlock(bytes, sizeof bytes);
    return formatOfSignature(bytes, count) != FileFormat::Unknown || startsAsSunRaster(bytes, count);
}

class TreeWalk {
public:
    TreeWalk(const TreeWalkRules& rules, BatchInputs* result) : rules_(rules), result_(result) {
        excluded_ = !rules.outDir.empty() && identifyFolder(rules.outDir, &outDir_);
    }

    void walk(const std::string& folder, const std::string& sub) {
        FileIdentity identity;
        if (identifyFolder(folder, &identity)) {
            // Compares identities and not paths, so the output folder is recognised however it is
            // reached. It is left out silently, neither refused nor counted as skipped.
            if (excluded_ && identity == outDir_)
                return;
            // Only the folders on the current path are compared. With a/b/up linking to a, the
            // walk meets a's identity again below a and refuses it, but two sibling links to one
            // folder are both walked.
            for (const Ancestor& above : ancestors_)
                if (above.identity == identity) {
                    result_->refused.emplace_back(
                        folder, "a loop: the folder is " + above.path + ", above it; not walked again");
                    return;
                }
        }
        std::vector<FolderEntry> entries;
        std::string error;
        if (!listFolder(folder, &entries, &error)) {
            result_->refused.emplace_back(folder, error);
            return;
        }
        // Pushed before the entries and popped after them; a return from inside the loop would
        // leave a stale ancestor for the folders that follow.
        ancestors_.push_back(Ancestor{identity, folder});
        for (const FolderEntry& entry : entries) {
            const std::string path = joined(folder, entry.name);
            // A private folder of rastool's (.NAME.rastool-PID-N), or a
            // temporary file of an older rastool: never an input.
            if (isOutputTemporaryName(entry.name))
                continue;
            switch (entry.kind) {
                // sub is the path below the starting folder, with a closing slash: for in/a/x.ras
                // found from in it is "a/", and for in/x.ras it is empty.
                case EntryKind::Folder: walk(path, sub + entry.name + "/"); break;
                case EntryKind::FolderLink:
                    if (rules_.followLinks)
                        walk(path, sub + entry.name + "/");
                    else
                        ++result_->skipped;
                    break;
                case EntryKind::File: found(path, entry.name, sub); break;
                default: ++result_->skipped; break;
            }
        }
        ancestors_.pop_back();
    }

private:
    struct Ancestor {
        FileIdentity identity;
        std::string path;
    };

    void found(const std::string& path, const std::string& name, const std::string& sub) {
        // A name of a format rastool reads is taken without a look at its
        // bytes (an open less a file): a damaged one fails with its message.
        if (rules_.isOwnOutput(path) || (formatOfPath(name) == FileFormat::Unknown && !showsAFormat(path))) {
            ++result_->skipped;
            return;
        }
        result_->inputs.push_back(BatchInput{path, sub});
    }

    const TreeWalkRules& rules_;
    BatchInputs* result_;
    FileIdentity outDir_;
    bool excluded_ = false;
    std::vector<Ancestor> ancestors_;
};
}  // namespace

BatchInputs gatherBatchInputs(const std::vector<std::string>& arguments, const TreeWalkRules& rules) {
    BatchInputs result;
    TreeWalk walk(rules, &result);
    for (const std::string& argument : arguments) {
        std::string path;
        // An argument with a format prefix is never treated as a folder. What is not a folder goes
        // on unchanged, prefix included and even if it does not exist, so its error comes up when
        // it is read. Order and duplicates are kept.
        if (formatOfPrefix(argument, &path) == FileFormat::Unknown && path != kStandardStream && isFolder(path))
            walk.walk(path, "");
        else
            result.inputs.push_back(BatchInput{argument, ""});
    }
    return result;
}
