#pragma once
// Hydrologic response units: cells with the same classes of the SpinUp class
// grids form one unit, whose master cell (its first cell in row-by-row order)
// stands for all of its cells.
#include <cstdint>

struct HRU {
    uint64_t number;   // 1, 2, ... in the order the first cell is met; 0 the placeholder
    char* key;         // owned class key text
    int32_t row;       // master cell
    int32_t col;
};

// Frees every record's key and the array; leaves the list empty.
void FreeHRUList(HRU*& list, int32_t& count);
