#include "host/rastool/cli/inputs.h"

#include "raster/header.h"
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
    return true;
}

const char kNotAnImage[] =
    "not an image rastool reads: its first bytes are not those of Sun Raster, PNG or netpbm (name the format as "
    "FORMAT:PATH to read it as one)";

bool startsAsSunRaster(const uint8_t* bytes, size_t count) {
    return count >= 4 && (static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                          static_cast<uint32_t>(bytes[2]) << 8 | bytes[3]) == RAS_MAGIC;
}
}  // namespace

bool resolveInput(const std::string& argument, ModuleLoader& loader, InputSpools& spools, ImageInput* input,
                  std::string* error) {
    const FileFormat named = formatOfPrefix(argument, &input->name);
    input->path = input->name;
    const bool standard = input->name == kStandardStream;
    // A stream that shows no format rastool reads is not copied to its end.
    const FileFormat byName = standard ? FileFormat::Unknown : formatOfPath(input->name);
    const InputSpools::HeadCheck check = [&](const uint8_t* head, size_t count, std::string* refusal) {
        if (named != FileFormat::Unknown || byName != FileFormat::Unknown ||
            formatOfSignature(head, count) != FileFormat::Unknown || startsAsSunRaster(head, count))
            return true;
        *refusal = count == 0 ? "the file is empty" : kNotAnImage;
        return false;
    };
    if (isReadOnce(input->name) ? !spools.path(input->name, check, &input->path, error)
                                : !checkReadable(input->path, error))
        return false;
    if (named != FileFormat::Unknown) {
        input->format = named;
        return true;
    }
    uint8_t bytes[8];
    size_t count = 0;
    if (!firstBytes(input->path, bytes, &count, error))
        return false;
    input->format = formatOfSignature(bytes, count);
    if (input->format != FileFormat::Unknown)
        return true;
    std::string moduleError, ignored;
    const ModuleEntries* module = loader.get(&moduleError);
    FileInfo info;
    if (module != nullptr && identifyRaster(*module, input->path, &info, &ignored)) {
        input->format = FileFormat::SunRaster;
        return true;
    }
    input->format = byName;
    if (input->format != FileFormat::Unknown)
        return true;
    if (module == nullptr)
        *error = "not PNG or netpbm, and Sun Raster cannot be checked: " + moduleError;
    else if (count == 0)
        *error = "the file is empty";
    else
        *error = kNotAnImage;
    return false;
}
