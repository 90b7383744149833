// compare --metric: how much two pictures of one size differ, measured as
// ImageMagick's compare -metric and netpbm's pnmpsnr measure it, over the red,
// green and blue samples of every pixel (8 bits each):
//   ae    the number of pixels in which any sample differs (compare -metric AE)
//   mae   the mean absolute difference of the samples, then in parentheses
//         the same over 255 (compare -metric MAE, which prints it in its own
//         quantum and normalised)
//   psnr  10 log10(255^2 / the mean squared difference of the samples), in
//         dB; "inf" when the pictures are the same (compare -metric PSNR, and
//         pnmpsnr's per-channel figures taken together)
#pragma once

#include <stdint.h>

#include <string>

enum class CompareMetric { None, AbsoluteError, MeanAbsoluteError, PeakSignalToNoise };

// The metric a --metric value names; false for a name that is none of them.
bool compareMetricOf(const std::string& name, CompareMetric* metric);

// The differences of two pictures, added up row by row.
class PixelDifference {
public:
    // Two rows of width red-green-blue pixels.
    void addRows(const uint8_t* a, const uint8_t* b, uint32_t width);

    uint64_t differingPixels() const { return differing_; }
    uint64_t pixels() const { return pixels_; }
    // The measure as one line of text, without its newline.
    std::string measure(CompareMetric metric) const;

private:
    uint64_t pixels_ = 0;
    uint64_t differing_ = 0;
    uint64_t absoluteSum_ = 0;  // at most 255 a sample: 2^64 holds 2^55 pixels
    uint64_t squareSum_ = 0;    // at most 65025 a sample: 2^64 holds 2^46 pixels
};
