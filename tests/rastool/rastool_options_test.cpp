// rastool's command line: every row of the option table is taken by the
// commands it names and by no other, in each of its spellings, and the values
// and combinations are checked as users meet them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/rastool/cli/option_docs.h"
#include "host/rastool/cli/option_table.h"
#include "host/rastool/cli/options.h"

namespace {
// A value each kind of value takes.
std::string sampleValue(const std::string& name) {
    // The name is the placeholder from the option's row, not the option itself, so one sample has
    // to suit every option that shares the placeholder.
    if (name == "FORMAT")
        return "png";
    if (name == "DIR")
        return "out";
    if (name == "LIST")
        return "names.txt";
    if (name == "M")
        return "psnr";
    // Well above the least size taken, which is 1M.
    if (name == "SIZE")
        return "64M";
    // 8 lies in every range at once: depths 1, 4, 8, 24 and 32, colours 2 to 256, levels 0 to 9
    // and jobs 1 to 64.
    return "8";  // D and N: a depth, a colour count, a level, a byte, jobs
}

// The command, with files enough and (for convert) --to and --partial (which
// --partial-unbounded goes with), so that any one option of the command is a
// command line that can be run.
std::vector<std::string> lineOf(const CommandSpec& command, const std::vector<std::string>& option) {
    std::vector<std::string> line{command.name};
    // The option goes in before anything else, so a command that does not know it meets it first
    // and the refusal is about that option.
    line.insert(line.end(), option.begin(), option.end());
    // Options such as --out-dir and --memory are refused without --to. When the option under test
    // is --to or --partial itself, the line holds it twice, and that must parse as well.
    if (command.command == Command::Convert)
        line.insert(line.end(), {"--to", "png", "--partial"});
    // Two names satisfy compare, which takes exactly two, and info, which needs at least one. With
    // --to they are simply two inputs for convert.
    line.insert(line.end(), {"a", "b"});
    return line;
}

// Each way to write the option: --name, the alias, -x, --name=VALUE.
std::vector<std::vector<std::string>> spellingsOf(const OptionSpec& option) {
    std::vector<std::string> names{option.name};
    if (option.alias)
        names.push_back(option.alias);
    if (option.shortName)
        names.push_back(std::string("-") + option.shortName);
    std::vector<std::vector<std::string>> spellings;
    for (const std::string& name : names) {
        // An option without a value has one spelling for each name; the = form is tried
        // separately, as a mistake.
        if (!option.value) {
            spellings.push_back({name});
            continue;
        }
        const std::string value = sampleValue(option.value);
        spellings.push_back({name, value});
        // Only names with two dashes take the = form. The second character tells them apart: it is
        // a dash in --depth, which gives --depth=8, and a letter in a short name such as -v.
        if (name[1] == '-')
            spellings.push_back({name + "=" + value});
    }
    return spellings;
}
}  // namespace

// Crosses every option with every command, so a wrong bit in the table's command mask shows up as
// an option taken or refused in the wrong place. Options that are taken are then given wrongly, to
// check the wording of the refusal.
TEST(Options, EveryRowIsTakenByItsCommandsOnly) {
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionSpec& option = kOptionTable[i];
        for (size_t c = 0; c < kCommandCount; ++c) {
            const CommandSpec& command = kCommandTable[c];
            // Each command has its own bit, and the option's mask holds the bits of the commands
            // that take it.
            const bool taken = (option.commands & command.bit) != 0;
            for (const std::vector<std::string>& spelling : spellingsOf(option)) {
                // Fresh for each spelling, so that nothing set by an earlier line can affect this
                // one.
                Options options;
                std::string error;
                const bool parsed = parseOptions(lineOf(command, spelling), &options, &error);
                const std::string what = std::string(command.name) + " " + spelling[0];
                EXPECT_EQ(parsed, taken) << what << ": " << error;
                if (!taken) {
                    // The refusal quotes the argument as it was typed. For the = spelling that
                    // includes the value, as in '--depth=8'.
                    EXPECT_NE(error.find("unknown option '" + spelling[0] + "' for " + command.name), std::string::npos)
                        << what << ": " << error;
                }
            }
            if (taken && option.value) {
                // Without its value, and with one it does not take.
                Options options;
                std::string error;
                // The option stands last, so no argument is left that could be taken for its
                // value. The missing value must be reported even where the option would also need
                // --to, which this line lacks.
                std::vector<std::string> line{command.name, "a", "b", option.name};
                EXPECT_FALSE(parseOptions(line, &options, &error)) << option.name;
                EXPECT_NE(error.find(std::string(option.name) + " takes " + option.takes + ", and none was given"),
                          std::string::npos)
                    << error;
                const std::string kind = option.value;
                // Any text that is not empty can name a folder or a list, so only the empty value
                // is wrong for those two. For the other kinds x9 is no format, number, metric or
                // size.
                const std::string bad = kind == "DIR" || kind == "LIST" ? "" : "x9";
                // Replaces the bare option at the end of the line, so --depth becomes --depth=x9.
                line.back() = std::string(option.name) + "=" + bad;
                EXPECT_FALSE(parseOptions(line, &options, &error)) << option.name;
                // The error string is used a second time, but the earlier message reads "and none
                // was given" where this one needs "not", so a message left over from the first
                // parse could not pass.
                EXPECT_NE(error.find(std::string(option.name) + " takes " + option.takes + ", not '" + bad + "'"),
                          std::string::npos)
                    << error;
            }
            // A value attached to an option that takes none must be refused, not dropped in
            // silence.
            if (taken && !option.value) {
                Options options;
                std::string error;
                EXPECT_FALSE(parseOptions({command.name, std::string(option.name) + "=1", "a", "b"}, &options, &error));
                EXPECT_NE(error.find("takes no value"), std::string::npos) << option.name << ": " << error;
            }
        }
    }
}

TEST(Options, SetWhatTheyName) {
    struct Case {
        std::vector<std::string> arguments;
        // Each row checks only the fields it is about, through a predicate on the parsed options.
        std::function<bool(const Options&)> holds;
    };
    // Where an option is not given, level stays at -1, since --level 0 is a real choice; depth can
    // use 0, which is not a depth the command line takes. The sizes count in powers of 1024: 2048k
    // is 2 MiB, and 3G is 3221225472 bytes, too large for a 32-bit int, hence the ull.
    const Case cases[] = {
        {{"info", "-v", "--check", "a.ras", "b.ras"},
         [](const Options& o) { return o.command == Command::Info && o.verbose && o.check && o.files.size() == 2; }},
        {{"convert", "a.ppm", "b.ras", "--depth", "8", "--rle"},
         [](const Options& o) { return o.command == Command::Convert && o.depth == 8 && o.runLength; }},
        {{"convert", "--depth=32", "--alpha=255", "a.ppm", "b.ras"},
         [](const Options& o) { return o.depth == 32 && o.alpha == 255; }},
        {{"convert", "a.ppm", "b.ras"},
         [](const Options& o) { return o.depth == 0 && o.alpha == -1 && o.level == -1; }},
        {{"convert", "a", "b.ppm", "--colours", "16", "--dither", "--gray"},
         [](const Options& o) { return o.colours == 16 && o.dither && o.grey; }},
        {{"convert", "a", "b.pbm", "--monochrome", "--threshold", "-n", "-q"},
         [](const Options& o) { return o.mono && o.threshold && o.noClobber && o.quiet; }},
        {{"convert", "a", "b.png", "--level", "0", "--jobs", "64"},
         [](const Options& o) { return o.level == 0 && o.jobs == 64; }},
        {{"convert", "--to", "ppm", "--out-dir", "d", "x", "y", "z"},
         [](const Options& o) { return o.batchFormat == "ppm" && o.outDir == "d" && o.files.size() == 3; }},
        {{"convert", "a", "b", "--plain", "--partial", "--module-bytes"},
         [](const Options& o) { return o.plain && o.partial && o.moduleBytes; }},
        {{"convert", "a", "b", "--partial-unbounded", "--partial"},
         [](const Options& o) { return o.partial && o.partialUnbounded; }},
        // After --, and - alone, are files.
        {{"convert", "-", "--", "--rle"},
         [](const Options& o) {
             // Comparing the whole list also shows that the -- itself is not kept as a file.
             return !o.runLength && o.files == std::vector<std::string>{"-", "--rle"};
         }},
        {{"compare", "a", "b", "--quiet"}, [](const Options& o) { return o.command == Command::Compare && o.quiet; }},
        {{"compare", "a", "b", "--metric", "MAE"},
         [](const Options& o) { return o.metric == CompareMetric::MeanAbsoluteError; }},
        {{"compare", "--metric=ae", "a", "b"},
         [](const Options& o) { return o.metric == CompareMetric::AbsoluteError; }},
        // Lists in order, each with its separator, beside the files named.
        {{"convert", "--to", "png", "--files0-from", "-", "x", "--files-from", "l.txt"},
         [](const Options& o) {
             // --files0-from splits its list at NUL bytes and --files-from at line ends. The lists
             // stay out of files, which holds only x.
             return o.nameLists.size() == 2 && o.nameLists[0].source == "-" && o.nameLists[0].separator == '\0' &&
                    o.nameLists[1].source == "l.txt" && o.nameLists[1].separator == '\n' && o.files.size() == 1;
         }},
        {{"convert", "--to", "png", "--follow-links", "--skip-existing", "d"},
         [](const Options& o) { return o.followLinks && o.skipExisting && !o.noClobber; }},
        // --memory: bytes, or KiB, MiB, GiB in either case.
        {{"convert", "--to", "png", "--memory", "3G", "x"}, [](const Options& o) { return o.memory == 3ull << 30; }},
        {{"convert", "--to", "png", "--memory=1048576", "x"}, [](const Options& o) { return o.memory == 1u << 20; }},
        {{"convert", "--to", "png", "--memory", "2048k", "x"}, [](const Options& o) { return o.memory == 2u << 20; }},
        {{"info", "--follow-links", "d"}, [](const Options& o) { return o.followLinks; }},
        {{"info", "--files-from", "l.txt"},
         [](const Options& o) { return o.files.empty() && o.nameLists.size() == 1; }},
        // --help wins over what follows it, and names its command.
        {{"convert", "--help", "--bogus"},
         [](const Options& o) { return o.command == Command::Help && o.helpTopic == Command::Convert; }},
        {{"help", "info"}, [](const Options& o) { return o.command == Command::Help && o.helpTopic == Command::Info; }},
        {{"--help"}, [](const Options& o) { return o.command == Command::Help && o.helpTopic == Command::Help; }},
        {{"-V"}, [](const Options& o) { return o.command == Command::Version; }},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        // A row that does not parse ends the test, since its predicate would look at options only
        // partly filled in. The message uses the first argument, so every row needs at least one.
        ASSERT_TRUE(parseOptions(c.arguments, &options, &error)) << c.arguments[0] << ": " << error;
        EXPECT_TRUE(c.holds(options)) << ::testing::PrintToString(c.arguments);
    }
}

TEST(Options, RefusesWithTheReason) {
    // Each text is a part of the message expected, enough to tell the reason from others. Limits
    // are tried from just outside: 1023K is 1047552 bytes, 1024 short of the 1M minimum, and level
    // 10 is one past the highest. ras:- and ppm:- count as standard input just as - does, so the
    // check has to look behind the prefix.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no command given"},
        {{"resize", "a"}, "no command 'resize'"},
        {{"help", "resize"}, "no command 'resize'"},
        {{"convert", "a", "b", "--depth", "16"}, "--depth takes 1, 4, 8, 24 or 32, not '16'"},
        {{"convert", "a", "b", "--colors", "1"}, "--colors takes a number of colours, 2 to 256, not '1'"},
        {{"convert", "a", "b", "--jobs", "0"}, "--jobs takes a number of threads, 1 to 64, not '0'"},
        {{"convert", "a", "b", "--level", "10"}, "--level takes a PNG compression level, 0 to 9, not '10'"},
        {{"convert", "a", "b", "--to", "gif"}, "--to takes a format"},
        {{"convert", "a", "b", "--out-dir="}, "--out-dir takes a folder"},
        {{"convert", "a", "b", "--rle=yes"}, "--rle takes no value"},
        {{"convert", "a"}, "convert takes exactly two files, not 1"},
        {{"compare", "a", "b", "c"}, "compare takes exactly two files, not 3"},
        {{"info"}, "info needs at least one file"},
        {{"info", "a", "--rle"}, "unknown option '--rle' for info"},
        {{"convert", "a", "b", "-x"}, "unknown option '-x' for convert"},
        {{"convert", "--to", "png"}, "convert --to needs at least one file"},
        {{"convert", "a", "b", "--out-dir", "d"}, "--out-dir goes with --to FORMAT"},
        {{"convert", "a", "b", "--mono", "--colors", "4"}, "give one of them"},
        {{"convert", "a", "b", "--dither", "--threshold"}, "two ways to black and white"},
        {{"convert", "a", "b", "--partial-unbounded"},
         "--partial-unbounded lifts the bound of --partial and goes with it"},
        {{"compare", "-", "ppm:-"}, "standard input is one stream"},
        {{"compare", "a", "b", "--metric", "rmse"}, "--metric takes ae, mae or psnr, not 'rmse'"},
        {{"info", "--files0-from", ""}, "--files0-from takes a list of names (- for standard input), not ''"},
        {{"info", "--files0-from", "-", "ras:-"}, "standard input is read once"},
        {{"info", "--files0-from", "-", "--files-from", "-"}, "standard input is read once"},
        {{"convert", "a", "b", "--skip-existing", "--no-clobber"}, "give one of them"},
        {{"convert", "a", "b", "--files-from", "l"}, "--files-from and --files0-from go with --to FORMAT"},
        {{"convert", "--to", "png", "--memory", "1023K", "x"},
         "--memory takes bytes, or a number with K, M or G after it (KiB, MiB, GiB), 1M at least, not '1023K'"},
        {{"convert", "--to", "png", "--memory", "2T", "x"}, "--memory takes bytes"},
        {{"convert", "--to", "png", "--memory", "M", "x"}, "--memory takes bytes"},
        {{"convert", "a", "b", "--memory", "1G"}, "--memory goes with --to FORMAT"},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        // The first row has no arguments at all, so the line is printed as a whole list instead of
        // by its first element.
        const std::string line = ::testing::PrintToString(c.first);
        EXPECT_FALSE(parseOptions(c.first, &options, &error)) << line;
        EXPECT_NE(error.find(c.second), std::string::npos) << line << ": " << error;
    }
}

TEST(Options, CommandHelpListsItsOptionsAndNoOther) {
    for (size_t c = 0; c < kCommandCount; ++c) {
        const CommandSpec& command = kCommandTable[c];
        // The help for a command is held against the same table the parser is tested with, in both
        // directions: an option it takes must be listed, and one it refuses must not be.
        const std::string help = helpText(command.command);
        for (size_t i = 0; i < kOptionCount; ++i) {
            const OptionSpec& option = kOptionTable[i];
            // Each option's entry starts a line of its own, two spaces in.
            const bool listed = help.find(std::string("\n  ") + option.name) != std::string::npos;
            EXPECT_EQ(listed, (option.commands & command.bit) != 0) << command.name << " " << option.name;
        }
    }
    // The general help has to show every command in the form a user would type, such as rastool
    // info.
    const std::string overview = helpText(Command::Help);
    for (size_t c = 0; c < kCommandCount; ++c)
        EXPECT_NE(overview.find(std::string("rastool ") + kCommandTable[c].name), std::string::npos);
}

TEST(OptionDocs, GeneratedPartsAreRewrittenAndKeptApart) {
    // In a manual page the characters .\" begin a comment, so the marker lines do not show when
    // the page is formatted. The lines between the two markers are the part to be replaced.
    const std::string text = "before\n.\\\" generated: synopsis\nold lines\n.\\\" end of generated: synopsis\nafter\n";
    std::string made, error;
    ASSERT_TRUE(regenerate(DocumentKind::Manual, text, &made, &error)) << error;
    // Found at position 0, so the text before the part and its opening marker are unchanged, and
    // the new synopsis starts on the very next line.
    EXPECT_EQ(made.find("before\n.\\\" generated: synopsis\n.SH SYNOPSIS\n"), 0u) << made;
    EXPECT_EQ(made.find("old lines"), std::string::npos);
    // Dashes in the manual are written with a backslash, which makes roff print them as minus
    // signs.
    EXPECT_NE(made.find("\\-\\-depth"), std::string::npos);
    const std::string end = ".\\\" end of generated: synopsis\nafter\n";
    // The closing marker and what follows it must survive, or the next run would find no end to
    // the part.
    EXPECT_EQ(made.substr(made.size() - end.size()), end);
    std::string again;
    ASSERT_TRUE(regenerate(DocumentKind::Manual, made, &again, &error));
    // Regenerating its own output changes nothing, so the step can be repeated without the
    // document growing or drifting.
    EXPECT_EQ(again, made);
    // An opening marker without its closing one is refused, because nothing shows where the
    // generated part stops. The marker is recognised here without the manual's comment sign in
    // front.
    EXPECT_FALSE(regenerate(DocumentKind::Manual, "generated: synopsis\nno end\n", &made, &error));
    EXPECT_NE(error.find("no line 'end of generated: synopsis'"), std::string::npos) << error;
    // Both markers are in place this time, so the refusal is about the name: synopsis is a part of
    // the manual and not of the Markdown document.
    EXPECT_FALSE(
        regenerate(DocumentKind::Markdown, "generated: synopsis\nend of generated: synopsis\n", &made, &error));
    EXPECT_NE(error.find("no generated part 'synopsis'"), std::string::npos) << error;
}
