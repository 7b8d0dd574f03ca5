// The Gregorian calendar: leap years, month lengths and days of the year, each
// in the date's own year, and the check of dated rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/calendar.h"

TEST(Calendar, LeapYearsAndFebruary) {
    struct {
        int64_t year;
        bool leap;
        int32_t february;
    } const cases[] = {
        {1900, false, 28},  // divisible by 100, not by 400
        {2000, true, 29},   // divisible by 400
        {2004, true, 29},
        {2019, false, 28},
        {2020, true, 29},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsGregorianLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInMonth(c.year, 2), c.february) << c.year;
    }
    EXPECT_EQ(DaysInMonth(2021, 4), 30);
    EXPECT_EQ(DaysInMonth(2021, 12), 31);
    EXPECT_EQ(DaysInMonth(2021, 0), 0);
    EXPECT_EQ(DaysInMonth(2021, 13), 0);
}

TEST(Calendar, DayOfYearInTheDatesOwnYear) {
    struct {
        int64_t year, month, day, expected;
    } const cases[] = {
        {2019, 1, 7, 7},
        {2019, 3, 1, 60},     // 31 + 28 + 1
        {2020, 3, 1, 61},     // 31 + 29 + 1
        {2004, 3, 1, 61},
        {2019, 12, 31, 365},
        {2020, 12, 31, 366},
        {2019, 13, 1, 335},   // a month above 12 counts as December
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
}

// Outputs named by the year modulo 100 repeat a name only when the period
// holds a day and the same day a century later (the date, the month's end or
// the day of the year).
TEST(Calendar, APeriodRepeatsAfterACenturyOnlyWhenItHoldsTheSameDayTwice) {
    struct Case {
        const char* label;
        CalendarDate first, last;
        bool repeats;
    };
    const std::vector<Case> cases = {
        {"2000-2099", {2000, 1, 1, 24}, {2099, 12, 31, 24}, false},
        {"1990-2089", {1990, 1, 1, 24}, {2089, 12, 31, 24}, false},
        {"2000-2100", {2000, 1, 1, 24}, {2100, 12, 31, 24}, true},
        {"1990-2099", {1990, 1, 1, 24}, {2099, 12, 31, 24}, true},
        {"1951-2100", {1951, 1, 1, 24}, {2100, 12, 31, 24}, true},
        {"1.1.1990 to 1.1.2090: one day twice", {1990, 1, 1, 1}, {2090, 1, 1, 24}, true},
        {"31.12.1990 to 30.12.2090", {1990, 12, 31, 24}, {2090, 12, 30, 24}, false},
        {"29.2.2000 to 28.2.2100: both Februaries end", {2000, 2, 29, 24}, {2100, 2, 28, 24}, true},
        {"31.3.2000 to 30.3.2100", {2000, 3, 31, 24}, {2100, 3, 30, 24}, false},
        // day 60 of the year is 1 March 1900 and 29 February 2000
        {"1.3.1900 to 29.2.2000: one day of the year twice", {1900, 3, 1, 24}, {2000, 2, 29, 24}, true},
        {"2.3.1900 to 29.2.2000", {1900, 3, 2, 24}, {2000, 2, 29, 24}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(RepeatsAfterCentury(c.first, c.last), c.repeats) << c.label;
}

TEST(Calendar, ARealDateHasItsMonthDayAndHour) {
    struct {
        CalendarDate date;
        const char* fault;  // empty for a real date
    } const cases[] = {
        {{2012, 2, 29, 24}, ""},
        {{2012, 2, 30, 0}, "day 30 is not in 2.2012, which has 29 days"},
        {{2011, 2, 29, 0}, "day 29 is not in 2.2011, which has 28 days"},
        {{1900, 2, 29, 0}, "day 29 is not in 2.1900, which has 28 days"},
        {{2020, 4, 31, 0}, "day 31 is not in 4.2020, which has 30 days"},
        {{2020, 1, 0, 0}, "day 0 is not in 1.2020, which has 31 days"},
        {{2020, 13, 1, 0}, "month 13 is not in 1..12"},
        {{2020, 0, 1, 0}, "month 0 is not in 1..12"},
        {{2020, 1, 1, 0}, ""},
        {{2020, 1, 1, 25}, "hour 25 is not in 0..24"},
        {{2020, 1, 1, -1}, "hour -1 is not in 0..24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CalendarDateText(c.date));
        EXPECT_EQ(DateFault(c.date), c.fault);
    }
}

TEST(Calendar, HoursAcrossDaysMonthsAndYears) {
    // hour 24 of a day is hour 0 of the next
    EXPECT_EQ(HoursSinceEpoch({1970, 1, 1, 0}), 0);
    EXPECT_EQ(HoursSinceEpoch({1970, 1, 1, 24}), HoursSinceEpoch({1970, 1, 2, 0}));
    EXPECT_EQ(HoursSinceEpoch({1969, 12, 31, 23}), -1);
    // 2000 is a leap year: 366 days to 1.1.2001
    EXPECT_EQ(HoursSinceEpoch({2001, 1, 1, 0}) - HoursSinceEpoch({2000, 1, 1, 0}), 366 * 24);
    struct {
        CalendarDate from;
        int64_t hours;
        bool hour24;
        CalendarDate to;
    } const cases[] = {
        {{2012, 2, 28, 24}, 24, true, {2012, 2, 29, 24}},
        {{2012, 2, 29, 24}, 24, true, {2012, 3, 1, 24}},
        {{2011, 2, 28, 12}, 24, false, {2011, 3, 1, 12}},
        {{2020, 12, 31, 23}, 1, false, {2021, 1, 1, 0}},
        {{2020, 12, 31, 23}, 1, true, {2020, 12, 31, 24}},
        {{2020, 1, 1, 0}, -1, false, {2019, 12, 31, 23}},
        {{2020, 1, 1, 24}, 7 * 24, true, {2020, 1, 8, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CalendarDateText(c.from) + " + " + std::to_string(c.hours));
        EXPECT_EQ(CalendarDateText(DateAfterHours(c.from, c.hours, c.hour24)),
                  CalendarDateText(c.to));
    }
}

// The rows of a file, checked one after the other: the first two rows set
// the step, every later row must follow its row before by that step.
TEST(Calendar, StepDatesFindTheRowWhereASequenceBreaks) {
    struct {
        const char* label;
        std::vector<CalendarDate> rows;
        size_t faultAt;      // index of the first refused row; rows.size() for none
        const char* fault;
    } const cases[] = {
        {"daily rows over a leap day",
         {{2012, 2, 28, 24}, {2012, 2, 29, 24}, {2012, 3, 1, 24}, {2012, 3, 2, 24}}, 4, ""},
        {"hourly rows counted 1..24",
         {{2020, 1, 1, 23}, {2020, 1, 1, 24}, {2020, 1, 2, 1}, {2020, 1, 2, 2}}, 4, ""},
        {"hourly rows counted 0..23",
         {{2020, 12, 31, 22}, {2020, 12, 31, 23}, {2021, 1, 1, 0}, {2021, 1, 1, 1}}, 4, ""},
        {"weekly rows", {{2020, 1, 1, 0}, {2020, 1, 8, 0}, {2020, 1, 15, 0}}, 3, ""},
        {"a gap",
         {{2020, 1, 1, 24}, {2020, 1, 2, 24}, {2020, 1, 4, 24}},
         2,
         "the row is dated 4.1.2020 24 h, but 3.1.2020 24 h is expected (one time step of 24 h "
         "after the row before, as between the first two rows)"},
        {"a duplicated row",
         {{2020, 1, 1, 24}, {2020, 1, 2, 24}, {2020, 1, 2, 24}},
         2,
         "the row is dated 2.1.2020 24 h, but 3.1.2020 24 h is expected (one time step of 24 h "
         "after the row before, as between the first two rows)"},
        {"the same date in both hour conventions",
         {{2020, 1, 1, 23}, {2020, 1, 1, 24}, {2020, 1, 2, 0}},
         2,
         "the row is dated 2.1.2020 0 h, but 2.1.2020 1 h is expected (one time step of 1 h "
         "after the row before, as between the first two rows)"},
        {"a duplicated first row",
         {{2020, 1, 1, 24}, {2020, 1, 1, 24}},
         1,
         "the row is dated 1.1.2020 24 h, but a date after 1.1.2020 24 h (the row before) is "
         "expected"},
        {"no 30 February",
         {{2012, 2, 28, 24}, {2012, 2, 29, 24}, {2012, 2, 30, 24}},
         2,
         "the row is dated 30.2.2012 24 h, which is no date (day 30 is not in 2.2012, which has "
         "29 days); 1.3.2012 24 h is expected"},
        {"an impossible first row", {{2021, 2, 29, 0}}, 0,
         "the row is dated 29.2.2021 0 h, which is no date (day 29 is not in 2.2021, which has 28 "
         "days)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StepDates dates;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const std::string fault = dates.Next(c.rows[i]);
            EXPECT_EQ(fault, i == c.faultAt ? c.fault : "") << "row " << i;
            if (!fault.empty()) break;
        }
    }
}

// A file that follows the model's step is measured by it from its second row
// on, also when the model's step comes after rows were read (the rows before
// the start date), and a step of no whole hours leaves the file to its first
// two rows.
TEST(Calendar, StepDatesFollowTheModelStep) {
    struct {
        const char* label;
        double modelStepMinutes;
        size_t rowsBefore;   // rows read before the model step is known
        std::vector<CalendarDate> rows;
        size_t faultAt;      // index of the first refused row; rows.size() for none
        const char* fault;
    } const cases[] = {
        {"the second row missing", 1440.0, 0, {{2020, 7, 1, 24}, {2020, 7, 3, 24}}, 1,
         "the row is dated 3.7.2020 24 h, but 2.7.2020 24 h is expected (one time step of 24 h "
         "after the row before, the model's time step)"},
        {"a daily file in an hourly model", 60.0, 0, {{2020, 7, 1, 24}, {2020, 7, 2, 24}}, 1,
         "the row is dated 2.7.2020 24 h, but 2.7.2020 1 h is expected (one time step of 1 h "
         "after the row before, the model's time step)"},
        {"hourly rows in an hourly model", 60.0, 0,
         {{2020, 1, 1, 23}, {2020, 1, 1, 24}, {2020, 1, 2, 1}}, 3, ""},
        {"the step known after two rows of another step", 1440.0, 2,
         {{2020, 1, 1, 12}, {2020, 1, 2, 0}, {2020, 1, 2, 12}}, 2,
         "the row is dated 2.1.2020 12 h, but 3.1.2020 0 h is expected (one time step of 24 h "
         "after the row before, the model's time step)"},
        {"half an hour leaves the first two rows", 30.0, 0,
         {{2020, 1, 1, 24}, {2020, 1, 3, 24}, {2020, 1, 5, 24}}, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StepDates dates;
        if (c.rowsBefore == 0) dates.FollowModelStep(c.modelStepMinutes);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            if (i == c.rowsBefore && i > 0) dates.FollowModelStep(c.modelStepMinutes);
            const std::string fault = dates.Next(c.rows[i]);
            EXPECT_EQ(fault, i == c.faultAt ? c.fault : "") << "row " << i;
            if (!fault.empty()) break;
        }
    }
}
