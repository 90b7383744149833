#include "host/rastool/cli/commands.h"

#include <string.h>

#include <vector>

#include "host/rastool/cli/batch.h"
#include "host/rastool/cli/convert_file.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/info.h"
#include "host/rastool/cli/inputs.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/picture_io.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/sys/stdin_spool.h"

int runInfo(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    int status = 0;
    InputSpools spools;
    for (const std::string& argument : options.files) {
        ImageInput input;
        std::string error, text;
        bool whole = true;
        if (!resolveInput(argument, loader, spools, &input, &error) ||
            !describeImage(input, loader, options.verbose, &text, options.check ? &whole : nullptr, &error)) {
            report(err, input.name, error);
            status = kExitError;
            continue;
        }
        fputs(text.c_str(), out);
        fflush(out);  // the line before what the check says of the file
        if (options.check && (!whole || !checkImage(input, loader, err)) && status == 0)
            status = kExitDiffer;
    }
    return status;
}

int runConvert(const Options& options, ModuleLoader& loader, FILE* err) {
    if (!options.batchFormat.empty())
        return runBatch(options, loader, err);
    return convertFile(options.files[0], options.files[1], options, loader, err);
}

int runCompare(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    InputSpools spools;
    ImageInput inputs[2];
    std::string error;
    for (int i = 0; i < 2; ++i) {
        if (!resolveInput(options.files[i], loader, spools, &inputs[i], &error)) {
            report(err, inputs[i].name, error);
            return kExitError;
        }
    }
    const std::string& a = inputs[0].name;
    const std::string& b = inputs[1].name;
    Picture first, second;
    if (!readPicture(inputs[0], FileFormat::Unknown, false, loader, &first, err) ||
        !readPicture(inputs[1], FileFormat::Unknown, false, loader, &second, err))
        return kExitError;
    const uint32_t width = first.shape.width, height = first.shape.height;
    if (width != second.shape.width || height != second.shape.height) {
        fprintf(out, "%s is %u x %u, %s is %u x %u\n", a.c_str(), width, height, b.c_str(), second.shape.width,
                second.shape.height);
        return kExitDiffer;
    }
    // Row by row as red-green-blue, whatever the layouts.
    RowExpander expandFirst, expandSecond;
    expandFirst.setUp(first.shape, PixelBytes::Rgb);
    expandSecond.setUp(second.shape, PixelBytes::Rgb);
    std::vector<uint8_t> rowA(static_cast<size_t>(width) * 3 + 1), rowB(rowA.size());
    uint64_t differing = 0;
    uint32_t firstX = 0, firstY = 0;
    Rgb p{}, q{};
    for (uint32_t y = 0; y < height; ++y) {
        expandFirst.expand(first.row(y), width, rowA.data());
        expandSecond.expand(second.row(y), width, rowB.data());
        if (memcmp(rowA.data(), rowB.data(), static_cast<size_t>(width) * 3) == 0)
            continue;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* a3 = rowA.data() + 3 * x;
            const uint8_t* b3 = rowB.data() + 3 * x;
            if (memcmp(a3, b3, 3) != 0 && differing++ == 0) {
                firstX = x;
                firstY = y;
                p = Rgb{a3[0], a3[1], a3[2]};
                q = Rgb{b3[0], b3[1], b3[2]};
            }
        }
    }
    if (differing == 0) {
        fprintf(out, "%s and %s: same pixels (%u x %u)\n", a.c_str(), b.c_str(), width, height);
        return kExitSuccess;
    }
    fprintf(out, "%s and %s differ in %llu of %llu pixels; first at (%u, %u): (%u, %u, %u) against (%u, %u, %u)\n",
            a.c_str(), b.c_str(), static_cast<unsigned long long>(differing),
            static_cast<unsigned long long>(width) * height, firstX, firstY, p.red, p.green, p.blue, q.red, q.green,
            q.blue);
    return kExitDiffer;
}
