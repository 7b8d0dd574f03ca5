#include "frame/calendar.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kFebruary = 2;
constexpr int64_t kMonthsPerYear = 12;
constexpr int32_t kLeapFebruaryDays = 29;
constexpr int64_t kHoursPerDay = 24;
constexpr double kMinutesPerHour = 60.0;
// The longest model step a file of one row per step can follow: a leap year.
constexpr double kLongestModelStepHours = 366.0 * 24.0;

// Days of the 400-year cycle of the Gregorian calendar and of its day count,
// with the year starting on 1 March so that the leap day comes last.
constexpr int64_t kYearsPerEra = 400;
constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kDaysBeforeEpoch = 719468;  // 1.3.0000 to 1.1.1970

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days from 1.1.1970 to a Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= kFebruary;
    const int64_t era = FloorDivide(y, kYearsPerEra);
    const int64_t yoe = y - era * kYearsPerEra;
    const int64_t doy = (153 * (m + (m > kFebruary ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * kDaysPerEra + doe - kDaysBeforeEpoch;
}

// The Gregorian date of a day count from 1.1.1970.
void CivilFromDays(int64_t days, int64_t& y, int64_t& m, int64_t& d) {
    days += kDaysBeforeEpoch;
    const int64_t era = FloorDivide(days, kDaysPerEra);
    const int64_t doe = days - era * kDaysPerEra;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / (kDaysPerEra - 1)) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * kYearsPerEra + (m <= kFebruary);
}

// The same date, item by item.
bool SameDate(const CalendarDate& a, const CalendarDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}
// a lies at or after b, compared item by item as the readers compare dates
// with the end of their period.
bool AtOrAfter(const CalendarDate& a, const CalendarDate& b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    if (a.day != b.day) return a.day > b.day;
    return a.hour >= b.hour;
}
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

bool RepeatsAfterCentury(const CalendarDate& first, const CalendarDate& last) {
    // 1. A whole century and more between the years, or less than one.
    const int64_t later = first.year + kYearsPerCentury;
    if (last.year != later) return last.year > later;
    // 2. The same month and day, or the later month's end when it is shorter
    //    (29 February of the first year against 28 February of the later).
    const int64_t day = std::min<int64_t>(first.day, DaysInMonth(later, first.month));
    if (last.month > first.month || (last.month == first.month && last.day >= day)) return true;
    // 3. The same day of the year, which falls a day apart when one of the
    //    two years is a leap year and the other is not.
    return DayOfYear(last.year, last.month, last.day) >= DayOfYear(first.year, first.month, first.day);
}

std::string CalendarDateText(const CalendarDate& date) {
    return std::to_string(date.day) + "." + std::to_string(date.month) + "." +
           std::to_string(date.year) + " " + std::to_string(date.hour) + " h";
}

std::string DateFault(const CalendarDate& date) {
    if (date.month < 1 || date.month > kMonthsPerYear)
        return "month " + std::to_string(date.month) + " is not in 1..12";
    const int32_t days = DaysInMonth(date.year, date.month);
    if (date.day < 1 || date.day > days)
        return "day " + std::to_string(date.day) + " is not in " + std::to_string(date.month) +
               "." + std::to_string(date.year) + ", which has " + std::to_string(days) + " days";
    if (date.hour < kFirstRowHour || date.hour > kLastRowHour)
        return "hour " + std::to_string(date.hour) + " is not in " +
               std::to_string(kFirstRowHour) + ".." + std::to_string(kLastRowHour);
    return "";
}

int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
    return DaysFromCivil(year, month, day);
}

int64_t HoursSinceEpoch(const CalendarDate& date) {
    return DaysFromCivil(date.year, date.month, date.day) * kHoursPerDay + date.hour;
}

CalendarDate DateAfterHours(const CalendarDate& date, int64_t hours, bool hour24) {
    const int64_t total = HoursSinceEpoch(date) + hours;
    int64_t days = FloorDivide(total, kHoursPerDay);
    int64_t hour = total - days * kHoursPerDay;
    if (hour == 0 && hour24) {
        days -= 1;
        hour = kHoursPerDay;
    }
    CalendarDate after;
    CivilFromDays(days, after.year, after.month, after.day);
    after.hour = hour;
    return after;
}

void StepDates::FollowModelStep(double modelStepMinutes) {
    const double modelStepHours = modelStepMinutes / kMinutesPerHour;
    const double whole = std::floor(modelStepHours);
    if (modelStepHours < 1.0 || whole != modelStepHours || whole > kLongestModelStepHours) return;
    stepHours = static_cast<int64_t>(whole);
    modelStep = true;
}

void StepDates::HoldFor(const CalendarDate& first, const CalendarDate& last) {
    periodFirst = first;
    periodLast = last;
    phase = kBeforePeriod;
}

std::string StepDates::Next(const CalendarDate& date) {
    // 0. Rows outside the period are read over: before the row of its
    //    first date, and after the row that reached its last date.
    if (phase == kAfterPeriod) return "";
    if (phase == kBeforePeriod) {
        if (!SameDate(date, periodFirst)) return "";
        phase = kInPeriod;
    }
    // 1. The date itself; what is expected when the step is known.
    const bool stepKnown = spacing == kOneStep && (rows >= 2 || (modelStep && rows >= 1));
    const CalendarDate expected =
        stepKnown ? DateAfterHours(previous, stepHours, hour24 || date.hour == kLastRowHour)
                  : CalendarDate();
    const std::string found = "the row is dated " + CalendarDateText(date);
    const std::string fault = DateFault(date);
    if (!fault.empty()) {
        return found + ", which is no date (" + fault + ")" +
               (stepKnown ? "; " + CalendarDateText(expected) + " is expected" : "");
    }
    // 2. Its place after the row before: later than it, and in a file of
    //    one row per step from the third row on by the step of the first two.
    if (rows >= 1) {
        const int64_t interval = HoursSinceEpoch(date) - HoursSinceEpoch(previous);
        if (stepKnown && interval != stepHours) {
            return found + ", but " + CalendarDateText(expected) +
                   " is expected (one time step of " + std::to_string(stepHours) +
                   " h after the row before, " +
                   (modelStep ? "the model's time step)" : "as between the first two rows)");
        }
        if (!stepKnown && interval <= 0) {
            return found + ", but a date after " + CalendarDateText(previous) +
                   " (the row before) is expected";
        }
        if (!stepKnown) stepHours = interval;
    }
    // 3. Taken.
    if (date.hour == kLastRowHour) hour24 = true;
    previous = date;
    ++rows;
    if (phase == kInPeriod && AtOrAfter(date, periodLast)) phase = kAfterPeriod;
    return "";
}
