#include "host/rastool/cli/messages.h"

void report(FILE* err, const std::string& file, const std::string& message) {
    fprintf(err, "rastool: %s: %s\n", file.c_str(), message.c_str());
}

void warn(FILE* err, const std::string& file, const std::string& warning) {
    if (!warning.empty())
        fprintf(err, "rastool: warning: %s: %s\n", file.c_str(), warning.c_str());
}
