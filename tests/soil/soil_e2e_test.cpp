// The soil model's set-up through the program: a 3 x 3 basin with two
// subbasins and a four-layer soil; the start-up messages and log lines, the
// control-point file headers and the faults of "[unsatzon_model]" with their
// codes and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "soilbasin.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

using soilbasin::SoilBasin;
// A soil model section: control point, methode, the per-subbasin block,
// ini_gw_level and readgrid.
std::string Section(const std::string& controlPoint = "0 0", int methode = 2,
                    const std::string& block = soilbasin::kTwoSubbasins,
                    const std::string& iniGwLevel = "2", int readgrid = 0) {
    return soilbasin::SoilSection(controlPoint, methode, block, iniGwLevel, readgrid);
}

// A soil model section that ends inside its per-subbasin block (the entries
// after the block left out): the next section's header follows the block.
std::string SectionEndingIn(const std::string& block) {
    const std::string marker = "<block>";
    const std::string s = Section("0 0", 2, marker);
    return s.substr(0, s.find(marker)) + block;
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
        {"unknown code", Section("0 0", 2, "1 3\n"), 10,
         "[unsatzon_model]: there is no subbasin of code 3 in the zone grid zone.asc; the codes row "
         "names the smallest subbasin code 1, then in ascending order every code with values of "
         "its own, up to the largest code 2 (a subbasin not named takes the values of the next "
         "smaller code named)\n"},
        {"first subbasin missing", Section("0 0", 2, "2\n1\n1\n1\n1\n1\n1\n"), 10,
         "the subbasin codes must ascend from the smallest code 1 to the largest code 2"},
        {"value missing", Section("0 0", 2, "1 2\n12 12\n24 24\n1 x\n"), 10,
         "error reading channel network density[2] for unsatzon_model" + hint},
        // a row cut short by the next section's header, which is no value
        {"codes row cut short by the next section", SectionEndingIn("1\n"), 10,
         "[unsatzon_model]: the codes row ends after code 1 before the largest code 2"},
        {"codes row cut short by a note", Section("0 0", 2, "1 note\n2\n"), 10,
         "[unsatzon_model]: the codes row ends after code 1 before the largest code 2"},
        {"value row cut short by the next section",
         SectionEndingIn("1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5\n"), 10,
         "error reading SnowRunoff_fraction[2] for unsatzon_model" + hint},
        // a code must be an integer to its end: "1abc" is no code 1
        {"code with letters after it", Section("0 0", 2, "1abc 2\n"), 10,
         "[unsatzon_model]: subbasin code is \"1abc\", which is not an integer"},
        {"kelsqlat 0", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 0\n5 5\n0.5 0.5\n"), 10,
         "kelsqlat[2] for unsatzon_model is 0"},
        // a kelsqlat whose inverse is infinite, recession constants whose
        // minutes are: infinite base flow before
        {"kelsqlat 1e-320", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n1e-320 100\n5 5\n0.5 0.5\n"),
         10, "[unsatzon_model]: kelsqlat[1] is 9.99989e-321, which is below 0.001"},
        {"kelsqi 1e308", Section("0 0", 2, "1 2\n12 12\n24 1e308\n1 1\n100 100\n5 5\n0.5 0.5\n"),
         10, "[unsatzon_model]: kelsqi[2] is 1e+308, which is above 1e+06"},
        {"kelsqd 1e308", Section("0 0", 2, "1 2\n1e308 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n"),
         10, "[unsatzon_model]: kelsqd[1] is 1e+308, which is above 1e+06"},
        {"snow runoff share 2", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 2\n"),
         10, "[unsatzon_model]: SnowRunoff_fraction[2] is 2, which is above 1"},
        {"ini_gw_level", Section("0 0", 2, "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n", "0.5"),
         10, "ini_gw_level (0.5) must be greater than 1"},
        {"value unreadable", "1\n1440\n2\n0\n0\nnone\n", 17,
         "[unsatzon_model]: drainage parameter of is \"none\", which is not an integer"},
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

// The per-subbasin block as people write it: its rows over several lines,
// a comment after each row (numbers in it too), empty lines, tabs, comment
// lines and Windows line ends between its rows.  Each form reads the values
// of the plain block: the storage content file, which holds every row of
// the block, and the total-runoff table of two days of rain are the plain
// run's byte for byte.  (A comment read as a value would shift the rows
// after it or become readgrid, which the storage file and the runoff show.)
TEST(SoilProgram, BlockWrittenOverLinesAndWithCommentsReadsAsThePlainBlock) {
    auto run = [](const std::string& block) {
        AppModel model;
        std::string section = Section("0 0", 2, block);
        soilbasin::SetCode(section, "qg.stat", "2001");
        SoilBasin(model, section, soilbasin::DefaultGrid("precipitation", 20), false);
        const RunResult result = model.Run();
        EXPECT_EQ(result.status, 0) << result.console;
        return std::make_pair(apptest::ReadFile(model.Path("storage.txt_0")),
                              apptest::ReadFile(model.Path("qg.stat")));
    };
    // rows: codes, kelsqd h, kelsqi h, channel network density, kelsqlat,
    // QB-Red.Faktor, snow runoff fraction; each subbasin a value of its own
    const std::string plainBlock = "1 2\n12 18\n24 30\n1 2\n100 50\n5 10\n0.5 0.3\n";
    const auto plain = run(plainBlock);
    // hours become minutes: 12 h 720, 18 h 1080, 24 h 1440, 30 h 1800;
    // kelsqlat is kept as its inverse, 1/100 and 1/50
    const std::string& storage = plain.first;
    EXPECT_NE(storage.find("\n720 1080 (kelsqd in min)\n1440 1800 (kelsqi in min)\n"
                           "1 2 (drainage density)\n0.01 0.02 (inverse"),
              std::string::npos)
        << storage;
    EXPECT_NE(storage.find("\n5 10 (max. baseflow"), std::string::npos) << storage;
    EXPECT_NE(storage.find("\n0.5 0.29999999999999999 (surface runoff"), std::string::npos)
        << storage;
    ASSERT_FALSE(plain.second.empty());

    const struct {
        const char* label;
        std::string block;
    } written[] = {
        {"a value a line", "1\n2\n12\n18\n24\n30\n1\n2\n100\n50\n5\n10\n0.5\n0.3\n"},
        {"rows broken over lines", "1\n2  the largest code\n12\n18 h\n24 30\n1\n2\n100 50\n5\n10\n"
                                  "0.5\n0.3\n"},
        {"comments beginning with numbers",
         "1 2   2 subbasins\n12 18   12 h in the valley\n24 30 24 30\n1 2  1.5 km per km2\n"
         "100 50   3 = slow\n5 10   10 mm a day\n0.5 0.3   1 = read the grids\n"},
        {"empty lines and tabs",
         "\n1\t2\n\n \t\n\t12\t18\n24\t 30\t\n\n1 2\n100 50\n\n5\t10\n  0.5 0.3\n\n"},
        {"comment lines", "# codes\n1 2\n   # kelsqd in h\n12 18\n\t# kelsqi\n24 30\n1 2\n100 50\n"
                          "5 10\n0.5 0.3\n# end of the block\n"},
        {"Windows line ends",
         "1 2   2 subbasins\r\n12 18\r\n24\r\n30\r\n1 2\r\n100 50 mm\r\n5 10\r\n0.5 0.3\r\n"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.label);
        const auto result = run(w.block);
        EXPECT_EQ(result.first, plain.first);
        EXPECT_EQ(result.second, plain.second);
    }
}

// A zone grid with 0 where the basin ends (a mask exported with 0 in place
// of its nodata value): zone 0 is a zone of the model domain like any other,
// so the cell at row 3, column 3 becomes a subbasin.  The fault that follows
// names zone 0 of the zone grid: a land-use grid that ends where the basin
// does lacks the cell's code (31); with land use and soil on every cell the
// soil model's codes row, which starts at 1, misses the smallest code 0 (10).
TEST(SoilProgram, ZoneZeroOutsideTheBasinIsNamed) {
    const std::string zoneZero =
        "zone 0 of the zone grid zone.asc: the cells of code 0 are part of the model domain, "
        "as a subbasin of their own; where 0 stands for outside the basin, give those cells the "
        "grid's nodata value";
    {
        AppModel model;
        SoilBasin(model);
        model.zone[2][2] = 0;   // lu.asc and soil.asc keep their nodata there
        model.dem[2][2] = 580;
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 31) << run.console;
        EXPECT_NE(run.console.find("land use -9999 in grid lu.asc (landuse)\nis not present in "
                                   "the land use table in the control file \nthe cell in row 3, "
                                   "column 3 lies in " + zoneZero + "\n"),
                  std::string::npos)
            << run.console;
    }
    {
        AppModel model;
        SoilBasin(model);
        model.zone[2][2] = 0;
        model.dem[2][2] = 580;
        soilbasin::LandUseAndSoil(model);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 10) << run.console;
        EXPECT_NE(run.console.find("[unsatzon_model]: the subbasin codes must ascend from the "
                                   "smallest code 0 to the largest code 2, but code 1 comes "
                                   "first; the codes row names the smallest subbasin code 0, "
                                   "then in ascending order every code with values of its own, "
                                   "up to the largest code 2 (a subbasin not named takes the "
                                   "values of the next smaller code named); the smallest code "
                                   "is " + zoneZero + "\n"),
                  std::string::npos)
            << run.console;
    }
}

TEST(SoilProgram, MissingSectionAndWrongStackLevels) {
    {
        AppModel model;
        SoilBasin(model);
        model.Remove("unsatzon_model");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        EXPECT_NE(run.console.find("error in control file model.ctl, [unsatzon_model]; (EOF)not found!"),
                  std::string::npos)
            << run.console;
    }
    {
        // a saved theta stack of five levels (0..5) for a four-layer soil
        AppModel model;
        SoilBasin(model, Section("0 0", 2, soilbasin::kTwoSubbasins, "2", 1));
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
    soilbasin::SetCode(section, "qg.stat", "2001");
    SoilBasin(model, section, soilbasin::DefaultGrid("precipitation", 20), false);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the total-runoff table: header, title, area line, then one row per step
    const std::vector<std::string> lines =
        apptest::SplitLines(apptest::ReadFile(model.Path("qg.stat")));
    ASSERT_GE(lines.size(), 4u) << apptest::ReadFile(model.Path("qg.stat"));
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(lines[1], "total runoff [mm per zone] (sum of QB, QI und QD)_submodel:unsatzon_model");
    // routing is off: the soil model creates the storage content file
    // (after the line that names the step of its state)
    const std::string storage =
        frametest::AsEarlierVersion(apptest::ReadFile(model.Path("storage.txt_0")));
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
    std::string s = Section("0 0", 2, soilbasin::kTwoSubbasins, "2", readgrid);
    soilbasin::WriteStateEveryStep(s);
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
    model.Set("precipitation",
              apptest::InputSectionText(4, "rain.txt AdditionalColumns=0", "none", "rain.asc"));
    model.Set("output_interval", "24\n0\n0\n0\nWriteDoubleGrids = 1\n\n");
}

}  // namespace

TEST(SoilProgram, RunSplitInTwoGivesTheSameResults) {
    // four days at once
    AppModel whole;
    SoilBasin(whole, RestartSection(0), "", false);
    Rain(whole);
    whole.Set("model_time", "24\n1\n1\n2020\n24\n4\n1\n2020\n");
    RunResult run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> all = apptest::SplitLines(apptest::ReadFile(whole.Path("qg.stat")));

    // two days, then two more from the saved state in the same directory
    AppModel split;
    SoilBasin(split, RestartSection(0), "", false);
    Rain(split);
    split.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> first = apptest::SplitLines(apptest::ReadFile(split.Path("qg.stat")));
    SoilBasin(split, RestartSection(1), "", false);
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
    SoilBasin(split, changed, "", false);
    Rain(split);
    run = split.Run();
    EXPECT_EQ(run.status, 71) << run.console;
    EXPECT_NE(run.console.find("error in storage content file storage.txt_0, line 5, section "
                               "[unsatzon_model], subbasin 2: kelsqd is 12.01 h in control file "
                               "model.ctl, [unsatzon_model], but 12 h in the storage file: the "
                               "saved state belongs to another set-up\n"),
              std::string::npos)
        << run.console;
}

// A start-state grid read with readgrid 2 ("groundwater_distance", gwst.asc)
// whose active cell holds NaN, a table above the surface or a distance
// below any aquifer ends the
// set-up naming grid, cell and value; before, the base-flow grid became NaN.
// (NaN in binary grids: GridFileTest.)
TEST(SoilProgram, StartStateGridValuesNoBasinCanHaveAreRefused) {
    const struct {
        const char* value;
        int status;
        const char* says;
    } cases[] = {
        {"nan", 22, "error reading ascii grid gwst.asc in row 2, col 2: nan is not a finite number"},
        // beyond any quantity: refused by the grid reader
        {"1e308", 19, "error in grid gwst.asc: the cell at column 2, row 2 is 1e+308, which is "
                      "beyond 1e+15 of 0 and not the file's nodata value -9999"},
        {"1e12", 19, "error in state grid gwst.asc: groundwater_distance at column 2, row 2 is "
                     "1e+12, which is above 0"},
        // a table above the surface: base flow grows exponentially with it
        {"0.5", 19, "error in state grid gwst.asc: groundwater_distance at column 2, row 2 is "
                    "0.5, which is above 0"},
        {"-1e5", 19, "error in state grid gwst.asc: groundwater_distance at column 2, row 2 is "
                     "-100000, which is below -10000"},
        {"-3", 0, "end of initialization reached..."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        AppModel model;
        SoilBasin(model, Section("0 0", 2, soilbasin::kTwoSubbasins, "2", 2));
        std::vector<std::vector<double>> distance(model.zone.size(),
                                                  std::vector<double>(model.zone[0].size(), -2));
        distance[1][1] = std::strtod(k.value, nullptr);
        apptest::WriteText(model.Path("gwst.asc"),
                           apptest::AsciiGrid(distance, model.xll, model.yll, model.cellsize));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, k.status) << run.console;
        EXPECT_NE(run.console.find(k.says), std::string::npos) << run.console;
    }
}

// A restarted run reads the storage content file back: a linear storage that
// is negative or beyond any basin's water, a value that is not finite or no
// whole number, a count or code beyond 32 bits and a file cut short end the
// set-up naming file, line, section, key and what was found.  Before, -9999 gave negative discharges and nan or inf spread
// into every table and the next storage file, all with status 0.
TEST(SoilProgram, DamagedStorageContentFileEndsTheRestart) {
    AppModel model;
    SoilBasin(model, RestartSection(0), "", false);
    Rain(model);
    model.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the values of a file of an earlier version, which the reader takes
    // word by word (a file of this version cut short is refused as a whole)
    const std::string storagePath = model.Path("storage.txt_0");
    const std::vector<std::string> lines =
        apptest::SplitLines(frametest::AsEarlierVersion(apptest::ReadFile(storagePath)));
    frametest::DropSetDescription(model.Path(""));
    // the line of a value: the first line that holds the annotation
    auto lineOf = [&](const std::string& annotation) {
        for (size_t k = 0; k < lines.size(); k++)
            if (lines[k].find(annotation) != std::string::npos) return k;
        ADD_FAILURE() << annotation << " not in the storage file";
        return size_t(0);
    };
    const struct {
        const char* annotation;
        const char* value;
        const char* says;
    } cases[] = {
        {"(QDd[0][1])", "-9999", "the linear storage QDd is -9999, which is below 0"},
        // 1e20 mm gave 1.7e17 m3/s at the outlet
        {"(QDd[0][1])", "1e20", "the linear storage QDd is 1e+20, which is above 100000"},
        {"(QDd[0][2])", "12abc", "the linear storage QDd is \"12abc\", which is not a number"},
        {"(kelsqi in min)", "1,5 1,5", "kelsqi is \"1,5\", which is not a number"},
        {"(QIi[0][2])", "nan", "the linear storage QIi is nan, which is not a finite number"},
        {"(QDd[0][2])", "inf", "the linear storage QDd is inf, which is not a finite number"},
        {"(QIi[0][1])", "-1e308", "the linear storage QIi is -1e+308, which is below 0"},
        {"(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)", "1 nan 1 1 1",
         "a value of zoneFZT_QD is nan, which is not a finite number"},
        // counts and codes are read as 64 bits: 2^32 + 1 was cut to the code 1
        {"(code)", "4294967297 2", "subbasin code is 4294967297, which is above 2147483647"},
        {"(number of subasins)", "-2147483650",
         "number of subbasins is -2147483650, which is below -2147483648"},
        {"(zone 1 and maxzeit)", "1 99999999999999999999",
         "maxzeit of actual subbasin is above 9223372036854775807, which does not fit a 64-bit "
         "integer"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.annotation);
        const size_t at = lineOf(k.annotation);
        std::string text;
        for (size_t j = 0; j < lines.size(); j++)
            text += (j == at ? std::string(k.value) + " " + k.annotation : lines[j]) + "\n";
        apptest::WriteText(storagePath, text);
        SoilBasin(model, RestartSection(1), "", false);
        Rain(model);
        model.Set("model_time", "24\n3\n1\n2020\n24\n4\n1\n2020\n");
        run = model.Run();
        EXPECT_EQ(run.status, 71) << run.console;
        EXPECT_NE(run.console.find("error in storage content file storage.txt_0, line " +
                                   std::to_string(at + 1) + ", section [unsatzon_model]: " +
                                   k.says),
                  std::string::npos)
            << run.console;
    }
    // A file cut short (a full disk, a killed writer) ends where it ends:
    // before, the end of the file read as "value in storage file is: nan",
    // and a number cut by it was taken as far as it went.
    const std::string zoneLine = "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)";
    const struct {
        const char* annotation;   // the file ends in this line
        std::string kept;         // after these characters of it
        size_t line;              // the line the message names, from 1
        std::string says;
    } cuts[] = {
        // a storage of 0.125 cut to 0.12
        {"(QIi[0][2])", "0.12", lineOf("(QIi[0][2])") + 1,
         "the linear storage QIi is \"0.12\", and the file ends there: the number may be cut "
         "short"},
        {"(QIi[0][2])", "", lineOf("(QIi[0][2])"),
         "the linear storage QIi is missing, the file ends there"},
        {zoneLine.c_str(), lines[lineOf(zoneLine)].substr(0, lines[lineOf(zoneLine)].find(' ') + 1),
         lineOf(zoneLine) + 1, "a value of zoneFZT_QD is missing, the file ends there"},
    };
    for (const auto& k : cuts) {
        SCOPED_TRACE(k.says);
        const size_t at = lineOf(k.annotation);
        std::string text;
        for (size_t j = 0; j < at; j++) text += lines[j] + "\n";
        text += k.kept;
        apptest::WriteText(storagePath, text);
        SoilBasin(model, RestartSection(1), "", false);
        Rain(model);
        model.Set("model_time", "24\n3\n1\n2020\n24\n4\n1\n2020\n");
        run = model.Run();
        EXPECT_EQ(run.status, 71) << run.console;
        EXPECT_NE(run.console.find("error in storage content file storage.txt_0, line " +
                                   std::to_string(k.line) + ", section [unsatzon_model]: " +
                                   k.says),
                  std::string::npos)
            << run.console;
    }
}

// A restart reads the water contents back from the theta stack (one value
// a line: 12 header lines, then levels 0..4 of every cell in row order).  A
// content above the saturated content of the cell's soil (0.45), below 0 or
// beyond any number ends the set-up naming stack, cell, level and value;
// before, the run ended with status 0 and an infinite or negative storage.
TEST(SoilProgram, SavedWaterContentOutsideTheSoilsRangeEndsTheRestart) {
    AppModel model;
    SoilBasin(model, RestartSection(0), "", false);
    Rain(model);
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string stackPath = model.Path("theta.asc");
    const std::vector<std::string> lines = apptest::SplitLines(apptest::ReadFile(stackPath));
    // each case starts from the first run's storage content file, as a set
    // of an earlier version whose stack a test may edit
    const std::string storage = apptest::ReadFile(model.Path("storage.txt_0"));
    // cell (row 2, column 2) is the fifth cell; its level 2
    constexpr size_t kHeaderLines = 12, kLevels = 5;
    const size_t at = kHeaderLines + 4 * kLevels + 2;
    ASSERT_LT(at, lines.size());
    const char* where = "error in state stack theta.asc: theta at column 2, row 2, level 2 "
                        "(saturated content of soil type 3: 0.45) is ";
    const struct {
        const char* value;
        int status;
        std::string says;
    } cases[] = {
        {"2", 19, std::string(where) + "2, which is above 0.45"},
        {"0.46", 19, std::string(where) + "0.46, which is above 0.45"},
        {"-1", 19, std::string(where) + "-1, which is below 0"},
        {"1e308", 19, std::string(where) + "1e+308, which is above 0.45"},
        // saturated and empty layers are states a column can have
        {"0.45", 0, "end of initialization reached..."},
        {"0", 0, "end of initialization reached..."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        std::string text;
        for (size_t j = 0; j < lines.size(); j++) text += (j == at ? k.value : lines[j]) + "\n";
        apptest::WriteText(stackPath, text);
        apptest::WriteText(model.Path("storage.txt_0"), storage);
        frametest::DropSetDescription(model.Path(""));
        SoilBasin(model, RestartSection(1), "", false);
        Rain(model);
        model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
        model.Set("model_time", "24\n3\n1\n2020\n24\n4\n1\n2020\n");
        run = model.Run();
        EXPECT_EQ(run.status, k.status) << run.console;
        EXPECT_NE(run.console.find(k.says), std::string::npos) << run.console;
    }
}
