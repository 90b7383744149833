/*
 * Turns the command line into an Options value and holds the help texts. parseOptions resets the
 * options, recognises a leading help word or a command, then walks the remaining arguments once,
 * sorting them into file names and options, and checks the number of files last. A help request
 * comes back as Command::Help with its subject in helpTopic, which helpText maps to a text. When
 * parseOptions returns false, error holds the message and the options may be partly filled.
 */
#include "host/rastool/options.h"

namespace {
// helpText returns this for a topic that is not one of the three commands. The depths listed here
// also stand in kConvertHelp, parseDepth and the messages of parseOptions, so a change to the set
// has to touch them all.
const char kOverview[] =
    "rastool: identify and convert Sun Raster images through the sunras filter module.\n"
    "\n"
    "Usage:\n"
    "  rastool info FILE...                                  describe Sun Raster files\n"
    "  rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--partial]\n"
    "                                                        convert between formats\n"
    "  rastool compare A B                                   check that two images have the same pixels\n"
    "  rastool --help                                        this text\n"
    "  rastool COMMAND --help                                the options of one command\n"
    "\n"
    "Formats, chosen by the file name's extension (any letter case):\n"
    "  .ras .sun .rs .im1 .im8 .im24 .im32   Sun Raster, read and written by the module\n"
    "                                        (libsunras.so or sunras.dll beside rastool)\n"
    "  .png                                  PNG (stb_image)\n"
    "  .pbm .pgm .ppm .pam .pnm              netpbm, binary forms P4 to P7, 8-bit samples\n"
    "\n"
    "A file may also be named FORMAT:PATH to give its format whatever PATH is called\n"
    "(ppm:- writes netpbm to standard output; ras:/dev/null).\n"
    "\n"
    "Sun Raster pixels: 1-bit and 4-bit rows are packed from the most significant bit;\n"
    "depths up to 8 are indices into the colour map (without a map: grey levels, and for\n"
    "1 bit white = 0, black = 1); 24-bit pixels are blue, green, red (red, green, blue in\n"
    "files of ras_type 3); a 32-bit pixel is one padding byte, then the colour bytes as\n"
    "for 24 bits. rastool writes that padding byte as 0.\n"
    "\n"
    "Exit status: 0 success, 1 the images differ (compare), 2 an error; every error\n"
    "names the file and says what is wrong.\n";

const char kInfoHelp[] =
    "rastool info FILE...\n"
    "\n"
    "Identifies each file through the module's fltInfo and prints one line for it:\n"
    "  FILE: Sun Raster WIDTH x HEIGHT, DEPTH bits, COMPRESSION, image BYTES bytes, file BYTES bytes\n"
    "COMPRESSION is the module's name for the file's type (None, Run Length, Embedded\n"
    "TIFF, Embedded IFF); the image size counts every row padded to 32 bits, as the\n"
    "module reports it.\n"
    "\n"
    "A file that cannot be opened, is not Sun Raster (wrong magic number) or is too\n"
    "short for a header gets a message instead; the others are still described, and\n"
    "the exit status is then 2.\n";

// The colour limits follow from D bits giving 2^D indices: depth 4 holds 16 colours, so 17 need
// depth 8.
const char kConvertHelp[] =
    "rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--partial]\n"
    "\n"
    "Reads IN and writes OUT, each in the format of its extension (rastool --help lists\n"
    "them). Sun Raster files are read and written only through the module's fltInfo,\n"
    "fltLoad and fltSave.\n"
    "\n"
    "Options (Sun Raster output only):\n"
    "  --depth D  bits per pixel of OUT: 1, 4, 8, 24 or 32. Without it the depth follows\n"
    "             IN: a Sun Raster file keeps its depth; PBM and black-and-white PAM give\n"
    "             1, PGM, grey PAM and grey PNG 8, everything else 24.\n"
    "             Depths 1, 4 and 8 write a colour map and keep every colour exactly: an\n"
    "             image with more than 2^D colours is refused with the depth that holds\n"
    "             it; rastool never reduces colours. A map that IN had is kept when it\n"
    "             fits; a grey image at 8 bits gets the 256 grey levels; a black-and-\n"
    "             white image at 1 bit gets white = 0, black = 1.\n"
    "             32 bits: the padding byte before blue, green, red is written as 0.\n"
    "  --rle      write the run-length variant (ras_type 2, the module's\n"
    "             FORMAT_RASTER_RLE) instead of plain rows (ras_type 1).\n"
    "\n"
    "Other outputs: .png is 8-bit grey for a grey source, else RGB; .pbm takes only black\n"
    "and white, .pgm only grey (anything else stops with the first pixel that does\n"
    "not fit); .ppm is RGB; .pam is GRAYSCALE for a grey source, else RGB; .pnm is\n"
    "whichever of PBM, PGM and PPM fits the source. Alpha channels of PNG and PAM\n"
    "inputs are dropped with a warning, 16-bit PNG samples reduced to 8 bits with one.\n"
    "A Sun Raster file converted to netpbm is streamed row by row, never held whole.\n"
    "\n"
    "IN and OUT may also be written FORMAT:PATH, with an extension above as FORMAT, to\n"
    "choose the format whatever PATH is called (ppm:-, ras:/dev/null); a PATH of - as\n"
    "netpbm OUT is standard output.\n"
    "\n"
    "A Sun Raster IN is checked before it is loaded, from its header and size: a file\n"
    "shorter than its rows, or a run-length stream too short for the picture (3 bytes\n"
    "yield at most 256), is refused with the bytes and rows that are missing; so are\n"
    "header fields above 65535 (the module reads 16 bits of each) and ras_type 4 (TIFF),\n"
    "5 (IFF) and above. A colour map type other than 0 and 1 is loaded with a warning.\n"
    "  --partial  convert a file too short for its rows anyway, the missing rows as 0,\n"
    "             with a warning.\n"
    "\n"
    "OUT is written to a temporary file beside it and put in place only when it is\n"
    "complete: after a failure or an interruption (Ctrl-C, SIGTERM) an existing OUT is\n"
    "as it was. Standard output, pipes and devices are written directly; a failed write\n"
    "there (a full disk, /dev/full) is an error too. OUT may not be IN under any name\n"
    "(a link, FORMAT:PATH): that is refused before anything is written.\n";

const char kCompareHelp[] =
    "rastool compare A B\n"
    "\n"
    "Decodes both images (any formats rastool reads) and compares width, height and\n"
    "the red, green and blue of every pixel. Prints 'same pixels' and exits 0, or\n"
    "tells the first pixel that differs and how many do, and exits 1.\n";

// Takes the exact lower-case word and leaves *command untouched when nothing matches, so the
// result must be checked before *command is read. Help is not a word here: 'rastool help help' is
// refused as an unknown command.
bool commandOf(const std::string& word, Command* command) {
    if (word == "info")
        *command = Command::Info;
    else if (word == "convert")
        *command = Command::Convert;
    else if (word == "compare")
        *command = Command::Compare;
    else
        return false;
    return true;
}

// The inverse of commandOf, for messages; Help has no word there and yields an empty string.
const char* nameOf(Command command) {
    switch (command) {
        case Command::Info: return "info";
        case Command::Convert: return "convert";
        case Command::Compare: return "compare";
        default: return "";
    }
}

// Compares text with the decimal spelling of each allowed depth instead of parsing a number, so
// '08', '+8' and an empty value are refused just as 16 is. *depth changes only on a match.
bool parseDepth(const std::string& text, int32_t* depth) {
    for (int32_t d : {1, 4, 8, 24, 32})
        if (text == std::to_string(d)) {
            *depth = d;
            return true;
        }
    return false;
}
}  // namespace

const char* helpText(Command topic) {
    switch (topic) {
        case Command::Info: return kInfoHelp;
        case Command::Convert: return kConvertHelp;
        case Command::Compare: return kCompareHelp;
        default: return kOverview;
    }
}

bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error) {
    *options = Options();
    if (arguments.empty()) {
        *error = "no command given; see rastool --help";
        return false;
    }
    const std::string& first = arguments[0];
    // Tested before commandOf, which does not know these words. A command name after them picks
    // the topic, and arguments beyond that are ignored.
    if (first == "--help" || first == "-h" || first == "help") {
        options->command = Command::Help;
        if (arguments.size() > 1 && !commandOf(arguments[1], &options->helpTopic)) {
            *error = "there is no command '" + arguments[1] + "'; see rastool --help";
            return false;
        }
        return true;
    }
    Command command;
    if (!commandOf(first, &command)) {
        *error = "there is no command '" + first + "'; see rastool --help";
        return false;
    }
    // The tail of the messages below, such as '; see rastool convert --help'.
    const std::string see = std::string("; see rastool ") + nameOf(command) + " --help";
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // It takes two leading dashes to make an option, so '-' and '-h' after the command are
        // file names, as is everything after '--'. That also lets a file called '--x' be given.
        if (optionsEnded || a.size() < 2 || a[0] != '-' || a[1] != '-') {
            options->files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help") {
            // Returns at once, so the number of files and the later arguments go unchecked; an
            // error in an earlier argument has already ended the parse.
            options->command = Command::Help;
            options->helpTopic = command;
            return true;
        } else if (command == Command::Convert && a == "--rle") {
            // The convert options are tested together with the command, so 'info --rle' falls
            // through to the unknown-option message.
            options->runLength = true;
        } else if (command == Command::Convert && a == "--partial") {
            options->partial = true;
        } else if (command == Command::Convert && (a == "--depth" || a.rfind("--depth=", 0) == 0)) {
            // Both '--depth 8' and '--depth=8' leave their value here. If the option is repeated,
            // the last one stands.
            std::string value;
            if (a == "--depth") {
                if (i + 1 == arguments.size()) {
                    *error = "--depth needs a value: 1, 4, 8, 24 or 32";
                    return false;
                }
                // Stepping i past the value keeps it out of files; otherwise '--depth 8 a b' would
                // count as three. The value is taken whatever it looks like, so '--depth --rle'
                // fails in parseDepth.
                value = arguments[++i];
            } else {
                // '--depth=' is 8 characters long; with nothing after it the value is empty and
                // parseDepth refuses it.
                value = a.substr(8);
            }
            if (!parseDepth(value, &options->depth)) {
                *error = "--depth takes 1, 4, 8, 24 or 32, not '" + value + "'";
                return false;
            }
        } else {
            *error = "unknown option '" + a + "' for " + nameOf(command) + see;
            return false;
        }
    }
    // From here command is Info, Convert or Compare, since commandOf gives no other.
    options->command = command;
    const size_t count = options->files.size();
    if (command == Command::Info && count == 0) {
        *error = "info needs at least one file" + see;
        return false;
    }
    if (command != Command::Info && count != 2) {
        *error = std::string(nameOf(command)) + " takes exactly two files, not " + std::to_string(count) + see;
        return false;
    }
    return true;
}
