#pragma once
// The model's Gregorian calendar: month lengths and days of the year, each
// taken in the date's own year, and the check of dated rows.  Used by the
// set-up (model time), the land-use tables (time courses, irrigation
// schedules), the readers of dated files and their tests.
#include <cstdint>
#include <string>

// Divisible by 4 and not by 100, or divisible by 400.
bool IsGregorianLeapYear(int64_t year);
// Days of month 1..12 in the given year (29 for February of a leap year);
// 0 for a month outside 1..12.
int32_t DaysInMonth(int64_t year, int64_t month);
// Day of the year, 1 for 1 January: day plus the lengths of the months before
// month in the date's own year.  At most the first eleven months are added, so
// a month above 12 counts as December.
int64_t DayOfYear(int64_t year, int64_t month, int64_t day);

// The date of a dated row: year (with its century), month, day and hour.
struct CalendarDate {
    int64_t year = 0, month = 0, day = 0, hour = 0;
};

// The hours a row may carry: a file counts the hours of a day 0..23 or 1..24,
// and hour 24 of a day is the same time as hour 0 of the next.
constexpr int64_t kFirstRowHour = 0;
constexpr int64_t kLastRowHour = 24;

// The date as messages show it: "30.2.2012 24 h".
std::string CalendarDateText(const CalendarDate& date);
// Empty when the date is a real date: month 1..12, day within its month
// (February by the date's own year), hour kFirstRowHour..kLastRowHour.
// Otherwise the reason, e.g. "day 30 is not in 2.2012, which has 29 days".
std::string DateFault(const CalendarDate& date);
// Years after which the year modulo 100 repeats.
constexpr int64_t kYearsPerCentury = 100;
// True when the days from the day of first to the day of last hold a day
// and the same day a century later: the same month and day (the month's
// last day when the later month is shorter, so that both Februaries end in
// the period) or the same day of the year.  Outputs named by the year
// modulo 100 and the day, the month, the year or a day of the year would
// then fall on one name.
bool RepeatsAfterCentury(const CalendarDate& first, const CalendarDate& last);
// Days from 1.1.1970 to a real date (negative before it).
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day);
// Hours from 1.1.1970 0 h to a real date.
int64_t HoursSinceEpoch(const CalendarDate& date);
// The real date that lies hours after date.  A time at the turn of a day is
// written as hour 24 of the day before when hour24 is set, else as hour 0.
CalendarDate DateAfterHours(const CalendarDate& date, int64_t hours, bool hour24);

// The dates of a file, checked row by row as they are read.  Every date must
// be a real date.  In a file with one row per time step every row must lie
// exactly one step after the row before it: the step is the model's when the
// reader knows it (a whole number of hours, as the rows are dated), else the
// interval of the file's first two rows.  In a file whose rows carry dates
// at free intervals every row must lie after the row before it.  A gap, a
// duplicated row, swapped rows or an impossible date is found at the row
// where it shows.  A file that holds more than the simulation period is
// checked over the period only (HoldFor).
class StepDates {
public:
    enum Spacing { kOneStep, kFreeIntervals };
    explicit StepDates(Spacing spacing = kOneStep) : spacing(spacing) {}

    // From the next row on, every row must lie one model step of
    // modelStepMinutes after the row before, whatever the first rows gave.
    // A step that is not a whole number of hours (the rows are dated in
    // hours) leaves the step to the first two rows.
    void FollowModelStep(double modelStepMinutes);

    // The rows are checked from the first row dated first up to the first
    // row dated last or later (dates compared as year, month, day, hour, as
    // the readers end their period): the rows a start search passes and the
    // rows a reader reads ahead past the end are read over unchecked, so that
    // a gap, a doubled or a swapped row there does not refuse the run.
    void HoldFor(const CalendarDate& first, const CalendarDate& last);

    // Empty when the row's date passes and is taken as the row before the
    // next; otherwise the fault, naming the date found and the date expected.
    std::string Next(const CalendarDate& date);

private:
    Spacing spacing;
    int64_t rows = 0;          // rows taken so far
    CalendarDate previous;     // the last row taken
    int64_t stepHours = 0;     // the step, once known
    bool modelStep = false;    // the step is the model's
    bool hour24 = false;       // the file writes the turn of a day as hour 24
    // Where the rows stand against the checked period.
    enum Phase { kWholeFile, kBeforePeriod, kInPeriod, kAfterPeriod };
    Phase phase = kWholeFile;
    CalendarDate periodFirst, periodLast;
};
