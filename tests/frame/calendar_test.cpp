// The Gregorian calendar: leap years, month lengths and days of the year, each
// in the date's own year.
#include <gtest/gtest.h>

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
