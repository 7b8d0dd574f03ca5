// The soil model's set-up through the program: a 3 x 3 basin with two
// subbasins and a four-layer soil; the start-up messages and log lines, the
// control-point file headers and the faults of "[unsatzon_model]" with their
// codes and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// The positional entries of "[unsatzon_model]" up to the control point.
std::string Entries(int methode, const std::string& iniGwLevel) {
    std::string s = std::to_string(methode) + "\n0\n0\n0\n0\n1e-8\n" + iniGwLevel + "\n";
    const char* stats[] = {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond",
                           "qd",     "qi",      "qb",  "qg",  "gwin", "gwex", "macro", "infilt"};
    for (const char* st : stats) s += std::string(st) + ".stat 0\n";
    const char* grids[] = {"sb05", "sb1",  "wurz", "theta", "hh",    "hgeo",  "qu",   "gwst",
                           "gwth", "gwn",  "gwlev", "qdrain", "satt", "infex", "qd",  "qi",
                           "dgw",  "gwin", "gwex", "pond",  "upr",   "perc",  "macro", "irrig"};
    for (const char* g : grids) s += std::string(g) + ".asc\n0\n";
    return s;
}

// A soil model section: entries, control point, the per-subbasin block,
// readgrid and the storage file.
std::string Section(const std::string& controlPoint = "0 0", int methode = 2,
                    const std::string& block = "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n",
                    const std::string& iniGwLevel = "2", int readgrid = 0) {
    return "1\n1440\n" + Entries(methode, iniGwLevel) + controlPoint +
           "\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n" + block +
           std::to_string(readgrid) + "\nstorage.txt\n";
}

// Land use 5 on every cell, a four-layer soil of 0.2 m layers, and the grids
// the soil model binds from evapotranspiration and the water input, made by
// the set-up from default values.
void SoilBasin(AppModel& model, const std::string& section = Section(),
               bool precipitationGrid = true) {
    model.zone = {{1, 1, 2}, {1, 2, 2}, {1, 1, ND}};
    model.dem = {{500, 510, 520}, {530, 540, 550}, {560, 570, ND}};
    model.WriteGrid("lu.asc", {{5, 5, 5}, {5, 5, 5}, {5, 5, ND}});
    model.WriteGrid("soil.asc", {{3, 3, 3}, {3, 3, 3}, {3, 3, ND}});
    std::string grids = "lu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
                        "zone.asc zonegrid_soilmodel fillcode=0\n";
    for (const char* g : {"albedo", "pot_transpiration0", "pot_transpiration1",
                          "real_transpiration0", "real_transpiration1", "potential_evaporation",
                          "real_evaporation", "slope_angle", "precipitation"})
        if (precipitationGrid || std::string(g) != "precipitation")
            grids += std::string(g) + ".asc " + g + " fillcode=0 readcode=0 defaultValue=0\n";
    int count = 0;
    for (char ch : grids) count += ch == '\n';
    model.Set("standard_grids", std::to_string(count) + "\n" + grids);
    model.Set("landuse_table",
              "1\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
              "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table",
              "1\n3 loam method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; ksat = 1e-5; "
              "theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n");
    model.Set("unsatzon_model", section);
}

}  // namespace

TEST(SoilProgram, SetUpReportsAndControlPointFiles) {
    AppModel model;
    SoilBasin(model, Section("2 3"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"file unsatzon.cpp, compiled at ",
                                      "ranking zones from ", " for unsatzon_model\n",
                                      "There was no flow travel time grid for surface runoff",
                                      "end of initialization reached..."}))
        << run.console;
    // control point (2, 3): four layers; one land-use layer gives 6 + 18 values
    auto header = [&](const char* file) {
        const std::string text = apptest::ReadFile(model.Path(file));
        return text.substr(0, text.find('\n') + 1);
    };
    EXPECT_EQ(header("hhyd.txt"),
              "YY\tMM\tDD\tHH\thhyd[2][3][1]\t[2]\t[3]\t[4]\t\n");
    EXPECT_EQ(header("theta.txt"),
              "YY\tMM\tDD\tHH\ttheta[2][3][1]\t[2]\t[3]\t[4]\t\n");
    EXPECT_EQ(header("qbot.txt"),
              "YY\tMM\tDD\tHH\tq_bottom[2][3][1]\t[2]\t[3]\t[4]\t\n");
    EXPECT_EQ(header("etr.txt"),
              "YY\tMM\tDD\tHH\tetr[2][3](etr[0] is evaporation from first "
              "layer)[0]\t[1]\t[2]\t[3]\t[4]\t\n");
    EXPECT_EQ(header("inter.txt"),
              "YY\tMM\tDD\tHH\tinterflow_per_layer[2][3][1]\t[2]\t[3]\t[4]\t\n");
    EXPECT_EQ(header("other.txt"),
              "YY\tMM\tDD\tHH\totherdata[2][3]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\t"
              "PERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\t"
              "VCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1\n");
    // log: the control cell holds 1000 x 0.2 x (theta1 + theta2 + 2 x 0.45) mm
    // with theta1 = 0.05 + 0.4 / sqrt(1.36), theta2 = 0.05 + 0.4 / sqrt(1.04)
    // (table 0.4 m deep, layer middles 0.3 and 0.1 m above it)
    const double column = 0.2 * (0.05 + 0.4 / std::sqrt(1.36) + 0.05 + 0.4 / std::sqrt(1.04) + 0.9);
    char line[200];
    std::snprintf(line, sizeof line,
                  "soil water content (for control point r=2 c=3) at model-start: %lf mm\n",
                  1000 * column);
    const std::string log = apptest::ReadFile(model.Path("modell_0.log"));
    EXPECT_NE(log.find(line), std::string::npos) << log;
    std::snprintf(line, sizeof line,
                  "mean soil water content for unglacierized or only partly unglacierized cells "
                  "at model-start: %lf m^3/m^2\n",
                  column);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST(SoilProgram, SectionFaultsEndTheRunWithTheirCodes) {
    const std::string hint =
        "\npossible error by using the same parameters\nfor groups of subbasins:\n";
    struct Case {
        const char* label;
        std::string section;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"control row", Section("4 1"), 8,
         "row index (4) for output-cell must be between 1 and 3 (Input as row col) or 0 0 "},
        {"control column", Section("1 4"), 9,
         "column index (4) for output-cell must be between 1 and 3 (Input as row col) "},
        {"method", Section("0 0", 1), 91, "invalid method (1)\npossible values are:\n"},
        {"unknown code", Section("0 0", 2, "1 3\n"), 10, "error! there is no code 3 (from "},
        {"first subbasin missing", Section("0 0", 2, "2\n1\n1\n1\n1\n1\n1\n"), 10,
         "the subbasin codes must ascend from the smallest code 1 to the largest code 2"},
        {"value missing", Section("0 0", 2, "1 2\n12 12\n24 24\n1 x\n"), 10,
         "error reading channel network density[2] for unsatzon_model" + hint},
        {"kelsqlat 0", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 0\n5 5\n0.5 0.5\n"), 10,
         "kelsqlat[2] for unsatzon_model is 0"},
        {"ini_gw_level", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n", "0.5"),
         10, "ini_gw_level (0.5) must be greater than 1"},
        {"value unreadable", "1\n1440\n2\n0\n0\nnone\n", 17,
         "error in control file,  drainage parameter of ; unsatzon_modelnot found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        SoilBasin(model, c.section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    }
}

TEST(SoilProgram, MissingSectionAndWrongStackLevels) {
    {
        AppModel model;
        SoilBasin(model);
        model.Remove("unsatzon_model");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        EXPECT_NE(run.console.find("error in control file, [unsatzon_model]; (EOF)not found!"),
                  std::string::npos)
            << run.console;
    }
    {
        // a saved theta stack of five levels (0..5) for a four-layer soil
        AppModel model;
        SoilBasin(model, Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n", "2",
                                 1));
        std::string stack =
            "stack_ncols 3\nnrows 3\nxll 600000\nyll 200000\ncs 100\nnodata -9999\ncnt 0\n"
            "min 0\nmax 0\nsum 0\naverage 0\nlevels 5\n";
        for (int cell = 0; cell < 9; cell++) stack += "0 0.4 0.4 0.4 0.4 0.4\n";
        apptest::WriteText(model.Path("theta.asc"), stack);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 13) << run.console;
        EXPECT_NE(run.console.find("wrong number of levels in stack theta.asc (there are 5 level, "
                                   "it must be 4"),
                  std::string::npos)
            << run.console;
    }
}

TEST(SoilProgram, StepsWriteStatisticsStorageAndEndReports) {
    // 20 mm of rain a day on two days; total runoff per subbasin every step
    // (statcode 2001: averages of every subbasin, one row per step)
    AppModel model;
    std::string section = Section();
    const std::string qg = "qg.stat 0\n";
    section.replace(section.find(qg), qg.size(), "qg.stat 2001\n");
    SoilBasin(model, section);
    for (auto& s : model.sections)
        if (s.first == "standard_grids") {
            const size_t at = s.second.find("precipitation.asc precipitation fillcode=0 readcode=0 "
                                            "defaultValue=0");
            s.second.replace(at + std::string("precipitation.asc precipitation fillcode=0 "
                                              "readcode=0 defaultValue=")
                                      .size(),
                             1, "20");
        }
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the total-runoff table: header, title, area line, then one row per step
    const std::vector<std::string> lines =
        apptest::SplitLines(apptest::ReadFile(model.Path("qg.stat")));
    ASSERT_GE(lines.size(), 4u) << apptest::ReadFile(model.Path("qg.stat"));
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(lines[1], "total runoff [mm per zone] (sum of QB, QI und QD)_submodel:unsatzon_model");
    // routing is off: the soil model creates the storage content file
    const std::string storage = apptest::ReadFile(model.Path("storage.txt_0"));
    EXPECT_EQ(storage.rfind("[unsatzon_model]\n2 (number of subasins)\n1\t2\t(code)\n", 0), 0u)
        << storage;
    EXPECT_NE(storage.find("1 (zone 1 and maxzeit)"), std::string::npos);
    const std::string log = apptest::ReadFile(model.Path("modell_0.log"));
    EXPECT_NE(log.find("mean soil water content for all cells at model-end: "), std::string::npos)
        << log;
}

namespace {

// A soil section whose state grids and stacks are written at every step under
// their own names (writecode 1), with the total-runoff table every step.
std::string RestartSection(int readgrid) {
    std::string s = Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n", "2",
                            readgrid);
    for (const char* g : {"theta", "hh", "hgeo", "gwst", "gwth", "gwlev", "dgw"}) {
        const std::string entry = std::string(g) + ".asc\n0\n";
        s.replace(s.find(entry), entry.size(), std::string(g) + ".asc\n1\n");
    }
    const std::string qg = "qg.stat 0\n";
    s.replace(s.find(qg), qg.size(), "qg.stat 2001\n");
    return s;
}

// Rain from one station (nearest-station method) on four days; the model
// period is set by the caller.
void Rain(AppModel& model) {
    apptest::WriteText(model.Path("rain.txt"),
                       "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600150\n"
                       "YY\tMM\tDD\tHH\t200150\nYY\tMM\tDD\tHH\tr1\n"
                       "2020\t1\t1\t24\t40\n2020\t1\t2\t24\t5\n2020\t1\t3\t24\t30\n"
                       "2020\t1\t4\t24\t0\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "precipitation\n");
    model.Set("precipitation", "4\nrain.txt AdditionalColumns=0\nnone\nrain.asc\n0\n1.0\nnone 0\n"
                               "9998\n2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n100\n100\n0\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteDoubleGrids = 1\n\n");
}

}  // namespace

TEST(SoilProgram, RunSplitInTwoGivesTheSameResults) {
    // four days at once
    AppModel whole;
    SoilBasin(whole, RestartSection(0), false);
    Rain(whole);
    whole.Set("model_time", "24\n1\n1\n2020\n24\n4\n1\n2020\n");
    RunResult run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> all = apptest::SplitLines(apptest::ReadFile(whole.Path("qg.stat")));

    // two days, then two more from the saved state in the same directory
    AppModel split;
    SoilBasin(split, RestartSection(0), false);
    Rain(split);
    split.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> first = apptest::SplitLines(apptest::ReadFile(split.Path("qg.stat")));
    SoilBasin(split, RestartSection(1), false);
    Rain(split);
    split.Set("model_time", "24\n3\n1\n2020\n24\n4\n1\n2020\n");
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> second = apptest::SplitLines(apptest::ReadFile(split.Path("qg.stat")));
    ASSERT_EQ(all.size(), 3u + 4u) << apptest::ReadFile(whole.Path("qg.stat"));
    ASSERT_EQ(first.size(), 3u + 2u);
    ASSERT_EQ(second.size(), 3u + 2u);
    // the rows of the last two days agree digit for digit
    EXPECT_EQ(second[3], all[5]);
    EXPECT_EQ(second[4], all[6]);
    EXPECT_EQ(apptest::ReadFile(split.Path("theta.asc")), apptest::ReadFile(whole.Path("theta.asc")));

    // a parameter changed beyond the relative 1e-5 ends the restart with 71
    std::string changed = RestartSection(1);
    changed.replace(changed.find("12 12\n"), 6, "12 12.01\n");
    SoilBasin(split, changed, false);
    Rain(split);
    run = split.Run();
    EXPECT_EQ(run.status, 71) << run.console;
    EXPECT_NE(run.console.find("error in storage file content reading m:"), std::string::npos)
        << run.console;
}
