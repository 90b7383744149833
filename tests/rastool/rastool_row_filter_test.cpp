// PNG's row filters: the choice filterRow makes (on its vector path too) is
// the one libpng's rule gives, written out plainly here, and unfilterRow
// undoes every filter.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "host/rastool/formats/row_filter.h"

namespace {
int predictor(int type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        case 4: {
            const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        default: return 0;
    }
}

// libpng's default: the type whose output bytes, as signed values, have the
// smallest sum of absolute values; the lowest type on a tie.
std::vector<uint8_t> reference(const std::vector<uint8_t>& row, const std::vector<uint8_t>& prior, uint32_t bpp) {
    std::vector<uint8_t> best;
    long bestSum = -1;
    for (int type = 0; type < 5; ++type) {
        std::vector<uint8_t> out(1, static_cast<uint8_t>(type));
        long sum = 0;
        for (size_t x = 0; x < row.size(); ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0, c = x >= bpp ? prior[x - bpp] : 0;
            const uint8_t v = static_cast<uint8_t>(row[x] - predictor(type, a, prior[x], c));
            out.push_back(v);
            sum += abs(static_cast<int8_t>(v));
        }
        if (bestSum < 0 || sum < bestSum) {
            bestSum = sum;
            best = out;
        }
    }
    return best;
}
}  // namespace

TEST(RowFilter, ChoosesAsLibpngAndUndoes) {
    srand(7);
    // Lengths around the 16-byte vectors, one and three bytes a pixel;
    // noise, smooth ramps, flat rows and means, so that every type wins
    // somewhere.
    const uint32_t lengths[] = {1, 2, 3, 15, 16, 17, 31, 33, 48, 250, 4099};
    int wins[5] = {};
    for (uint32_t bpp : {1u, 3u})
        for (uint32_t count : lengths)
            for (int kind = 0; kind < 7; ++kind) {
                std::vector<uint8_t> prior(count), row(count);
                for (uint32_t x = 0; x < count; ++x) {
                    const int noise = kind % 3 == 0 ? rand() % 256 : kind % 3 == 1 ? rand() % 5 : 0;
                    prior[x] = static_cast<uint8_t>((kind < 3 ? x * 3 : x / bpp * 7 + 40) + noise);
                    row[x] = static_cast<uint8_t>(prior[x] + (kind == 4 ? x % 3 : kind == 5 ? 9 : 0) + rand() % 3);
                    // Each byte the mean of its left and upper neighbours.
                    if (kind == 6)
                        row[x] = static_cast<uint8_t>(((x >= bpp ? row[x - bpp] : 0) + prior[x]) / 2 + rand() % 2);
                }
                std::vector<uint8_t> out(count + 1);
                filterRow(row.data(), prior.data(), count, bpp, true, out.data());
                const std::vector<uint8_t> expected = reference(row, prior, bpp);
                ASSERT_EQ(out, expected) << "bpp " << bpp << ", " << count << " bytes, kind " << kind;
                ++wins[out[0]];
                std::vector<uint8_t> back(out.begin() + 1, out.end());
                ASSERT_TRUE(unfilterRow(out[0], back.data(), prior.data(), count, bpp));
                EXPECT_EQ(back, row) << "bpp " << bpp << ", " << count << " bytes, kind " << kind;
            }
    for (int type = 0; type < 5; ++type) EXPECT_GT(wins[type], 0) << "type " << type << " never chosen";
    // Every type undoes what it did, chosen or not, and an unknown type is refused.
    std::vector<uint8_t> prior(40), row(40);
    for (int i = 0; i < 40; ++i) prior[i] = static_cast<uint8_t>(i * 37), row[i] = static_cast<uint8_t>(i * i);
    for (uint8_t type = 0; type < 5; ++type) {
        std::vector<uint8_t> bytes(40);
        for (int x = 0; x < 40; ++x)
            bytes[x] = static_cast<uint8_t>(
                row[x] - predictor(type, x >= 3 ? row[x - 3] : 0, prior[x], x >= 3 ? prior[x - 3] : 0));
        ASSERT_TRUE(unfilterRow(type, bytes.data(), prior.data(), 40, 3));
        EXPECT_EQ(bytes, row) << "type " << int(type);
    }
    EXPECT_FALSE(unfilterRow(5, row.data(), prior.data(), 40, 3));
}
