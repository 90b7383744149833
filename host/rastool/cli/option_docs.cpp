/*
 * Turns the option, command and topic tables into the --help texts, the roff parts of the manual
 * page and the Markdown option reference. helpText gives one command's help or the general text;
 * regenerate copies a document line by line and replaces what stands between a pair of marker
 * lines with the text partOf makes. heading, valueNote and equivalents supply wording that the
 * forms share, while filled, roff and cell fit it to the syntax of each. The documents gather the
 * options common to the commands in one section; --help repeats them under each command.
 */
#include "host/rastool/cli/option_docs.h"

#include <vector>

#include "host/rastool/cli/option_table.h"

namespace {
const size_t kTextWidth = 79;

// The words of text filled into lines of at most kTextWidth columns, each
// after indent spaces; paragraphs (separated by "\n\n") stay apart.
std::string filled(const std::string& text, size_t indent) {
    std::string out, line;
    const std::string margin(indent, ' ');
    size_t at = 0;
    // Does nothing for an empty line, so the calls at a paragraph's end and at the text's end add
    // no stray blank line.
    const auto endLine = [&] {
        if (!line.empty())
            out += margin + line + "\n";
        line.clear();
    };
    while (at < text.size()) {
        // Must come before the test for spaces, which would skip the two newlines singly and join
        // the paragraphs. A single newline counts as a space, so the line breaks in the tables'
        // texts do not show.
        if (text.compare(at, 2, "\n\n") == 0) {
            endLine();
            out += "\n";
            at += 2;
            continue;
        }
        if (text[at] == ' ' || text[at] == '\n') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: with an indent of 6 and 70 characters in the line, a
        // word of 2 still fits (79) and one of 3 starts the next line. A word too long for a whole
        // line is not split; it stands alone and runs past the width.
        if (!line.empty() && indent + line.size() + 1 + word.size() > kTextWidth)
            endLine();
        line += (line.empty() ? "" : " ") + word;
        at = end;
    }
    endLine();
    return out;
}

// commands is a set of bits, one for a command, so one option can belong to several.
bool takes(const OptionSpec& option, unsigned bit) { return (option.commands & bit) != 0; }

// Equality, not a bit test: an option that lacks even one command is listed under the commands
// that take it, not in the common section.
bool everyCommands(const OptionSpec& option) { return option.commands == kEveryCommand; }

// "--depth D", "--colors N, --colours N", "--verbose, -v".
std::string heading(const OptionSpec& option) {
    const std::string value = option.value ? std::string(" ") + option.value : std::string();
    std::string text = option.name + value;
    // The alias is stored with its dashes; the short name is a bare character and gets its dash
    // here. The value is repeated after both.
    if (option.alias)
        text += std::string(", ") + option.alias + value;
    if (option.shortName)
        text += std::string(", -") + option.shortName + value;
    return text;
}

// "netpbm: pnmquant N; ImageMagick: -colors N", or "".
std::string equivalents(const OptionSpec& option) {
    std::string text;
    if (option.netpbm)
        text += std::string("netpbm: ") + option.netpbm;
    if (option.imageMagick)
        text += (text.empty() ? "" : "; ") + std::string("ImageMagick: ") + option.imageMagick;
    return text;
}

// What the value may be, or "".
std::string valueNote(const OptionSpec& option) {
    // Ends in a space because the callers put the option's help straight after it.
    return option.takes ? std::string(option.value) + ": " + option.takes + ". " : std::string();
}

// "rastool convert [--depth D] [--rle] ... IN OUT", the --help of each command
// left out.
std::string synopsis(const CommandSpec& command) {
    std::string text = std::string("rastool ") + command.name;
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionSpec& option = kOptionTable[i];
        // An option whose set is null is left out of the line too. The name is made a std::string
        // so that == compares the characters and not two pointers.
        if (takes(option, command.bit) && option.set != nullptr && std::string(option.name) != "--help")
            text += std::string(" [") + option.name + (option.value ? std::string(" ") + option.value : "") + "]";
    }
    return text + " " + command.operands;
}

std::string overview() {
    std::string out =
        "rastool: identify, convert and compare Sun Raster images through the sunras filter module.\n\nUsage:\n";
    for (size_t i = 0; i < kCommandCount; ++i) {
        const CommandSpec& command = kCommandTable[i];
        std::string usage = std::string("rastool ") + command.name + " [options] " + command.operands;
        // Pads the usage to 36 columns so that the summaries line up: one of 30 characters gets 6
        // spaces, one of 36 or more a single space. The fixed lines below are spaced by hand to
        // the same column, so a change here means changing them as well.
        out += "  " + usage + std::string(usage.size() < 36 ? 36 - usage.size() : 1, ' ') + command.summary + "\n";
        if (command.otherForm)
            out += std::string("  rastool ") + command.name + " " + command.otherForm + "\n";
    }
    out +=
        "  rastool --version                   rastool's and the module's version\n"
        "  rastool --help                      this text\n"
        "  rastool COMMAND --help              the options of one command, beside netpbm and ImageMagick\n";
    for (size_t i = 0; i < kTopicCount; ++i)
        out += std::string("\n") + kTopicTable[i].title + ":\n" + filled(kTopicTable[i].text, 2);
    return out;
}

std::string commandHelp(const CommandSpec& command) {
    // filled breaks at any space, so a long synopsis may also wrap between an option and its
    // value.
    std::string out = filled(synopsis(command), 0);
    if (command.otherForm)
        out += filled(std::string("rastool ") + command.name + " " + command.otherForm, 0);
    out += "\n" + filled(command.help, 0) + "\nOptions:\n";
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionSpec& option = kOptionTable[i];
        if (!takes(option, command.bit))
            continue;
        // The heading is not filled: it stays on one line whatever its length, with the note and
        // help indented beneath it.
        out += "  " + heading(option) + "\n" + filled(valueNote(option) + option.help, 6);
        const std::string also = equivalents(option);
        if (!also.empty())
            out += filled(also + ".", 6);
    }
    return out;
}

// ---- the manual page ----------------------------------------------------------

// Plain text as roff: hyphens as \-, backslashes as \e, a line that would
// start with a control character escaped, paragraphs as .PP.
std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The pair of newlines becomes one .PP request; the extra ++i steps over the second. What
        // follows starts a line again, so a leading dot there is still escaped.
        if (c == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\n.PP\n";
            ++i;
            lineStart = true;
            continue;
        }
        // roff takes a line that begins with . or ' as a request and would not print it. \& has no
        // width and only moves the character off the start: .5 becomes \&.5.
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        // Set after the test above, which needs to know about the character before this one.
        lineStart = c == '\n';
        // roff may print a bare - as a hyphen; \- keeps the minus sign that a reader can copy into
        // a shell.
        if (c == '-')
            out += "\\-";
        else if (c == '\\')
            out += "\\e";
        else
            out += c;
    }
    return out;
}

std::string manSynopsis() {
    std::string out = ".SH SYNOPSIS\n";
    for (size_t i = 0; i < kCommandCount; ++i) {
        const CommandSpec& command = kCommandTable[i];
        out += ".B rastool " + std::string(command.name) + "\n";
        for (size_t j = 0; j < kOptionCount; ++j) {
            const OptionSpec& option = kOptionTable[j];
            if (!takes(option, command.bit) || std::string(option.name) == "--help")
                continue;
            // .RB and .IR alternate two fonts and join their arguments without spaces, so the
            // bracket is roman, the name bold and the value italic. The line break between the two
            // requests gives the space in "[--depth D]".
            out += option.value ? ".RB [ " + roff(option.name) + "\n.IR " + option.value + " ]\n"
                                : ".RB [ " + roff(option.name) + " ]\n";
        }
        out += ".I " + roff(command.operands) + "\n.br\n";
        if (command.otherForm)
            out += ".B rastool " + std::string(command.name) + "\n" + roff(command.otherForm) + "\n.br\n";
    }
    out += ".B rastool \\-\\-version\n|\n.B \\-\\-help\n|\n.I COMMAND\n.B \\-\\-help\n";
    return out;
}

std::string manOption(const OptionSpec& option) {
    // .TP takes the next line as the tag of the paragraph, so the heading has to stay on one line.
    // The body begins a line of its own, as roff() assumes of its text.
    std::string out = ".TP\n.B " + roff(heading(option)) + "\n" + roff(valueNote(option) + option.help) + "\n";
    const std::string also = equivalents(option);
    if (!also.empty())
        out += ".br\n" + roff(also + ".") + "\n";
    return out;
}

std::string manCommands() {
    std::string out = ".SH COMMANDS\n";
    for (size_t i = 0; i < kCommandCount; ++i) {
        const CommandSpec& command = kCommandTable[i];
        out += ".SS " + std::string(command.name) + "\n" + roff(command.help) + "\n";
        for (size_t j = 0; j < kOptionCount; ++j)
            if (takes(kOptionTable[j], command.bit) && !everyCommands(kOptionTable[j]))
                out += manOption(kOptionTable[j]);
    }
    // The options that the loop above passed over, printed once.
    out += ".SS every command\n";
    for (size_t j = 0; j < kOptionCount; ++j)
        if (everyCommands(kOptionTable[j]))
            out += manOption(kOptionTable[j]);
    return out;
}

// Changes ASCII letters only, whatever the locale; other bytes pass as they are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string manTopics() {
    std::string out;
    // The quotes keep a title of several words a single argument of .SH.
    for (size_t i = 0; i < kTopicCount; ++i)
        out += ".SH \"" + upper(kTopicTable[i].title) + "\"\n" + roff(kTopicTable[i].text) + "\n";
    return out;
}

// ---- the option reference of docs/rastool.md ------------------------------------

// Plain text in a table cell: | escaped, paragraphs joined.
std::string cell(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A bare | would start a new column and a newline would end the row. Two newlines give one
        // <br>, the ++i in the comma expression stepping over the second; a single one gives a
        // space.
        if (text[i] == '|')
            out += "\\|";
        else if (text[i] == '\n')
            out += (i + 1 < text.size() && text[i + 1] == '\n') ? (++i, "<br>") : " ";
        else
            out += text[i];
    }
    return out;
}

// A null text, for an option with no equivalent, leaves the cell empty without stray backquotes.
std::string code(const char* text) { return text ? "`" + cell(text) + "`" : std::string(); }

std::string markdownRow(const OptionSpec& option) {
    return "| `" + cell(heading(option)) + "` | " + cell(valueNote(option) + option.help) + " | " +
           code(option.netpbm) + " | " + code(option.imageMagick) + " |\n";
}

std::string markdownOptions() {
    const std::string head = "| option | what it does | netpbm | ImageMagick |\n|---|---|---|---|\n";
    std::string out;
    for (size_t i = 0; i < kCommandCount; ++i) {
        const CommandSpec& command = kCommandTable[i];
        // Opens the code block that is closed below, after the command's other form if it has one.
        // The synopsis is not filled here and stays on one line.
        out += "\n### " + std::string(command.name) + "\n\n```sh\n" + synopsis(command) + "\n";
        if (command.otherForm)
            out += std::string("rastool ") + command.name + " " + command.otherForm + "\n";
        out += "```\n\n" + head;
        for (size_t j = 0; j < kOptionCount; ++j)
            if (takes(kOptionTable[j], command.bit) && !everyCommands(kOptionTable[j]))
                out += markdownRow(kOptionTable[j]);
    }
    out += "\n### every command\n\n" + head;
    for (size_t j = 0; j < kOptionCount; ++j)
        if (everyCommands(kOptionTable[j]))
            out += markdownRow(kOptionTable[j]);
    for (size_t i = 0; i < kTopicCount; ++i)
        out += std::string("\n### ") + kTopicTable[i].title + "\n\n" + filled(kTopicTable[i].text, 0);
    return out + "\n";
}

// The text of the generated part NAME, or false.
bool partOf(DocumentKind kind, const std::string& name, std::string* text) {
    // A name counts only together with its kind: "options" in the manual is as unknown as a
    // misspelt name, and regenerate reports it.
    if (kind == DocumentKind::Manual && name == "synopsis")
        *text = manSynopsis();
    else if (kind == DocumentKind::Manual && name == "commands")
        *text = manCommands();
    else if (kind == DocumentKind::Manual && name == "topics")
        *text = manTopics();
    else if (kind == DocumentKind::Markdown && name == "options")
        *text = markdownOptions();
    else
        return false;
    return true;
}

// The NAME of a line holding "MARK NAME", or "".
std::string markedName(const std::string& line, const std::string& mark) {
    // The mark may stand anywhere in the line, so the comment syntax of either document can
    // surround it. The name is the run of a to z after it: "generated: topics -->" gives "topics".
    const size_t at = line.find(mark);
    if (at == std::string::npos)
        return "";
    size_t end = at + mark.size();
    while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
    return line.substr(at + mark.size(), end - at - mark.size());
}
}  // namespace

std::string helpText(Command topic) {
    // A topic without a command of its own gives null, and with it the general text.
    const CommandSpec* command = commandSpecOf(topic);
    return command ? commandHelp(*command) : overview();
}

bool regenerate(DocumentKind kind, const std::string& text, std::string* result, std::string* error) {
    result->clear();
    std::string open;  // the part being replaced, or ""
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The line keeps its newline, and a last line without one is taken as it is, so the text
        // outside the parts is copied byte for byte. rastool_docs depends on that when it compares
        // the result with the file.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        // Looked for first, because "end of generated: topics" also contains "generated: topics"
        // and would otherwise open a part.
        const std::string closing = markedName(line, "end of generated: ");
        if (!open.empty()) {
            // Within a part the old lines are dropped, markers of other names among them; only the
            // closing line of the same name is kept and ends it.
            if (closing == open) {
                *result += line;
                open.clear();
            }
            continue;
        }
        *result += line;
        const std::string name = closing.empty() ? markedName(line, "generated: ") : "";
        if (name.empty())
            continue;
        std::string part;
        if (!partOf(kind, name, &part)) {
            *error = "there is no generated part '" + name + "'";
            // *result holds the document only up to here, so a caller must not write it after
            // false.
            return false;
        }
        *result += part;
        // The new text is already in place; from the next line on the old one is skipped.
        open = name;
    }
    // Without its closing line the part has swallowed the rest of the document, so this is an
    // error and not a shorter result.
    if (!open.empty()) {
        *error = "the generated part '" + open + "' has no line 'end of generated: " + open + "'";
        return false;
    }
    return true;
}
