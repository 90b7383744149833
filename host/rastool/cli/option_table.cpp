/*
 * Holds rastool's command line as tables: the options, the commands and the prose topics of the
 * help, with the small functions that turn an option's text into fields of Options. An option row
 * ties its spellings, its commands and its help text to a setter, which gets the value's text and
 * the Options to fill and returns whether the value was taken. The setters keep no state of their
 * own, so whatever one option tells another passes through Options. Numbers go through numberIn,
 * directly or by way of signedIn, except the size of --memory, which has a unit to take off first.
 * Option rows name their commands by a mask, and the command rows carry the same constants, which
 * is how the two tables are matched.
 */
#include "host/rastool/cli/option_table.h"

#include "host/rastool/formats/formats.h"
#include "host/rastool/image/picture.h"
#include "host/rastool/sys/decimal.h"
#include "host/rastool/sys/output_target.h"
#include "raster/row_layout.h"

namespace {
// Takes text as a whole number from low to high, both included, and writes *value only when it
// returns true, so a setter can pass a field of Options directly and a refused value leaves that
// field as it was.
bool numberIn(const std::string& text, uint32_t low, uint32_t high, uint32_t* value) {
    // Parsed into a local first: a number that parses but lies below low must not reach the
    // caller's variable.
    uint32_t v = 0;
    // The upper bound is handed to parseDecimal and only the lower one is tested here. For
    // --colors, with 2 to 256, the text 1 is within parseDecimal's limit and is refused by v <
    // low. With low 0, as --alpha and --level have it, the second test never refuses anything. The
    // order matters: v is looked at only after parseDecimal has succeeded.
    if (!parseDecimal(text, high, &v) || v < low)
        return false;
    *value = v;
    return true;
}

// The same check as numberIn for fields of type int32_t. Despite the name no negative number can
// come out, since both bounds are unsigned. As there, *value changes only on success.
bool signedIn(const std::string& text, uint32_t low, uint32_t high, int32_t* value) {
    uint32_t v = 0;
    if (!numberIn(text, low, high, &v))
        return false;
    *value = static_cast<int32_t>(v);
    // The cast keeps the value as long as high is at most 2147483647; the callers here pass 32,
    // 255 and 9. A new caller with a larger bound would need another check before the cast.
    return true;
}

// Setter of --depth. The value has to pass two tests, the range and then hasRowLayout, before
// Options is touched.
bool setDepth(const std::string& text, Options* options) {
    int32_t depth = 0;
    // The range alone would let numbers such as 16 or 31 through, so hasRowLayout has the last
    // word on which depths exist. The row's own list, 1, 4, 8, 24 or 32, is only text: if the set
    // of layouts changes, that text has to be changed by hand. The || makes sure hasRowLayout sees
    // a depth from 1 to 32 and never the initial 0 of a failed parse.
    if (!signedIn(text, 1, 32, &depth) || !hasRowLayout(depth))
        return false;
    options->depth = depth;
    return true;
}

// Setter of --jobs. 0 is refused, not taken as a request for the default; the default applies when
// the option is left out.
bool setJobs(const std::string& text, Options* options) {
    uint32_t jobs = 0;
    // The upper limit is the constant, not a literal 64. If the constant changes, the
    // static_assert below stops the build until the help text and the message agree with it again.
    if (!numberIn(text, 1, OUTPUT_TARGETS_AT_ONCE, &jobs))
        return false;
    options->jobs = jobs;
    return true;
}
// SIZE of --memory: a number of bytes, or of KiB, MiB or GiB with K, M or G
// after it; 1 MiB at least.
bool setMemory(const std::string& text, Options* options) {
    // Without a letter the number counts bytes, so the unit stays 1.
    uint64_t unit = 1;
    // A copy, because the unit letter is cut off the end before the digits are parsed, and text is
    // const.
    std::string digits = text;
    // back() on an empty string is undefined behaviour, so an empty value gets a NUL here. That
    // matches no unit letter, and the empty text goes on to parseDecimal as it is.
    const char last = digits.empty() ? '\0' : digits.back();
    // Only the very last character is looked at, in either case. In 64KB it is B, which is no
    // unit, so the whole text, letters included, is left for parseDecimal to judge.
    if (last == 'K' || last == 'k' || last == 'M' || last == 'm' || last == 'G' || last == 'g') {
        // K gives 1024, M 1048576, and what is left is G, 1073741824. The last branch needs no
        // test of its own because the condition above lets only these letters in; a new unit
        // letter has to be added in both places, or it would count as G.
        unit = last == 'K' || last == 'k' ? 1ull << 10 : last == 'M' || last == 'm' ? 1ull << 20 : 1ull << 30;
        digits.pop_back();
    }
    uint32_t count = 0;
    // The limit of 999999999 applies to the number before its unit, so a larger size has to be
    // written with a letter. It also rules out overflow: 999999999 times 2^30 is about 1.07 *
    // 10^18, well within 64 bits. The product must be 64 bits wide, as 4G is already 4294967296,
    // one more than 32 bits hold. The minimum is tested on the product, not on the number: 1M and
    // 1024K are both 1048576 and pass, while 512K is 524288 and is refused.
    if (!parseDecimal(digits, 999999999, &count) || static_cast<uint64_t>(count) * unit < (1ull << 20))
        return false;
    // Stored in bytes; the unit is not kept. 256M becomes 268435456.
    options->memory = static_cast<uint64_t>(count) * unit;
    return true;
}

// The help of --jobs says 1 to 64.
static_assert(OUTPUT_TARGETS_AT_ONCE == 64, "--jobs's help and message name the limit");
}  // namespace

// To add an option: add its row here, under the others of its kind, and the
// field it sets to Options (cli/options.h); the parser, --help, COMMAND --help
// and the generated documents follow. Then run
//   cmake --build --preset linux-i386 --target rastool-docs
// to rewrite docs/rastool.1 and the option reference of docs/rastool.md (the
// CTest test rastool_docs_current fails until they are), and add a case for it
// to the table of tests/rastool/rastool_options_test.cpp. A switch has no
// value and no takes; set receives "". An option whose meaning depends on
// others is checked after parsing, in checkCombinations (cli/options.cpp).
const OptionSpec kOptionTable[] = {
    // info.
    {"--verbose", nullptr, 'v', nullptr, nullptr, kInfoCommand,
     "Every stored header field in decimal and hexadecimal, with what the module makes of it (the last two bytes "
     "of each field; ras_length, which the module does not read), and the PNG and netpbm header fields.",
     "rasttopnm -dumpheader", "identify -verbose", [](const std::string&, Options* o) { return o->verbose = true; }},
    {"--check", nullptr, 0, nullptr, nullptr, kInfoCommand,
     "Read every file whole through the reader and the checks convert uses, and exit 1 when any file is not one "
     "convert takes without a word: refused (truncated, rows stored unpadded, no pixels, header fields it would "
     "misread, a damaged PNG) or converted with a warning (bytes after the picture, indices past the colour map). "
     "What convert would say of a Sun Raster or netpbm file is said on standard error, in the same words; a PNG "
     "file's line ends with whole or damaged: and convert's reason (without --check only the chunks before the "
     "first IDAT are read). Every file is still described; a file that cannot be read makes the status 2, which "
     "wins.",
     nullptr, nullptr, [](const std::string&, Options* o) { return o->check = true; }},

    {"--json", nullptr, 0, nullptr, nullptr, kInfoCommand,
     "One JSON object a line a file, for programs: file, format, file_bytes, width, height, verdict ('whole', "
     "'truncated', 'trailing bytes', 'refused', 'damaged', 'not checked'), damage (what is wrong, or null) and "
     "warnings (what convert warns of, in its words); for Sun Raster also depth, compression, the eight header fields "
     "as stored (ras_magic ... ras_maplength), colour_map_entries, "
     "data_offset and image_bytes; for PNG bit_depth, colour_type, interlaced, palette_entries, transparency; for "
     "netpbm magic, maxval, channels, tuple_type. A file that is no picture gets {\"file\": ..., \"error\": ...} "
     "and the message on standard error. The names are stable; a name that is not UTF-8 has its bytes in file_hex "
     "too. With --check, the exit status and the messages on standard error as without --json, and the warnings "
     "of the load too. The verdict is always given (a PNG file is read "
     "whole).",
     "pamfile -machine", "identify -format", [](const std::string&, Options* o) { return o->json = true; }},

    // convert: the Sun Raster output.
    {"--depth", nullptr, 0, "D", "1, 4, 8, 24 or 32", kConvertCommand,
     "Bits per pixel of a Sun Raster OUT. Default: the depth follows IN: a Sun Raster file keeps its own, a "
     "palette PNG gives 8 bits with its palette in its order, PBM and black-and-white PAM 1, PGM, grey PAM and "
     "grey PNG 8, everything else 24; with --colors N, 8 bits with a map (1 bit for black and white), the forms "
     "every reader takes: --depth 4 and --depth 1 with a map still write those when asked, but netpbm, "
     "ImageMagick and GraphicsMagick refuse 4-bit files, and ImageMagick and GraphicsMagick swap the colours of "
     "a 1-bit map. A map of one entry gets a second that no pixel uses. Depths 1, "
     "4 and 8 write a colour map and keep every colour exactly: a picture with more than 2^D colours is refused, "
     "naming the depth that holds it (--colors reduces them). A black-and-white picture at 1 bit is written "
     "without a colour map, white 0 and black 1, the form every reader takes. A 32-bit pixel is a padding byte "
     "(0, or --alpha), then blue, green, red.",
     "pnmtorast (picks the depth itself)", "-type Palette (8 bits), -type Bilevel (1 bit)", setDepth},
    {"--rle", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "Write the run-length variant (ras_type 2). Default: plain rows (ras_type 1).", "pnmtorast -rle", nullptr,
     [](const std::string&, Options* o) { return o->runLength = true; }},
    {"--alpha", nullptr, 0, "N", "the value of the first byte of a 32-bit pixel, 0 to 255", kConvertCommand,
     "With --depth 32: write the first (padding) byte of each pixel as N. Default 0. ImageMagick reads that byte "
     "as alpha, so that files with 0 there show fully transparent in it: --alpha 255 makes them opaque. netpbm, "
     "GIMP and most readers ignore the byte.",
     nullptr, nullptr, [](const std::string& v, Options* o) { return signedIn(v, 0, 255, &o->alpha); }},
    {"--module-bytes", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "Keep a Sun Raster OUT exactly as the module writes it: ras_length its unpadded, unencoded size, a 1-bit "
     "picture with a two-entry colour map. Default: ras_length as other readers take it (the stream's length, or "
     "the padded rows' size) and a black-and-white 1-bit picture without a colour map.",
     nullptr, nullptr, [](const std::string&, Options* o) { return o->moduleBytes = true; }},
    {"--partial", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "Convert a damaged Sun Raster IN anyway (a plain file too short for its rows or stored without row padding, "
     "or a run-length stream that ends before the picture is full), the missing rows as 0, with a warning, when "
     "the picture is at most 64 times the pixel bytes the file holds (or 1 MiB; --partial-unbounded lifts that "
     "bound). Default: refuse it, naming the rows that are missing.",
     nullptr, nullptr, [](const std::string&, Options* o) { return o->partial = true; }},
    {"--partial-unbounded", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "With --partial: convert a damaged Sun Raster IN whatever the size of its picture beside the bytes the file "
     "holds, the missing rows as 0 (a file of a few bytes may then ask for gigabytes). Refused without --partial.",
     nullptr, nullptr, [](const std::string&, Options* o) { return o->partialUnbounded = true; }},

    // convert: netpbm and PNG output.
    {"--plain", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "Write netpbm's plain (ASCII) forms P1, P2, P3. Default: binary P4, P5, P6. PAM has no plain form.",
     "pnmtopnm -plain", "-compress none", [](const std::string&, Options* o) { return o->plain = true; }},
    {"--level", nullptr, 0, "N", "a PNG compression level, 0 to 9", kConvertCommand,
     "zlib's compression level for a PNG OUT, 0 (stored, fastest) to 9 (smallest). Default 6, libpng's. The "
     "option is refused for other outputs.",
     "pnmtopng -compression N", "-quality N0 (N0 to N9)",
     [](const std::string& v, Options* o) { return signedIn(v, 0, 9, &o->level); }},

    // convert: colours, for any output.
    {"--colors", "--colours", 0, "N", "a number of colours, 2 to 256", kConvertCommand,
     "At most N colours, chosen for the picture by median cut and refined by k-means; each pixel becomes the "
     "nearest of them. A picture of N colours or fewer keeps its own. Not with --mono, nor to PBM.",
     "pnmquant N", "-colors N", [](const std::string& v, Options* o) { return numberIn(v, 2, 256, &o->colours); }},
    {"--dither", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "With --colors: Floyd-Steinberg error diffusion, in serpentine order. Default: the nearest colour, as "
     "pnmquant (ImageMagick dithers by default).",
     "pnmquant -floyd", "-dither FloydSteinberg", [](const std::string&, Options* o) { return o->dither = true; }},
    {"--grey", "--gray", 0, nullptr, nullptr, kConvertCommand,
     "8-bit grey, the luma ppmtopgm gives ((77 R + 150 G + 29 B + 128) / 256) byte for byte. A colour picture "
     "written as PGM becomes grey so. Grey comes before --colors (--grey --colors 16: 16 grey levels).",
     "ppmtopgm", "-colorspace gray (other weights)", [](const std::string&, Options* o) { return o->grey = true; }},
    {"--mono", "--monochrome", 0, nullptr, nullptr, kConvertCommand,
     "Black and white: the grey of --grey, Floyd-Steinberg dithered on the light the levels stand for (BT.709), "
     "so that grey 128 is about a quarter white dots; the same dots every run (pamditherbw starts from random "
     "errors). A picture that is not black and white written as PBM becomes so.",
     "ppmtopgm | pamditherbw", "-monochrome", [](const std::string&, Options* o) { return o->mono = true; }},
    {"--threshold", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "With --mono or PBM output: no dithering; grey levels from 128 up are white, the others black, byte for byte "
     "as pamditherbw -threshold.",
     "pamditherbw -threshold", "-threshold 50%", [](const std::string&, Options* o) { return o->threshold = true; }},

    // convert: where and how the outputs are written.
    {"--no-clobber", nullptr, 'n', nullptr, nullptr, kConvertCommand,
     "Never replace an existing OUT: it is an error, and OUT stays as it was.", nullptr, nullptr,
     [](const std::string&, Options* o) { return o->noClobber = true; }},
    {"--skip-existing", nullptr, 0, nullptr, nullptr, kConvertCommand,
     "An OUT that already exists is kept and counted as done ('9 converted, 3 already there, 0 failed'), exit "
     "status 0: a rerun after an interrupted batch converts only what is missing. Every OUT appears whole or not at "
     "all (a temporary file renamed over it), so one that is there is complete. Standard output and devices are "
     "always written. Not with --no-clobber, which makes an existing OUT an error.",
     nullptr, nullptr, [](const std::string&, Options* o) { return o->skipExisting = true; }},
    {"--to", nullptr, 0, "FORMAT", "a format, an extension of rastool --help without its dot (ras, png, ppm, ...)",
     kConvertCommand,
     "Every file named is an IN, written to DIR/NAME.FORMAT, NAME being its file name without its extension. A "
     "folder named is walked recursively, in the order of the names' bytes: each file found goes to "
     "DIR/SUB/NAME.FORMAT, SUB its folder below the folder named, so that --out-dir holds the same tree (its "
     "folders made as needed). A file found whose first bytes show no format, and whose extension names none, is "
     "skipped and counted in the summary ('3 skipped'), not an error; so are a file found that would be its own "
     "output (x.png with --to png), devices, FIFOs and links to folders (see --follow-links). A file named one by "
     "one is always an IN. rastool's temporary files and the --out-dir folder are not walked. A "
     "failed file does not stop the others: each failure gets its message, then a summary ('12 converted, 1 "
     "failed'), and the exit status is 2 if any file failed. An output that would be one of the inputs, or the "
     "output of an earlier input (a.png and a.ppm both to a.ras), is a failure of that file. With standard error "
     "on a terminal a progress line shows the files done, failed and skipped, and about how long the rest "
     "will take.",
     "a shell loop", "mogrify -format FORMAT",
     [](const std::string& v, Options* o) {
         // The dot turns the bare extension into something formatOfPath can judge like a file
         // name: png is asked about as .png. So --to takes its extensions from that function and
         // not from a second list kept here.
         if (formatOfPath("." + v) == FileFormat::Unknown)
             return false;
         // Kept as the user typed it, without the dot, and not as a FileFormat: the help promises
         // outputs called NAME.FORMAT, and several extensions can stand for one format, as .ras
         // and .sun do.
         o->batchFormat = v;
         return true;
     }},
    {"--out-dir", nullptr, 0, "DIR", "a folder", kConvertCommand,
     "With --to: where the outputs go (made when it is missing). Default: each IN's own folder.", nullptr,
     "mogrify -path DIR",
     [](const std::string& v, Options* o) {
         // The field is set before the value is judged, so after a false from this setter outDir
         // holds the empty string. A false means that the value was refused, not that Options is
         // unchanged.
         o->outDir = v;
         // An empty DIR is refused here, as it names no folder. Whether the folder exists is not
         // asked at this point, since a missing one is to be made later.
         return !v.empty();
     }},
    {"--follow-links", nullptr, 0, nullptr, nullptr, kInfoCommand | kConvertCommand,
     "With a folder (info, convert --to): follow symbolic links to folders in the walk. A link that leads back to a "
     "folder "
     "above it (a loop) is refused with a message; the walk goes on. Default: such links are skipped and counted.",
     "find -L", nullptr, [](const std::string&, Options* o) { return o->followLinks = true; }},
    {"--jobs", nullptr, 0, "N", "a number of threads, 1 to 64", kConvertCommand,
     "With --to: the files converted at once. With one file (and for each file of a batch, the processors shared "
     "out): the threads that compress a PNG; the file is the same bytes whatever N. Default: one a processor.",
     nullptr, "-limit thread N", setJobs},
    {"--memory", nullptr, 0, "SIZE", "bytes, or a number with K, M or G after it (KiB, MiB, GiB), 1M at least",
     kConvertCommand,
     "With --to: the memory the files converted at once may take together, each file's need told from its header "
     "before it starts (a file that needs more than SIZE alone runs alone, not refused). Default: the address space "
     "the process has left once its threads are started, less 1 MiB a thread and a sixteenth (under ulimit -v, or "
     "the 2 GiB of a Win32 process).",
     nullptr, "-limit memory SIZE", setMemory},

    // info and convert --to: names from a list.
    {"--files-from", nullptr, 0, "LIST", "a list of names (- for standard input)", kInfoCommand | kConvertCommand,
     "More files, their names read from LIST one a line (blank lines skipped); LIST - is standard input. With "
     "convert, for --to. A listed name is a file name as it stands, never FORMAT:PATH or - (rastool reads ppm:x.ras "
     "in a list as ./ppm:x.ras). A NUL byte in the list is refused: a list of find -print0 is --files0-from's.",
     nullptr, nullptr,
     [](const std::string& v, Options* o) {
         // Appended, not assigned: each call adds one more list. The separator travels with the
         // name, so that --files-from and --files0-from can share one vector, whose order is that
         // of the setter calls, and whoever reads the lists need not know which option a list came
         // from.
         o->nameLists.push_back(NameList{v, '\n'});
         // An empty LIST is refused, though its entry has already been added by then; as with
         // --out-dir, Options is not to be used after a false.
         return !v.empty();
     }},
    {"--files0-from", nullptr, 0, "LIST", "a list of names (- for standard input)", kInfoCommand | kConvertCommand,
     "As --files-from, the names separated by NUL bytes, as find -print0 writes them, so that names with newlines "
     "pass too: find archive -name '*.ras' -print0 | rastool convert --to png --files0-from -. Millions of names "
     "pass without the system's limit on arguments. An empty list converts nothing and exits 0.",
     "find -print0 | xargs -0", nullptr,
     [](const std::string& v, Options* o) {
         // The same vector as for --files-from, with NUL as the separator. A file name cannot
         // contain a NUL byte, while it can contain a newline, so this form can carry any name.
         o->nameLists.push_back(NameList{v, '\0'});
         return !v.empty();
     }},

    // compare.
    {"--metric", nullptr, 0, "M", "ae, mae or psnr", kCompareCommand,
     "Print only the measure M of the difference, one line, as ImageMagick's compare -metric M defines it, over "
     "the red, green and blue samples of every pixel: ae the number of pixels that differ; mae the mean absolute "
     "difference of the samples (0 to 255), then in parentheses the same over 255; psnr 10 log10(255^2 / the mean "
     "squared difference) in dB, 'inf' for the same pixels (pnmpsnr gives it for each channel). The exit status "
     "is as without it; pictures of two sizes have no measure, which is said on standard error (exit status 1).",
     "pnmpsnr", "compare -metric AE|MAE|PSNR A B null:",
     [](const std::string& v, Options* o) { return compareMetricOf(v, &o->metric); }},

    // Every command.
    {"--quiet", nullptr, 'q', nullptr, nullptr, kEveryCommand,
     "No warnings, with --to no summary or progress line, and from compare no answer at all (its exit status "
     "alone says same or different, as cmp -s); errors are still printed.",
     "-quiet", "-quiet", [](const std::string&, Options* o) { return o->quiet = true; }},
    {"--help", nullptr, 'h', nullptr, nullptr, kEveryCommand, "The options of the command, and nothing else is done.",
     nullptr, nullptr,
     [](const std::string&, Options* o) {
         // The order of these two lines matters: the command must be saved before it is
         // overwritten. For convert --help, helpTopic becomes Command::Convert and command then
         // becomes Command::Help; the other way round the topic would be Help itself and the
         // command asked about would be lost. It also means that command has to be set before this
         // setter is called.
         o->helpTopic = o->command;
         o->command = Command::Help;
         // The plain switches return the value of their assignment, which is true. The last
         // assignment here is not to a bool, so success is returned explicitly.
         return true;
     }},
};
// Worked out by the compiler from the rows above, so adding or removing a row needs no change
// here. It has to stand in this file, after the initializer, because the size of the array is
// known only from its rows.
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

// A row holds the command's value, its bit in the option rows' masks, the word typed, one or two
// forms of its arguments, a short summary and the long description. Only convert has a second
// form, for --to; the others give nullptr. The value and the bit must belong to the same command,
// or its help would be matched with another command's options. Adjacent string literals are joined
// without anything between them, so each piece needs its own space at the end; \n\n starts a new
// paragraph.
const CommandSpec kCommandTable[] = {
    {Command::Info, kInfoCommand, "info", "FILE...", nullptr, "what each file is; with --check, whether it is whole",
     "Describes each file, whatever its format, in one line. For Sun Raster: width, height, depth and "
     "compression as the module's fltInfo reports them; the image size counted as fltInfo counts it but in 64-bit "
     "arithmetic, beside fltInfo's 32-bit sizeInBytes; the file size, the type, the colour map, where the data "
     "start, the row padding, and the file's state: 'whole', 'truncated: ...' with the rows missing (found by "
     "walking a run-length stream's tokens, whatever ras_length says) or 'trailing bytes: ...'. For PNG and "
     "netpbm: the header's fields.\n\n"
     "A file that cannot be opened or read gets a message instead; the others are still described."},
    {Command::Convert, kConvertCommand, "convert", "IN OUT", "--to FORMAT [--out-dir DIR] [options] IN...",
     "one file to another format, or with --to many",
     "Reads IN and writes OUT in the format of OUT's extension (or FORMAT:OUT). Sun Raster files are read and "
     "written only through the module's fltInfo, fltLoad and fltSave. Other outputs: .pgm is grey (as --grey), "
     ".pbm black and white (as --mono), .ppm RGB, .pam GRAYSCALE for a grey source, else RGB, .pnm whichever of "
     "PBM, PGM and PPM fits, .png the type a PNG tool would choose. Every output has 8-bit samples and no alpha: "
     "alpha channels are dropped and 16-bit samples rounded (as pamdepth 255 rounds them), each with a warning. "
     "A PNG IN's colour and text chunks (gAMA, cHRM, sRGB, iCCP, tEXt, zTXt, iTXt) are copied byte for byte to a "
     "PNG OUT; other formats have no place for them, and they are dropped with a warning naming them.\n\n"
     "A Sun Raster IN is checked before the module loads it: a plain file shorter than its rows or stored "
     "without row padding, a run-length stream that ends early, a width or height of 0, header fields above "
     "65535 and ras_type 4 (TIFF), 5 (IFF) and above are refused (see --partial); bytes after the picture and "
     "pixel indices past the colour map are warned of. A read that fails is an error with the system's reason, "
     "and a file that changes between the check and the end of the load is refused. OUT is written to a temporary file "
     "beside it and renamed over it only when complete; OUT "
     "may not be IN under any name."},
    {Command::Compare, kCompareCommand, "compare", "A B", nullptr,
     "whether two images have the same pixels, or how far apart they are",
     "Decodes both images (any formats rastool reads) and compares width, height and the red, green and blue of "
     "every pixel (alpha is not compared; 16-bit samples are rounded to 8 bits first). Prints 'same pixels' and "
     "exits 0, or the first pixel that differs and how many do, and exits 1; with --metric, only a measure of "
     "the difference. A and B may not both be standard input."},
};
// Bounds the search in commandSpecOf, and follows the rows as kOptionCount does.
const size_t kCommandCount = sizeof kCommandTable / sizeof kCommandTable[0];

// Help that belongs to no single command, as a title and its text. It is prose only, and nothing
// here ties it to the code it describes: a new extension, a changed exit status or another size
// limit has to be written in by hand. The limit of 2147483647 bytes is 2^31 - 1, the largest
// signed 32-bit offset.
const TopicSpec kTopicTable[] = {
    {"Formats",
     "Sun Raster (.ras .sun .rs .im1 .im8 .im24 .im32), read and written by the module; PNG (.png); netpbm "
     "(.pbm .pgm .ppm .pam .pnm), read P1 to P7, plain and binary, maxval up to 65535, written binary P4 to P7 "
     "(or plain P1 to P3 with --plain).\n\n"
     "An input's format is the one its first bytes show (the Sun Raster magic number, the PNG signature, P1 to "
     "P7), whatever its name; only a file whose bytes show none of them is taken by its extension. An output's "
     "format is its extension's. FORMAT:PATH names the format of either (ppm:-, ras:picture.bin). The path - is "
     "standard input as an input and, as FORMAT:-, standard output as an output, for every format.\n\n"
     "A Sun Raster file above 2147483647 bytes (2 GiB - 1), in or out, is refused: the module's file offsets are "
     "signed 32-bit numbers. PNG and netpbm files of any size are read, and netpbm files written."},
    {"Exit status",
     "0 success; 1 the images differ (compare) or a file is not whole (info --check); 2 an error, usage errors "
     "and failed writes to standard output included. Every error names the file and says what is wrong. netpbm's "
     "programs exit with 1 on an error: a script that runs both should test for 'not 0', not for 1."},
};
const size_t kTopicCount = sizeof kTopicTable / sizeof kTopicTable[0];

// Finds a command's row by its value, not by its position, so the rows may be reordered freely.
// The pointer leads into the constant table: it stays valid for the whole run and is not to be
// freed.
const CommandSpec* commandSpecOf(Command command) {
    // The first match wins, so a second row for the same command would never be found.
    for (size_t i = 0; i < kCommandCount; ++i)
        if (kCommandTable[i].command == command)
            return &kCommandTable[i];
    // Reached for a command without a row. Command::Help is one, and --help puts exactly that
    // value into Options::command, so a caller must test for null or pass helpTopic where the
    // command asked about is meant.
    return nullptr;
}
