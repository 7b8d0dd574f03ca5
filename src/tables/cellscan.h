#pragma once
// The cells that the land-use grids and the phenology visit: the object's
// row band, the valid column range of each row, the model domain and the
// process region.
#include <cmath>
#include <cstdint>

#include "frame/modobj.h"

namespace cellscan {

// The object's row band (all rows when it is not set).
inline void RowBand(const modelobject& owner, int64_t& first, int64_t& last) {
    first = owner.firstRow > 0 ? owner.firstRow : 1;
    last = owner.lastRow > 0 ? owner.lastRow : owner.nrows;
}

// The row band widened by one row at each side where the grid continues.
inline void WidenedRowBand(const modelobject& owner, int64_t& first, int64_t& last) {
    RowBand(owner, first, last);
    if (first > 1) --first;
    if (last < owner.nrows) ++last;
}

// Valid column range of a row (all columns when the ranges are not known).
inline void Columns(const modelobject& owner, int64_t row, int& first, int& last) {
    if (owner.validColumns) {
        first = owner.validColumns[row].first;
        last = owner.validColumns[row].last;
    } else {
        first = 1;
        last = owner.ncols;
    }
}

inline bool InProcess(const modelobject& owner, int64_t row, int col) {
    return owner.processGrid1 == nullptr || owner.processGrid1[row][col] == owner.processNumber;
}

// Inside the model domain and this process's region.
inline bool Active(const modelobject& owner, double** zone, int64_t row, int col) {
    return zone[row][col] > owner.nodata && InProcess(owner, row, col);
}

// The land-use table row of a layer-grid value: its integer part when that
// is a row 1..count, else 0 (no land use).
inline int LanduseRow(double value, double nodata, int count) {
    if (!(value > nodata)) return 0;
    const double row = std::trunc(value);
    return (row >= 1 && row <= count) ? static_cast<int>(row) : 0;
}

}  // namespace cellscan
