// Surface routing through the program: a 3 x 3 basin with the soil model and
// surface routing on; the settings of "[SurfaceRoutingModel]" and their
// faults with codes and texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

std::string SoilSection() {
    std::string s = "1\n1440\n2\n0\n0\n0\n0\n1e-8\n2\n";
    const char* stats[] = {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond",
                           "qd",     "qi",      "qb",  "qg",  "gwin", "gwex", "macro", "infilt"};
    for (const char* st : stats) s += std::string(st) + ".stat 0\n";
    const char* grids[] = {"sb05", "sb1",  "wurz", "theta", "hh",    "hgeo",  "qu",   "gwst",
                           "gwth", "gwn",  "gwlev", "qdrain", "satt", "infex", "qd",  "qi",
                           "dgw",  "gwin", "gwex", "pond",  "upr",   "perc",  "macro", "irrig"};
    for (const char* g : grids) s += std::string(g) + ".asc\n0\n";
    return s + "0 0\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n"
               "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n0\nstorage.txt\n";
}

// "[SurfaceRoutingModel]" with the given method and sub-step limits (s).
std::string SurfaceSection(const std::string& method, const std::string& minStep,
                           const std::string& maxStep, const std::string& statcode = "0") {
    const std::string code = " " + statcode + "\n";
    return "1\n1440\n" + method + "\nqdsr.stat" + code + "qisr.stat" + code + "qbsr.stat" + code +
           "qgsr.stat" + code + "vel.stk\n0\nflux.stk\n0\n"
           "0.001\n10\n0.001\n10\n" +
           minStep + "\n" + maxStep + "\n0\n1\n0\nstor.stat 0\nsurfstore.txt\n";
}

void SurfaceBasin(AppModel& model, const std::string& surface, bool glacier = false) {
    model.zone = {{1, 1, 2}, {1, 2, 2}, {1, 1, ND}};
    model.dem = {{500, 510, 520}, {530, 540, 550}, {560, 570, ND}};
    model.WriteGrid("lu.asc", {{5, 5, 5}, {5, 5, 5}, {5, 5, ND}});
    model.WriteGrid("soil.asc", {{3, 3, 3}, {3, 3, 3}, {3, 3, ND}});
    std::string grids = "lu.asc landuse fillcode=0\nlu.asc landuse1 fillcode=0\n"
                        "soil.asc soil_types fillcode=0\n"
                        "zone.asc zonegrid_soilmodel fillcode=0\n";
    std::vector<std::string> defaults = {
        "albedo", "pot_transpiration0", "pot_transpiration1", "real_transpiration0",
        "real_transpiration1", "potential_evaporation", "real_evaporation", "slope_angle",
        "precipitation", "vegetation_coverage_degree1", "SurfStorSiltingUp"};
    // one river cell at the outlet (3, 2)
    model.WriteGrid("river.asc", {{0, 0, 0}, {0, 0, 0}, {0, 1, ND}});
    grids += "river.asc river_depth fillcode=0\nriver.asc river_width fillcode=0\n"
             "river.asc river_links fillcode=0\n";
    if (glacier) defaults.push_back("GlacierizedCells");
    for (const std::string& g : defaults)
        grids += g + ".asc " + g + " fillcode=0 readcode=0 defaultValue=0\n";
    int count = 0;
    for (char ch : grids) count += ch == '\n';
    model.Set("standard_grids", std::to_string(count) + "\n" + grids);
    model.Set("landuse_table",
              "1\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
              "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table",
              "1\n3 loam method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; ksat = 1e-5; "
              "theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n");
    model.Set("unsatzon_model", SoilSection());
    model.Set("SurfaceRoutingModel", surface);
}

TEST(SurfaceRoutingProgram, SettingFaultsEndTheRunWithTheirCodes) {
    struct Case {
        const char* label;
        std::string section;
        bool glacier;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"method 6", SurfaceSection("6", "1", "60"), false, 10,
         "\n-----------------error------------\nwrong method (6) read for [SurfaceRoutingModel]\n"},
        {"method 0", SurfaceSection("0", "1", "60"), false, 10, "wrong method (0) read for "},
        {"shortest 0", SurfaceSection("1", "0", "60"), false, 17,
         "sub time steps in [SurfaceRoutingModel] must be above 0"},
        {"shortest above longest", SurfaceSection("1", "120", "60"), false, 17,
         "sub time steps in [SurfaceRoutingModel] must be above 0"},
        {"glacier grids", SurfaceSection("1", "1", "60"), true, 2,
         "error: Surface routing module cannot be used when glacier model is active. Remove "
         "grids for glacier codes and glaciated cell fractions from the grid list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        SurfaceBasin(model, c.section, c.glacier);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    }
}

TEST(SurfaceRoutingProgram, RunsWithSurfaceRoutingOn) {
    // a longest sub step of 700 s is no integer fraction of the day: it
    // becomes a fraction and the INFO line says so
    AppModel model;
    SurfaceBasin(model, SurfaceSection("1", "10", "700", "2001"));
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("longest allowed subtimestep changed from 700 to "),
              std::string::npos)
        << run.console;
    // the zones of the two subbasins are saved at the end of the run,
    // after the soil model's section
    const std::string state = apptest::ReadFile(model.Path("surfstore.txt_0"));
    EXPECT_EQ(state.rfind("[SurfaceRoutingModel]\n2 (number of subasins)\n0 (number of tracers)\n"
                          "0 (0=runoff, 1...9 = tracers)\n1 1 (zone 1 and maxzeit)\n", 0),
              0u)
        << state;
    // the tables of every step: total runoff = direct runoff + interflow +
    // base flow in each subbasin column, and the base flow arrives unchanged
    auto lastRow = [&](const char* file) {
        const std::vector<std::string> lines =
            apptest::SplitLines(apptest::ReadFile(model.Path(file)));
        std::vector<double> values;
        std::istringstream in(lines.empty() ? "" : lines.back());
        for (double v; in >> v;) values.push_back(v);
        return values;
    };
    const std::vector<double> qd = lastRow("qdsr.stat"), qi = lastRow("qisr.stat"),
                              qb = lastRow("qbsr.stat"), qg = lastRow("qgsr.stat");
    ASSERT_EQ(qg.size(), 7u);
    ASSERT_EQ(qd.size(), 7u);
    ASSERT_EQ(qi.size(), 7u);
    ASSERT_EQ(qb.size(), 7u);
    for (size_t col = 4; col < 6; col++) {
        EXPECT_GT(qb[col], 0.0);
        EXPECT_NEAR(qg[col], qd[col] + qi[col] + qb[col], 2e-5);   // five and six decimals
    }
    // log line of the zone set-up without a flow-time grid
    EXPECT_NE(apptest::ReadFile(model.Path("modell_0.log"))
                  .find("flow time distribution will not be calculated (no flow time grid "
                        "provided)\n"),
              std::string::npos);
}

}  // namespace
