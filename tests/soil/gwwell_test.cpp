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
    [](const ::testing::TestParamInfo<WellCase>& info) {
        std::string name = info.param.label;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

}  // namespace
}  // namespace gwtest
