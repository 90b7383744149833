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
    "  rastool info [--verbose] [--check] FILE...\n"
    "                                        describe image files of any format below;\n"
    "                                        --check: exit 1 unless every file is whole\n"
    "  rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--plain] [--partial]\n"
    "          [--colors N [--dither]] [--grey] [--mono [--threshold]] [--alpha N]\n"
    "          [--no-clobber] [--module-bytes] [--level 0-9] [--jobs N]\n"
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
    "for 24 bits. rastool writes that padding byte as 0, or as --alpha N gives it.\n"
    "\n"
    "Any command takes --quiet (-q): no warnings, no batch summary; errors still.\n"
    "\n"
    "Exit status: 0 success, 1 the images differ (compare), 2 an error; every error\n"
    "names the file and says what is wrong, a failed write to standard output\n"
    "included. netpbm's programs exit with 1 on an error: a script that runs both\n"
    "should test for 'not 0', not for 1.\n"
    "\n"
    "Examples, beside netpbm and ImageMagick:\n"
    "  rastool convert in.ras out.ppm         rasttopnm in.ras > out.ppm\n"
    "                                         convert in.ras out.ppm\n"
    "  rastool convert in.ppm out.ras --rle   pnmtorast -rle in.ppm > out.ras\n"
    "                                         (ImageMagick writes no run-length file)\n"
    "  rastool convert in.png out.ras --depth 8\n"
    "                                         pngtopnm in.png | pnmtorast > out.ras\n"
    "                                         convert in.png -type Palette out.ras\n"
    "  rastool convert - ppm:- < in.ras | ... rasttopnm | ...\n"
    "                                         convert ras:- ppm:- | ...\n"
    "  rastool convert --to png *.ras         for f in *.ras; do rasttopnm \"$f\" |\n"
    "                                           pnmtopng > \"${f%.ras}.png\"; done\n"
    "                                         mogrify -format png *.ras\n"
    "  rastool info -v in.ras                 rasttopnm -dumpheader in.ras > /dev/null\n"
    "                                         identify -verbose in.ras\n"
    "  rastool compare a.ras b.png            pnmpsnr <(rasttopnm a.ras) <(pngtopnm b.png)\n"
    "                                         compare -metric AE a.ras b.png null:\n";

const char kInfoHelp[] =
    "rastool info [--verbose] [--check] [--quiet] FILE...\n"
    "\n"
    "Describes each file, whatever its format (found as rastool --help says), in one line:\n"
    "  Sun Raster  FILE: Sun Raster W x H, D bits, COMPRESSION, image B bytes (fltInfo\n"
    "              sizeInBytes S), file F bytes; type T (NAME), colour map ..., data at\n"
    "              OFFSET, rows of R bytes + P padding; STATE\n"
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
    "STATE says whether the file holds its picture, no less and no more: 'whole';\n"
    "'truncated: ...' with the rows missing (a plain file shorter than its rows, a\n"
    "run-length stream that ends before the padded rows are full or inside a token,\n"
    "found by walking the stream's tokens, whatever ras_length says); or 'trailing\n"
    "bytes: ...' for bytes after the picture.\n"
    "\n"
    "  --check        exit 1 when any Sun Raster file is not whole (truncated or with\n"
    "                 trailing bytes) or any PNG file is damaged (read whole through\n"
    "                 convert's checks), so that an archive is swept in one command:\n"
    "                 rastool info --check *.ras. An unreadable file still gives 2.\n"
    "  --verbose, -v  every header field as stored, in decimal and hexadecimal, with what\n"
    "                 the module makes of it (the last two bytes of each 16-bit field;\n"
    "                 ras_length, which the module does not read), as rasttopnm\n"
    "                 -dumpheader prints them; the PNG and netpbm header fields.\n"
    "\n"
    "  --quiet, -q    no warnings.\n"
    "\n"
    "FILE may be - (standard input) or FORMAT:PATH (ras:picture.bin reads it as Sun\n"
    "Raster); a pipe, FIFO, <(command) or character device is read once, from its start\n"
    "to its end, as standard input is. A file that cannot be opened or read gets a\n"
    "message instead; the others are still described, and the exit status is then 2.\n"
    "A Sun Raster file above 2147483647 bytes (2 GiB - 1) is refused: the module's file\n"
    "offsets are signed 32-bit numbers. PNG and netpbm files have no such limit.\n";

const char kConvertHelp[] =
    "rastool convert IN OUT [--depth 1|4|8|24|32] [--rle] [--plain] [--partial]\n"
    "                [--colors N [--dither]] [--grey] [--mono [--threshold]] [--alpha N]\n"
    "                [--no-clobber] [--quiet] [--module-bytes] [--level 0-9] [--jobs N]\n"
    "rastool convert --to FORMAT [--out-dir DIR] [--jobs N] [the options above] IN...\n"
    "\n"
    "Reads IN (its format found from its first bytes, as rastool --help says) and writes\n"
    "OUT in the format of OUT's extension. Sun Raster files are read and written only\n"
    "through the module's fltInfo, fltLoad and fltSave. IN may be - for standard input,\n"
    "or a pipe, FIFO, <(command) or character device, each read once into a temporary\n"
    "file; OUT may be FORMAT:- for standard output (any format, Sun Raster and PNG\n"
    "included: - alone has no extension to show the format).\n"
    "\n"
    "Sun Raster output:\n"
    "  --depth D  bits per pixel of OUT: 1, 4, 8, 24 or 32. Default: the depth follows\n"
    "             IN: a Sun Raster file keeps its depth; a palette PNG gives 8 bits with\n"
    "             its own palette, in its order; PBM and black-and-white PAM give 1;\n"
    "             PGM, grey PAM and grey PNG 8; everything else 24.\n"
    "             With --colors N, the smallest depth that holds the colours left.\n"
    "             Depths 1, 4 and 8 write a colour map and keep every colour exactly: an\n"
    "             image with more than 2^D colours is refused with the depth that holds\n"
    "             it (--colors reduces them). A map that IN had is kept when it\n"
    "             fits; a grey image at 8 bits gets the 256 grey levels; a black-and-\n"
    "             white image at 1 bit is written without a colour map, white = 0,\n"
    "             black = 1, the 1-bit form every reader takes.\n"
    "             32 bits: the padding byte before blue, green, red is written as 0.\n"
    "  --alpha N  --depth 32: write that first byte of each pixel as N (0 to 255).\n"
    "             ImageMagick reads the byte as alpha, so that files with 0 there show\n"
    "             as fully transparent in it: --alpha 255 makes them opaque. netpbm,\n"
    "             GIMP and most readers ignore the byte.\n"
    "  --rle      write the run-length variant (ras_type 2, the module's\n"
    "             FORMAT_RASTER_RLE). Default: plain rows (ras_type 1).\n"
    "  The file's ras_length is set as the other readers (netpbm, ImageMagick,\n"
    "  GraphicsMagick, Pillow) take it, once the module has written the file and\n"
    "  before it is put in place or copied to standard output: the stream's length\n"
    "  for a run-length file, the padded rows' size for a plain one.\n"
    "  --module-bytes  the file exactly as the module writes it: ras_length its\n"
    "             unpadded, unencoded size, a 1-bit image with a two-entry colour map.\n"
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
    "Other outputs: .pgm is grey: colours become grey as with --grey; .pbm is black and\n"
    "white: anything else is dithered as with --mono; .ppm is RGB; .pam is GRAYSCALE for\n"
    "a grey source, else RGB; .pnm is whichever of PBM, PGM and PPM fits the source.\n"
    "Every output has 8-bit samples and no alpha: alpha channels of PNG and PAM inputs\n"
    "are dropped with a warning that names the output's format; 16-bit samples (PNG,\n"
    "netpbm maxval above 255) are rounded to 8 bits with a warning, to the nearest of\n"
    "v * 255 / 65535, as pamdepth 255 rounds them (ImageMagick and GraphicsMagick give 1\n"
    "more or less in some samples). Any other maxval is scaled to 255 the same way; a\n"
    "sample above maxval is an error, as in netpbm. A Sun Raster file converted to netpbm\n"
    "is streamed row by row, never held whole (with --colors it is read whole first).\n"
    "\n"
    "Colours, for any output:\n"
    "  --colors N   at most N colours (2 to 256), as pnmquant N and ImageMagick's\n"
    "               -colors N: chosen for the picture by median cut, refined by\n"
    "               k-means; each pixel the nearest of them. A picture of N colours or\n"
    "               fewer keeps its own. Also --colours.\n"
    "  --dither     with --colors: Floyd-Steinberg dithering, as pnmquant -floyd.\n"
    "  --grey       8-bit grey, the luma ppmtopgm gives (0.299 R + 0.587 G + 0.114 B in\n"
    "               steps of 1/256), byte for byte; ImageMagick's -colorspace gray\n"
    "               weighs the channels otherwise. Also --gray.\n"
    "  --mono       black and white: the grey above, Floyd-Steinberg dithered as\n"
    "               pamditherbw does, on the light the levels stand for (BT.709), so\n"
    "               that grey 128 is a quarter white dots; pamditherbw starts from\n"
    "               random errors, so its dots differ from run to run.\n"
    "  --threshold  with --mono or .pbm: no dithering; grey levels from 128 up white,\n"
    "               as pamditherbw -threshold.\n"
    "--grey and --mono come before --colors (--grey --colors 16 gives 16 grey levels).\n"
    "\n"
    "A Sun Raster IN is checked before it is loaded: a plain file shorter than its\n"
    "rows, and a run-length stream that ends before the padded rows are full or\n"
    "inside a token (its tokens are walked once, without decoding; ras_length is not\n"
    "trusted, as writers fill it in different ways), are refused with the rows that\n"
    "are missing; so are header fields above 65535 (the module reads 16 bits of\n"
    "each) and ras_type 4 (TIFF), 5 (IFF) and above. A colour map type other than 0\n"
    "and 1 is loaded with a warning. A plain file exactly as long as its rows without\n"
    "their padding is read that way, as the module reads it, with a warning: no\n"
    "writer known leaves rows unpadded, so it may be a padded file cut short.\n"
    "  --partial  convert a file too short for its rows anyway, the missing rows as 0,\n"
    "             with a warning. Default: refuse it.\n"
    "\n"
    "OUT is written to a temporary file beside it (.OUT.rastool-PID-N), synced to the\n"
    "disk and renamed over OUT only when it is complete: after a failure, an\n"
    "interruption (Ctrl-C, SIGTERM) or a power cut an existing OUT is as it was. A\n"
    "temporary file left by a killed rastool (SIGKILL) is removed by the next rastool\n"
    "that writes into that folder. Standard output, pipes and devices are written\n"
    "directly; a failed write there (a full disk, /dev/full) is an error too. A symbolic\n"
    "link as OUT stays a link: the file it names is written, also when that file does\n"
    "not exist yet. A file with several names (hard links) is refused: a new file\n"
    "renamed over one name would part it from the others; convert IN FORMAT:- > OUT\n"
    "writes such a file in place. OUT may not be IN under any name (a link,\n"
    "FORMAT:PATH): that is refused before anything is written.\n"
    "  --no-clobber, -n  never replace an existing OUT: it is an error, and OUT stays.\n"
    "  --quiet, -q       no warnings, and no summary or progress line for --to.\n"
    "A Sun Raster IN or OUT above 2147483647 bytes (2 GiB - 1) is refused (the module's\n"
    "file offsets are signed 32-bit numbers), so is a PNG IN above that size; netpbm\n"
    "files of any size are read and written (a picture is held whole in memory, except\n"
    "Sun Raster to netpbm, which is streamed).\n"
    "\n"
    "Many files: with --to FORMAT every file named is an input, and each IN is written\n"
    "to DIR/NAME.FORMAT, FORMAT being one of the extensions without its dot (ras, png,\n"
    "ppm, ...) and NAME IN's file name without its extension.\n"
    "  --out-dir DIR  where the outputs go (made when it is missing). Default: each\n"
    "                 IN's own folder.\n"
    "  --jobs N       files converted at once, 1 to 64. Default: one a processor.\n"
    "                 With a single file (and for each file of a batch, the\n"
    "                 processors shared out), the threads that compress a PNG.\n"
    "--depth, --rle, --plain, --partial, --no-clobber, --module-bytes and the colour\n"
    "options apply to every file. An output that would be one of the inputs, or the\n"
    "output of an earlier input (a.png and a.ppm both to a.ras), is a failure of that\n"
    "file, as is an existing output with --no-clobber. A failed file does not stop the\n"
    "others: each failure gets its message, a summary follows ('12 converted, 1 failed'), and the exit\n"
    "status is 2 if any file failed. With standard error on a terminal a progress line\n"
    "shows the files done of the total.\n";

const char kCompareHelp[] =
    "rastool compare A B\n"
    "\n"
    "Decodes both images (any formats rastool reads, found from their first bytes; - is\n"
    "standard input, FORMAT:PATH names a format) and compares width, height and the red,\n"
    "green and blue of every pixel (alpha is not compared; 16-bit samples are rounded to\n"
    "8 bits first). Prints 'same pixels' and exits 0, or tells the first pixel that\n"
    "differs and how many do, and exits 1; an error exits 2. A and B may not both be\n"
    "standard input.\n";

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

bool parseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t* value) {
    uint32_t v = 0;
    if (!parseDecimal(text, high, &v) || v < low)
        return false;
    *value = v;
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
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            options->files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            options->command = Command::Help;
            options->helpTopic = command;
            return true;
        } else if (command == Command::Convert && a == "--rle") {
            options->runLength = true;
        } else if (command == Command::Convert && a == "--partial") {
            options->partial = true;
        } else if (command == Command::Convert && a == "--plain") {
            options->plain = true;
        } else if (command == Command::Info && a == "--check") {
            options->check = true;
        } else if (command == Command::Convert && a == "--module-bytes") {
            options->moduleBytes = true;
        } else if (command == Command::Convert && a == "--dither") {
            options->dither = true;
        } else if (command == Command::Convert && (a == "--grey" || a == "--gray")) {
            options->grey = true;
        } else if (command == Command::Convert && (a == "--mono" || a == "--monochrome")) {
            options->mono = true;
        } else if (command == Command::Convert && a == "--threshold") {
            options->threshold = true;
        } else if (command == Command::Convert && (optionValue(arguments, &i, "--colors", &value, &missing) ||
                                                   optionValue(arguments, &i, "--colours", &value, &missing))) {
            if (missing || !parseNumber(value, 2, 256, &options->colours)) {
                *error = "--colors takes a number of colours, 2 to 256" +
                         (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
        } else if (command == Command::Convert && optionValue(arguments, &i, "--alpha", &value, &missing)) {
            uint32_t alpha = 0;
            if (missing || !parseNumber(value, 0, 255, &alpha)) {
                *error = "--alpha takes the value of the first byte of a 32-bit pixel, 0 to 255" +
                         (missing ? std::string() : ", not '" + value + "'");
                return false;
            }
            options->alpha = static_cast<int32_t>(alpha);
        } else if (command == Command::Info && (a == "--verbose" || a == "-v")) {
            options->verbose = true;
        } else if (a == "--quiet" || a == "-q") {
            options->quiet = true;
        } else if (command == Command::Convert && (a == "--no-clobber" || a == "-n")) {
            options->noClobber = true;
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
                *error = "--jobs takes a number of threads, 1 to " + std::to_string(OUTPUT_TARGETS_AT_ONCE) +
                         (missing ? std::string() : ", not '" + value + "'");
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
            *error = "unknown option '" + a + "' for " + nameOf(command) + see +
                     " (a file whose name starts with - is ./" + a + ", or follows --)";
            return false;
        }
    }
    options->command = command;
    if (options->mono && options->colours != 0) {
        *error = "--mono makes the picture black and white; --colors N chooses N colours: give one of them" + see;
        return false;
    }
    if (options->dither && options->threshold) {
        *error = "--dither and --threshold are two ways to black and white: give one of them" + see;
        return false;
    }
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
    std::string a, b;
    if (command == Command::Compare) {
        formatOfPrefix(options->files[0], &a);
        formatOfPrefix(options->files[1], &b);
    }
    if (command == Command::Compare && a == kStandardStream && b == kStandardStream) {
        *error = "compare - -: standard input is one stream and holds one image; name a file for A or B" + see;
        return false;
    }
    return true;
}
