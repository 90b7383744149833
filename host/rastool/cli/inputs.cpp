#include "host/rastool/cli/inputs.h"

#include "host/rastool/sunraster/raster_facts.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/file_io.h"

namespace {
// Up to 8 bytes from the start of the file; false with a message when it
// cannot be opened.
bool firstBytes(const std::string& path, uint8_t* bytes, size_t* count, std::string* error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    *count = in.readBlock(bytes, 8);
    return !in.readFailed(error);
}

const char kNotAnImage[] =
    "not an image rastool reads: its first bytes are not those of Sun Raster, PNG or netpbm (name the format as "
    "FORMAT:PATH to read it as one)";

}  // namespace

namespace {
const char kModuleReach[] =
    "the module reads Sun Raster files of at most 2147483647 bytes (2 GiB - 1): its file offsets are signed 32-bit "
    "numbers";
}  // namespace

std::string moduleLimitText(int64_t size) {
    if (size <= kModuleFileLimit)
        return "";
    return "the file is " + std::to_string(size) + " bytes, and " + kModuleReach;
}

namespace {
// The format found, with the module's limit for Sun Raster.
bool found(ImageInput* input, std::string* error) {
    if (input->format == FileFormat::SunRaster)
        *error = moduleLimitText(regularFileSize(input->path));
    return error->empty();
}
}  // namespace

bool resolveInput(const std::string& argument, ModuleLoader& loader, InputSpools& spools, ImageInput* input,
                  std::string* error) {
    const FileFormat named = formatOfPrefix(argument, &input->name);
    input->path = input->name;
    const bool standard = input->name == kStandardStream;
    // A stream that shows no format rastool reads is not copied to its end.
    const FileFormat byName = standard ? FileFormat::Unknown : formatOfPath(input->name);
    const InputSpools::HeadCheck check = [&](const uint8_t* head, size_t count, InputSpools::Limit* limit,
                                             std::string* refusal) {
        const FileFormat bySignature = formatOfSignature(head, count);
        // A stream read as Sun Raster is refused once it passes the module's
        // reach, not copied to its end first.
        if (named == FileFormat::SunRaster || (named == FileFormat::Unknown && bySignature == FileFormat::Unknown &&
                                               (startsAsSunRaster(head, count) || byName == FileFormat::SunRaster))) {
            limit->mostBytes = kModuleFileLimit;
            limit->refusal = std::string("it holds more than 2147483647 bytes, and ") + kModuleReach;
        }
        if (named != FileFormat::Unknown || byName != FileFormat::Unknown || bySignature != FileFormat::Unknown ||
            startsAsSunRaster(head, count))
            return true;
        *refusal = count == 0 ? "the file is empty" : kNotAnImage;
        return false;
    };
    if (isReadOnce(input->name) ? !spools.path(input->name, check, &input->path, error)
                                : !checkReadable(input->path, error))
        return false;
    error->clear();
    if (named != FileFormat::Unknown) {
        input->format = named;
        return found(input, error);
    }
    uint8_t bytes[8];
    size_t count = 0;
    if (!firstBytes(input->path, bytes, &count, error))
        return false;
    input->format = formatOfSignature(bytes, count);
    if (input->format != FileFormat::Unknown)
        return found(input, error);
    std::string moduleError, identifyError;
    const ModuleEntries* module = loader.get(&moduleError);
    FileInfo info;
    int identifyReason = 0;
    // The module cannot open a file beyond its offsets: the magic number
    // tells what it is.
    if ((module != nullptr && identifyRaster(*module, input->path, &info, &identifyError, &identifyReason)) ||
        (startsAsSunRaster(bytes, count) && regularFileSize(input->path) > kModuleFileLimit)) {
        input->format = FileFormat::SunRaster;
        return found(input, error);
    }
    // A file that begins as Sun Raster and could not be read is a read
    // error, not a file of no format.
    if (startsAsSunRaster(bytes, count) && identifyReason != 0) {
        *error = identifyError;
        return false;
    }
    input->format = byName;
    if (input->format != FileFormat::Unknown)
        return found(input, error);
    if (module == nullptr)
        *error = "not PNG or netpbm, and Sun Raster cannot be checked: " + moduleError;
    else if (count == 0)
        *error = "the file is empty";
    else
        *error = kNotAnImage;
    return false;
}
