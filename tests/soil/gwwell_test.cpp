// A well that asks for more than its aquifer holds: it takes what the cell
// holds above the layer's bottom and what flows to it, the head stops at the
// bottom, and the end of the run reports once what the well could not pump.
// The wells lie in layer 2 (heads start at 99 m, its top at 90 m, its bottom
// at 80 m), which keeps its own heads from sub-step to sub-step.
#include <cstdlib>
#include <string>

#include "gwfixture.h"

namespace gwtest {
namespace {

constexpr double kBottom = 80.0;
constexpr double kStartHead = 99.0;
constexpr double kSecondsPerDay = 86400;

// A test name from a case's label, its blanks as underscores.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.label;
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

struct WellCase {
    const char* label;
    int size;          // size x size cells of 10 m, the well in the middle
    double rate;       // m/s over the cell
    int subSteps;
    bool shortfall;    // the well runs out of water
};

class GwWellTest : public GwTest, public ::testing::WithParamInterface<WellCase> {};

TEST_P(GwWellTest, AWellTakesNoMoreThanItsAquiferHolds) {
    const WellCase& k = GetParam();
    rows = cols = k.size;
    storage = 0.1;
    subSteps = k.subSteps;
    section.maxerror = "1e-10";
    section.maxiter = 2000;
    AddStandardGrids(2);
    const int mid = (k.size + 1) / 2;
    Grid("gw_boundary_fix_q_2")[mid][mid] = k.rate;
    ASSERT_EQ(Build(), 0) << console.str();
    constexpr int kDays = 3;
    RunSteps(kDays);
    double** h = Grid("gw_head_2");
    double released = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) {
            EXPECT_GE(h[r][c], kBottom - 1e-9) << r << " " << c;
            released += (kStartHead - h[r][c]) * storage * 100;
        }
    const double wellHead = h[mid][mid];
    const double asked = -k.rate * 100 * kDays * kSecondsPerDay;
    Release();
    const std::string text = console.str();
    const size_t at = text.find("could not pump ");
    if (!k.shortfall) {
        EXPECT_EQ(at, std::string::npos) << text;
        EXPECT_NEAR(released, asked, 1e-6 * asked);
        return;
    }
    // the aquifer is empty at the well; what it gave plus what the report
    // names is what the well asked for
    EXPECT_NEAR(wellHead, kBottom, 1e-6);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("could not pump ", at + 1), std::string::npos) << text;
    const std::string cell = "the well of layer 2 at row " + std::to_string(mid) + ", column " +
                             std::to_string(mid) + " (rate -0.001 m/s)";
    EXPECT_NE(text.find(cell), std::string::npos) << text;
    EXPECT_NE(text.find("from 1.1.2020, 0 h on"), std::string::npos) << text;
    const double unpumped = std::atof(text.c_str() + at + std::string("could not pump ").size());
    EXPECT_NEAR(released + unpumped, asked, 1e-5 * asked);
}

INSTANTIATE_TEST_SUITE_P(
    Wells, GwWellTest,
    ::testing::Values(
        // one cell holding 0.1 x 19 m x 100 m2 = 190 m3, asked for 8640 m3 a day
        WellCase{"lone cell", 1, -1e-3, 1, true},
        // 5 x 5 cells hold 4750 m3 and pass it to the well in hourly steps
        WellCase{"cells around", 5, -1e-3, 24, true},
        // a rate within the aquifer's means: all of it, no report
        WellCase{"within its means", 5, -1e-6, 24, false}),
    CaseName<WellCase>);

// What a soil column could not give of the aquifer's exchange stays booked:
// the soil model leaves it in "baseflow" before the aquifer's sub-step, the
// aquifer adds it to the exchange it asks for next and starts layer 1 that
// much lower (never below the bottom on that account), so that no well or
// neighbour takes the same water twice.  One cell: soil table 1 m deep (head
// 99 m), layer 1 reaches down to the soil's depth of 10 m (bottom 90 m): it
// holds 900 mm above its bottom.
constexpr double kSoilHead = 99.0;
constexpr double kLayer1Bottom = 90.0;
constexpr double kMmPerM = 1000.0;

struct OwedCase {
    const char* label;
    double owed;         // mm the column could not give (negative: not take)
    double wellRate;     // m/s over the cell, 0: no well
    double startHead;    // m, worked out by hand
    double asked;        // mm asked of the column for the next sub-step
};

class GwOwedTest : public GwTest, public ::testing::WithParamInterface<OwedCase> {};

TEST_P(GwOwedTest, TheColumnsDebtIsAskedForAgainAndLowersTheHead) {
    const OwedCase& k = GetParam();
    rows = cols = 1;
    subSteps = 1;
    section.layers = 1;
    AddStandardGrids(1);
    if (k.wellRate != 0) Grid("gw_boundary_fix_q_1")[1][1] = k.wellRate;
    ASSERT_EQ(Build(), 0) << console.str();
    // the soil model's sub-step before the aquifer's
    Grid("baseflow")[1][1] = k.owed;
    RunSteps(1);
    // the exchange the column is asked for is its debt and the water
    // layer 1 released from the lowered start head
    const double head = Grid("gw_head_1")[1][1];
    EXPECT_NEAR(Grid("baseflow")[1][1], k.asked, 1e-6);
    EXPECT_NEAR(Grid("baseflow")[1][1], k.owed + (k.startHead - head) * storage * kMmPerM, 1e-6);
    EXPECT_GE(head, kLayer1Bottom - 1e-9);
    if (k.wellRate == 0) {
        EXPECT_NEAR(head, k.startHead, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Debts, GwOwedTest,
    ::testing::Values(
        // 20 mm owed lower the head by 0.2 m; nothing else moves
        OwedCase{"owed", 20, 0, kSoilHead - 0.2, 20},
        // a column that could not take 50 mm: the head starts 0.5 m higher
        OwedCase{"not taken", -50, 0, kSoilHead + 0.5, -50},
        // more owed than the cell holds: the head starts at the bottom and
        // the whole debt stays asked for
        OwedCase{"beyond the bottom", 2000, 0, kLayer1Bottom, 2000},
        // a well asking 86 m a day empties the cell down to its bottom: of
        // the 900 mm above it, 200 mm are owed already and 700 mm are new
        OwedCase{"greedy well", 200, -1e-3, kSoilHead - 2, 900}),
    CaseName<OwedCase>);

}  // namespace
}  // namespace gwtest
