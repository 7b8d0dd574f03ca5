#include "frame/calendar.h"

namespace {
constexpr int32_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kFebruary = 2;
constexpr int64_t kMonthsPerYear = 12;
constexpr int32_t kLeapFebruaryDays = 29;
}  // namespace

bool IsGregorianLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int64_t year, int64_t month) {
    if (month < 1 || month > kMonthsPerYear) return 0;
    if (month == kFebruary && IsGregorianLeapYear(year)) return kLeapFebruaryDays;
    return kMonthDays[month];
}

int64_t DayOfYear(int64_t year, int64_t month, int64_t day) {
    int64_t days = day;
    for (int64_t m = 1; m < month && m < kMonthsPerYear; ++m) days += DaysInMonth(year, m);
    return days;
}
