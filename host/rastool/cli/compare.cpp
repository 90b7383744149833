/*
 * Compares two pictures pixel by pixel and turns the result into an exit status and at most one
 * line of text. Both inputs are resolved, then read whole, and their sizes must match before any
 * row is compared. Each pair of rows is expanded to three bytes a pixel and fed to a
 * PixelDifference, whose totals give the status, the metric or the count in the sentence. The
 * place of the first difference is tracked here, beside those totals.
 */
#include <string.h>

#include <vector>

#include "host/rastool/cli/commands.h"
#include "host/rastool/cli/compare_metric.h"
#include "host/rastool/cli/exit_codes.h"
#include "host/rastool/cli/inputs.h"
#include "host/rastool/cli/messages.h"
#include "host/rastool/cli/picture_io.h"
#include "host/rastool/image/row_convert.h"
#include "host/rastool/sys/stdin_spool.h"

int runCompare(const Options& options, ModuleLoader& loader, FILE* out, FILE* err) {
    InputSpools spools;
    ImageInput inputs[2];
    std::string error;
    for (size_t i = 0; i < 2; ++i) {
        if (!resolveInput(options.files[i], loader, spools, &inputs[i], &error)) {
            report(err, inputs[i].name, error);
            return kExitError;
        }
    }
    const std::string& a = inputs[0].name;
    const std::string& b = inputs[1].name;
    Picture first, second;
    // Partial::Refused goes with both reads, and the || stops at the first that fails, so the
    // second picture is then not read.
    if (!readPicture(inputs[0], FileFormat::Unknown, Partial::Refused, loader, &first, err) ||
        !readPicture(inputs[1], FileFormat::Unknown, Partial::Refused, loader, &second, err))
        return kExitError;
    // --quiet: the exit status alone says what was found.
    FILE* said = options.quiet ? nullptr : out;
    const uint32_t width = first.shape.width, height = first.shape.height;
    if (width != second.shape.width || height != second.shape.height) {
        // No measure between pictures of two sizes: the answer goes where
        // errors go, so that standard output holds measures only.
        const std::string sizes = a + " is " + std::to_string(width) + " x " + std::to_string(height) + ", " + b +
                                  " is " + std::to_string(second.shape.width) + " x " +
                                  std::to_string(second.shape.height);
        // With --quiet neither branch prints, yet the status still tells that the pictures differ.
        if (said != nullptr && options.metric != CompareMetric::None)
            report(err, "", sizes);
        else if (said != nullptr)
            fprintf(said, "%s\n", sizes.c_str());
        return kExitDiffer;
    }
    // Row by row as red-green-blue, whatever the layouts.
    RowExpander expandFirst, expandSecond;
    expandFirst.setUp(first.shape, PixelBytes::Rgb);
    expandSecond.setUp(second.shape, PixelBytes::Rgb);
    // The cast widens the product to size_t before it is multiplied, and the extra byte keeps the
    // vectors from being empty at width 0.
    std::vector<uint8_t> rowA(static_cast<size_t>(width) * 3 + 1), rowB(rowA.size());
    PixelDifference difference;
    bool found = false;
    uint32_t firstX = 0, firstY = 0;
    Rgb p{}, q{};
    for (uint32_t y = 0; y < height; ++y) {
        expandFirst.expand(first.row(y), width, rowA.data());
        expandSecond.expand(second.row(y), width, rowB.data());
        difference.addRows(rowA.data(), rowB.data(), width);
        // Once the first difference is known only this search is skipped; addRows above must still
        // see every row, or the totals would fall short.
        if (found || memcmp(rowA.data(), rowB.data(), static_cast<size_t>(width) * 3) == 0)
            continue;
        // The scan needs no bound because memcmp has just shown that some pixel of this row
        // differs. If pixels 0 and 1 match and pixel 2 does not, it stops at x = 2, bytes 6 to 8.
        uint32_t x = 0;
        while (memcmp(rowA.data() + 3 * x, rowB.data() + 3 * x, 3) == 0) ++x;
        const uint8_t* a3 = rowA.data() + 3 * x;
        const uint8_t* b3 = rowB.data() + 3 * x;
        found = true;
        firstX = x;
        firstY = y;
        p = Rgb{a3[0], a3[1], a3[2]};
        q = Rgb{b3[0], b3[1], b3[2]};
    }
    const int status = difference.differingPixels() == 0 ? kExitSuccess : kExitDiffer;
    // The status is settled before anything is printed, so it is the same with --quiet, with a
    // metric or with the sentence.
    if (said == nullptr)
        return status;
    if (options.metric != CompareMetric::None)
        fprintf(said, "%s\n", difference.measure(options.metric).c_str());
    else if (status == kExitSuccess)
        fprintf(said, "%s and %s: same pixels (%u x %u)\n", a.c_str(), b.c_str(), width, height);
    else
        fprintf(said, "%s and %s differ in %llu of %llu pixels; first at (%u, %u): (%u, %u, %u) against (%u, %u, %u)\n",
                a.c_str(), b.c_str(), static_cast<unsigned long long>(difference.differingPixels()),
                static_cast<unsigned long long>(difference.pixels()), firstX, firstY, p.red, p.green, p.blue, q.red,
                q.green, q.blue);
    return status;
}
