/*
 * Gathers integer totals over rows of three-byte pixels and turns them into the text of one
 * metric. addRows may be called any number of times, and measure reads the totals without changing
 * them, so floating point enters only at the end and row order cannot affect the result.
 */
#include "host/rastool/cli/compare_metric.h"

#include <math.h>
#include <stdio.h>

// Case is ignored for ASCII letters only, whatever the locale, so "PSNR" matches; *metric is left
// untouched when the name is unknown.
bool compareMetricOf(const std::string& name, CompareMetric* metric) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "ae")
        *metric = CompareMetric::AbsoluteError;
    else if (lower == "mae")
        *metric = CompareMetric::MeanAbsoluteError;
    else if (lower == "psnr")
        *metric = CompareMetric::PeakSignalToNoise;
    else
        return false;
    return true;
}

void PixelDifference::addRows(const uint8_t* a, const uint8_t* b, uint32_t width) {
    pixels_ += width;
    for (uint32_t x = 0; x < width; ++x) {
        bool differs = false;
        for (uint32_t c = 0; c < 3; ++c) {
            // The samples are subtracted as signed int, so 0 against 255 gives -255, then size 255
            // and square 65025.
            const int d = static_cast<int>(a[3 * x + c]) - static_cast<int>(b[3 * x + c]);
            const uint32_t size = static_cast<uint32_t>(d < 0 ? -d : d);
            absoluteSum_ += size;
            squareSum_ += size * size;
            differs = differs || size != 0;
        }
        differing_ += differs ? 1 : 0;
    }
}

namespace {
// Six significant digits, as ImageMagick prints its measures.
std::string figure(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.6g", value);
    return text;
}
}  // namespace

std::string PixelDifference::measure(CompareMetric metric) const {
    const double samples = static_cast<double>(pixels_) * 3;
    switch (metric) {
        case CompareMetric::AbsoluteError: return std::to_string(differing_);
        case CompareMetric::MeanAbsoluteError: {
            // No pixels gives a mean of 0 instead of dividing by zero.
            const double mean = samples > 0 ? static_cast<double>(absoluteSum_) / samples : 0;
            return figure(mean) + " (" + figure(mean / 255) + ")";
        }
        case CompareMetric::PeakSignalToNoise: {
            // This also catches the case of no pixels, so neither division below meets a zero. One
            // pixel with one sample off by 255 has a mean square of 21675 and prints 4.77121.
            if (squareSum_ == 0)
                return "inf";
            const double meanSquare = static_cast<double>(squareSum_) / samples;
            return figure(10 * log10(255.0 * 255.0 / meanSquare));
        }
        default: return "";
    }
}
