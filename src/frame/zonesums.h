#pragma once
// Zone sums of several statistics over the cells, one statistic per thread.
//
// A zone's sum depends on the order in which its cells are added, so the
// cells of one statistic cannot be shared among threads without changing the
// result.  The statistics of a part are independent of each other, though:
// each sums into its own zone records.  `ZoneSumsByStatistic::Add` therefore
// hands whole statistics to the threads, and every statistic adds its cells
// in row order, exactly as a serial loop over the cells would:
//
//   zoneSums.Add(count, firstRow, lastRow, columns, ncols,
//       [&](int32_t r, int32_t c) { return zone of the cell, or -1 to skip it },
//       [&](int entry, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
//           add the cells first to last of row r whose zone[c] >= 0 to `entry` });
//
// The zone of every cell is looked up once per call, before the statistics.
// The add callback gets a row at a time, so that it can keep what its entry
// needs in locals over the row.  The callback of one entry may touch nothing
// but that entry's statistic.
#include <cstdint>
#include <vector>

#include "frame/modobj.h"
#include "frame/parallel.h"

// Cell work, in cheap cell operations, of looking up a cell's zone and of
// adding one value to a statistic's zone (a call, the cell area, three sums).
constexpr int64_t kZoneLookupWeight = 8;
constexpr int64_t kZoneAddWeight = 4;

class ZoneSumsByStatistic {
public:
    template <class ZoneOf, class AddRow>
    void Add(int count, int32_t firstRow, int32_t lastRow, const columnrange* columns,
             int32_t ncols, ZoneOf zoneOf, AddRow addRow) {
        if (count < 1 || lastRow < firstRow) return;
        const int64_t cells = int64_t(lastRow - firstRow + 1) * ncols;
        // 1. the zone of every cell of the band (the buffer grows once; its
        //    first element stands before column 1 of the first row)
        const size_t size = static_cast<size_t>(cells) + 1;
        if (zones.size() < size) zones.resize(size);
        int32_t* zone = zones.data();
        auto cellIndex = [&](int32_t r, int32_t c) { return int64_t(r - firstRow) * ncols + c; };
        auto first = [&](int32_t r) { return columns ? columns[r].first : 1; };
        auto last = [&](int32_t r) { return columns ? columns[r].last : ncols; };
#pragma omp parallel for schedule(static) if (WorthThreads(cells, kZoneLookupWeight))
        for (int32_t r = firstRow; r <= lastRow; r++)
            for (int32_t c = first(r); c <= last(r); c++) zone[cellIndex(r, c)] = zoneOf(r, c);

        // 2. the statistics, each over all rows in order (the row's zones
        //    indexed by column)
        const bool threads = count > 1 && WorthThreads(cells * count, kZoneAddWeight);
#pragma omp parallel for schedule(dynamic, 1) if (threads)
        for (int entry = 0; entry < count; entry++)
            for (int32_t r = firstRow; r <= lastRow; r++)
                addRow(entry, r, first(r), last(r), zone + cellIndex(r, 0));
    }

private:
    std::vector<int32_t> zones;  // zone of every cell of the band, -1 to skip
};
