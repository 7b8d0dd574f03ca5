// Soil heat transport and the temperature pre-SpinUp through the program: a
// 3 x 3 basin with a four-layer soil, the air temperature from one station.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "soilbasin.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// "[heat_transfer]": switch, method, two unused values, the nineteen
// constants (defaults; lower boundary 12 - 0.007 z) and the outputs.
std::string HeatSection(int method) {
    return "1\n" + std::to_string(method) +
           "\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n2090\n334000\n"
           "1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stk\n0\nthaw.asc\n0\n";
}

// The basin, with the air temperature of one station on three days.
void HeatBasin(AppModel& model, const std::string& temperatures, int method = 11) {
    // the soil model's control point at (1, 1)
    soilbasin::SoilBasin(model, soilbasin::SoilSection("1 1"));
    model.Set("heat_transfer", HeatSection(method));
    apptest::ThreeDailyTemperatureSteps(model, temperatures);
}

// Rows of a control-point file below its header lines: the values after the
// four date columns.
std::vector<std::vector<double>> PointRows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : apptest::SplitLines(text)) {
        std::vector<double> v;
        char* end = nullptr;
        const char* p = line.c_str();
        for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
            v.push_back(x);
            p = end;
        }
        if (v.size() == 8) rows.emplace_back(v.begin() + 4, v.end());
    }
    return rows;
}

}  // namespace

// Air at 5 degrees on the first day starts the column between 5 and the
// lower boundary of 12 - 0.007 * 500 = 8.5 at cell (1, 1); then the air
// drops to 0: every layer stays between 0 and 8.5, warmer with depth, and
// the top layer cools from one day to the next, with the explicit and the
// implicit scheme.
TEST(SoilHeatProgram, TemperaturesStayBetweenAirAndLowerBoundary) {
    for (int method : {1, 11}) {
        SCOPED_TRACE(method);
        AppModel model;
        HeatBasin(model, "2020 1 1 24 5\n2020 1 2 24 0\n2020 1 3 24 0\n2020 1 4 24 0\n", method);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto rows = PointRows(apptest::ReadFile(model.Path("temper.txt")));
        ASSERT_EQ(rows.size(), 3u) << apptest::ReadFile(model.Path("temper.txt"));
        for (size_t i = 0; i < rows.size(); ++i) {
            for (double T : rows[i]) {
                EXPECT_GE(T, 0);
                EXPECT_LE(T, 8.5);
            }
            if (i > 0) {
                EXPECT_LT(rows[i][0], rows[i - 1][0] - 0.1);
            }
            for (size_t k = 1; k < rows[i].size(); ++k) EXPECT_GT(rows[i][k], rows[i][k - 1]);
        }
        // the start, 8.5 * 0.125 + 5 * 0.875 = 5.4375, moves little on the first day
        EXPECT_NEAR(rows[0][0], 5.4375, 0.05);
    }
}

// The pre-SpinUp pass over days at 1, 2 and 3 degrees: 6 thawing and no
// freezing degree days, mean 2; no permafrost, so layer 1 starts at 2 and
// the layers below warm with depth by the geothermal gradient.  The pass runs
// once and leaves the temperature rewound for the run, whose first step
// keeps the derived temperatures.
TEST(SoilHeatProgram, PreSpinUpDerivesTheStartProfile) {
    AppModel model;
    HeatBasin(model, "2020 1 1 24 1\n2020 1 2 24 2\n2020 1 3 24 3\n2020 1 4 24 4\n");
    model.Set("SpinUp", "1\n1\n1\n1\nelevation_model 100 linear\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"temperature pre-SpinUp 1.1.2020 24. h \n",
                                      "temperature pre-SpinUp 3.1.2020 24. h \n",
                                      "pre-SpinUp reached end of defined time range.",
                                      "reached end of simulation sucessfully"}))
        << run.console;
    const auto thawing = apptest::ReadAsciiGrid(model.Path("thawingDegreeDays"));
    const auto freezing = apptest::ReadAsciiGrid(model.Path("FreezingDegreeDays"));
    const auto annual = apptest::ReadAsciiGrid(model.Path("AnnualTemperature"));
    ASSERT_EQ(thawing.size(), 3u) << apptest::ReadFile(model.Path("thawingDegreeDays")).substr(0, 300);
    EXPECT_NEAR(thawing[0][0], 6, 1e-9);
    EXPECT_NEAR(freezing[0][0], 0, 1e-12);
    EXPECT_NEAR(annual[0][0], 2, 1e-9);
    EXPECT_EQ(thawing[2][2], ND);
    // the run starts from the derived profile: after one day at 1 degree the
    // top layer lies between the air and its start of 2
    const auto rows = PointRows(apptest::ReadFile(model.Path("temper.txt")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0][0], 2);
    EXPECT_GT(rows[0][0], 1);
    EXPECT_GT(rows[0][3], rows[0][2]);
}

// Without heat transport the pass has nothing to work with: 1040.
TEST(SoilHeatProgram, PreSpinUpNeedsHeatTransport) {
    AppModel model;
    HeatBasin(model, "2020 1 1 24 1\n2020 1 2 24 2\n2020 1 3 24 3\n2020 1 4 24 4\n");
    model.Set("heat_transfer", "0\n");
    model.Set("SpinUp", "1\n1\n1\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1040 % 256) << run.console;
    EXPECT_NE(run.console.find("heat transfer model not active in unsatzon_model. This is required "
                               "for pre-SpinUp!"),
              std::string::npos)
        << run.console;
}

// Heat steps far too long for a layer of 0.1 mm leave soil temperatures that
// are not finite; the run ends at the step's end instead of writing them.
TEST(SoilHeatProgram, TemperatureThatIsNotFiniteEndsTheRun) {
    AppModel model;
    HeatBasin(model, "2020 1 1 24 5\n2020 1 2 24 -2\n2020 1 3 24 1\n", 1);
    std::string table = soilbasin::LoamTable();
    table.replace(table.find("thickness = 0.2"), 15, "thickness = 0.0001");
    model.Set("soil_table", table);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 68) << run.console;
    EXPECT_NE(run.console.find(", which is not a finite number (check the thickness of the soil "
                               "layers and the heat step limits in [heat_transfer])"),
              std::string::npos)
        << run.console;
}
