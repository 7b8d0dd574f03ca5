// Reservoirs and abstractions run through the built program on the small
// routing basin: a reservoir at the outlet of subbasin 3 takes the routed
// outflow of the outlet's description, releases what its rule table says and
// keeps its balance file; abstractions take water at the outlet or transfer
// it to an internal inflow of another description.  A run of the same basin
// without them gives the routed outflow that reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "routing/lakefile.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;
using namespace routbasin;

namespace {

constexpr double kSecondsPerStep = 86400;
// m³ of one mm per step over the outlet's 0.08 km².
constexpr double kM3PerMm = kTotalKm2 * 1000;

// The columns of a balance row after the date.
enum balancecolumn {
    kW = 0,
    kA = 1,
    kV = 2,
    kQinM3 = 3,
    kQinMm = 4,
    kQinM3s = 5,
    kQoutM3 = 6,
    kQoutMm = 7,
    kQoutM3s = 8,
    kIrrigM3 = 9,
    kQgwM3 = 12,
    kEtrM3 = 15,
    kPrecM3 = 18,
    kDvM3 = 21,
    kAbstrM3 = 24,
    kAbstrM3s = 26,
    kErrM3 = 27,
    kBalanceValues = 30
};
const char* const kBalanceHeader =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]"
    "\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]"
    "\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]"
    "\tErr[m3]\tErr[mm]\tErr[m3s]";
// Lines in front of the rows of a balance or abstraction file.
constexpr size_t kFileHeaderLines = 3;

// The values of the rows of a balance or abstraction file, date first.
std::vector<std::vector<double>> FileRows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const auto lines = apptest::SplitLines(apptest::ReadFile(path));
    for (size_t i = kFileHeaderLines; i < lines.size(); i++) {
        std::istringstream in(lines[i]);
        std::vector<double> row;
        double value;
        while (in >> value) row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

// The value columns of a balance file's rows (the date dropped).
std::vector<std::vector<double>> BalanceRows(const std::string& path) {
    auto rows = FileRows(path);
    for (auto& row : rows) row.erase(row.begin(), row.begin() + 4);
    return rows;
}

std::vector<double> OutletColumn(const AppModel& model) {
    std::vector<double> values;
    for (const auto& row : StepRows(model.Path("qstat.txt"))) values.push_back(row.at(2));
    return values;
}

// The lines of a file after its header lines and the first skip rows.
std::vector<std::string> LinesAfter(const std::string& path, size_t header, size_t skip) {
    const auto lines = apptest::SplitLines(apptest::ReadFile(path));
    if (lines.size() < header + skip) return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(header + skip), lines.end());
}

// What a sum or difference of values read from a table may be off by when
// each value may be off by share of itself: share x the sum of their sizes
// plus least.
double RoundingOf(std::initializer_list<double> values, double share, double least) {
    double sum = 0;
    for (double v : values) sum += std::fabs(v);
    return share * sum + least;
}

// Runs the model to its end; false, with the console reported, when it
// ends with another status.
bool RunsToTheEnd(const AppModel& model) {
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    return run.status == 0;
}

double Rain(int day) {
    // wet spells with dry days between them, so that the reservoir fills and
    // empties
    const int phase = day % 13;
    return phase < 2 ? 35.0 + 15 * phase : (phase == 7 ? 10.0 : 0.0);
}

// "SP 1" with its balance file, start volume, nine concentrations and,
// when given, the length of the rule sub-steps.
std::string ReservoirEntry(double V0, const std::string& dTmin = "") {
    std::ostringstream s;
    s << "SP 1 (file = res1.txt V0 = " << V0 << " C0 = 0 0 0 0 0 0 0 0 0"
      << (dTmin.empty() ? "" : " dTmin = " + dTmin) << ")\n";
    return s.str();
}

// The basin over days 1..days with the outlet's description extended by
// more; without more it is the reference run.
void SetUpBasin(AppModel& model, int days, const std::string& more) {
    Routing routing;
    routing.moreLines = more;
    Basin(model, 0, routing.Text());
    RainFile(model, days, Rain);
    model.Set("model_time", Period(1, days));
}

// A level-dependent release: 0 m³/s empty, rising linearly to 0.1 m³/s at
// 20000 m³ (5e-6 m³/s per m³), and 0.1 m³/s up to 1e7 m³.
const char* const kLinearRule = "3\n0 0\n20000 0.1\n1e7 0.1\n\n";

// A channel that passes its inflow within the step: 1e-7 h storages, 1 mm
// (its travel time of a fraction of a second leaves less than 1e-7 of a
// day's water for the next).
const std::string kQuick =
    "(km=1e-7, kf=1e-7, bm=20, bf=20, H=5, kstm=40, kstf=40, I=0.01, L=0.001, A=50)";

// The basin with subbasin 2 as an outlet of its own, routed first, with the
// lines giver in its description, and the outlet 3 draining subbasins 1
// and 3 (0.06 km²) with the lines receiver in its description.
void TransferBasin(AppModel& model, int days, const std::string& giver,
                   const std::string& receiver) {
    Routing routing;
    routing.leading = "TG 2 (A=0.02, v=1)\n" + giver;
    routing.targetArea = "0.06";
    routing.channels = std::string("OL 1 ") + kChannel1 + "\n";
    routing.moreLines = receiver;
    Basin(model, 0, routing.Text());
    RainFile(model, days, Rain);
    model.Set("model_time", Period(1, days));
}

// The routed discharge table's rows of the transfer basin without transfer.
std::vector<std::vector<double>> TransferReference(int days) {
    AppModel reference;
    TransferBasin(reference, days, "", "");
    if (!RunsToTheEnd(reference)) return {};
    return StepRows(reference.Path("qstat.txt"));
}

// Start volume of the lake, m³.
constexpr double kLakeV0 = 30000;

// Lake modelling on: reservoir 1 lies on the two cells of subbasin 3 marked
// 1 in "lake_codes", at 500 m with 2 m of ponding and at 495 m with 7 m (both
// tops at 502 m), starting with 30000 m³ and the level-dependent rule; the
// soil model ponds water and writes its ponding grid every step.  Days
// first..last of the rain of days 1..days; readgrid is the soil model's
// start mode, readLevel the lake start from the level of its cells.
void LakeBasin(AppModel& model, int days, int first, int last, int readgrid = 0,
               int readLevel = 0) {
    Routing routing;
    routing.moreLines = ReservoirEntry(kLakeV0);
    Basin(model, readgrid, routing.Text());
    RainFile(model, days, Rain);
    model.Set("model_time", Period(first, last));
    model.Set("abstraction_rule_reservoir_1", kLinearRule);
    LakeCells(model, {{ND, ND, ND}, {ND, 1, ND}, {ND, 1, ND}}, {{0, 0, 0}, {0, 2, 0}, {0, 7, ND}},
              readLevel);
}

}  // namespace

TEST(ReservoirRun, VolumeBalanceOverManyStepsAndTheWaterItPasses) {
    // 200 days of rain spells.  The reservoir's balance file must close on
    // every row: V(t) - V(t-1) = Qin - Qout - Irrig - Abstr (no lake, so no
    // rain, evaporation or groundwater terms), starting from V0 (the warm-up
    // neither fills nor empties a reservoir that is no lake).  An
    // abstraction of the same description takes 1 % of the stored water a
    // step (residual flow 0, share 0.01, at most 2 mm), recorded in its own
    // file in m³/s.  The routing above the reservoir is that of the run
    // without it, so its inflow is the reference run's outlet (mm over the
    // 0.08 km², 80 m³ per mm), and the outlet it leaves is its release.
    constexpr int kDays = 200;
    constexpr double kV0 = 8000;
    AppModel reference;
    SetUpBasin(reference, kDays, "");
    ASSERT_TRUE(RunsToTheEnd(reference));
    const std::vector<double> routed = OutletColumn(reference);
    ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));

    AppModel model;
    SetUpBasin(model, kDays, "AL 1 = extern abs1.txt 0 0.01 2 mm\n" + ReservoirEntry(kV0));
    model.Set("abstraction_rule_reservoir_1", kLinearRule);
    model.environment = {{"OMP_NUM_THREADS", "1"}};
    ASSERT_TRUE(RunsToTheEnd(model));
    const auto rows = BalanceRows(model.Path("res1.txt"));
    const auto abstracted = FileRows(model.Path("abs1.txt"));
    const std::vector<double> outlet = OutletColumn(model);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(abstracted.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(outlet.size(), static_cast<size_t>(kDays));

    // The file holds 6 significant digits: each value may be off by
    // 5e-6 of itself.
    auto rounding = [](std::initializer_list<double> values) {
        return RoundingOf(values, 5e-6, 1e-9);
    };
    double previous = kV0, in = 0, out = 0, taken = 0, allowed = 0, largest = 0, smallest = 1e30;
    for (size_t t = 0; t < rows.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const auto& r = rows[t];
        ASSERT_EQ(r.size(), static_cast<size_t>(kBalanceValues));
        const double change = r[kV] - previous;
        const double net = r[kQinM3] - r[kQoutM3] - r[kIrrigM3] - r[kAbstrM3];
        const double tolerance =
            rounding({r[kV], previous, r[kQinM3], r[kQoutM3], r[kIrrigM3], r[kAbstrM3]});
        EXPECT_NEAR(change, net, tolerance);
        // the abstraction sees the volume held at the start of the step:
        // 1 % of it, at most 2 mm x 80 m³ per mm = 160 m³
        EXPECT_NEAR(r[kAbstrM3], std::min(160.0, 0.01 * previous),
                    rounding({r[kAbstrM3], 0.01 * previous}));
        in += r[kQinM3];
        out += r[kQoutM3];
        taken += r[kAbstrM3];
        allowed += tolerance;
        previous = r[kV];
        largest = std::max(largest, r[kV]);
        smallest = std::min(smallest, r[kV]);
        // the inflow is the routed outflow of the run without the reservoir,
        // whose table holds 5 decimals of mm
        EXPECT_NEAR(r[kQinM3], routed[t] * kM3PerMm, kM3PerMm * 5e-6 + rounding({r[kQinM3]}));
        // the release leaves the outlet
        EXPECT_NEAR(outlet[t] * kM3PerMm, r[kQoutM3], kM3PerMm * 5e-6 + rounding({r[kQoutM3]}));
        // the abstraction's file holds the Abstr column in m³/s
        EXPECT_NEAR(abstracted[t].at(4) * kSecondsPerStep, r[kAbstrM3],
                    rounding({r[kAbstrM3], r[kAbstrM3]}));
        EXPECT_NEAR(r[kAbstrM3s], r[kAbstrM3] / kSecondsPerStep, rounding({r[kAbstrM3s]}));
        // no lake: no level, no area, no mm columns, and dV and Err stay 0
        for (int c : {kW, kA, kQinMm, kQoutMm, kQgwM3, kEtrM3, kPrecM3, kDvM3, kErrM3})
            EXPECT_EQ(r[static_cast<size_t>(c)], 0.0) << c;
    }
    // over the whole run: stored change = in - out - abstracted
    EXPECT_NEAR(previous - kV0, in - out - taken, allowed);
    // the reservoir did fill and empty, and gave water to the abstraction
    EXPECT_GT(largest, 2 * smallest);
    EXPECT_GT(taken, 100.0);
    EXPECT_GT(in, 1000.0);

    // three threads give the same files
    const std::string balance = apptest::ReadFile(model.Path("res1.txt"));
    const std::string abstraction = apptest::ReadFile(model.Path("abs1.txt"));
    const std::string discharge = apptest::ReadFile(model.Path("qstat.txt"));
    model.environment = {{"OMP_NUM_THREADS", "3"}};
    ASSERT_TRUE(RunsToTheEnd(model));
    EXPECT_EQ(apptest::ReadFile(model.Path("res1.txt")), balance);
    EXPECT_EQ(apptest::ReadFile(model.Path("abs1.txt")), abstraction);
    EXPECT_EQ(apptest::ReadFile(model.Path("qstat.txt")), discharge);
}

TEST(ReservoirRun, DescriptionsWithoutChannelsCloseTheirBooksAtAnySubIntervalCount) {
    // Subbasins 1 and 2 are outlets without a channel of their own, routed
    // before the outlet 3 that drains them through quick channels (their
    // travel time and storage leave less than 1e-7 of a day's water behind):
    // a reservoir at the outlet of 1 (the level-dependent rule), an extern
    // abstraction at the outlet of 2 taking 30 % of its flow.  Every gauge's
    // book closes in every step, whatever the number of sub-intervals the
    // routing splits a step into; the outlet receives what the reservoir
    // releases and what the abstraction leaves, in every sub-interval:
    //   gauge 1:  Qg_1 x 30 m³ = Qout = routed_1 x 30,  V - V_before = Qin - Qout
    //   gauge 2:  Qg_2 x 20 m³ = routed_2 x 20 + abstracted
    //   gauge 3:  routed_3 x 80 = Qg_3 x 30 + routed_1 x 30 + routed_2 x 20
    // (mm a step over 0.03, 0.02 and 0.08 km², 1000 m³ per mm and km²).
    constexpr int kDays = 60;
    constexpr double kV0 = 8000;
    // km² of subbasins 1, 2 and 3 alone, and of the outlet's catchment
    constexpr double kKm2Of1 = 0.03, kKm2Of2 = 0.02, kKm2Of3 = 0.03, kKm2OfOutlet = 0.08;
    auto m3 = [](double mm, double km2) { return mm * km2 * 1000; };
    for (int subIntervals : {1, 2, 24, 240}) {
        SCOPED_TRACE(std::to_string(subIntervals) + " sub-intervals");
        AppModel model;
        Routing routing;
        routing.subIntervals = subIntervals;
        routing.leading = "TG 1 (A=0.03, v=1)\n" + ReservoirEntry(kV0) +
                          "TG 2 (A=0.02, v=1)\nAL 1 = extern abs1.txt 0 0.3 1000 mm\n";
        routing.channels = "OL 1 " + kQuick + "\nOL 2 " + kQuick + "\n";
        Basin(model, 0, routing.Text());
        RainFile(model, kDays, Rain);
        model.Set("model_time", Period(1, kDays));
        model.Set("abstraction_rule_reservoir_1", kLinearRule);
        ASSERT_TRUE(RunsToTheEnd(model));
        const auto qg = StepRows(model.Path("qg.stat"));
        const auto routed = StepRows(model.Path("qstat.txt"));
        const auto balance = BalanceRows(model.Path("res1.txt"));
        const auto abstracted = FileRows(model.Path("abs1.txt"));
        ASSERT_EQ(qg.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(balance.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(abstracted.size(), static_cast<size_t>(kDays));
        // the tables hold 5 or 6 significant digits: each value may be off
        // by 1e-5 of itself
        auto rounding = [](std::initializer_list<double> values) {
            return RoundingOf(values, 1e-5, 1e-6);
        };
        double V = kV0, in = 0, out = 0, stored = 0, taken = 0, released = 0;
        for (size_t t = 0; t < static_cast<size_t>(kDays); t++) {
            SCOPED_TRACE("day " + std::to_string(t + 1));
            const auto& r = balance[t];
            const double qg1 = m3(qg[t][0], kKm2Of1), qg2 = m3(qg[t][1], kKm2Of2);
            const double qg3 = m3(qg[t][2], kKm2Of3);
            const double out1 = m3(routed[t][0], kKm2Of1), out2 = m3(routed[t][1], kKm2Of2);
            const double out3 = m3(routed[t][2], kKm2OfOutlet);
            const double abstractedM3 = abstracted[t].at(4) * kSecondsPerStep;
            EXPECT_NEAR(r[kQinM3], qg1, rounding({r[kQinM3], qg1}));
            EXPECT_NEAR(r[kQoutM3], out1, rounding({r[kQoutM3], out1}));
            EXPECT_NEAR(r[kV] - V, r[kQinM3] - r[kQoutM3],
                        rounding({r[kV], V, r[kQinM3], r[kQoutM3]}));
            EXPECT_NEAR(qg2, out2 + abstractedM3, rounding({qg2, out2, abstractedM3}));
            EXPECT_NEAR(out3, qg3 + out1 + out2, rounding({out3, qg3, out1, out2}));
            in += qg1 + qg2 + qg3;
            out += out3;
            stored += r[kV] - V;
            taken += abstractedM3;
            released += r[kQoutM3];
            V = r[kV];
        }
        // the whole run: the basin's runoff leaves at the outlet, stays in
        // the reservoir or is abstracted; both outlet works did act
        EXPECT_NEAR(in, out + stored + taken, 1e-4 * in);
        EXPECT_GT(taken, 0.05 * in);
        EXPECT_GT(std::fabs(stored), 0.01 * in);
        EXPECT_GT(released, 0.1 * in);
    }
}

TEST(ReservoirRun, ReleaseByTheRuleTable) {
    // Eight days; each release worked out from the rule table, the step's
    // inflow Qin and the volume V of the row before (V0 on day 1), s = 86400:
    // - constant rule, 0.01 m³/s above 0 m³, sub-steps of 60 s: every one of
    //   the 1440 sub-steps releases 0.01 m³/s, so Qout = 0.01 m³/s = 864 m³;
    // - level-dependent rule (5e-6 m³/s per m³ up to 20000 m³), one sub-step
    //   a step (dTmin = 86400 s): w = V + Qin, Qout = 5e-6 w m³/s; with
    //   V0 = 10000 m³ and no inflow day 1 would release 0.05 m³/s = 4320 m³
    //   and keep 5680 m³;
    // - 1 m³/s wanted from 1000 m³: no sub-step can release more than it
    //   holds, so the reservoir passes V + Qin and is empty after each step;
    // - a table ending at 100 m³ below the 5000 m³ held: the reservoir
    //   spills down to its top on day 1, Qout = V0 + Qin - 100, and then
    //   passes its inflow, V staying 100 m³.
    constexpr int kDays = 8;
    struct Case {
        const char* label;
        std::string rule;
        double V0;
        std::string dTmin;
        double (*release)(double V, double Qin);  // m³ of the step
    };
    const Case cases[] = {
        {"constant", "2\n0 0.01\n1e12 0.01\n\n", 1e6, "",
         [](double, double) { return 0.01 * kSecondsPerStep; }},
        {"level-dependent", kLinearRule, 10000, "86400",
         [](double V, double Qin) {
             const double w = V + Qin;
             return (w <= 20000 ? 5e-6 * w : 0.1) * kSecondsPerStep;
         }},
        {"drained empty", "2\n0 1\n1e12 1\n\n", 1000, "",
         [](double V, double Qin) { return V + Qin; }},
        {"full", "2\n0 0\n100 0\n\n", 5000, "", [](double V, double Qin) { return V + Qin - 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        SetUpBasin(model, kDays, ReservoirEntry(c.V0, c.dTmin));
        model.Set("abstraction_rule_reservoir_1", c.rule);
        ASSERT_TRUE(RunsToTheEnd(model));
        const auto rows = BalanceRows(model.Path("res1.txt"));
        ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
        double V = c.V0, inflow = 0;
        for (size_t t = 0; t < rows.size(); t++) {
            const auto& r = rows[t];
            // the release from the rounded V and Qin of the table, against
            // a value rounded itself: twice a table's rounding
            const double expected = c.release(V, r[kQinM3]);
            constexpr double kTwoRoundings = 1e-5;
            EXPECT_NEAR(r[kQoutM3], expected, kTwoRoundings * expected + 1e-6) << "day " << t + 1;
            EXPECT_NEAR(r[kQoutM3s], expected / kSecondsPerStep,
                        kTwoRoundings * expected / kSecondsPerStep)
                << "day " << t + 1;
            V = r[kV];
            inflow += r[kQinM3];
        }
        EXPECT_GT(inflow, 100.0);  // the rain did reach the reservoir
    }
}

TEST(ReservoirRun, BalanceFileAndAbstractionFileLayout) {
    AppModel model;
    SetUpBasin(model, 3, "AL 1 = extern abs1.txt 0 0.5 1 mm\n" + ReservoirEntry(500));
    model.Set("abstraction_rule_reservoir_1", kLinearRule);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"number of abstractions         (AL)  : 1\n",
                                      "number reservoirs              (SP)  : 1\n"}))
        << run.console;
    const auto balance = apptest::SplitLines(apptest::ReadFile(model.Path("res1.txt")));
    ASSERT_EQ(balance.size(), kFileHeaderLines + 3);
    EXPECT_EQ(std::string(kBalanceHeader).size(), 268u);
    EXPECT_EQ(balance[0], kBalanceHeader);
    EXPECT_EQ(balance[1], "reservoir_1");
    EXPECT_EQ(balance[2], kBalanceHeader);
    // date by "%2.0lf", then 34 values by "\t%lg"
    EXPECT_EQ(balance[3].rfind("2020\t 1\t 1\t24\t0\t0\t", 0), 0u) << balance[3];
    EXPECT_EQ(BalanceRows(model.Path("res1.txt"))[0].size(), static_cast<size_t>(kBalanceValues));
    const auto abstraction = apptest::SplitLines(apptest::ReadFile(model.Path("abs1.txt")));
    ASSERT_EQ(abstraction.size(), kFileHeaderLines + 3);
    EXPECT_EQ(abstraction[0], "YY\tMM\tDD\tHH\tm^3/s");
    EXPECT_EQ(abstraction[1], "abstraction_1");
    EXPECT_EQ(abstraction[2], "YY\tMM\tDD\tHH\tm^3/s");
    EXPECT_EQ(abstraction[5].rfind("2020\t 1\t 3\t24\t", 0), 0u) << abstraction[5];
}

TEST(ReservoirRun, FaultsOfReservoirsAndAbstractionsEndTheRun) {
    const std::string entry = ReservoirEntry(500);
    struct Case {
        const char* label;
        std::string more;  // lines of the outlet's description
        const char* rule;  // the reservoir's rule section, null: none
        int status;
        std::vector<std::string> messages;
        const char* abstractionRule = nullptr;  // "[abstraction_rule_abstraction_1]"
    };
    const Case cases[] = {
        {"no start volume",
         "SP 1 (file = res1.txt C0 = 0 0 0 0 0 0 0 0 0)\n",
         kLinearRule,
         35,
         {"for reservoir 1: no \"V0 =\" found!", "Exception 35 caught at top level!"}},
        {"no balance file name",
         "SP 1 (V0 = 5 C0 = 0 0 0 0 0 0 0 0 0)\n",
         kLinearRule,
         35,
         {"for reservoir 1: no \"file =\" found!", "Exception 35 caught at top level!"}},
        {"balance file in a missing folder",
         "SP 1 (file = nofolder/res1.txt V0 = 5 C0 = 0 0 0 0 0 0 0 0 0)\n",
         kLinearRule,
         26,
         {"the folder of an output cannot be written: [routing_model] output file of reservoir 1 "
          "(nofolder/res1.txt) goes into the folder nofolder: No such file or directory",
          "Exception 26 caught at top level!"}},
        {"no rule section",
         entry,
         nullptr,
         34,
         {"section [abstraction_rule_reservoir_1] not found in control file",
          "Exception 34 caught at top level!"}},
        {"a rule row without its value",
         entry,
         "2\n0 0.01\n1e12\n\n",
         17,
         {"error in section [abstraction_rule_reservoir_1] of the control file: row 2 "
          "needs a key and 1 values",
          "Exception 17 caught at top level!"}},
        {"unknown abstraction modus",
         "AL 1 = sideways 1 2 3 mm\n",
         nullptr,
         44,
         {"the modus \"sideways\" is not supported for abstraction 1",
          "Exception 44 caught at top level!"}},
        {"a transfer without its inflow",
         "AL 1 = intern 0 0.5 1 mm\n",
         nullptr,
         303 % 256,
         {"Error in connecting internal abstractions with internal inflows:\n",
          "Internal abstraction AL 1 is not connected to any internal inflow.\n",
          "Exception 303 caught at top level!"}},
        // an intake written with office hours: a flow rule has no schedule
        {"a flow rule with a schedule",
         "AL 1 = extern_with_rule abs1.txt\n",
         nullptr,
         17,
         {"abstraction 1 (extern_with_rule): the line \"WeekDays = 12345\" of section "
          "[abstraction_rule_abstraction_1] sets days or hours of operation, but a flow rule has "
          "no schedule: it takes what its table gives for the flow at the outlet in every step "
          "(WeekDays, start_hour and stop_hour serve reservoirs and "
          "intern_with_rule_from_reservoir)",
          "Exception 17 caught at top level!"},
         "2\n0 1\n100 1\nWeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        SetUpBasin(model, 3, c.more);
        if (c.rule) model.Set("abstraction_rule_reservoir_1", c.rule);
        if (c.abstractionRule) model.Set("abstraction_rule_abstraction_1", c.abstractionRule);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
    }
}

// A misspelt setting of a rule section is refused naming the control file's
// line that holds it, and the key meant: passed over, the reservoir would
// release on every day of the week.
TEST(ReservoirRun, AMisspeltSettingIsRefusedNamingItsLine) {
    AppModel model;
    SetUpBasin(model, 3, ReservoirEntry(500));
    model.Set("abstraction_rule_reservoir_1",
              "2\n0 0.01\n1e12 0.01\nWeekDays = 12345\nstart_hour = 8\nStop_Hour = 17\n\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 17) << run.console;
    // the line of the setting, counted in the control file as written
    const long line =
        apptest::LineOfText(apptest::ReadFile(model.Path("model.ctl")), "Stop_Hour");
    ASSERT_GT(line, 0);
    EXPECT_NE(run.console.find("error in control file model.ctl at line " + std::to_string(line) +
                             ", [abstraction_rule_reservoir_1]: \"Stop_Hour\" is no setting (did "
                             "you mean stop_hour?)"),
              std::string::npos)
        << run.console;
}

TEST(AbstractionRun, TransferMovesWaterBetweenDescriptions) {
    // Subbasin 2 is an outlet of its own (routed first) whose description
    // hands, by the residual-flow rule with residual flow 0, share 0.5 and
    // at most 3 mm a step, A = min(3, 0.5 Av) of its outflow Av to the
    // internal inflow 1 of the outlet 3, through a channel that passes it
    // within its step.  Against the same basin without the
    // transfer (mm over each target's own area):
    //   subbasin 2: Av - A;   outlet 3: + A x 0.02 km² / 0.06 km² = + A / 3.
    constexpr int kDays = 30;
    const auto before = TransferReference(kDays);
    ASSERT_EQ(before.size(), static_cast<size_t>(kDays));
    AppModel model;
    TransferBasin(model, kDays, "AL 1 = intern 0 0.5 3 mm\n", "ZL 1 = intern " + kQuick + "\n");
    ASSERT_TRUE(RunsToTheEnd(model));
    const auto after = StepRows(model.Path("qstat.txt"));
    ASSERT_EQ(after.size(), static_cast<size_t>(kDays));
    int capped = 0;
    for (size_t t = 0; t < before.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const double Av = before[t][1];
        const double A = std::min(3.0, 0.5 * Av);
        capped += A == 3.0;
        EXPECT_NEAR(after[t][1], Av - A, 1e-5);
        EXPECT_NEAR(after[t][2] - before[t][2], A / 3, 2e-5);
        EXPECT_EQ(after[t][0], before[t][0]);  // subbasin 1 is not touched
    }
    EXPECT_GT(capped, 0);
    EXPECT_LT(capped, kDays);
}

TEST(ReservoirRun, RunSplitThroughTheStorageFile) {
    // 40 days at once against 20 days and 20 more from the saved state: the
    // reservoir's rows and the routed discharge of the second half must be
    // those of the whole run.
    constexpr int kDays = 40, kSplit = 20;
    const std::string more = "AL 1 = extern abs1.txt 0 0.01 2 mm\n" + ReservoirEntry(8000);
    auto setUp = [&](AppModel& model, int readgrid, int first, int last) {
        Routing routing;
        routing.moreLines = more;
        Basin(model, readgrid, routing.Text());
        RainFile(model, kDays, Rain);
        model.Set("model_time", Period(first, last));
        model.Set("abstraction_rule_reservoir_1", kLinearRule);
    };
    AppModel whole;
    setUp(whole, 0, 1, kDays);
    ASSERT_TRUE(RunsToTheEnd(whole));
    AppModel split;
    setUp(split, 0, 1, kSplit);
    ASSERT_TRUE(RunsToTheEnd(split));
    setUp(split, 1, kSplit + 1, kDays);
    ASSERT_TRUE(RunsToTheEnd(split));
    for (const char* file : {"res1.txt", "abs1.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(LinesAfter(split.Path(file), kFileHeaderLines, 0),
                  LinesAfter(whole.Path(file), kFileHeaderLines, kSplit));
    }
    EXPECT_EQ(LinesAfter(split.Path("qstat.txt"), kHeaderLines, 0),
              LinesAfter(whole.Path("qstat.txt"), kHeaderLines, kSplit));
    EXPECT_EQ(apptest::ReadFile(split.Path("storage.txt_0")),
              apptest::ReadFile(whole.Path("storage.txt_0")));
}

TEST(ReservoirRun, LakeBalanceAndLevelVolumeTable) {
    // The lake of LakeBasin.  Its level-volume table in "W_V_Table_01.dat"
    // (100 m cells, 10000 m² each):
    //   range 502 - 495 = 7 m: 400 rows of 0.01 m from 502 down to 498.01,
    //   then 3 m / 0.02 = 150 rows from 498 down to 495.02, then 495 with 0;
    //   at 502: 10000 x (2 + 7) = 90000 m³; at 501.99: 10000 x 8.98 = 89800;
    //   at 498 (only the lower cell wet): 10000 x 3 = 30000.
    // The balance file's W column is the level of the volume V: the lower
    // cell alone up to 500 m (V <= 50000: W = 495 + V / 10000), both cells
    // above (W = (V / 10000 + 995) / 2).
    constexpr int kDays = 60;
    AppModel model;
    LakeBasin(model, kDays, 1, kDays);
    model.environment = {{"OMP_NUM_THREADS", "1"}};
    ASSERT_TRUE(RunsToTheEnd(model));

    const auto table = routtest::LevelVolumeRows(model.Path("W_V_Table_01.dat"), 1);
    ASSERT_EQ(table.size(), 551u);
    EXPECT_EQ(table[0], "502\t90000");
    EXPECT_EQ(table[1], "501.99\t89800");
    EXPECT_EQ(table[400], "498\t30000");
    EXPECT_EQ(table[549], "495.02\t200");
    EXPECT_EQ(table[550], "495\t0");

    // Between two routing steps the soil model changes the ponding water of
    // the lake cells; the lake takes its volume back from them, so its
    // volume must close with the rain on the wet cells, the groundwater
    // exchange and the evaporation besides inflow and release:
    //   V(t) - V(t-1) = Qin - Qout + PREC + QGW - ETR - Irrig - Abstr,
    // which the file also states as dV, leaving Err = 0.
    const auto rows = BalanceRows(model.Path("res1.txt"));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
    double previous = kLakeV0, rain = 0;
    for (size_t t = 0; t < rows.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const auto& r = rows[t];
        const double V = r[kV];
        const double net =
            r[kQinM3] - r[kQoutM3] + r[kPrecM3] + r[kQgwM3] - r[kEtrM3] - r[kIrrigM3] - r[kAbstrM3];
        const double scale = std::fabs(V) + std::fabs(previous) + std::fabs(r[kQinM3]) +
                             std::fabs(r[kQoutM3]) + std::fabs(r[kPrecM3]) + std::fabs(r[kQgwM3]) +
                             std::fabs(r[kEtrM3]);
        EXPECT_NEAR(V - previous, net, 5e-6 * scale);
        EXPECT_NEAR(r[kDvM3], net, 5e-6 * scale);
        EXPECT_NEAR(r[kErrM3], 0.0, 5e-6 * scale);
        previous = V;
        rain += r[kPrecM3];
        const double W = V <= 50000 ? 495 + V / 10000 : (V / 10000 + 995) / 2;
        EXPECT_NEAR(r[kW], W, 1e-5 * W);
        // the wet lake cells, and the terms in mm over them
        EXPECT_TRUE(r[kA] == 10000 || r[kA] == 20000) << r[kA];
        EXPECT_NEAR(r[kQinMm], r[kQinM3] / r[kA] * 1000, 1e-5 * r[kQinMm] + 1e-9);
    }
    EXPECT_GT(rain, 1000.0);  // it did rain on the lake

    // the soil model works on the lake cells in parallel: three threads
    // give the same lake
    const std::string balance = apptest::ReadFile(model.Path("res1.txt"));
    model.environment = {{"OMP_NUM_THREADS", "3"}};
    ASSERT_TRUE(RunsToTheEnd(model));
    EXPECT_EQ(apptest::ReadFile(model.Path("res1.txt")), balance);
}

TEST(AbstractionRun, ReservoirFeedsATransferByItsRule) {
    // Reservoir 1 at the outlet of subbasin 2 (1e6 m³, so it never runs dry
    // in 20 days) releases 0.01 m³/s by its rule, and abstraction 1 takes
    // 0.02 m³/s from it by the abstraction's rule (volume-keyed, in every
    // 60 s sub-step) and hands it to the internal inflow 1 of the outlet 3:
    //   release:     0.01 m³/s = 864 m³ a day = 864 / 20 = 43.2 mm over 0.02 km²;
    //   abstraction: 0.02 m³/s = 1728 m³ a day, over the outlet's 0.06 km²
    //                1728 / 60 = 28.8 mm more than without it.
    constexpr int kDays = 20;
    const auto before = TransferReference(kDays);
    ASSERT_EQ(before.size(), static_cast<size_t>(kDays));
    AppModel model;
    TransferBasin(model, kDays,
                  "AL 1 (modus = intern_with_rule_from_reservoir)\n"
                  "SP 1 (file = res2.txt V0 = 1e6 C0 = 0 0 0 0 0 0 0 0 0)\n",
                  "ZL 1 = intern " + kQuick + "\n");
    model.Set("abstraction_rule_reservoir_1", "2\n0 0.01\n1e12 0.01\n\n");
    model.Set("abstraction_rule_abstraction_1", "2\n0 0.02\n1e12 0.02\n\n");
    ASSERT_TRUE(RunsToTheEnd(model));
    const auto after = StepRows(model.Path("qstat.txt"));
    const auto rows = BalanceRows(model.Path("res2.txt"));
    ASSERT_EQ(after.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
    double previous = 1e6;
    for (size_t t = 0; t < rows.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const auto& r = rows[t];
        EXPECT_NEAR(r[kQoutM3], 864, 1e-3);
        EXPECT_NEAR(r[kAbstrM3], 1728, 1e-3);
        EXPECT_NEAR(r[kV] - previous, r[kQinM3] - r[kQoutM3] - r[kAbstrM3],
                    5e-6 * (r[kV] + previous));
        previous = r[kV];
        EXPECT_NEAR(after[t][1], 43.2, 1e-5);
        EXPECT_NEAR(after[t][2] - before[t][2], 28.8, 2e-5);
    }
}

TEST(AbstractionRun, FromFileTakesTheDatedAmounts) {
    // Abstraction 1 at the outlet takes the amounts of a dated table (m³/s,
    // value column 0 after the date): v m³/s over the outlet's 0.08 km² are
    // v x 0.06 x 1440 / 0.08 = 1080 v mm a step, never more than the outlet
    // carries.  Against the run without it: outlet - min(outlet, 1080 v);
    // its file records the amount taken in m³/s.
    constexpr int kDays = 6;
    const double amounts[kDays] = {0.001, 0, 0.002, 1, 0.0005, 0.003};
    std::string table = "abstraction in m3/s\n2019 12 31 24 5\n";
    for (int day = 1; day <= kDays; day++)
        table += "2020 1 " + std::to_string(day) + " 24 " + std::to_string(amounts[day - 1]) + "\n";
    AppModel reference;
    SetUpBasin(reference, kDays, "");
    ASSERT_TRUE(RunsToTheEnd(reference));
    AppModel model;
    SetUpBasin(model, kDays,
               "AL 1 = from_file input_file = taken.txt column = 0 output = abs1.txt\n");
    apptest::WriteText(model.Path("taken.txt"), table);
    ASSERT_TRUE(RunsToTheEnd(model));
    const std::vector<double> before = OutletColumn(reference), after = OutletColumn(model);
    const auto recorded = FileRows(model.Path("abs1.txt"));
    ASSERT_EQ(after.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kDays));
    for (size_t t = 0; t < before.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const double taken = std::min(before[t], 1080 * amounts[t]);
        EXPECT_NEAR(after[t], before[t] - taken, 1e-5);
        EXPECT_NEAR(recorded[t].at(4), taken / 1080, 1e-8 + 1e-5 * taken / 1080);
    }
    // day 4 asked for more than there was: the outlet ran dry
    EXPECT_NEAR(after[3], 0.0, 1e-5);

    // a table without the start date ends the run
    apptest::WriteText(model.Path("taken.txt"), "abstraction in m3/s\n2020 1 2 24 5\n");
    const RunResult run = model.Run(/*extraArgs=*/{}, "", /*writeFiles=*/false);
    EXPECT_EQ(run.status, 38) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"starting date 1.1.2020, 24. h in taken.txt not found.",
                                      "Exception 38 caught at top level!"}))
        << run.console;
}

TEST(ReservoirRun, LakeRunSplitThroughTheStorageFile) {
    // 40 days at once against 20 days and 20 more from the saved state (the
    // soil model's grids, the lake's level from its cells, the routing
    // section with the lake's volume).  The ponding grid is written before
    // the routing's step, so it misses the lake's last inflow and release;
    // the continued run must still go on with the lake the whole run had.
    constexpr int kDays = 40, kSplit = 20;
    AppModel whole;
    LakeBasin(whole, kDays, 1, kDays);
    ASSERT_TRUE(RunsToTheEnd(whole));
    AppModel split;
    LakeBasin(split, kDays, 1, kSplit);
    ASSERT_TRUE(RunsToTheEnd(split));
    LakeBasin(split, kDays, kSplit + 1, kDays, 1, 1);
    ASSERT_TRUE(RunsToTheEnd(split));

    const auto wholeRows = BalanceRows(whole.Path("res1.txt"));
    const auto splitRows = BalanceRows(split.Path("res1.txt"));
    ASSERT_EQ(wholeRows.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(splitRows.size(), static_cast<size_t>(kDays - kSplit));
    for (size_t t = 0; t < splitRows.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(kSplit + 1 + t));
        const auto& s = splitRows[t];
        const auto& w = wholeRows[kSplit + t];
        // every column but the error, which is 0 up to the rounding of sums
        for (size_t c = 0; c < static_cast<size_t>(kErrM3); c++) EXPECT_EQ(s[c], w[c]) << c;
        EXPECT_NEAR(s[kErrM3], 0.0, 1e-6);
    }
    EXPECT_EQ(LinesAfter(split.Path("qstat.txt"), kHeaderLines, 0),
              LinesAfter(whole.Path("qstat.txt"), kHeaderLines, kSplit));
}

TEST(ReservoirRun, CtrlCFlushWritesTheRowsSoFar) {
    // The run waits for a coupled program's semaphore file at every step,
    // which lets the test press Ctrl-C while step 2 waits; the dialogue comes
    // at the start of step 3, where choice 3 writes the buffered balance rows
    // of steps 1 and 2 and the run goes on.  At the end the file holds every
    // step once, in order.
    constexpr int kDays = 4;
    const char* const waiting = "waiting for external synchronisation file sem.txt...";
    AppModel model;
    SetUpBasin(model, kDays, ReservoirEntry(8000));
    model.Set("abstraction_rule_reservoir_1", kLinearRule);
    // every step, 50 ms between two looks for the file, no grids exchanged
    model.Set("ExternalCoupling", "1\nsem.txt\n50000\nI\n60\n0\n0\n0\ninform.sem\nready\n");
    apptest::LiveRun live(model);
    size_t pos = live.WaitFor(waiting);
    ASSERT_NE(pos, std::string::npos) << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    pos = live.WaitFor(waiting, pos);  // step 2
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Interrupt();
    pos = live.WaitFor("Ctrl-C pressed while waiting for sem.txt", pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    live.Send("1\n");
    pos = live.WaitFor("Ctrl-C: cancel the model? ", pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Send("3\n");
    pos = live.WaitFor("res1.txt (2097152 buffersize)", pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
    EXPECT_NE(live.console.rfind("flushing to disk: ", pos), std::string::npos);
    // once step 3 waits, the rows of the steps done are on disk
    for (int step = 3; step <= kDays; step++) {
        pos = live.WaitFor(waiting, pos);
        ASSERT_NE(pos, std::string::npos) << live.console;
        if (step == 3) {
            EXPECT_EQ(BalanceRows(model.Path("res1.txt")).size(), 2u);
        }
        apptest::WriteText(model.Path("sem.txt"), "go");
    }
    ASSERT_EQ(live.Finish(), 0) << live.console;
    const auto rows = FileRows(model.Path("res1.txt"));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
    for (int day = 1; day <= kDays; day++) EXPECT_EQ(rows[day - 1].at(2), day);
}

TEST(ReservoirRun, IrrigationDrawsOnTheReservoir) {
    // The three cells of subbasin 3 are irrigated from surface water with
    // 10 mm on 2 and 3 January and on 20 to 23 January; the reservoir at the
    // outlet (1e6 m³, 0.01 m³/s released) offers its water to irrigation
    // after every step, so it covers the whole request:
    //   10 mm x 3 cells x 10000 m² = 300 m³ on each irrigation day
    // (0.00347222 m³/s), none on the other days, and the balance closes
    // with the irrigation term.
    constexpr int kDays = 25;
    const std::vector<int> irrigationDays = {2, 3, 20, 21, 22, 23};
    AppModel model;
    SetUpBasin(model, kDays, ReservoirEntry(1e6));
    model.Set("abstraction_rule_reservoir_1", "2\n0 0.01\n1e12 0.01\n\n");
    for (auto& section : model.sections) {
        std::string& s = section.second;
        if (section.first == "standard_grids") {
            s.replace(0, s.find('\n'), "12");
            s += "irr.asc irrigation_codes fillcode=0\n";
        }
    }
    model.WriteGrid("irr.asc", {{0, 0, 0}, {0, 1, 0}, {1, 1, ND}});
    model.Set("irrigation", "1\n1440\ngw.stat 0\nsw.stat 2001\n");
    std::string rule = "1\n1 fixed 1 2 30 10 " + std::to_string(irrigationDays.size());
    for (int day : irrigationDays) rule += " 1 " + std::to_string(day) + " 10";
    model.Set("irrigation_table", rule + "\n");
    ASSERT_TRUE(RunsToTheEnd(model));
    const auto rows = BalanceRows(model.Path("res1.txt"));
    const auto irrigated = StepRows(model.Path("sw.stat"));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(irrigated.size(), static_cast<size_t>(kDays));
    double previous = 1e6;
    for (int day = 1; day <= kDays; day++) {
        SCOPED_TRACE("day " + std::to_string(day));
        const auto& r = rows[static_cast<size_t>(day - 1)];
        const bool irrigating =
            std::find(irrigationDays.begin(), irrigationDays.end(), day) != irrigationDays.end();
        EXPECT_EQ(irrigated[static_cast<size_t>(day - 1)].at(2), irrigating ? 10.0 : 0.0);
        // the file holds 6 significant digits
        EXPECT_NEAR(r[kIrrigM3], irrigating ? 300.0 : 0.0, 1e-3);
        EXPECT_NEAR(r[kIrrigM3 + 2], irrigating ? 300.0 / kSecondsPerStep : 0.0, 1e-8);
        EXPECT_NEAR(r[kV] - previous, r[kQinM3] - r[kQoutM3] - r[kIrrigM3],
                    5e-6 * (r[kV] + previous));
        previous = r[kV];
    }
}

TEST(ReservoirRun, TwoReservoirsInARow) {
    // Two reservoirs in one description: the second takes what the first
    // releases (each a volume-dependent rule), and each closes its own
    // balance; the outlet carries the second one's release.
    constexpr int kDays = 30;
    AppModel model;
    SetUpBasin(model, kDays,
               ReservoirEntry(10000) + "SP 2 (file = res2.txt V0 = 3000 C0 = 0 0 0 0 0 0 0 0 0)\n");
    model.Set("abstraction_rule_reservoir_1", kLinearRule);
    model.Set("abstraction_rule_reservoir_2", "2\n0 0\n50000 0.2\n\n");
    ASSERT_TRUE(RunsToTheEnd(model));
    const auto first = BalanceRows(model.Path("res1.txt"));
    const auto second = BalanceRows(model.Path("res2.txt"));
    const std::vector<double> outlet = OutletColumn(model);
    ASSERT_EQ(first.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(second.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(outlet.size(), static_cast<size_t>(kDays));
    double V1 = 10000, V2 = 3000;
    for (size_t t = 0; t < first.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        const auto &a = first[t], &b = second[t];
        EXPECT_NEAR(b[kQinM3], a[kQoutM3], 5e-6 * a[kQoutM3]);
        EXPECT_NEAR(a[kV] - V1, a[kQinM3] - a[kQoutM3], 5e-6 * (a[kV] + V1 + a[kQinM3]));
        EXPECT_NEAR(b[kV] - V2, b[kQinM3] - b[kQoutM3], 5e-6 * (b[kV] + V2 + b[kQinM3]));
        EXPECT_NEAR(outlet[t] * kM3PerMm, b[kQoutM3], kM3PerMm * 5e-6 + 5e-6 * b[kQoutM3]);
        V1 = a[kV];
        V2 = b[kV];
    }
}

TEST(ReservoirRun, FaultsOfLakeCellsEndTheRun) {
    // The lake of LakeBasin with other ponding or lake cells.
    struct Case {
        const char* label;
        std::vector<std::vector<double>> lake, maxPonding;
        int status;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        // tops 500 + 2 = 502 (row 2) and 495 + 6 = 501 (row 3)
        {"tops differ",
         {{ND, ND, ND}, {ND, 1, ND}, {ND, 1, ND}},
         {{0, 0, 0}, {0, 2, 0}, {0, 6, ND}},
         213,
         {"\n============== ERROR ====================\nError in initialization for lake 1.All "
          "Cells for a lake must have the same Altitude value for DEM + MAXPOND\nValue at row 3, "
          "col 2 is 501\nbut first value of dhm for this lake was 502\n\n\n"
          "=======================================\n",
          "Exception 213 caught at top level!"}},
        // all tops at 522, but the first lake cell lies in subbasin 1
        {"a lake cell outside the target subbasin",
         {{1, ND, ND}, {ND, 1, ND}, {ND, 1, ND}},
         {{2, 0, 0}, {0, 22, 0}, {0, 27, ND}},
         224,
         {" error in routing description or LAKE grid:\n Lake 1 must be located completely within "
          "subbasin 3.",
          "Exception 224 caught at top level!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        LakeBasin(model, 3, 1, 3);
        model.WriteGrid("lake.asc", c.lake);
        model.WriteGrid("maxpond.asc", c.maxPonding);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
    }
}
