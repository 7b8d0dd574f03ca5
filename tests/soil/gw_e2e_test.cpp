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

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// "[unsatzon_model]": methode 2, no river exchange, every output off except
// the base-flow grid ("dgw", writecode dgwCode).
std::string SoilSection(int dgwCode) {
    std::string s = "1\n1440\n2\n0\n0\n0\n0\n1e-8\n2\n";
    const char* stats[] = {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond",
                           "qd",     "qi",      "qb",  "qg",  "gwin", "gwex", "macro", "infilt"};
    for (const char* st : stats) s += std::string(st) + ".stat 0\n";
    const char* grids[] = {"sb05", "sb1",  "wurz", "theta", "hh",    "hgeo",  "qu",   "gwst",
                           "gwth", "gwn",  "gwlev", "qdrain", "satt", "infex", "qd",  "qi",
                           "dgw",  "gwin", "gwex", "pond",  "upr",   "perc",  "macro", "irrig"};
    for (const char* g : grids)
        s += std::string(g) + ".asc\n" + (std::string(g) == "dgw" ? std::to_string(dgwCode) : "0") +
             "\n";
    return s + "0 0\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n"
               "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n0\nstorage.txt\n";
}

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
// default values; storage is the storage coefficient of the deepest layer.
void Basin(AppModel& model, const std::string& gw, int layers = 1, double storage = 0.1,
           int dgwCode = 0) {
    model.zone = {{1, 1, 2}, {1, 2, 2}, {1, 1, ND}};
    model.dem = {{500, 510, 520}, {530, 540, 550}, {560, 570, ND}};
    model.WriteGrid("lu.asc", {{5, 5, 5}, {5, 5, 5}, {5, 5, ND}});
    model.WriteGrid("soil.asc", {{3, 3, 3}, {3, 3, 3}, {3, 3, ND}});
    std::string grids = "lu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
                        "zone.asc zonegrid_soilmodel fillcode=0\n";
    auto byDefault = [&](const std::string& name, double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        grids += name + ".asc " + name + " fillcode=0 readcode=0 defaultValue=" + text + "\n";
    };
    for (const char* g : {"albedo", "pot_transpiration0", "pot_transpiration1",
                          "real_transpiration0", "real_transpiration1", "potential_evaporation",
                          "real_evaporation", "slope_angle", "precipitation"})
        byDefault(g, 0);
    for (int n = 1; n <= layers; n++) {
        const std::string k = std::to_string(n);
        byDefault("aquifer_thickness_" + k, 5);
        byDefault("gw_k_x_" + k, 1e-5);
        byDefault("gw_k_y_" + k, 1e-5);
        byDefault("gw_storage_coeff_" + k, n == layers ? storage : 0.1);
        byDefault("gw_boundary_fix_h_" + k, ND);
        byDefault("gw_boundary_fix_q_" + k, ND);
        if (n < layers) byDefault("gw_kolmation_" + k, 1e-8);
    }
    int count = 0;
    for (char ch : grids) count += ch == '\n';
    model.Set("standard_grids", std::to_string(count) + "\n" + grids);
    model.Set("landuse_table",
              "1\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
              "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table",
              "1\n3 loam method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; ksat = 1e-5; "
              "theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n");
    model.Set("unsatzon_model", SoilSection(dgwCode));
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
