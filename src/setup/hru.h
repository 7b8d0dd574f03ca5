#pragma once
// Hydrologic response units: cells with the same classes of the SpinUp class
// grids form one unit, whose master cell (its first cell in row-by-row order)
// stands for all of its cells.
#include <cstdint>
#include <vector>

struct HRU {
    uint64_t number;   // 1, 2, ... in the order the first cell is met; 0 the placeholder
    char* key;         // owned class key text
    int32_t row;       // master cell
    int32_t col;
};

// Frees every record's key and the array; leaves the list empty.
void FreeHRUList(HRU*& list, int32_t& count);

// Master cell of every unit of the band firstRow..lastRow: the cell that
// holds the unit's number in the grid "MasterHydrologicResponseUnits"
// (master).  rows[u] and cols[u] grow to hold the largest unit number.
void MapUnitMasterCells(double** master, int32_t firstRow, int32_t lastRow, int32_t ncols,
                        double nodata, std::vector<int32_t>& rows, std::vector<int32_t>& cols);
