// Groundwater flow through the program: a 3 x 3 basin with the soil model and
// one or two aquifer layers; the build line, the control-point file, the
// soil model's "baseflow" written once per step, and the set-up faults with
// their exit statuses and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "soilbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// "[groundwater_flow]" with L layers.
std::string GwSection(const std::string& control, int layers = 1, int headCode = 0) {
    std::string s = "1\n1440\n1\n200\n1e-9\n1\n0\n0\n" + std::to_string(layers) + "\n" + control +
                    "\ngwpoint.txt\n0\n";
    for (int n = 1; n <= layers; n++)
        s += "head" + std::to_string(n) + ".asc\n" + std::to_string(headCode) +
             "\nqx.asc\n0\nqy.asc\n0\nbal.asc\n0\n";
    return s;
}

// The basin of the soil model's program tests, with aquifer grids made from
// default values; storage is the storage coefficient of the deepest layer;
// the soil model writes its base-flow grid ("dgw") with writecode dgwCode.
void Basin(AppModel& model, const std::string& gw, int layers = 1, double storage = 0.1,
           int dgwCode = 0) {
    using soilbasin::DefaultGrid;
    std::string aquifer;
    for (int n = 1; n <= layers; n++) {
        const std::string k = std::to_string(n);
        aquifer += DefaultGrid("aquifer_thickness_" + k, 5);
        aquifer += DefaultGrid("gw_k_x_" + k, 1e-5);
        aquifer += DefaultGrid("gw_k_y_" + k, 1e-5);
        aquifer += DefaultGrid("gw_storage_coeff_" + k, n == layers ? storage : 0.1);
        aquifer += DefaultGrid("gw_boundary_fix_h_" + k, ND);
        aquifer += DefaultGrid("gw_boundary_fix_q_" + k, ND);
        if (n < layers) aquifer += DefaultGrid("gw_kolmation_" + k, 1e-8);
    }
    std::string soil = soilbasin::SoilSection();
    soilbasin::SetCode(soil, "dgw.asc", std::to_string(dgwCode));
    soilbasin::SoilBasin(model, soil, aquifer);
    model.Set("groundwater_flow", gw);
}

TEST(GroundwaterProgram, TwoLayersRunAndWriteTheControlPoint) {
    AppModel model;
    Basin(model, GwSection("2 1", 2, 1), 2);
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("file gwflow, compiled at "), std::string::npos);
    const std::string text = apptest::ReadFile(model.Path("gwpoint.txt"));
    // header, then one row per sub-step (one step of one sub-step here); the control
    // cell (2, 1) lies in the first column: its west neighbour is outside
    EXPECT_EQ(text.rfind("YY\tMM\tDD\tHH\tcontrol_point_fluxes[2][1][lr: 1, 1]", 0), 0u) << text;
    EXPECT_EQ(apptest::Count(text, "\n"), 2) << text;
    EXPECT_EQ(apptest::Count(text, "\t-8888"), 2) << text;
    // the heads of both layers and the start heads written by their code
    std::istringstream row(text.substr(text.find('\n') + 1));
    double v[16];
    for (double& x : v) row >> x;
    for (int n = 1; n <= 2; n++) {
        const auto head = apptest::ReadAsciiGrid(model.Path("head" + std::to_string(n) + ".asc"));
        ASSERT_EQ(head.size(), 3u);
        EXPECT_NEAR(head[1][0], v[4 + 6 * (n - 1)], 1e-3) << "layer " << n;
        EXPECT_EQ(head[2][2], ND);
        EXPECT_EQ(
            apptest::ReadAsciiGrid(model.Path("head" + std::to_string(n) + "_old.asc")).size(), 3u);
    }
}

TEST(GroundwaterProgram, SetUpFaultsEndTheRun) {
    struct Case {
        const char* label;
        std::string control;
        double storage;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"control row -1", "-1 0", 0.1, 8,
         "row index (-1) for output-cell must be between 1 and 3 (Input as row col) or 0 0 "},
        {"control column 4", "1 4", 0.1, 9, "column index (4) for output-cell must be between 1"},
        {"storage coefficient 0", "0 0", 0.0, 17,
         "the storage coefficient of layer 1 (grid gw_storage_coeff_1) at row 1, column 1 must "
         "be greater than 0 (read 0)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        AppModel model;
        Basin(model, GwSection(k.control), 1, k.storage);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, k.status) << run.console;
        EXPECT_NE(run.console.find(k.text), std::string::npos) << run.console;
    }
}

}  // namespace

namespace {

TEST(GroundwaterProgram, BaseFlowGridHoldsTheGroundwaterModelsValue) {
    AppModel model;
    // "baseflow" written by the soil model's entry every step
    Basin(model, GwSection("2 2"), 1, 0.1, 1);
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto grid = apptest::ReadAsciiGrid(model.Path("dgw.asc"));
    ASSERT_EQ(grid.size(), 3u);
    // the control cell's value is the groundwater model's (mm per sub-step), as
    // in its control-point row: the soil model did not overwrite it
    const std::string text = apptest::ReadFile(model.Path("gwpoint.txt"));
    std::istringstream row(text.substr(text.find('\n') + 1));
    double v[10];
    for (double& x : v) row >> x;
    EXPECT_NE(grid[1][1], 0);
    EXPECT_NEAR(v[9], grid[1][1], 1e-5 * std::fabs(grid[1][1]));
}

}  // namespace
