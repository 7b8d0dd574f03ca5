// Operation-rule sections: the calendar of the rules (day of the year, the
// blend between two rule days, weekday and hours of operation) and the
// faults of a section.
#include "routing/resrules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/writtenforms.h"
#include "routfixture.h"

using routtest::CodeOf;
using routtest::RoutingFixture;

namespace {

// Reads the section text (written behind a first line) into a table.
int ReadSection(RoutingFixture& f, const std::string& body, ruletable& table,
                const std::string& name = "[abstraction_rule_reservoir_1]") {
    f.Write("rules.ctl", "[other]\n1\n" + name + "\n" + body);
    std::FILE* file = std::fopen(f.File("rules.ctl").c_str(), "r");
    const std::string path = f.File("rules.ctl");
    const int code = CodeOf([&] { ReadRuleSection(file, name, table, &f.diag, path.c_str()); });
    std::fclose(file);
    return code;
}

TEST(RuleCalendar, DayOfYearBlendAndWeekday) {
    RoutingFixture f({1}, {1}, 1);
    ruletable t;
    ASSERT_EQ(ReadSection(f, "2 1 182\n0 0 0\n100 1 2\n\n", t), 0) << f.Console();
    // 1 April: 31 + 28 + 31 + 1 = 91; 29 February and 1 March are both 60
    EXPECT_EQ(RuleDayOfYear(4, 1), 91);
    EXPECT_EQ(RuleDayOfYear(2, 29), 60);
    EXPECT_EQ(RuleDayOfYear(3, 1), 60);
    // day 91 between the rule days 1 and 182: f = (91 - 1) / (182 - 1)
    rulecolumn c = RuleColumn(t, 91);
    EXPECT_EQ(c.k, 2);
    EXPECT_DOUBLE_EQ(c.f, 90.0 / 181.0);
    // at x = 50 the columns give 0.5 and 1: blended 90/181 x 1 + 91/181 x 0.5
    EXPECT_DOUBLE_EQ(RuleTableLookup(t, c, 50), 90.0 / 181 * 1 + 91.0 / 181 * 0.5);
    // after the last rule day the last column holds, nothing is extrapolated
    c = RuleColumn(t, 300);
    EXPECT_EQ(c.k, 2);
    EXPECT_EQ(c.f, 1.0);
    EXPECT_DOUBLE_EQ(RuleTableLookup(t, c, 50), 1.0);
    EXPECT_EQ(RuleColumn(t, 1).k, 1);
    // 1 January 2024 was a Monday; hour 0 still belongs to Sunday 31.12.2023
    EXPECT_EQ(RuleWeekDay(2024, 1, 1, 12), 1);
    EXPECT_EQ(RuleWeekDay(2024, 1, 1, 0), 7);
    EXPECT_EQ(RuleWeekDay(2024, 1, 6, 12), 6);
    EXPECT_EQ(RuleWeekDay(2000, 3, 1, 5), 3);  // a Wednesday after a leap day
}

TEST(RuleCalendar, WeekdaysAndHoursOfOperation) {
    RoutingFixture f({1}, {1}, 1);
    ruletable t;
    ASSERT_EQ(
        ReadSection(f, "2\n0 0\n100 1\nWeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n", t), 0)
        << f.Console();
    struct Case {
        int day, hour;
        bool operates;
    };
    // January 2024: the 8th is a Monday, the 13th a Saturday, the 14th a Sunday
    const Case cases[] = {{8, 8, true},    {8, 17, true},   {8, 18, false}, {8, 7, false},
                          {13, 12, false}, {14, 12, false}, {12, 12, true}};
    for (const Case& c : cases)
        EXPECT_EQ(RuleOperates(t, 1, 2024, 1, c.day, c.hour), c.operates) << c.day << " " << c.hour;
    // never in the warm-up (month 0)
    EXPECT_FALSE(RuleOperates(t, 1, 0, 0, 0, 0));
    // hours not given: every hour of the weekdays; WeekDays -1: always
    ruletable open;
    ASSERT_EQ(ReadSection(f, "2\n0 0\n100 1\nWeekDays = 12345\n", open), 0);
    EXPECT_TRUE(RuleOperates(open, 1, 2024, 1, 8, 23));
    EXPECT_FALSE(RuleOperates(open, 1, 2024, 1, 13, 12));
    ruletable every;
    ASSERT_EQ(
        ReadSection(f, "2\n0 0\n100 1\nWeekDays = -1\nstart_hour = 8\nstop_hour = 9\n", every), 0);
    EXPECT_TRUE(RuleOperates(every, 1, 2024, 1, 13, 20));
    // a start after the stop runs across midnight: 22 to 6 is the hours 22,
    // 23 and 0 to 6, each on the weekday of the day it begins on (hour 0 of
    // Saturday the 13th ends Friday's night)
    ruletable night;
    ASSERT_EQ(ReadSection(f, "2\n0 0\n100 1\nWeekDays = 12345\nstart_hour = 22\nstop_hour = 6\n",
                          night),
              0);
    int hours = 0;
    for (int hour = 0; hour <= 23; hour++) {
        const bool operates = RuleOperates(night, 1, 2024, 1, 9, hour);
        EXPECT_EQ(operates, hour >= 22 || hour <= 6) << hour;
        hours += operates ? 1 : 0;
    }
    EXPECT_EQ(hours, 9);
    EXPECT_TRUE(RuleOperates(night, 1, 2024, 1, 13, 0));
    EXPECT_FALSE(RuleOperates(night, 1, 2024, 1, 13, 1));
    EXPECT_FALSE(RuleOperates(night, 1, 2024, 1, 8, 0));  // Sunday's last hour
    EXPECT_TRUE(RuleOperates(night, 1, 2024, 1, 8, 1));
}

TEST(RuleCalendar, HoursOfOperationSelectTheTimeOfDayAStepCovers) {
    // A step dated by its end covers the hours before it: a daily step dated
    // hour 24 stands for its whole day, so the hours 0 to 23 operate in all
    // of it and the hours 8 to 17 in 10 of its 24 hours; an hourly step
    // operates whole or not at all, and hour 24 is hour 0 of the next day.
    // January 2024: the 8th is a Monday, the 13th a Saturday.
    RoutingFixture f({1}, {1}, 1);
    struct Case {
        const char* label;
        const char* hours;
        int day, hour;
        double stepMinutes, from, to, share;
        double shiftHours = 0;  // stamp to end: min_to_int_end / 60
    };
    const Case cases[] = {
        {"daily, 0-23, weekday", "start_hour = 0\nstop_hour = 23\n", 8, 24, 1440, 0, 86400, 1},
        {"daily, 0-23, Saturday", "start_hour = 0\nstop_hour = 23\n", 13, 24, 1440, 0, 86400, 0},
        {"daily, 8-17", "start_hour = 8\nstop_hour = 17\n", 8, 24, 1440, 0, 86400, 10.0 / 24},
        // the minute from 7:59 to 8:00 is the hour dated 8
        {"daily, 8-17, one minute before 8", "start_hour = 8\nstop_hour = 17\n", 8, 24, 1440,
         7 * 3600 + 3540, 8 * 3600, 1},
        {"daily, 8-17, one minute before 7", "start_hour = 8\nstop_hour = 17\n", 8, 24, 1440,
         6 * 3600 + 3540, 7 * 3600, 0},
        {"daily, dated hour 0", "start_hour = 0\nstop_hour = 23\n", 9, 0, 1440, 0, 86400, 1},
        {"hourly, 0-23, hour 24", "start_hour = 0\nstop_hour = 23\n", 8, 24, 60, 0, 3600, 1},
        {"hourly, 8-17, hour 8", "start_hour = 8\nstop_hour = 17\n", 8, 8, 60, 0, 3600, 1},
        {"hourly, 8-17, hour 18", "start_hour = 8\nstop_hour = 17\n", 8, 18, 60, 0, 600, 0},
        {"six hours, 8-17, hour 12", "start_hour = 8\nstop_hour = 17\n", 8, 12, 360, 0, 21600,
         5.0 / 6},
        // 22 to 6 across midnight: nine hours of a day
        {"daily, 22-6", "start_hour = 22\nstop_hour = 6\n", 8, 24, 1440, 0, 86400, 9.0 / 24},
        {"six hours to 6, 22-6", "start_hour = 22\nstop_hour = 6\n", 9, 6, 360, 0, 21600, 1},
        {"six hours to 12, 22-6", "start_hour = 22\nstop_hour = 6\n", 9, 12, 360, 0, 21600, 0},
        // Stamped at the start: the step ends min_to_int_end later.  The day
        // stamped Saturday 0 h is Saturday, the one stamped Monday 0 h
        // Monday; the hour stamped 7 is the one ending at 8.
        {"daily stamped 0, Saturday", "start_hour = 0\nstop_hour = 23\n", 13, 0, 1440, 0, 86400,
         0, 24},
        {"daily stamped 0, Monday", "start_hour = 8\nstop_hour = 17\n", 8, 0, 1440, 0, 86400,
         10.0 / 24, 24},
        {"hourly stamped 7", "start_hour = 8\nstop_hour = 17\n", 8, 7, 60, 0, 3600, 1, 1},
        {"hourly stamped 17", "start_hour = 8\nstop_hour = 17\n", 8, 17, 60, 0, 3600, 0, 1},
        {"three hours stamped 15", "start_hour = 8\nstop_hour = 17\n", 8, 15, 180, 0, 10800,
         2.0 / 3, 3},
        {"three hours stamped 21, 22-6", "start_hour = 22\nstop_hour = 6\n", 12, 21, 180, 0,
         10800, 1, 3},
        {"three hours stamped 0, Saturday, 22-6", "start_hour = 22\nstop_hour = 6\n", 13, 0,
         180, 0, 10800, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ruletable t;
        ASSERT_EQ(ReadSection(f, std::string("2\n0 0\n100 1\nWeekDays = 12345\n") + c.hours, t),
                  0)
            << f.Console();
        ruleschedule hours;
        hours.ForStep(t, 1, 2024, 1, c.day, c.hour, c.stepMinutes, c.shiftHours);
        EXPECT_DOUBLE_EQ(hours.Share(c.from, c.to), c.share);
    }
    // never in the warm-up; always without WeekDays
    ruletable t;
    ASSERT_EQ(ReadSection(f, "2\n0 0\n100 1\nWeekDays = 12345\n", t), 0);
    ruleschedule hours;
    hours.ForStep(t, 1, 0, 0, 0, 0, 1440, 0);
    EXPECT_EQ(hours.Share(0, 86400), 0.0);
    ASSERT_EQ(ReadSection(f, "2\n0 0\n100 1\n", t), 0);
    hours.ForStep(t, 1, 2024, 1, 13, 24, 1440, 0);
    EXPECT_EQ(hours.Share(0, 86400), 1.0);
}

TEST(RuleSection, SettingsAndSlopes) {
    RoutingFixture f({1}, {1}, 1);
    ruletable t;
    ASSERT_EQ(ReadSection(f,
                          "3 1 182\n0 0 0\n100 10 20\n300 30 20\nTargetCap = 50 80\n"
                          "TableIndex = Flow\n[next]\n",
                          t),
              0)
        << f.Console();
    EXPECT_EQ(t.r, 3);
    EXPECT_EQ(t.m, 2);
    EXPECT_EQ(t.targetCap[1], 50);
    EXPECT_EQ(t.targetCap[2], 80);
    EXPECT_TRUE(t.flow);
    // flow-indexed: slope = d key / d value, 0 where the values are equal
    EXPECT_DOUBLE_EQ(t.slopes[1][1], 100.0 / 10);
    EXPECT_DOUBLE_EQ(t.slopes[1][2], 200.0 / 20);
    EXPECT_EQ(t.slopes[2][2], 0);
    EXPECT_EQ(t.slopes[1][3], 0);
    // the outflow of a volume of 20 in column 1: segment 2 (volume 10 to
    // 30, outflow 100 to 300), 100 + 10 x (20 - 10) = 200; below the first
    // volume nothing
    EXPECT_DOUBLE_EQ(RuleTableLookup(t, RuleColumn(t, 1), 20), 200);
    EXPECT_DOUBLE_EQ(RuleTableLookup(t, RuleColumn(t, 1), 0), 0);
}

// Hours are looked at only with weekdays: a column that gives hours without
// WeekDays (or with WeekDays -1) operates in every hour, and the set-up
// says so once per such column, naming the section, the column and its
// hours; columns with weekdays or without hours say nothing.
TEST(RuleSection, HoursWithoutWeekDaysAreWarnedOfOncePerColumn) {
    struct Case {
        const char* label;
        std::string settings;
        std::vector<std::string> warned;  // the columns' texts warned of
    };
    const std::string table = "2 1 182\n0 0 0\n100 10 20\n";
    const std::string column1 = "column 1 (day 1): start_hour 22 and stop_hour 6";
    const std::string column2 = "column 2 (day 182): start_hour 22 and stop_hour 6";
    const Case kCases[] = {
        {"no WeekDays", "start_hour = 22 22\nstop_hour = 6 6\n", {column1, column2}},
        {"WeekDays -1 in column 2", "WeekDays = 1234567 -1\nstart_hour = 22 22\nstop_hour = 6 6\n",
         {column2}},
        {"a start hour only", "start_hour = -1 8\n",
         {"column 2 (day 182): start_hour 8 and stop_hour -1"}},
        {"WeekDays in both", "WeekDays = 12345 67\nstart_hour = 8 22\nstop_hour = 17 6\n", {}},
        {"no hours", "TargetCap = 50 80\n", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 1);
        ruletable t;
        ASSERT_EQ(ReadSection(f, table + c.settings + "\n", t), 0) << f.Console();
        WarnHoursWithoutWeekDays(t, "[abstraction_rule_reservoir_1]", &f.diag);
        const std::string console = f.Console();
        size_t warnings = 0;
        for (size_t at = console.find("are not looked at"); at != std::string::npos;
             at = console.find("are not looked at", at + 1))
            warnings++;
        EXPECT_EQ(warnings, c.warned.size()) << console;
        for (const std::string& w : c.warned)
            EXPECT_TRUE(f.Shows("WARNING: section [abstraction_rule_reservoir_1], " + w +
                                " are not looked at without WeekDays; the rule operates in "
                                "every hour of every day (give WeekDays = 1234567 to keep to "
                                "these hours)"))
                << console;
    }
}

// The section as people write it reads as its plain form: the header found
// however it is indented, every row, and every setting whatever stands before
// or after it (the rows' and the settings' values are followed by free text).
TEST(RuleSection, WrittenAsPeopleWriteItReadsAsPlain) {
    const std::string plain =
        "[other]\n1\n"
        "[abstraction_rule_reservoir_1]\n"
        "3 1 182   rows, then the day of each column\n"
        "0 0 0\n100 10 20\n300 30 40\n"
        "TargetCap = 50 80\nWeekDays = 12345 67\nstart_hour = 8 22\nstop_hour = 17 6\n"
        "TableIndex = Flow\n"
        "[next]\n1\n";
    // the table as a text to compare, every value and setting
    auto read = [](const std::string& text, std::string& console) {
        RoutingFixture f({1}, {1}, 1);
        f.Write("rules.ctl", text);
        std::FILE* file = std::fopen(f.File("rules.ctl").c_str(), "r");
        ruletable t;
        const int code = CodeOf(
            [&] { ReadRuleSection(file, "[abstraction_rule_reservoir_1]", t, &f.diag); });
        std::fclose(file);
        console = f.Console();
        std::string values = std::to_string(code) + " r" + std::to_string(t.r) + " m" +
                             std::to_string(t.m) + (t.flow ? " flow" : " volume");
        for (int32_t c = 1; c <= t.m; c++) {
            values += "\ncolumn " + std::to_string(t.day[c]) + ": cap " +
                      std::to_string(t.targetCap[c]) + " days " + std::to_string(t.weekDays[c]) +
                      " hours " + std::to_string(t.startHour[c]) + "-" +
                      std::to_string(t.stopHour[c]) + " values";
            for (int32_t j = 1; j <= t.r; j++)
                values += " " + std::to_string(t.key[j]) + ":" + std::to_string(t.values[c][j]);
        }
        return values;
    };
    std::string console;
    const std::string expected = read(plain, console);
    ASSERT_EQ(expected.substr(0, 11), "0 r3 m2 flo") << console;
    for (const auto& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        EXPECT_EQ(read(form.text, console), expected) << console;
    }
    // the header indented, with a note after it
    std::string indented = plain;
    indented.insert(indented.find("[abstraction"), "\t ");
    indented.insert(indented.find("_1]") + 3, "   lake rules");
    EXPECT_EQ(read(indented, console), expected) << console;
}

// A setting line holds "key = values" pairs with the section's keys; the
// first word that is no such pair begins its comment.  Two settings on one
// line are both read.  A line that opens with no setting, or a key near one
// of the section's, is refused naming the line and the key meant: passed
// over, its columns would operate in every hour.
TEST(RuleSection, SettingLinesAreKeyPairs) {
    struct Case {
        const char* label;
        const char* settings;
        int code;
        const char* shown;    // the refusal, or "" for a read section
        int32_t start, stop;  // the hours read
    };
    const char* kRefusalEnd =
        "; the lines after the table are written key = values with the keys TargetCap, "
        "WeekDays, start_hour, stop_hour and TableIndex, as written here";
    const Case kCases[] = {
        {"one a line", "start_hour = 8\nstop_hour = 17\n", 0, "", 8, 17},
        {"two on a line", "start_hour = 8 stop_hour=17\n", 0, "", 8, 17},
        {"a note with = after the values", "start_hour = 8   from 8 = opening\nstop_hour = 17\n",
         0, "", 8, 17},
        {"another case", "Start_Hour = 8\n", 17, "\"Start_Hour\" is no setting (did you mean start_hour?)",
         0, 0},
        // the nearest key is meant, not the first near one (start_hour is
        // three letters from it, stop_hour none)
        {"another case, nearest", "Stop_Hour = 17\n", 17,
         "\"Stop_Hour\" is no setting (did you mean stop_hour?)", 0, 0},
        {"a blank in the key", "start hour = 8\n", 17,
         "\"start hour\" is no setting (did you mean start_hour?)", 0, 0},
        {"a near miss after a setting", "start_hour = 8 stop_hur = 17\n", 17,
         "\"stop_hur\" is no setting (did you mean stop_hour?)", 0, 0},
        {"free text", "operated on weekdays only\n", 17,
         "the line \"operated on weekdays only\" is no setting", 0, 0},
        {"a row beyond the count", "200 3\n", 17, "the line \"200 3\" is no setting", 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 1);
        ruletable t;
        ASSERT_EQ(ReadSection(f, std::string("2\n0 0\n100 1\nWeekDays = 12345\n") + c.settings, t),
                  c.code)
            << f.Console();
        if (c.code != 0) {
            // (the run names the line too: ReservoirRun.AMisspeltSetting...)
            EXPECT_TRUE(f.Shows("rules.ctl, [abstraction_rule_reservoir_1]: " +
                                std::string(c.shown) + kRefusalEnd))
                << f.Console();
            continue;
        }
        EXPECT_EQ(t.startHour[1], c.start);
        EXPECT_EQ(t.stopHour[1], c.stop);
    }
}

TEST(RuleSection, FaultsAreReportedWithTheirCodes) {
    struct Case {
        const char* label;
        std::string body;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"equal days", "2 1 1\n0 0 0\n100 1 1\n", 17, "the days of the columns must rise"},
        {"falling days", "2 182 1\n0 0 0\n100 1 1\n", 17, "the days of the columns must rise"},
        {"one row", "1\n100 1\n", 17, "a rule table needs at least two rows"},
        // The keys rise from row to row; so do the volumes of a table
        // indexed by the flow (equal volumes are a flat segment).
        {"rows written top-down", "3\n800 2\n500 1\n0 0\n", 17,
         "FATAL: error in section [abstraction_rule_reservoir_1] of the control file: the keys of "
         "the rows must rise (row 2 holds 500 after 800)"},
        {"equal keys", "3\n0 0\n100 1\n100 2\n", 17,
         "the keys of the rows must rise (row 3 holds 100 after 100)"},
        {"falling volumes by the flow", "3 1 182\n0 0 0\n1 500 10\n2 400 20\nTableIndex = Flow\n",
         17,
         "the volumes of a table indexed by the flow must not fall (value 1 of row 3 is 400 after "
         "500)"},
        // Row counts beyond what the rest of the file can hold (two rows of a
        // key and a value here, each at least two characters a number) are
        // refused before anything is allocated; none is cut to 32 bits.
        {"4294967295 rows", "4294967295\n0 0\n100 1\n", 17,
         "rules.ctl, [abstraction_rule_reservoir_1]: the number of rows is 4294967295, which is "
         "above 2"},
        {"2147483647 rows", "2147483647\n0 0\n100 1\n", 17,
         "the number of rows is 2147483647, which is above 2"},
        {"4294967297 rows", "4294967297\n0 0\n100 1\n", 17,
         "the number of rows is 4294967297, which is above 2"},
        {"day beyond 32 bits", "2 1 4294967297\n0 0 0\n100 1 1\n", 17,
         "day 2 is 4294967297, which is above 366"},
        // A day of the year lies in 1..366.
        {"day 0", "2 0 182\n0 0 0\n100 1 1\n", 17, "day 1 is 0, which is below 1"},
        {"day -5", "2 -5\n0 0\n100 1\n", 17, "day 1 is -5, which is below 1"},
        {"day 367", "2 1 367\n0 0 0\n100 1 1\n", 17, "day 2 is 367, which is above 366"},
        {"lowest int", "2 -2147483648 1\n0 0 0\n100 1 1\n", 17,
         "day 1 is -2147483648, which is below 1"},
        // Every number is a whole word.
        {"day spelt wrong", "2 1x\n0 0\n100 1\n", 17,
         "day 1 is \"1x\", which is not an integer"},
        {"decimal comma in a row", "2 1 182\n0 0 0\n100 1,5 1\n", 17,
         "value 1 of row 2 is \"1,5\", which is not a number"},
        {"hexadecimal key", "2\n0 0\n0x10 1\n", 17,
         "the key of row 2 is \"0x10\", which is not a number"},
        {"letter O in a cap", "2 1 182\n0 0 0\n100 1 1\nTargetCap = 5 2O\n", 17,
         "TargetCap 2 is \"2O\", which is not a number"},
        {"short row", "2 1 182\n0 0 0\n100 1\n", 17, "row 2 needs a key and 2 values"},
        // the next section begins where a row stands: the row is missing
        {"a header for the last row", "3\n0 0\n100 1\n[next]\n1 1\n", 17,
         "row 3 of the table is missing"},
        {"short setting", "2 1 182\n0 0 0\n100 1 1\nTargetCap = 5\n", 17,
         "\"TargetCap\" needs one value for each of the 2 columns"},
        {"weekday 8", "2\n0 0\n100 1\nWeekDays = 128\n", 17, "WeekDays \"128\""},
        {"hour 24", "2\n0 0\n100 1\nstop_hour = 24\n", 17, "stop_hour \"24\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 1);
        ruletable t;
        EXPECT_EQ(ReadSection(f, c.body, t), c.code);
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
    RoutingFixture f({1}, {1}, 1);
    ruletable t;
    f.Write("rules.ctl", "[other]\n1\n");
    std::FILE* file = std::fopen(f.File("rules.ctl").c_str(), "r");
    EXPECT_EQ(CodeOf([&] { FindRuleSection(file, "[abstraction_rule_abstraction_3]", &f.diag); }),
              34);
    std::fclose(file);
    EXPECT_TRUE(
        f.Shows("FATAL: section [abstraction_rule_abstraction_3] not found in control file"));
}

}  // namespace
