// Routing over several years through the built program: the outlet of the
// small routing basin holds a lake (or a reservoir) that fills up to its full
// level, subbasin 2, routed after it, a second one that its rule empties again
// and again and that feeds a transfer to the outlet.  Every balance row must
// close, nothing may turn negative or stand above the full level, and a run
// in yearly legs through the storage content file must be the run at once.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;
using namespace routbasin;

namespace {

// Three years from 1 January 2020 (a leap year).
constexpr int kFirstYear = 2020, kLastYear = 2022, kDays = 366 + 365 + 365;
// Full volumes of the lakes, m³ (100 m cells): lake 1 on a cell at 500 m with
// 2 m of ponding and one at 495 m with 7 m, lake 2 on a cell at 530 m with 3 m.
constexpr double kFull1 = 10000 * (2 + 7), kFull2 = 10000 * 3;
constexpr double kTop1 = 502, kTop2 = 533;
// The rows of a balance file: date, then these columns.
enum column { kW = 4, kA, kV, kQin, kQout = kQin + 3, kIrrig = kQout + 3, kQgw = kIrrig + 3,
              kEtr = kQgw + 3, kPrec = kEtr + 3, kDv = kPrec + 3, kAbstr = kDv + 3,
              kErr = kAbstr + 3 };

// A channel that passes its inflow within the step.
const std::string kQuick =
    "(km=0.01, kf=0.01, bm=20, bf=20, H=5, kstm=40, kstf=40, I=0.01, L=1000, A=50)";

// Rain spells of three days every nine days, and a storm every 40 days.
double Rain(int day) {
    if (day % 40 == 0) return 120;
    const int phase = day % 9;
    return phase < 3 ? 15.0 + 10 * phase : 0.0;
}

std::string Entry(int number, const std::string& file, double V0) {
    std::ostringstream s;
    s << "SP " << number << " (file = " << file << " V0 = " << V0
      << " C0 = 0 0 0 0 0 0 0 0 0)\n";
    return s.str();
}

// The outlet 3 (subbasins 1 and 3) with the internal inflow 1 and reservoir
// 1, which releases almost nothing; then subbasin 2, whose reservoir 2
// releases 0.005 m³/s and gives by the residual-flow rule half of what it
// holds, at most 3 mm a day, to the inflow 1.  With lakes, reservoir 1 is the
// lake of the two middle cells of subbasin 3, reservoir 2 the lake of the
// corner cell of subbasin 2.  Years firstYear..lastYear; a later leg starts
// from the saved state (readgrid 1, the lakes from the level of their cells).
void LongBasin(AppModel& model, bool lakes, int firstYear, int lastYear) {
    const int readgrid = firstYear == kFirstYear ? 0 : 1;
    Routing routing;
    routing.targetArea = "0.06";
    routing.channels = std::string("OL 1 ") + kChannel1 + "\n";
    routing.moreLines = "ZL 1 = intern " + kQuick + "\n" + Entry(1, "lake1.txt", 85000) +
                        "TG 2 (A=0.02, v=1)\nAL 1 = intern 0 0.5 3 mm\n" +
                        Entry(2, "lake2.txt", 3000);
    Basin(model, readgrid, routing.Text());
    RainFile(model, kDays, Rain);
    model.Set("model_time", "24\n1\n1\n" + std::to_string(firstYear) + "\n24\n31\n12\n" +
                                std::to_string(lastYear) + "\n");
    model.Set("abstraction_rule_reservoir_1", "2\n0 0\n1e5 0.001\n\n");
    model.Set("abstraction_rule_reservoir_2", "2\n0 0.005\n1e5 0.005\n\n");
    if (lakes)
        LakeCells(model, {{ND, ND, 2}, {ND, 1, ND}, {ND, 1, ND}}, {{0, 0, 3}, {0, 2, 0}, {0, 7, ND}},
                  readgrid);
}

// The lines of a file after its first header lines.
std::vector<std::string> Rows(const std::string& path, size_t header) {
    const auto lines = apptest::SplitLines(apptest::ReadFile(path));
    if (lines.size() < header) return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(header), lines.end());
}

std::vector<double> Values(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    double v;
    while (in >> v) values.push_back(v);
    return values;
}

// The rows of the balance, abstraction-free statistic files of a run.
struct Outputs {
    std::vector<std::string> discharge, lake1, lake2;
    void Append(const AppModel& model) {
        for (const auto& [rows, file, header] :
             {std::tuple{&discharge, "qstat.txt", kHeaderLines},
              std::tuple{&lake1, "lake1.txt", size_t{3}}, std::tuple{&lake2, "lake2.txt", size_t{3}}}) {
            const auto more = Rows(model.Path(file), header);
            rows->insert(rows->end(), more.begin(), more.end());
        }
    }
};

bool Runs(const AppModel& model) {
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    return run.status == 0;
}

class LongRun : public ::testing::TestWithParam<bool> {};

}  // namespace

// Every balance row closes: V(t) - V(t-1) = Qin - Qout + PREC + QGW - ETR -
// Irrig - Abstr, and the file says so in dV with Err at rounding.  A lake
// never stands above its full level: what would lie above it leaves at its
// outlet in the step, also the rain on a lake that stood full, which the
// soil model ran over the largest ponding of its cells (counted once, as
// rain, and not again as inflow).  No volume and no routed discharge is
// negative; an emptied reservoir holds exactly 0.
TEST_P(LongRun, BalancesCloseAndNothingTurnsNegative) {
    const bool lakes = GetParam();
    AppModel model;
    LongBasin(model, lakes, kFirstYear, kLastYear);
    ASSERT_TRUE(Runs(model));
    Outputs out;
    out.Append(model);
    ASSERT_EQ(out.discharge.size(), static_cast<size_t>(kDays));
    for (const std::string& line : out.discharge)
        for (double q : Values(line)) EXPECT_GE(q, 0.0) << line;

    struct Lake {
        const std::vector<std::string>& rows;
        double V0, full, top;
    };
    int emptied = 0, full = 0;
    for (const Lake& lake : {Lake{out.lake1, 85000, kFull1, kTop1},
                             Lake{out.lake2, 3000, kFull2, kTop2}}) {
        ASSERT_EQ(lake.rows.size(), static_cast<size_t>(kDays));
        double previous = lake.V0;
        for (size_t t = 0; t < lake.rows.size(); t++) {
            SCOPED_TRACE(lake.rows[t]);
            const std::vector<double> r = Values(lake.rows[t]);
            ASSERT_EQ(r.size(), 34u);
            const double V = r[kV];
            const double net = r[kQin] - r[kQout] + r[kPrec] + r[kQgw] - r[kEtr] - r[kIrrig] -
                               r[kAbstr];
            // the file's six significant digits
            const double rounding = 5e-6 * (V + previous + r[kQin] + r[kQout] + r[kPrec] +
                                            std::fabs(r[kQgw]) + r[kEtr] + r[kAbstr]) +
                                    1e-9;
            EXPECT_GE(V, 0.0);
            EXPECT_GE(r[kQout], 0.0);
            EXPECT_GE(r[kAbstr], 0.0);
            emptied += V == 0;
            if (lakes) {
                EXPECT_NEAR(r[kDv], net, rounding);
                EXPECT_NEAR(r[kErr], 0.0, rounding);
                EXPECT_NEAR(V - previous, r[kDv], rounding);
                EXPECT_LE(V, lake.full);
                EXPECT_LE(r[kW], lake.top + 1e-9);
                full += V == lake.full;
            } else {
                EXPECT_NEAR(V - previous, net, rounding);
            }
            previous = V;
        }
    }
    EXPECT_GT(emptied, 0);
    if (lakes) {
        EXPECT_GT(full, 0);
    }
}

// Two balance rows are the same: every value, except that dV and Err, the
// sums of the terms that cancel to rounding at a lake's full level, may differ
// by rounding (1e-9 m³): the soil model sets the lake cells' soil up again at
// a restart, which moves the last bits of the water it leaves on them.
void ExpectSameRow(const std::string& legs, const std::string& once) {
    const std::vector<double> a = Values(legs), b = Values(once);
    ASSERT_EQ(a.size(), b.size()) << legs << "\n" << once;
    for (size_t i = 0; i < a.size(); i++) {
        const bool sum = (i >= kDv && i < kDv + 3) || (i >= kErr && i < kErr + 3);
        if (sum)
            EXPECT_NEAR(a[i], b[i], 1e-9) << "column " << i << "\n" << legs << "\n" << once;
        else
            EXPECT_EQ(a[i], b[i]) << "column " << i << "\n" << legs << "\n" << once;
    }
}

// The same years in three legs, each from the state the last one saved,
// give the rows of the run at once on every day.
TEST_P(LongRun, YearlyLegsAreTheRunAtOnce) {
    const bool lakes = GetParam();
    AppModel whole;
    LongBasin(whole, lakes, kFirstYear, kLastYear);
    ASSERT_TRUE(Runs(whole));
    Outputs once;
    once.Append(whole);
    AppModel legs;
    Outputs chain;
    for (int year = kFirstYear; year <= kLastYear; year++) {
        LongBasin(legs, lakes, year, year);
        ASSERT_TRUE(Runs(legs));
        chain.Append(legs);
    }
    ASSERT_EQ(once.discharge.size(), static_cast<size_t>(kDays));
    for (size_t t = 0; t < once.discharge.size(); t++) {
        SCOPED_TRACE("day " + std::to_string(t + 1));
        EXPECT_EQ(chain.discharge.at(t), once.discharge[t]);
        ExpectSameRow(chain.lake1.at(t), once.lake1[t]);
        ExpectSameRow(chain.lake2.at(t), once.lake2[t]);
    }
}

INSTANTIATE_TEST_SUITE_P(Reservoirs, LongRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Lakes" : "Reservoirs"; });
