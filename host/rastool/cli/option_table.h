// Every command and option of rastool, each defined once. The parser
// (cli/options.cpp), --help and COMMAND --help, the manual page docs/rastool.1
// and the option reference of docs/rastool.md (cli/option_docs.cpp) are all
// made from these tables.
#pragma once

#include <stddef.h>

#include <string>

#include "host/rastool/cli/option_values.h"

// Which commands take an option, one bit each.
enum CommandSet : unsigned {
    kInfoCommand = 1u << 0,
    kConvertCommand = 1u << 1,
    kCompareCommand = 1u << 2,
    kEveryCommand = kInfoCommand | kConvertCommand | kCompareCommand,
};

struct OptionSpec {
    const char* name;   // "--depth"
    const char* alias;  // another long name ("--colours"), or nullptr
    char shortName;     // 'v' for -v, or 0
    // The value's name in the help ("D"), or nullptr for a switch.
    const char* value;
    // What the value may be, for the help and for the message that refuses
    // another ("1, 4, 8, 24 or 32"); nullptr for a switch.
    const char* takes;
    unsigned commands;  // the CommandSet bits of the commands that take it
    // One paragraph, plain text: what the option does, its default.
    const char* help;
    const char* netpbm;       // the netpbm equivalent, or nullptr
    const char* imageMagick;  // the ImageMagick equivalent, or nullptr
    // Sets the option in *options from its value ("" for a switch); false
    // when the value is not one the option takes.
    bool (*set)(const std::string& value, Options* options);
};

struct CommandSpec {
    Command command;
    unsigned bit;           // its CommandSet bit
    const char* name;       // "convert"
    const char* operands;   // "IN OUT"
    const char* otherForm;  // another way to call it, after the name, or nullptr
    const char* summary;    // one line, for the overview
    const char* help;       // paragraphs separated by a blank line, plain text
};

// A paragraph of the overview and the manual page that no option owns.
struct TopicSpec {
    const char* title;  // "Exit status"
    const char* text;   // paragraphs separated by a blank line, plain text
};

extern const OptionSpec kOptionTable[];
extern const size_t kOptionCount;
extern const CommandSpec kCommandTable[];
extern const size_t kCommandCount;
extern const TopicSpec kTopicTable[];
extern const size_t kTopicCount;

// The row of a command, or nullptr (Help, Version).
const CommandSpec* commandSpecOf(Command command);
