// The whole model from the control file to the routed discharge: a 3 x 3
// basin of three subbasins (1 and 2 drain through their own channels into 3,
// the outlet), the soil model making the subbasin runoff and the routing
// carrying it to the outlet.  Checked through the program's tables: the
// soil model's total runoff (qg.stat, every step) is what enters the routing,
// the routed-discharge table (qstat.txt) what leaves it, and the routing
// section of the storage content file what is left in the channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;

using namespace routbasin;

namespace {

double Rain(int day) {
    // wet spells with heavy days between dry ones, so that the discharge and
    // with it the travel times change
    const int phase = day % 17;
    return phase < 3 ? 40.0 + 10 * phase : (phase == 9 ? 15.0 : 0.0);
}

}  // namespace

TEST(RoutedRunoff, VolumeIsConservedOverALongRun) {
    constexpr int kDays = 200;
    // the state after the first step: the warm-up filled the channels with
    // the start runoff, which the balance must not count as inflow
    AppModel first;
    Basin(first, 0);
    RainFile(first, kDays, Rain);
    first.Set("model_time", Period(1, 1));
    RunResult run = first.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const double storedAfterDay1 = StoredWater(apptest::ReadFile(first.Path("storage.txt_0")));

    AppModel whole;
    Basin(whole, 0);
    RainFile(whole, kDays, Rain);
    whole.Set("model_time", Period(1, kDays));
    run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto qg = StepRows(whole.Path("qg.stat"));
    const auto routed = StepRows(whole.Path("qstat.txt"));
    ASSERT_EQ(qg.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
    // in: Σ A_i Qg_i of days 2..n; out: the outlet's mm over the whole basin
    double in = 0, out = 0, largestOutlet = 0, smallestOutlet = 1e9;
    for (int day = 2; day <= kDays; day++) {
        const auto& q = qg[static_cast<size_t>(day - 1)];
        ASSERT_GE(q.size(), 3u);
        for (int i = 1; i <= 3; i++) in += kCells[i] * kCellKm2 * q[static_cast<size_t>(i - 1)];
        const double outlet = routed[static_cast<size_t>(day - 1)][2];
        out += kTotalKm2 * outlet;
        largestOutlet = std::max(largestOutlet, outlet);
        smallestOutlet = std::min(smallestOutlet, outlet);
    }
    const double storedAtEnd = StoredWater(apptest::ReadFile(whole.Path("storage.txt_0")));
    // the flows did change a lot (so did the travel times)
    EXPECT_GT(largestOutlet, 5 * smallestOutlet);
    EXPECT_GT(in, 0.5);
    // routed out + change of storage = runoff in; the tables hold 5 and 6
    // decimals: 200 rows of the outlet may be off by 200 × 0.08 × 5e-6 mm·km²
    EXPECT_NEAR(out + storedAtEnd - storedAfterDay1, in, 1e-4)
        << "in " << in << " out " << out << " stored " << storedAfterDay1 << " -> " << storedAtEnd;
}

TEST(RoutedRunoff, SteadyRunoffGivesTheAreaWeightedMeanAtTheOutlet) {
    // 1 km cells; the top and middle rows take the rain of station 1 (2 mm a
    // day), the bottom row that of station 2 (10 mm a day), every day of a
    // year.  The subbasins' runoff settles into a cycle of 60 days (the
    // soil columns fill and drain their table layer in turn; the runoff of
    // 20-day spans varies by about 1 %), so over the last 120 days, two
    // whole cycles, the channels neither fill nor empty and the outlet
    // carries the area-weighted mean of the runoff, 3, 2 and 3 km²:
    //   mm:   (3 Qg_1 + 2 Qg_2 + 3 Qg_3) / 8
    //   m³/s: (3 Qg_1 + 2 Qg_2 + 3 Qg_3) × 16.6666667 / 1440
    // A constant inflow of 2.5 m³/s through its own channel into the outlet
    // adds 2.5 × 0.06 × 1440 / 8 = 27 mm a day over the 8 km², or 2.5 m³/s.
    constexpr int kDays = 366;
    constexpr int kLast = 120;
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        AppModel model;
        model.cellsize = 1000;
        Routing routing;
        routing.targetArea = "8";
        routing.moreLines = std::string("ZL 1 = constant 2.5 ") + kChannel2 + "\n";
        Basin(model, 0, routing.Text(), unit);
        RainFile(model, kDays, [](int) { return "2\t10"; },
                 "two stations\nYY\tMM\tDD\tHH\t500\t500\nYY\tMM\tDD\tHH\t601500\t601500\n"
                 "YY\tMM\tDD\tHH\t202500\t200000\nYY\tMM\tDD\tHH\tr1\tr2\n");
        model.Set("model_time", "24\n1\n1\n2020\n24\n31\n12\n2020\n");
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto qg = StepRows(model.Path("qg.stat"));
        const auto routed = StepRows(model.Path("qstat.txt"));
        ASSERT_EQ(qg.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
        double runoff = 0, outlet = 0;  // km²·mm a day, and outlet values
        for (size_t day = kDays - kLast; day < kDays; day++) {
            runoff += (3 * qg[day][0] + 2 * qg[day][1] + 3 * qg[day][2]) / kLast;
            outlet += routed[day][2] / kLast;
        }
        // the runoff differs between the subbasins
        EXPECT_GT(std::fabs(qg.back()[2] - qg.back()[0]), 1.0);
        if (unit == 0)
            EXPECT_NEAR(outlet, runoff / 8 + 27, 1e-3);
        else
            EXPECT_NEAR(outlet, runoff * 16.6666667 / kStepMinutes + 2.5, 1e-4);
    }
}

TEST(RoutedRunoff, RunSplitThroughTheStorageFileEqualsTheWholeRun) {
    constexpr int kDays = 60, kSplit = 30;
    auto rows = [](const AppModel& model) {
        return apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    };
    // 60 days at once, with one thread and with three
    AppModel whole;
    Basin(whole, 0);
    RainFile(whole, kDays, Rain);
    whole.Set("model_time", Period(1, kDays));
    whole.environment = {{"OMP_NUM_THREADS", "1"}};
    RunResult run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto all = rows(whole);
    ASSERT_EQ(all.size(), kHeaderLines + kDays);
    const std::string storage = apptest::ReadFile(whole.Path("storage.txt_0"));
    whole.environment = {{"OMP_NUM_THREADS", "3"}};
    run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(rows(whole), all);
    EXPECT_EQ(apptest::ReadFile(whole.Path("storage.txt_0")), storage);

    // 30 days, then 30 more from the saved state in the same directory
    AppModel split;
    Basin(split, 0);
    RainFile(split, kDays, Rain);
    split.Set("model_time", Period(1, kSplit));
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    Basin(split, 1);
    split.Set("model_time", Period(kSplit + 1, kDays));
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the warm-up is skipped: the channels go on from the saved state
    const auto second = rows(split);
    ASSERT_EQ(second.size(), kHeaderLines + kDays - kSplit);
    for (int day = kSplit + 1; day <= kDays; day++)
        EXPECT_EQ(second[kHeaderLines + static_cast<size_t>(day - kSplit - 1)],
                  all[kHeaderLines + static_cast<size_t>(day - 1)])
            << "day " << day;
    EXPECT_EQ(apptest::ReadFile(split.Path("storage.txt_0")), storage);

    // a longer channel (three times the cells) goes on from the water the
    // saved cells hold, shared out over its own cells (the second leg again,
    // from the end state on purpose)
    std::string other = RoutingSection();
    other.replace(other.find("L=30000"), 7, "L=90000");
    Basin(split, 1, other);
    run = split.Run({"-spinupstate"});
    EXPECT_EQ(run.status, 0) << run.console;
}

TEST(RoutedRunoff, EfficiencyOfASimulationAgainstItself) {
    // The outlet's routed discharge of a first run, written as the observed
    // table of a second, identical run (column 1 for subbasin 3): at lag 0
    // every measure is 1 (the table's 5 decimals leave differences of at
    // most 5e-6 mm against values of several mm); subbasins 1 and 2 have no
    // observations, so nothing can be computed for them (-9999).
    constexpr int kDays = 120;
    AppModel model;
    Basin(model, 0);
    RainFile(model, kDays, Rain);
    model.Set("model_time", Period(1, kDays));
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto lines = apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    ASSERT_EQ(lines.size(), kHeaderLines + kDays);
    std::string observed = "observed outlet discharge\n";
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        std::istringstream row(lines[i]);
        std::string y, m, d, h, q1, q2, q3;
        row >> y >> m >> d >> h >> q1 >> q2 >> q3;
        observed += y + " " + m + " " + d + " " + h + " " + q3 + "\n";
    }
    apptest::WriteText(model.Path("observed.txt"), observed);
    Routing routing;
    routing.observed = "observed.txt\n1\n3 1\n";
    Basin(model, 0, routing.Text());
    run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto withTables = apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    // the rows are those of the first run, then four blocks of 21 lags
    ASSERT_EQ(withTables.size(), kHeaderLines + kDays + 5 + 4 * 21);
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(withTables[i], lines[i]);
    const size_t first = kHeaderLines + kDays;
    for (int block = 0; block < 4; block++)
        EXPECT_EQ(withTables[first + static_cast<size_t>(block) * 22], "----------------------");
    EXPECT_EQ(withTables.back(), "----------------------");
    const char* lagZero[] = {"LIN. R-SQUARE\t0", "LOG. R-SQUARE\t0", "COEFF.VAR.LIN\t0",
                             "COEFF.VAR.LOG\t0"};
    for (int block = 0; block < 4; block++) {
        const std::string& row = withTables[first + static_cast<size_t>(block) * 22 + 11];
        EXPECT_EQ(row, std::string(lagZero[block]) + "\t-9999.0000\t-9999.0000\t1.0000") << block;
        // a day later or earlier the simulation no longer fits as well
        const std::string& later = withTables[first + static_cast<size_t>(block) * 22 + 12];
        EXPECT_EQ(later.find("1.0000"), std::string::npos) << later;
    }
}

TEST(RoutedRunoff, ExternalInflowFollowsTheModelDates) {
    // A dated inflow table with rows at hour 24 like the model's steps, into
    // the outlet through a channel that passes it within its step (1e-7 h
    // storages, 1 mm): the outlet in m³/s is that of a run without it plus
    // the inflow of the day, and a missing value (-9998) counts as 0.
    constexpr int kDays = 5;
    const std::string quick =
        "(km=1e-7, kf=1e-7, bm=20, bf=20, H=5, kstm=40, kstf=40, I=0.01, L=0.001, A=50)";
    auto outlet = [](const AppModel& model) {
        std::vector<double> values;
        for (const auto& row : StepRows(model.Path("qstat.txt"))) values.push_back(row[2]);
        return values;
    };
    AppModel without;
    Basin(without, 0, RoutingSection(), 1);
    RainFile(without, kDays, Rain);
    without.Set("model_time", Period(1, kDays));
    RunResult run = without.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<double> base = outlet(without);

    struct Case {
        const char* label;
        std::string rows;
        int status;
        std::vector<double> inflow;
        std::string message;
    };
    const Case cases[] = {
        {"a row for every day",
         "2019 12 31 24 7\n2020 1 1 24 3\n2020 1 2 24 -9998\n2020 1 3 24 4\n2020 1 4 24 3\n"
         "2020 1 5 24 1.5\n",
         0, {3, 0, 4, 3, 1.5}, ""},
        {"day 3 missing", "2020 1 1 24 3\n2020 1 2 24 3\n2020 1 4 24 3\n2020 1 5 24 3\n", 36, {},
         "error comparing dates in inflow.txt:\n     read: 2020.1.4, 24. h,\nshould be: "
         "2020.1.3, 24. h.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Routing routing;
        routing.moreLines = "ZL 1 = extern inflow.txt 1 5 " + quick + "\n";
        Basin(model, 0, routing.Text(), 1);
        RainFile(model, kDays, Rain);
        apptest::WriteText(model.Path("inflow.txt"), "inflow in m3/s\n" + c.rows);
        model.Set("model_time", Period(1, kDays));
        run = model.Run();
        ASSERT_EQ(run.status, c.status) << run.console;
        if (c.status != 0) {
            EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
            continue;
        }
        const std::vector<double> with = outlet(model);
        ASSERT_EQ(with.size(), base.size());
        for (size_t day = 0; day < with.size(); day++)
            EXPECT_NEAR(with[day] - base[day], c.inflow[day], 2e-5) << "day " << day + 1;
    }
}

namespace {

// The line (counted from 1) of the text that holds needle at its start
// (prefix) or anywhere; 0 when none does.
size_t LineWith(const std::string& text, const std::string& needle, bool prefix = false) {
    const std::vector<std::string> lines = apptest::SplitLines(text);
    for (size_t i = 0; i < lines.size(); i++)
        if (prefix ? lines[i].rfind(needle, 0) == 0 : lines[i].find(needle) != std::string::npos)
            return i + 1;
    return 0;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A restart from the state of another set-up used to be refused with a
// message that read like a damaged file ("error reading the buffer length in
// file storage.txt_0 (position 2)") or showed the soil model's internal
// minutes.  Now it names the storage file, its line and section, the
// subbasin (and routing description), the control-file key with both values
// as the user gives them, and that the state belongs to another set-up.
TEST(RoutedRunoff, StateOfAnotherSetUpIsRefusedNamingTheKeyAndBothValues) {
    AppModel model;
    Basin(model, 0);
    RainFile(model, 4, Rain);
    model.Set("model_time", Period(1, 2));
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string state = apptest::ReadFile(model.Path("storage.txt_0"));

    const std::string suffix = " in the storage file: the saved state belongs to another set-up\n";

    const struct {
        const char* label;
        std::string soil, routing;
        std::string says;
    } cases[] = {
        // subbasin 1's direct-runoff recession constant: 12 h saved, 24 h now
        {"changed recession constant", Replaced(SoilSection(1), "12 12 12", "24 12 12"),
         RoutingSection(),
         "storage.txt_0, line " + std::to_string(LineWith(state, "(kelsqd in min)")) +
             ", section [unsatzon_model], subbasin 1: kelsqd is 24 h in control file model.ctl, "
             "[unsatzon_model], but 12 h" + suffix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Basin(model, 1, c.routing);
        model.Set("unsatzon_model", c.soil);
        model.Set("model_time", Period(3, 4));
        run = model.Run();
        EXPECT_EQ(run.status, 71) << run.console;
        EXPECT_NE(run.console.find(c.says), std::string::npos) << c.says << "\n" << run.console;
        // the failed restart leaves the saved state as it was
        EXPECT_EQ(apptest::ReadFile(model.Path("storage.txt_0")), state);
    }
}
