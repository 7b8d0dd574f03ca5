#pragma once
// Gregorian calendar of the set-up: every month length and day of the year is
// taken for the date's own year.
#include <cstdint>

// Divisible by 4 and not by 100, or divisible by 400.
bool IsGregorianLeapYear(int64_t year);
// Days of month 1..12 in the given year (29 for February of a leap year).
int32_t DaysInMonth(int64_t year, int64_t month);
// Day of the year, 1 for 1 January, of a valid date.
int32_t DayOfYear(int64_t year, int64_t month, int64_t day);
