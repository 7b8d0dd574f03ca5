// Irrigation from rivers that carry less than the fields ask for, in the
// 3 x 3 basin of the routing tests (subbasins 1 and 2 drain through their
// channels into 3).  Irrigation waters its fields before routing takes the
// water out of the rivers; what a river then cannot give, the fields give
// back at the next steps, so that irrigation only moves river water.  No
// evapotranspiration, so that every year
//   rain = outlet runoff + change of the water stored - change of the debt
// where the stores are the soil columns and the channels, and the debt is
// the river water the fields still owe (reported at the end of a run).  The
// soil's runoff storages empty within the day's step (one-hour constants).
// Runs of one, two and three years from the same start give the stores and
// the debt at the end of each year.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;
using namespace routbasin;

namespace {

constexpr double kCellM2 = 100.0 * 100.0;
// The routed discharge file prints mm with five decimals: half a unit over
// the outlet's 0.08 km2 is 4e-4 m3 a day.
constexpr double kHalfUnitOfOutletM3 = 0.5e-5 / 1000 * kTotalKm2 * 1e6;

// Rain on every third day: 12 mm from November to March, 4 mm else.
double Rain(int day) {
    const int dayOfYear = (day - 1) % 365;
    const bool winter = dayOfYear < 90 || dayOfYear > 300;
    return day % 3 == 0 ? (winter ? 12.0 : 4.0) : 0.0;
}

// Rule 1 ("summer") waters every day of June to August with `summer` mm,
// rule 2 ("winter") the first ten days of January with `winter` mm; both
// from surface water.
std::string IrrigationTable(double summer, double winter) {
    std::string dates;
    int count = 0;
    const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    char amount[32], winterAmount[32];
    std::snprintf(amount, sizeof amount, "%g", summer);
    std::snprintf(winterAmount, sizeof winterAmount, "%g", winter);
    for (int m = 6; m <= 8; m++)
        for (int d = 1; d <= lengths[m]; d++, count++)
            dates += " " + std::to_string(m) + " " + std::to_string(d) + " " + amount;
    std::string january;
    for (int d = 1; d <= 10; d++)
        january += " 1 " + std::to_string(d) + " " + std::string(winterAmount);
    return "2\n1 summer 1 2 30 10 " + std::to_string(count) + dates + "\n2 winter 1 2 30 10 10" +
           january + "\n";
}

// The rivers of the greedy basin cannot give what the fields ask: rule 1
// asks for 30 mm a day on all of subbasin 1, whose river is only its own
// runoff, and rule 2 asks for 10 mm a day on all of subbasin 3, more than
// the January river holds back of the winter's rain in its channels.  In the
// modest basin rule 1 asks for 0.2 mm a day on two cells of subbasin 3,
// rule 2 for 1 mm on one; the outlet always carries that.
struct Layout {
    const char* label;
    double summer;  // mm a day of rule 1
    double winter;  // mm a day of rule 2
    std::vector<std::vector<double>> codes;
};
const Layout kGreedy{"greedy", 30, 10, {{1, 1, 0}, {1, 2, 0}, {2, 2, ND}}};
const Layout kModest{"modest", 0.2, 1, {{0, 0, 0}, {0, 1, 0}, {1, 2, ND}}};

// The basin, run from 1 January of year `from` (1 is 2020) to the end of
// year `years`; the state written every step in binary doubles.  A run
// from a later year goes on from the state the run before saved (readgrid
// 1).
void RiverBasin(AppModel& model, int years, const Layout& layout, int from = 1) {
    const int readgrid = from > 1 ? 1 : 0;
    Basin(model, readgrid, Routing().Text());
    int days = 0;
    for (int y = 1; y <= 3; y++) days += kYearDays[y];
    RainFile(model, days, Rain);
    model.Set("model_time", "24\n1\n1\n" + std::to_string(2019 + from) + "\n24\n31\n12\n" +
                                std::to_string(2019 + years) + "\n");
    std::string soil = soilbasin::SoilSection(
        "0 0", 2, "1 2 3\n1 1 1\n1 1 1\n1 1 1\n100 100 100\n5 5 5\n0.5 0.5 0.5\n", "2",
        readgrid);
    soilbasin::WriteStateEveryStep(soil);
    model.Set("unsatzon_model", soil);
    model.WriteGrid("irr.asc", layout.codes);
    model.Set("standard_grids",
              soilbasin::GridList(false, "irr.asc irrigation_codes fillcode=0\n"));
    model.Set("irrigation", "1\n1440\nirrgw.stat 0\nirrsw.stat 2001\n");
    model.Set("irrigation_table", IrrigationTable(layout.summer, layout.winter));
}

struct YearEnd {
    double stored = 0;  // m3: soil and channels
    double owed = 0;    // m3 the fields still owe the rivers
    double notGiven = 0;  // m3 the rivers did not give since the start
    std::vector<std::vector<double>> outlet;
    RunResult run;
};

YearEnd RunYears(int years, const Layout& layout) {
    AppModel model;
    RiverBasin(model, years, layout);
    YearEnd end;
    end.run = model.Run();
    if (end.run.status != 0) return end;
    end.stored = soilbasin::SoilWaterM3(model.Path("theta.asc"), kCellM2) +
                 StoredWater(apptest::ReadFile(model.Path("storage.txt_0"))) * 1000;
    for (const char* rule : {"1 (summer)", "2 (winter)"}) {
        const RuleWarning w = RuleWarningOf(end.run.console, rule);
        end.owed += w.owed;
        end.notGiven += w.notGiven;
    }
    end.outlet = StepRows(model.Path("qstat.txt"));
    return end;
}

}  // namespace

// Year 1 starts from routing's warm-up, whose channel water is not known:
// the balances of years 2 and 3.  The greedy rule asks the rivers for
// thousands of m3 a year more than they carry; the water the fields got
// and the rivers did not give shows as that much water from nowhere unless
// the fields give it back.
TEST(IrrigationFromRivers, EveryYearBalancesWhetherTheRiversSufficeOrNot) {
    for (const Layout* layout : {&kGreedy, &kModest}) {
        SCOPED_TRACE(layout->label);
        const YearEnd ends[4] = {{}, RunYears(1, *layout), RunYears(2, *layout),
                                 RunYears(3, *layout)};
        for (int y = 1; y <= 3; y++) ASSERT_EQ(ends[y].run.status, 0) << ends[y].run.console;
        for (const YearWater& year : LaterYears(Rain, ends[3].outlet)) {
            const int y = year.year;
            SCOPED_TRACE("year " + std::to_string(2019 + y));
            const double rain = year.rain, runoff = year.runoff;
            const double change = ends[y].stored - ends[y - 1].stored;
            const double debt = ends[y].owed - ends[y - 1].owed;
            EXPECT_NEAR(rain, runoff + change - debt, kHalfUnitOfOutletM3 * kYearDays[y])
                << runoff << " " << change << " " << debt;
            const double notGiven = ends[y].notGiven - ends[y - 1].notGiven;
            if (layout == &kGreedy)
                EXPECT_GT(notGiven, 1000.0);
            else
                EXPECT_EQ(notGiven, 0.0);
        }
        // rivers that carry what is asked leave no warning
        if (layout == &kModest) {
            for (const char* text : {"irrigation rule", "found no water"})
                EXPECT_EQ(ends[3].run.console.find(text), std::string::npos) << ends[3].run.console;
        }
    }
}

// Each rule that fell short is reported once at the end, with the water the
// rivers did not give, its first and last date within the rule's season and
// what its fields still owed; together the rules fell short by what routing
// counted for the description at the outlet.  The run is the same on any
// thread count.
TEST(IrrigationFromRivers, EachRuleThatFellShortIsReportedOnceOnAnyThreadCount) {
    auto runOn = [](AppModel& model, const char* threads) {
        RiverBasin(model, 3, kGreedy);
        model.environment = {{"OMP_NUM_THREADS", threads}};
        return model.Run();
    };
    AppModel single, several;
    const RunResult run = runOn(single, "1"), other = runOn(several, "4");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(other.status, 0) << other.console;

    const RuleWarning summer = RuleWarningOf(run.console, "1 (summer)");
    const RuleWarning winter = RuleWarningOf(run.console, "2 (winter)");
    EXPECT_EQ(summer.count, 1) << run.console;
    EXPECT_EQ(winter.count, 1) << run.console;
    // rule 1 waters June to August of 2020 to 2022, rule 2 the first ten
    // days of January
    EXPECT_EQ(summer.first[2], 2020);
    EXPECT_EQ(summer.last[2], 2022);
    for (const int* date : {summer.first, summer.last}) {
        EXPECT_GE(date[1], 6);
        EXPECT_LE(date[1], 8);
    }
    for (const int* date : {winter.first, winter.last}) {
        EXPECT_EQ(date[1], 1);
        EXPECT_GE(date[0], 1);
        EXPECT_LE(date[0], 10);
    }
    EXPECT_LE(winter.first[2], winter.last[2]);
    // the last days of August fell short and were not paid back by the end;
    // what the fields owe is part of what the rivers did not give
    EXPECT_GT(summer.owed, 0.0);
    EXPECT_LT(summer.owed, summer.notGiven);
    EXPECT_LE(winter.owed, winter.notGiven);
    const std::string mark = "routing description of subbasin 3: ";
    const size_t at = run.console.find(mark);
    ASSERT_NE(at, std::string::npos) << run.console;
    EXPECT_EQ(apptest::Count(run.console, mark), 1);
    const double routed = std::atof(run.console.c_str() + at + mark.size());
    // six significant digits in each figure
    EXPECT_NEAR(summer.notGiven + winter.notGiven, routed, 2e-5 * routed);

    for (const char* file : {"qstat.txt", "irrsw.stat", "theta.asc", "storage.txt_0"})
        EXPECT_EQ(apptest::ReadFile(single.Path(file)), apptest::ReadFile(several.Path(file)))
            << file;
    EXPECT_EQ(RuleWarningOf(other.console, "1 (summer)").notGiven, summer.notGiven);
    EXPECT_EQ(RuleWarningOf(other.console, "2 (winter)").owed, winter.owed);
}

// Three years in yearly legs, each from the state the leg before saved, are
// the three years at once: the fields that owe the rivers at the end of a
// year pay it back in the next, on every day's discharge, in the end state
// and in what the last leg reports still owed.
TEST(IrrigationFromRivers, YearlyLegsAreTheRunAtOnce) {
    AppModel whole;
    RiverBasin(whole, 3, kGreedy);
    const RunResult once = whole.Run();
    ASSERT_EQ(once.status, 0) << once.console;
    const auto outlet = StepRows(whole.Path("qstat.txt"));
    ASSERT_EQ(outlet.size(), static_cast<size_t>(366 + 365 + 365));

    AppModel legs;
    std::vector<std::vector<double>> chain;
    RunResult last;
    for (int year = 1; year <= 3; year++) {
        RiverBasin(legs, year, kGreedy, year);
        last = legs.Run();
        ASSERT_EQ(last.status, 0) << last.console;
        const auto rows = StepRows(legs.Path("qstat.txt"));
        chain.insert(chain.end(), rows.begin(), rows.end());
    }
    ASSERT_EQ(chain.size(), outlet.size());
    for (size_t t = 0; t < outlet.size(); t++)
        EXPECT_EQ(chain[t], outlet[t]) << "day " << t + 1;
    for (const char* file : {"storage.txt_0", "theta.asc"})
        EXPECT_EQ(apptest::ReadFile(legs.Path(file)), apptest::ReadFile(whole.Path(file))) << file;
    const RuleWarning summer = RuleWarningOf(once.console, "1 (summer)");
    EXPECT_GT(summer.owed, 0.0) << once.console;
    EXPECT_EQ(RuleWarningOf(last.console, "1 (summer)").owed, summer.owed) << last.console;
    EXPECT_EQ(RuleWarningOf(last.console, "2 (winter)").owed,
              RuleWarningOf(once.console, "2 (winter)").owed);
}

// A continued run reads what the fields owe and what the rivers offered
// from the section the run before wrote.  A section of another set-up, a
// value that is no debt or no number and a file cut short end the set-up
// with the file's line; a file without the section (an earlier version's)
// starts owing nothing.
TEST(IrrigationFromRivers, ContinuedRunRefusesASectionThatDoesNotFit) {
    AppModel model;
    RiverBasin(model, 1, kGreedy);
    const RunResult first = model.Run();
    ASSERT_EQ(first.status, 0) << first.console;
    // as a file of an earlier version, read value by value (one of this
    // version cut short is refused as a whole)
    const std::string storagePath = model.Path("storage.txt_0");
    const std::vector<std::string> lines =
        apptest::SplitLines(frametest::AsEarlierVersion(apptest::ReadFile(storagePath)));
    frametest::DropSetDescription(model.Path(""));
    size_t section = 0;
    while (section < lines.size() && lines[section] != "[irrigation]") section++;
    // the section, its counts, three subbasins' debts, the offer of row 0
    ASSERT_LE(section + 7, lines.size());
    const std::string counts = lines[section + 1];
    ASSERT_EQ(counts.rfind("3 2 0 (", 0), 0u) << counts;
    const std::string annotation = counts.substr(counts.find('('));

    const std::string where = "error in storage content file storage.txt_0, line ";
    const std::string otherSetUp = ": the saved state belongs to another set-up";
    const struct {
        size_t line;         // of the section, from 0 at "[irrigation]"
        std::string value;   // in place of that line; "-" ends the file before it
        int status;
        size_t says;         // the line the message names, from 0 at "[irrigation]"
        std::string message;
    } cases[] = {
        {1, "3 3 0 " + annotation, 71, 1,
         "the number of irrigation rules is 2 in this run, but 3 in the storage file" +
             otherSetUp},
        {1, "2 2 0 " + annotation, 71, 1,
         "the number of subbasins is 3 in this run, but 2 in the storage file" + otherSetUp},
        {1, "3 2 1 " + annotation, 71, 1,
         "the number of tracers is 0 in this run, but 1 in the storage file" + otherSetUp},
        {2, "0 -1 0", 71, 2, "the debt of subbasin 1 by rule 1 is -1, which is below 0"},
        {3, "0 0 x", 71, 3, "the debt of subbasin 2 by rule 2 is \"x\", which is not a number"},
        {5, "1 2 nan", 71, 5,
         "the rivers' offer of row 0 to subbasin 3 is nan, which is not a finite number"},
        {6, "-", 71, 5, "the reservoirs' offer of row 0 to subbasin 1 is missing, the file ends there"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        std::string text;
        for (size_t j = 0; j < lines.size(); j++) {
            if (j == section + k.line && k.value == "-") break;
            text += (j == section + k.line ? k.value : lines[j]) + "\n";
        }
        apptest::WriteText(storagePath, text);
        RiverBasin(model, 2, kGreedy, 2);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, k.status) << run.console;
        EXPECT_EQ(apptest::Count(run.console, where + std::to_string(section + k.says + 1) +
                                                  ", section [irrigation]: " + k.message +
                                                  "\n"),
                  1)
            << run.console;
    }

    // the file of an earlier version: nothing owed, nothing offered
    std::string text;
    for (size_t j = 0; j < lines.size(); j++)
        if (j < section || j > section + 6) text += lines[j] + "\n";
    apptest::WriteText(storagePath, text);
    RiverBasin(model, 2, kGreedy, 2);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(apptest::Count(run.console,
                             "WARNING: in irrigation: [irrigation] not found in storage content "
                             "file storage.txt_0: the fields owe the rivers nothing at the start"),
              1)
        << run.console;
    EXPECT_NE(apptest::ReadFile(storagePath).find("[irrigation]\n3 2 0 ("), std::string::npos);
}
