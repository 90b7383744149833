// rastool_docs: rewrites the generated parts of docs/rastool.1 and
// docs/rastool.md from the option table, or (--check) says which of them are
// stale. Built and run by `cmake --build --preset linux-i386 --target
// rastool-docs`; the CTest test rastool_docs_current runs the check.
//   rastool_docs --write|--check MANUAL MARKDOWN
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/rastool/cli/option_docs.h"

namespace {
const char kRegenerate[] = "cmake --build --preset linux-i386 --target rastool-docs";

bool readText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return static_cast<bool>(in);
}

// 0 when the file is current (or was rewritten), 1 when it is stale, 2 on an error.
int update(DocumentKind kind, const std::string& path, bool write) {
    std::string text, made, error;
    if (!readText(path, &text)) {
        fprintf(stderr, "rastool_docs: %s: cannot read the file\n", path.c_str());
        return 2;
    }
    if (!regenerate(kind, text, &made, &error)) {
        fprintf(stderr, "rastool_docs: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    if (made == text)
        return 0;
    if (!write) {
        fprintf(stderr,
                "rastool_docs: %s: the generated parts differ from host/rastool/cli/option_table.cpp; "
                "run %s\n",
                path.c_str(), kRegenerate);
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << made;
    out.close();
    if (!out) {
        fprintf(stderr, "rastool_docs: %s: cannot write the file\n", path.c_str());
        return 2;
    }
    printf("rastool_docs: %s rewritten\n", path.c_str());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        fputs("usage: rastool_docs --write|--check MANUAL MARKDOWN\n", stderr);
        return 2;
    }
    const bool write = mode == "--write";
    const int manual = update(DocumentKind::Manual, argv[2], write);
    const int markdown = update(DocumentKind::Markdown, argv[3], write);
    return manual > markdown ? manual : markdown;
}
