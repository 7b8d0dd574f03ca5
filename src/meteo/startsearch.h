#pragma once
// The start search shared by the station file, the regression file and the
// grid list: rows are read until the one of the model's start date.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"

// A date as the messages of the readers show it: day.month.year.
inline std::string DateText(int64_t day, int64_t month, int64_t year) {
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

// Once per pass over the period (reported is reset by a rewind): the
// WARNING of a file whose data end with the row of the given date, before
// the end of the simulation period.  The run closes with that row.
inline void ReportEarlyEnd(cDiagStream* diag, bool& reported, const std::string& inputName,
                           const std::string& fileName, int64_t hour, int64_t day, int64_t month,
                           int64_t year) {
    if (reported) return;
    reported = true;
    *diag << "WARNING: the data of " << inputName.c_str() << " in " << fileName.c_str()
          << " end with " << DateText(day, month, year).c_str() << " "
          << static_cast<long long>(hour) << ". h, before the end of the simulation period"
          << "[end-entry]";
}

// The row that ends the data of a station or regression file: year, month
// and day 0.
inline bool IsEndMarker(const int64_t* date) {
    return date[0] == 0 && date[1] == 0 && date[2] == 0;
}

// The message of a station file or grid list that lacks the start date.
inline std::string StartDateMissingText(const std::string& fileName, int64_t hour, int64_t day,
                                        int64_t month, int64_t year) {
    return "FATAL: \nfile " + fileName + " dosnt contain date " + DateText(day, month, year) +
           ", hour " + std::to_string(hour) + "(feof)!";
}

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
