#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "frame/zonesums.h"

namespace {

// A grid of rows x cols cells in three zones, with values of very different
// magnitude, so that a zone's floating-point sum depends on the order in
// which its cells are added; the valid columns of each row are narrowed, and
// every seventh cell lies outside the zones.
struct ZoneSumsFixture {
    static constexpr int32_t kRows = 120, kCols = 90, kZones = 3, kEntries = 9;
    std::vector<columnrange> columns;
    std::vector<std::vector<double>> value;
    std::vector<std::vector<int32_t>> zone;

    ZoneSumsFixture()
        : columns(kRows + 1),
          value(kRows + 1, std::vector<double>(kCols + 1)),
          zone(kRows + 1, std::vector<int32_t>(kCols + 1)) {
        for (int32_t r = 1; r <= kRows; r++) {
            columns[r] = {1 + r % 5, kCols - r % 4};
            for (int32_t c = 1; c <= kCols; c++) {
                const int32_t n = r * kCols + c;
                value[r][c] = std::pow(10.0, n % 17) * (n % 2 ? 1.0 : -0.7) + 0.1 * n;
                zone[r][c] = n % 7 == 0 ? -1 : n % kZones;
            }
        }
    }

    // Value of entry e in a cell: each entry scales the values differently.
    double EntryValue(int e, int32_t r, int32_t c) const { return value[r][c] * (1 + e) / 3.0; }

    // sums[e][z]: a plain serial loop over the cells, entry by entry.
    std::vector<std::vector<double>> SerialSums() const {
        std::vector<std::vector<double>> sums(kEntries, std::vector<double>(kZones, 0.0));
        for (int32_t r = 1; r <= kRows; r++)
            for (int32_t c = columns[r].first; c <= columns[r].last; c++)
                if (zone[r][c] >= 0)
                    for (int e = 0; e < kEntries; e++) sums[e][zone[r][c]] += EntryValue(e, r, c);
        return sums;
    }

    std::vector<std::vector<double>> SumsByStatistic() const {
        std::vector<std::vector<double>> sums(kEntries, std::vector<double>(kZones, 0.0));
        ZoneSumsByStatistic zoneSums;
        zoneSums.Add(
            kEntries, 1, kRows, columns.data(), kCols,
            [&](int32_t r, int32_t c) { return zone[r][c]; },
            [&](int e, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
                for (int32_t c = first; c <= last; c++)
                    if (zone[c] >= 0) sums[e][zone[c]] += EntryValue(e, r, c);
            });
        return sums;
    }
};

// Every statistic's zone sums equal, bit for bit, those of the serial loop
// over the cells, whatever the number of threads.
TEST(ZoneSumsByStatistic, EqualTheSerialCellOrderForAnyThreadCount) {
    const ZoneSumsFixture grid;
    const auto expected = grid.SerialSums();
    // the fixture's values do make the order matter: summed backwards, some
    // zone differs
    std::vector<double> backwards(ZoneSumsFixture::kZones, 0.0);
    for (int32_t r = ZoneSumsFixture::kRows; r >= 1; r--)
        for (int32_t c = grid.columns[r].last; c >= grid.columns[r].first; c--)
            if (grid.zone[r][c] >= 0) backwards[grid.zone[r][c]] += grid.EntryValue(0, r, c);
    EXPECT_NE(backwards, expected[0]);

#ifdef _OPENMP
    const int threadsBefore = omp_get_max_threads();
#endif
    for (int threads : {1, 2, 3, 8}) {
#ifdef _OPENMP
        omp_set_num_threads(threads);
#endif
        const auto sums = grid.SumsByStatistic();
        for (int e = 0; e < ZoneSumsFixture::kEntries; e++)
            for (int z = 0; z < ZoneSumsFixture::kZones; z++)
                EXPECT_EQ(sums[e][z], expected[e][z]) << threads << " threads, entry " << e;
    }
#ifdef _OPENMP
    omp_set_num_threads(threadsBefore);
#endif
}

}  // namespace
