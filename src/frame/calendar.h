#pragma once
// The model's Gregorian calendar: month lengths and days of the year, each
// taken in the date's own year.  Used by the set-up (model time), the land-use
// tables (time courses, irrigation schedules) and their tests.
#include <cstdint>

// Divisible by 4 and not by 100, or divisible by 400.
bool IsGregorianLeapYear(int64_t year);
// Days of month 1..12 in the given year (29 for February of a leap year);
// 0 for a month outside 1..12.
int32_t DaysInMonth(int64_t year, int64_t month);
// Day of the year, 1 for 1 January: day plus the lengths of the months before
// month in the date's own year.  At most the first eleven months are added, so
// a month above 12 counts as December.
int64_t DayOfYear(int64_t year, int64_t month, int64_t day);
