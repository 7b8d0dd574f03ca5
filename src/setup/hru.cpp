/*
 * Releases a unit list, and inverts the master grid into row and column tables indexed by unit
 * number.
 */
#include "setup/hru.h"

#include <cstdlib>

void FreeHRUList(HRU*& list, int32_t& count) {
    if (list) {
        // Keys go first, as they are reachable only through the array.
        for (int32_t i = 0; i < count; i++) std::free(list[i].key);
    }
    std::free(list);
    list = nullptr;
    count = 0;
}

void MapUnitMasterCells(double** master, int32_t firstRow, int32_t lastRow, int32_t ncols,
                        double nodata, std::vector<int32_t>& rows, std::vector<int32_t>& cols) {
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = 1; c <= ncols; ++c) {
            const double unit = master[r][c];
            // Entry 0 is never written, so a row of 0 can mark a unit not met.
            if (unit == nodata || unit < 1) continue;
            const size_t u = static_cast<size_t>(unit);
            // Only the length of rows is tested, so both vectors must arrive equally long; unit 7
            // meeting 3 entries grows both to 8.
            if (u >= rows.size()) {
                rows.resize(u + 1, 0);
                cols.resize(u + 1, 0);
            }
            rows[u] = r;
            cols[u] = c;
        }
    }
}
