#pragma once
// Gregorian calendar helpers shared by the land-use tables, the phenology and
// the irrigation schedules.  Every date is taken in its own year.
#include <cstdint>

namespace tablecalendar {

// True for years divisible by 4 and not by 100, or divisible by 400.
inline bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Length of month 1..12 in the given year; month 0 stands for December.
inline int DaysInMonth(int64_t month, int64_t year) {
    static const int kLengths[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) return IsLeapYear(year) ? 29 : 28;
    if (month < 0 || month > 12) return 31;
    return kLengths[month];
}

// Day of the year: day plus the lengths of the months before month in the
// date's own year (at most the first eleven months are added).
inline int64_t DayOfYear(int64_t day, int64_t month, int64_t year) {
    int64_t d = day;
    for (int64_t m = 1; m < month && m <= 11; ++m) d += DaysInMonth(m, year);
    return d;
}

}  // namespace tablecalendar
