#include "host/rastool/cli/options.h"

#include "host/rastool/formats/formats.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/sys/decimal.h"
#include "host/rastool/sys/output_target.h"

namespace {
const char kOverview[] =
    "rastool: identify and convert Sun Raster images through the sunras filter module.\n"
    "\n"
    "Usage:\n"
    "  rastool info [--verbose] FILE...      describe image files of any format below\n"
    "  rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--plain] [--partial]\n"
    "                 [--level 0-9] [--jobs N]\n"
    "                                        convert one file (rastool convert --help)\n"
    "  rastool convert --to FORMAT [--out-dir DIR] [--jobs N] [options as above] IN...\n"
    "                                        convert many files, N at once\n"
    "  rastool compare A B                   check that two images have the same pixels\n"
    "  rastool --version                     rastool's and the module's version\n"
    "  rastool --help                        this text\n"
    "  rastool COMMAND --help                the options of one command\n"
    "\n"
    "Formats:\n"
    "  .ras .sun .rs .im1 .im8 .im24 .im32   Sun Raster, read and written by the module\n"
    "                                        (libsunras.so or sunras.dll beside rastool)\n"
    "  .png                                  PNG (zlib); 1 to 16 bits, palette files\n"
    "  .pbm .pgm .ppm .pam .pnm              netpbm: read P1 to P7, plain and binary, maxval\n"
    "                                        up to 65535; written binary P4 to P7 (or plain\n"
    "                                        P1 to P3 with --plain), 8-bit samples\n"
    "\n"
    "An input's format is the one its first bytes show (the Sun Raster magic number as\n"
    "the module's fltInfo sees it, the PNG signature, P1 to P7), whatever its name: a\n"
    "Sun Raster file called .can, .logo, .png or nothing is read as Sun Raster. Only a\n"
    "file whose bytes show none of them is taken by its name's extension. An output's\n"
    "format is its extension's (any letter case). FORMAT:PATH, with an extension above\n"
    "as FORMAT, names the format of either whatever PATH holds or is called (ppm:-,\n"
    "ras:/dev/null, ras:picture.bin). The PATH - is standard input as an input and\n"
    "standard output as an output, for every format (FORMAT:- names an output's).\n"
    "\n"
    "Sun Raster pixels: 1-bit and 4-bit rows are packed from the most significant bit;\n"
    "depths up to 8 are indices into the colour map (without a map: grey levels, and for\n"
    "1 bit white = 0, black = 1); 24-bit pixels are blue, green, red (red, green, blue in\n"
    "files of ras_type 3); a 32-bit pixel is one padding byte, then the colour bytes as\n"
    "for 24 bits. rastool writes that padding byte as 0.\n"
    "\n"
    "Exit status: 0 success, 1 the images differ (compare), 2 an error; every error\n"
    "names the file and says what is wrong. netpbm's programs exit with 1 on an error:\n"
    "a script that runs both should test for 'not 0', not for 1.\n";

const char kInfoHelp[] =
    "rastool info [--verbose] FILE...\n"
    "\n"
    "Describes each file, whatever its format (found as rastool --help says), in one line:\n"
    "  Sun Raster  FILE: Sun Raster W x H, D bits, COMPRESSION, image B bytes (fltInfo\n"
    "              sizeInBytes S), file F bytes; type T (NAME), colour map ..., data at\n"
    "              OFFSET, rows of R bytes + P padding\n"
    "  PNG         FILE: PNG W x H, BITS-bit COLOUR TYPE, interlacing, deflate, file F bytes\n"
    "  netpbm      FILE: PPM (P6, binary) W x H, maxval M, samples, file F bytes\n"
    "Sun Raster: W, H, D and COMPRESSION (None, Run Length, Embedded TIFF, Embedded IFF)\n"
    "are what the module's fltInfo reports. The image size B counts every row aligned to\n"
    "32 bits, as fltInfo does, but in 64-bit arithmetic: fltInfo's sizeInBytes S has 32\n"
    "bits and keeps only the low 32 bits of a size of 4 GiB or more. The type is named\n"
    "(type 3 is red-green-blue, the others blue-green-red); the colour map gives its\n"
    "type, length and entries; the data starts after the header and the map the module\n"
    "reads; the rows are padded to 16 bits, unless a plain file is exactly as long as\n"
    "its rows without padding (the module then reads them so).\n"
    "\n"
    "  --verbose, -v  every header field as stored, in decimal and hexadecimal, with what\n"
    "                 the module makes of it (the last two bytes of each 16-bit field;\n"
    "                 ras_length, which the module does not read), as rasttopnm\n"
    "                 -dumpheader prints them; the PNG and netpbm header fields.\n"
    "\n"
    "FILE may be - (standard input) or FORMAT:PATH (ras:picture.bin reads it as Sun\n"
    "Raster). A file that cannot be opened or read gets a message instead; the others are\n"
    "still described, and the exit status is then 2.\n";

const char kConvertHelp[] =
    "rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--plain] [--partial]\n"
    "                [--level 0-9] [--jobs N]\n"
    "rastool convert --to FORMAT [--out-dir DIR] [--jobs N] [the options above] IN...\n"
    "\n"
    "Reads IN (its format found from its first bytes, as rastool --help says) and writes\n"
    "OUT in the format of OUT's extension. Sun Raster files are read and written only\n"
    "through the module's fltInfo, fltLoad and fltSave. IN may be - for standard input;\n"
    "OUT may be FORMAT:- for standard output (any format, Sun Raster and PNG included).\n"
    "\n"
    "Sun Raster output:\n"
    "  --depth D  bits per pixel of OUT: 1, 4, 8, 24 or 32. Default: the depth follows\n"
    "             IN: a Sun Raster file keeps its depth; a palette PNG gives 8 bits with\n"
    "             its own palette, in its order; PBM and black-and-white PAM give 1;\n"
    "             PGM, grey PAM and grey PNG 8; everything else 24.\n"
    "             Depths 1, 4 and 8 write a colour map and keep every colour exactly: an\n"
    "             image with more than 2^D colours is refused with the depth that holds\n"
    "             it; rastool never reduces colours. A map that IN had is kept when it\n"
    "             fits; a grey image at 8 bits gets the 256 grey levels; a black-and-\n"
    "             white image at 1 bit gets white = 0, black = 1.\n"
    "             32 bits: the padding byte before blue, green, red is written as 0.\n"
    "  --rle      write the run-length variant (ras_type 2, the module's\n"
    "             FORMAT_RASTER_RLE). Default: plain rows (ras_type 1).\n"
    "\n"
    "netpbm output:\n"
    "  --plain    write the plain (ASCII) forms P1, P2, P3. Default: binary P4, P5, P6.\n"
    "             PAM has no plain form.\n"
    "\n"
    "PNG output is of the type a PNG tool chooses: 1-bit grey for black and white,\n"
    "8-bit grey for grey, a palette file (1, 4 or 8 bits) for up to 256 colours, 8-bit\n"
    "RGB otherwise; rows are filtered as libpng filters them. A Sun Raster file is\n"
    "streamed to PNG, never held whole (a 24-bit one is read twice when a first pass\n"
    "finds 256 colours or fewer). A PNG IN whose CRCs, zlib stream or length are not\n"
    "sound, or that is cut, is refused with the cause. A 1-bit grey PNG becomes a 1-bit\n"
    "Sun Raster file, a palette PNG an 8-bit one with its map, a grey PNG an 8-bit grey\n"
    "one.\n"
    "  --level N  zlib compression level, 0 (stored, fastest) to 9 (smallest). Default: 6,\n"
    "             libpng's. ImageMagick's -quality N0 to N9 is --level N.\n"
    "  --jobs N   threads that compress one PNG, 1 to 64 (1: one core). Default: one a\n"
    "             processor. The file is the same bytes whatever N.\n"
    "\n"
    "Other outputs: .pbm takes only black and white, .pgm only grey (anything else\n"
    "stops with the first pixel that does not fit); .ppm is RGB; .pam is GRAYSCALE for\n"
    "a grey source, else RGB; .pnm is whichever of PBM, PGM and PPM fits the source.\n"
    "Every output has 8-bit samples and no alpha: alpha channels of PNG and PAM inputs\n"
    "are dropped with a warning that names the output's format; 16-bit samples (PNG,\n"
    "netpbm maxval above 255) are rounded to 8 bits as pamdepth and ImageMagick round\n"
    "them, with a warning. Any other maxval is scaled to 255 the same way; a sample\n"
    "above maxval is an error, as in netpbm.\n"
    "A Sun Raster file converted to netpbm is streamed row by row, never held whole.\n"
    "\n"
    "A Sun Raster IN is checked before it is loaded, from its header and size: a file\n"
    "shorter than its rows, a run-length stream too short for the picture (3 bytes\n"
    "yield at most 256) or shorter than the stream length its ras_length gives (where\n"
    "that is not the image's unencoded size, which some writers put there), is refused\n"
    "with the bytes (and rows, where they are known) that are missing; so are header\n"
    "fields above 65535 (the module reads 16 bits of each) and ras_type 4 (TIFF), 5\n"
    "(IFF) and above. A colour map type other than 0 and 1 is loaded with a warning.\n"
    "  --partial  convert a file too short for its rows anyway, the missing rows as 0,\n"
    "             with a warning. Default: refuse it.\n"
    "\n"
    "OUT is written to a temporary file beside it and put in place only when it is\n"
    "complete: after a failure or an interruption (Ctrl-C, SIGTERM) an existing OUT is\n"
    "as it was. Standard output, pipes and devices are written directly; a failed write\n"
    "there (a full disk, /dev/full) is an error too. OUT may not be IN under any name\n"
    "(a link, FORMAT:PATH): that is refused before anything is written.\n"
    "\n"
    "Many files: with --to FORMAT every file named is an input, and each IN is written\n"
    "to DIR/NAME.FORMAT, FORMAT being one of the extensions without its dot (ras, png,\n"
    "ppm, ...) and NAME IN's file name without its extension.\n"
    "  --out-dir DIR  where the outputs go (made when it is missing). Default: each\n"
    "                 IN's own folder.\n"
    "  --jobs N       files converted at once, 1 to 64. Default: one a processor.\n"
    "                 With a single file (and for each file of a batch, the\n"
    "                 processors shared out), the threads that compress a PNG.\n"
    "--depth, --rle, --plain and --partial apply to every file. An output that would be\n"
    "one of the inputs, or the output of an earlier input (a.png and a.ppm both to\n"
    "a.ras), is a failure of that file. A failed file does not stop the others: each\n"
    "failure gets its message, a summary follows ('12 converted, 1 failed'), and the exit\n"
    "status is 2 if any file failed. With standard error on a terminal a progress line\n"
    "shows the files done of the total.\n";

const char kCompareHelp[] =
    "rastool compare A B\n"
    "\n"
    "Decodes both images (any formats rastool reads, found from their first bytes; - is\n"
    "standard input, FORMAT:PATH names a format) and compares width, height and the red,\n"
    "green and blue of every pixel (alpha is not compared; 16-bit samples are rounded to\n"
    "8 bits first). Prints 'same pixels' and exits 0, or tells the first pixel that\n"
    "differs and how many do, and exits 1; an error exits 2.\n";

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

const char* nameOf(Command command) {
    switch (command) {
        case Command::Info: return "info";
        case Command::Convert: return "convert";
        case Command::Compare: return "compare";
        default: return "";
    }
}

// The value of --name VALUE or --name=VALUE at arguments[*i]; false when a is
// not that option. *missing is set when it has no value.
bool optionValue(const std::vector<std::string>& arguments, size_t* i, const char* name, std::string* value,
                 bool* missing) {
    const std::string& a = arguments[*i];
    const std::string prefix = std::string(name) + "=";
    if (a.rfind(prefix, 0) == 0) {
        *value = a.substr(prefix.size());
        return true;
    }
    if (a != name)
        return false;
    if (*i + 1 == arguments.size())
        *missing = true;
    else
        *value = arguments[++*i];
    return true;
}

bool parseJobs(const std::string& text, unsigned* jobs) {
    uint32_t v = 0;
    if (!parseDecimal(text, OUTPUT_TARGETS_AT_ONCE, &v) || v < 1)
        return false;
    *jobs = v;
    return true;
}

bool parseDepth(const std::string& text, int32_t* depth) {
    uint32_t v = 0;
    if (!parseDecimal(text, 32, &v) || !isRasterDepth(static_cast<int32_t>(v)))
        return false;
    *depth = static_cast<int32_t>(v);
    return true;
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
    if (first == "--version" || first == "-V" || first == "version") {
        options->command = Command::Version;
        return true;
    }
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
    const std::string see = std::string("; see rastool ") + nameOf(command) + " --help";
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string value;
        bool missing = false;
        if (optionsEnded || a.size() < 2 || a[0] != '-' || a[1] != '-') {
            options->files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help") {
            options->command = Command::Help;
            options->helpTopic = command;
            return true;
        } else if (command == Command::Convert && a == "--rle") {
            options->runLength = true;
        } else if (command == Command::Convert && a == "--partial") {
            options->partial = true;
        } else if (command == Command::Convert && a == "--plain") {
            options->plain = true;
        } else if (command == Command::Info && (a == "--verbose" || a == "-v")) {
            options->verbose = true;
        } else if (command == Command::Convert && optionValue(arguments, &i, "--to", &value, &missing)) {
            if (missing || formatOfPath("." + value) == FileFormat::Unknown) {
                *error = "--to takes a format, one of " + std::string(kKnownExtensions) + " without its dot" +
                         (missing ? "" : ", not '" + value + "'");
                return false;
            }
            options->batchFormat = value;
        } else if (command == Command::Convert && optionValue(arguments, &i, "--out-dir", &value, &missing)) {
            if (missing || value.empty()) {
                *error = "--out-dir needs a folder";
                return false;
            }
            options->outDir = value;
        } else if (command == Command::Convert && optionValue(arguments, &i, "--jobs", &value, &missing)) {
            if (missing || !parseJobs(value, &options->jobs)) {
                *error = "--jobs takes a number of threads, 1 to " +
                         std::to_string(OUTPUT_TARGETS_AT_ONCE) + (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
        } else if (command == Command::Convert && optionValue(arguments, &i, "--level", &value, &missing)) {
            uint32_t level = 0;
            if (missing || !parseDecimal(value, 9, &level)) {
                *error = "--level takes a PNG compression level, 0 to 9" +
                         (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
            options->level = static_cast<int32_t>(level);
        } else if (command == Command::Convert && (a == "--depth" || a.rfind("--depth=", 0) == 0)) {
            std::string value;
            if (a == "--depth") {
                if (i + 1 == arguments.size()) {
                    *error = "--depth needs a value: 1, 4, 8, 24 or 32";
                    return false;
                }
                value = arguments[++i];
            } else {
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
    options->command = command;
    const size_t count = options->files.size();
    if (command == Command::Info && count == 0) {
        *error = "info needs at least one file" + see;
        return false;
    }
    const bool batch = !options->batchFormat.empty();
    if (command == Command::Convert && !batch && !options->outDir.empty()) {
        *error = "--out-dir goes with --to FORMAT (convert --to FORMAT IN...)" + see;
        return false;
    }
    if (batch && count == 0) {
        *error = "convert --to needs at least one file" + see;
        return false;
    }
    if (command != Command::Info && !batch && count != 2) {
        *error = std::string(nameOf(command)) + " takes exactly two files, not " + std::to_string(count) + see;
        return false;
    }
    return true;
}
