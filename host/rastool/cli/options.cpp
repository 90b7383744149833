/*
 * Turns the words of the command line into an Options value in three stages that run in order and
 * stop at the first error. The first word picks the command, or settles a request for the version
 * or for help at once. The words after it become files or go through the setter of their option's
 * row, and last the finished set is checked for combinations that make no sense together. The rows
 * drive the middle stage, so parsing here names no single option; only the combination checks do.
 */
#include "host/rastool/cli/options.h"

#include "host/rastool/cli/option_table.h"
#include "host/rastool/formats/formats.h"

namespace {
// Leaves *command untouched when no row has that name, so an Options default survives an unknown
// word.
bool commandOf(const std::string& word, Command* command) {
    for (size_t i = 0; i < kCommandCount; ++i)
        if (word == kCommandTable[i].name) {
            *command = kCommandTable[i].command;
            return true;
        }
    return false;
}

// The row of the option that argument names (--name, --name=VALUE, -x), with
// *inline set to the text after '=' (and *hasInline), or nullptr.
const OptionSpec* optionOf(const std::string& argument, std::string* inlineValue, bool* hasInline) {
    *hasInline = false;
    std::string name = argument;
    const size_t equals = argument.find('=');
    // Only a long option is split, and at its first '=': --out-dir=a=b gives the name --out-dir
    // and the value a=b. A word such as -x=3 stays whole and matches no row.
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
        name = argument.substr(0, equals);
        *inlineValue = argument.substr(equals + 1);
        *hasInline = true;
    }
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionSpec& option = kOptionTable[i];
        // A short name must be the whole argument, two characters long, so letters are not
        // bundled: -vq is looked up as it stands and not as -v and -q.
        if (name == option.name || (option.alias && name == option.alias) ||
            (option.shortName && !*hasInline && name.size() == 2 && name[0] == '-' && name[1] == option.shortName))
            return &option;
    }
    return nullptr;
}

// The first word: --version, --help [COMMAND], or a command. True when it is
// all there is to parse (*done).
bool parseFirst(const std::vector<std::string>& arguments, Options* options, bool* done, std::string* error) {
    *done = true;
    if (arguments.empty()) {
        *error = "no command given; see rastool --help";
        return false;
    }
    const std::string& first = arguments[0];
    if (first == "--version" || first == "-V" || first == "version") {
        options->command = Command::Version;
        return true;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        options->command = Command::Help;
        // commandOf writes straight into helpTopic; with no second word it keeps its default,
        // Help, which stands for the overview.
        if (arguments.size() > 1 && !commandOf(arguments[1], &options->helpTopic)) {
            *error = "there is no command '" + arguments[1] + "'; see rastool --help";
            return false;
        }
        return true;
    }
    if (!commandOf(first, &options->command)) {
        *error = "there is no command '" + first + "'; see rastool --help";
        return false;
    }
    *done = false;
    return true;
}

// The files and options after the command, each option through its row.
bool parseArguments(const std::vector<std::string>& arguments, const CommandSpec& command, Options* options,
                    std::string* error) {
    const std::string see = std::string("; see rastool ") + command.name + " --help";
    bool optionsEnded = false;
    // Starts at 1 because word 0 is the command. A setter may change options->command to Help; the
    // loop then stops, and the words after that one are neither parsed nor refused.
    for (size_t i = 1; i < arguments.size() && options->command != Command::Help; ++i) {
        const std::string& argument = arguments[i];
        // A lone - is shorter than two characters and so counts as a file, as does an empty word.
        // After -- everything is a file, even another --.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options->files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasInline = false;
        const OptionSpec* option = optionOf(argument, &value, &hasInline);
        // An option that exists but belongs to another command gets the same message as one that
        // does not exist.
        if (option == nullptr || (option->commands & command.bit) == 0) {
            *error = "unknown option '" + argument + "' for " + command.name + see +
                     " (a file whose name starts with - is ./" + argument + ", or follows --)";
            return false;
        }
        if (option->value == nullptr && hasInline) {
            *error = std::string(option->name) + " takes no value" + see;
            return false;
        }
        // Without an inline value the next word is taken whatever it looks like, even -- or
        // another option's name, and ++i keeps the loop from reading it again. An inline value may
        // be empty: --name= passes "" to the setter.
        if (option->value != nullptr && !hasInline) {
            if (i + 1 == arguments.size()) {
                *error = std::string(option->name) + " takes " + option->takes + ", and none was given";
                return false;
            }
            value = arguments[++i];
        }
        // The message adds option->takes to a string, so a row whose takes is nullptr, a switch,
        // must have a setter that never returns false.
        if (!option->set(value, options)) {
            *error = std::string(option->name) + " takes " + option->takes + ", not '" + value + "'";
            return false;
        }
    }
    return true;
}

// What the options and files mean together.
bool checkCombinations(const CommandSpec& command, Options* options, std::string* error) {
    const std::string see = std::string("; see rastool ") + command.name + " --help";
    if (options->mono && options->colours != 0) {
        *error = "--mono makes the picture black and white; --colors N chooses N colours: give one of them" + see;
        return false;
    }
    if (options->skipExisting && options->noClobber) {
        *error =
            "--skip-existing keeps an existing OUT as done; --no-clobber makes it an error: give one of them" + see;
        return false;
    }
    if (options->partialUnbounded && !options->partial) {
        *error =
            "--partial-unbounded lifts the bound of --partial and goes with it (--partial --partial-unbounded)" + see;
        return false;
    }
    if (options->dither && options->threshold) {
        *error = "--dither and --threshold are two ways to black and white: give one of them" + see;
        return false;
    }
    const size_t count = options->files.size();
    const bool listed = !options->nameLists.empty();
    size_t fromStandardInput = 0;
    // Each list read from standard input counts, but a file named - counts only once such a list
    // has been seen. One list on - plus one file - gives 2 and is refused, while convert - -
    // without a list stays at 0 and passes, since there one is the input and the other the output.
    for (const NameList& list : options->nameLists) fromStandardInput += list.source == kStandardStream ? 1u : 0u;
    for (const std::string& file : options->files) {
        std::string path;
        // The format prefix is taken off first, so that a - behind a prefix is recognised too.
        formatOfPrefix(file, &path);
        fromStandardInput += fromStandardInput > 0 && path == kStandardStream ? 1u : 0u;
    }
    if (fromStandardInput > 1) {
        *error = "standard input is read once: it holds the list of names or one picture, not both" + see;
        return false;
    }
    if (command.command == Command::Info && count == 0 && !listed) {
        *error = "info needs at least one file" + see;
        return false;
    }
    const bool batch = !options->batchFormat.empty();
    if (command.command == Command::Convert && !batch && !options->outDir.empty()) {
        *error = "--out-dir goes with --to FORMAT (convert --to FORMAT IN...)" + see;
        return false;
    }
    if (command.command == Command::Convert && !batch && options->memory != 0) {
        *error = "--memory goes with --to FORMAT (convert --to FORMAT --memory SIZE IN...)" + see;
        return false;
    }
    if (command.command == Command::Convert && !batch && listed) {
        *error = "--files-from and --files0-from go with --to FORMAT (convert --to FORMAT --files0-from LIST)" + see;
        return false;
    }
    // The lists have not been read at this point, so naming one is enough here even if it turns
    // out to hold no names.
    if (batch && count == 0 && !listed) {
        *error = "convert --to needs at least one file" + see;
        return false;
    }
    // Info and a batch take any number of files from one up, or a list; the other forms need their
    // two operands. The compare check below relies on this when it indexes files[0] and files[1],
    // which holds as long as compare does not take --to.
    if (command.command != Command::Info && !batch && count != 2) {
        *error = std::string(command.name) + " takes exactly two files, not " + std::to_string(count) + see;
        return false;
    }
    if (command.command == Command::Compare) {
        std::string a, b;
        formatOfPrefix(options->files[0], &a);
        formatOfPrefix(options->files[1], &b);
        if (a == kStandardStream && b == kStandardStream) {
            *error = "compare - -: standard input is one stream and holds one image; name a file for A or B" + see;
            return false;
        }
    }
    return true;
}
}  // namespace

// Starts from fresh defaults, so nothing of an earlier parse remains in *options. After a failure
// it may be partly filled and only *error is meant to be used.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error) {
    *options = Options();
    bool done = false;
    if (!parseFirst(arguments, options, &done, error))
        return false;
    if (done)
        return true;
    // The row exists here: parseFirst leaves done false only after finding the word in the command
    // table.
    const CommandSpec& command = *commandSpecOf(options->command);
    if (!parseArguments(arguments, command, options, error))
        return false;
    // Help asked for after the command skips the combination checks, so convert --help works
    // without any files.
    if (options->command == Command::Help)
        return true;
    return checkCombinations(command, options, error);
}
