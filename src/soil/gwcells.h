// Cell walks of the groundwater model over its row band: the serial ones
// visit the cells in row order, so sums and the first cell that fails a check
// do not depend on the thread count.
#pragma once

#include <cstdint>

#include "soil/gwflow.h"

// An active cell not under ice: the cells the groundwater model computes.
inline bool CarriesGroundwater(const gwflowclass& gw, int32_t r, int32_t c) {
    return gw.ActiveCell(r, c) && gw.Glacier(r, c) < 1;
}

// Calls cell(r, c) for every cell of this process's region within the valid
// column ranges, serially in row order.
template <class Cell>
void ForEachRegionCellInOrder(const gwflowclass& gw, Cell&& cell) {
    for (int32_t r = gw.firstRow; r <= gw.lastRow; r++)
        for (int32_t c = gw.FirstColumn(r); c <= gw.LastColumn(r); c++)
            if (gw.InRegion(r, c)) cell(r, c);
}

// Calls cell(r, c) for every active cell of the band, serially in row order.
template <class Cell>
void ForEachActiveCellInOrder(const gwflowclass& gw, Cell&& cell) {
    ForEachRegionCellInOrder(gw, [&](int32_t r, int32_t c) {
        if (gw.ActiveCell(r, c)) cell(r, c);
    });
}
