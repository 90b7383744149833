#include "host/rastool/sys/same_file.h"

bool identifyFile(const std::string& path, FileIdentity* identity) {
    FileStatus status;
    if (!statusOfPath(path, &status) || !status.regular)
        return false;
    *identity = status.identity;
    return true;
}

bool identifyFolder(const std::string& path, FileIdentity* identity) {
    FileStatus status;
    if (!statusOfPath(path, &status) || !status.folder)
        return false;
    *identity = status.identity;
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    FileIdentity first, second;
    return identifyFile(a, &first) && identifyFile(b, &second) && first == second;
}
