/*
 * Derives the day of the year from month lengths, which in turn rest on the leap-year rule.
 */
#include "setup/calendar.h"

namespace {
constexpr int32_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kFebruary = 2;
}  // namespace

bool IsGregorianLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int64_t year, int64_t month) {
    if (month < 1 || month > 12) return 0;
    if (month == kFebruary && IsGregorianLeapYear(year)) return 29;
    return kMonthDays[month];
}

int32_t DayOfYear(int64_t year, int64_t month, int64_t day) {
    int32_t days = static_cast<int32_t>(day);
    // Whole months before the date are added: 1 March 2024 gives 1 + 31 + 29 = 61.
    for (int64_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days;
}
