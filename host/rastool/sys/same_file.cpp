/*
 * Compares files by taking a stamp of each path and matching the identities in the stamps. One
 * helper serves files and folders, and a flag chooses which kind it accepts.
 */
#include "host/rastool/sys/same_file.h"

namespace {
bool identify(const std::string& path, bool folder, FileIdentity* identity) {
    FileStamp stamp;
    // The kind is tested before identity is written, so a failure leaves it untouched.
    if (!stampOfPath(path, &stamp) || !(folder ? stamp.folder : stamp.regular))
        return false;
    *identity = stamp.identity;
    return true;
}
}  // namespace

bool identifyFile(const std::string& path, FileIdentity* identity) { return identify(path, false, identity); }

bool identifyFolder(const std::string& path, FileIdentity* identity) { return identify(path, true, identity); }

bool sameFile(const std::string& a, const std::string& b) {
    FileIdentity first, second;
    return identifyFile(a, &first) && identifyFile(b, &second) && first == second;
}
