#pragma once
// Zone sums of several statistics over the cells, one statistic per thread.
//
// A zone's sum depends on the order in which its cells are added, so the
// cells of one statistic cannot be shared among threads without changing the
// result.  The statistics of a part are independent of each other, though:
// each sums into its own zone records.  `AddZoneSumsByStatistic` therefore
// hands whole statistics to the threads, and every statistic adds its cells
// in row order, exactly as a serial loop over the cells would.
//
//   AddZoneSumsByStatistic(count, firstRow, lastRow, columns, ncols,
//       [&](int32_t r, int32_t c) { return zone of the cell, or -1 to skip it },
//       [&](int entry, int32_t zone, int32_t r, int32_t c) { add the cell to statistic `entry` });
//
// The add callback of one entry may touch nothing but that entry's statistic.
#include <cstdint>

#include "frame/modobj.h"
#include "frame/parallel.h"

// Cell work of adding one value to a statistic's zone (a call, the cell area,
// three sums), in cheap cell operations.
constexpr int64_t kZoneAddWeight = 4;

template <class ZoneOf, class AddCell>
void AddZoneSumsByStatistic(int count, int32_t firstRow, int32_t lastRow,
                            const columnrange* columns, int32_t ncols, ZoneOf zoneOf,
                            AddCell addCell) {
    const int64_t cells = int64_t(lastRow - firstRow + 1) * ncols;
    const bool threads = count > 1 && WorthThreads(cells * count, kZoneAddWeight);
#pragma omp parallel for schedule(dynamic, 1) if (threads)
    for (int entry = 0; entry < count; entry++) {
        for (int32_t r = firstRow; r <= lastRow; r++) {
            const int32_t first = columns ? columns[r].first : 1;
            const int32_t last = columns ? columns[r].last : ncols;
            for (int32_t c = first; c <= last; c++) {
                const int32_t zone = zoneOf(r, c);
                if (zone >= 0) addCell(entry, zone, r, c);
            }
        }
    }
}
