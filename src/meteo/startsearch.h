#pragma once
// The start search shared by the regression file and the grid list: rows are
// read until the one of the model's start date.
#include <cstdint>
#include <cstdio>

#include "frame/diagstrm.h"

// Reads rows with readRow(date) - date: year (with its century), month, day,
// hour; false at the end of the data - until the row of the start date, and
// writes a dot to the diagnostics stream for the first row of every month.
// On success rowPos is the file position of the start row and readPos the
// position after it.
template <class ReadRow>
bool SearchStartRow(FILE* file, cDiagStream* diag, int64_t hour, int64_t day, int64_t month,
                    int64_t year, ReadRow readRow, long& rowPos, long& readPos) {
    int64_t date[4];
    while (true) {
        const long position = std::ftell(file);
        if (!readRow(date)) return false;
        if ((date[3] == 0 || date[3] > 23) && date[2] == 1) *diag << ".";
        if (date[0] == year && date[1] == month && date[2] == day && date[3] == hour) {
            rowPos = position;
            readPos = std::ftell(file);
            return true;
        }
    }
}
