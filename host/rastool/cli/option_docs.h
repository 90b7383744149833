// rastool's help and its documents, made from the tables of
// cli/option_table.h: --help and COMMAND --help as plain text, and the
// generated parts of docs/rastool.1 and docs/rastool.md.
#pragma once

#include <string>

#include "host/rastool/cli/option_values.h"

// The overview (Command::Help) or the help of one command.
std::string helpText(Command topic);

enum class DocumentKind { Manual, Markdown };

// The file's text with every generated part made anew. A generated part lies
// between a line that holds "generated: NAME" and one that holds "end of
// generated: NAME"; both lines stay. False with a message for an unknown NAME
// or a part without its end.
bool regenerate(DocumentKind kind, const std::string& text, std::string* result, std::string* error);
