// End-to-end tests of the per-step output: point output, standard grids with
// zone statistics, periodic grids and the response-unit grids of SpinUp.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "frame/calendar.h"

using apptest::AppModel;
using apptest::FileExists;
using apptest::InOrder;
using apptest::ReadAsciiGrid;
using apptest::ReadFile;
using apptest::RunResult;
using apptest::SplitLines;

namespace {

constexpr double ND = -9999;

// Two passes of one step each (SpinUp), so that every file gets two rows.
void TwoSteps(AppModel& model) { model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n"); }

TEST(PointOutput, WritesHeaderLinesAndOneRowPerStep) {
    AppModel model;
    TwoSteps(model);
    // the second block stands on one line and its file name holds "ID"
    model.Set("special_output",
              "1\n1440\nnumfiles = 2;\n"
              "{ filename = points.txt; header = demout;\n"
              "entity = { ID = [elevation_model]; Symbol = E; Xcoords = 600050, 600150; "
              "Ycoords = 200150, 200050; }\n"
              "}\n"
              "{ filename = pID.txt; header = h2; entity = { ID = [elevation_model]; Symbol = S; "
              "Xcoords = 600300; Ycoords = 200100; Level = 0; } }\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    // (600050, 200150): column ceil(0.5) = 1, row 2 - floor(1.5) = 1;
    // (600150, 200050): column 2, row 2 - floor(0.5) = 2
    EXPECT_EQ(ReadFile(model.Path("points.txt")),
              "YY\tMM\tDD\tHH\tE/1/1\tE/2/2\n"
              "demout\n"
              "YY\tMM\tDD\tHH\tE/600050/200150\tE/600150/200050\n"
              "-9999\t-9999\t-9999\t-9999\t500\t540\n"
              "-9999\t-9999\t-9999\t-9999\t500\t540\n");
    // x on the right edge of column 3, y on the lower edge of row 1; the
    // level is ignored for a grid without a stack
    EXPECT_EQ(ReadFile(model.Path("pID.txt")),
              "YY\tMM\tDD\tHH\tS/3/1/0\n"
              "h2\n"
              "YY\tMM\tDD\tHH\tS/600300/200100/0\n"
              "-9999\t-9999\t-9999\t-9999\t520\n"
              "-9999\t-9999\t-9999\t-9999\t520\n");
}

TEST(PointOutput, PointOutsideTheGridEndsSetUpWithCode1008) {
    AppModel model;
    model.Set("special_output",
              "1\n1440\nnumfiles = 1;\n"
              "{ filename = points.txt; header = demout;\n"
              "entity = { ID = [elevation_model]; Symbol = E; Xcoords = 600050, 600000; "
              "Ycoords = 200150, 200050; }\n"
              "}\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1008 % 256) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"Error in section [special_output]: x-coordinate 600000, defined as "
                         "point 1 for entity [elevation_model], is located outside the actual "
                         "grid.\n",
                         "exceptions in ModellApplication::init() caught!"}))
        << run.console;
}

// A key missing in a file block is refused naming the block and its lines in
// the control file as written, a comment line among them counted too.
TEST(PointOutput, AMissingKeyNamesTheBlocksLines) {
    AppModel model;
    model.Set("special_output",
              "1\n1440\nnumfiles = 2;\n"
              "{ filename = points.txt; header = demout;\n"
              "entity = { ID = [elevation_model]; Symbol = E; Xcoords = 600050; "
              "Ycoords = 200150; }\n"
              "}\n"
              "{ filename = second.txt; header = h2;\n"
              "# the zone at the same point\n"
              "entity = { Symbol = Z; Xcoords = 600050; Ycoords = 200150; }\n"
              "}\n");
    const RunResult run = model.Run();
    EXPECT_NE(run.status, 0) << run.console;
    // the second block: lines 7 to 10 of the section's text, the header's
    // line counted as 0
    const long headerLine =
        apptest::LineOfText(ReadFile(model.Path("model.ctl")), "[special_output]");
    ASSERT_GT(headerLine, 0);
    EXPECT_NE(run.console.find("Error in section [special_output]: key ID missing in file block "
                               "2, control file model.ctl at lines " +
                               std::to_string(headerLine + 7) + " to " +
                               std::to_string(headerLine + 10) + " (switch 1)"),
              std::string::npos)
        << run.console;
}

// Three daily steps (1. to 3.1.2020) of a temperature input from one station.
void ThreeDailySteps(AppModel& model) {
    apptest::ThreeDailyTemperatureSteps(
        model, "2020 1 1 24 1\n2020 1 2 24 2\n2020 1 3 24 3\n2020 1 4 24 4\n");
}

// Unit "M" compares the day: periodicity 1 at position 2 is due on the step
// of the second day, which reads "<path>_2020010224".  The persistent grid
// keeps the values read; the grid in force for one step returns to its
// set-up values at the third step.  The point output shows the grids.
TEST(PeriodicGrids, ReReadFromTheirDatedFilesOnTheirSteps) {
    AppModel model;
    ThreeDailySteps(model);
    model.Set("standard_grids",
              "2\nkeep.asc keep 0 periodicity = 1 M 2\n"
              "brief.asc brief 0 periodicity = 1 M 2 persistent = 0 1\n");
    model.WriteGrid("keep.asc", {{0, 0, 0}, {0, 0, ND}});
    model.WriteGrid("brief.asc", {{0, 0, 0}, {0, 0, ND}});
    model.WriteGrid("keep.asc_2020010224", {{22, 22, 22}, {22, 22, ND}});
    model.WriteGrid("brief.asc_2020010224", {{33, 33, 33}, {33, 33, ND}});
    model.Set("special_output",
              "1\n1440\nnumfiles = 1;\n{ filename = grids.txt; header = g;\n"
              "entity = { ID = keep; Symbol = K; Xcoords = 600050; Ycoords = 200150; }\n"
              "entity = { ID = brief; Symbol = B; Xcoords = 600050; Ycoords = 200150; }\n"
              "entity = { ID = temperature; Symbol = T; Xcoords = 600050; Ycoords = 200150; }\n"
              "}\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> lines = SplitLines(ReadFile(model.Path("grids.txt")));
    ASSERT_EQ(lines.size(), 6u) << ReadFile(model.Path("grids.txt"));
    EXPECT_EQ(lines[3], "2020\t1\t1\t24\t0\t0\t1");
    EXPECT_EQ(lines[4], "2020\t1\t2\t24\t22\t33\t2");
    EXPECT_EQ(lines[5], "2020\t1\t3\t24\t22\t0\t3");
}

// SpinUp with an input: each pass rewinds the input to the start date.
TEST(InputPasses, SpinUpPassesRewindTheInputs) {
    AppModel model;
    ThreeDailySteps(model);
    model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n");
    model.Set("special_output",
              "1\n1440\nnumfiles = 1;\n{ filename = t.txt; header = t; entity = { ID = "
              "temperature; Symbol = T; Xcoords = 600050; Ycoords = 200150; } }\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> lines = SplitLines(ReadFile(model.Path("t.txt")));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"2020\t1\t1\t24\t1", "2020\t1\t2\t24\t2",
                                        "2020\t1\t3\t24\t3", "2020\t1\t1\t24\t1",
                                        "2020\t1\t2\t24\t2", "2020\t1\t3\t24\t3"}));
}

// The temperature pre-SpinUp passes over the period with input 1 and hands
// every step to the soil model, which needs its heat transport for it: with
// the soil model off the first pass step ends the run with 1040 (status 16).
// The pass with heat transport and the rewind are checked in the soil
// model's heat tests.
TEST(InputPasses, PreSpinUpHandsItsStepsToTheSoilModel) {
    AppModel model;
    ThreeDailySteps(model);
    model.Set("SpinUp", "1\n1\n1\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1040 % 256) << run.console;
    EXPECT_NE(run.console.find("heat transfer model not active in unsatzon_model. This is required "
                               "for pre-SpinUp!"),
              std::string::npos)
        << run.console;
}

// A standard grid with a statistic file gets its table (title with the grid's
// name and "(default)", one row per step) and is written by its writecode
// (1: every step under its output name).
TEST(StandardGridOutput, WritesStatisticTableAndGridByWritecode) {
    AppModel model;
    TwoSteps(model);
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n");
    model.Set("standard_grids",
              "1\nlc.asc landcover 0 writecode = 1 statfile = lc_stat.txt statcode = 2001\n");
    model.WriteGrid("lc.asc", {{1, 2, 3}, {4, 5, ND}});
    ASSERT_EQ(std::system(("mkdir -p '" + model.Path("out") + "'").c_str()), 0);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    const std::vector<std::string> table = SplitLines(ReadFile(model.Path("out/lc_stat.txt")));
    ASSERT_EQ(table.size(), 5u) << ReadFile(model.Path("out/lc_stat.txt"));
    EXPECT_EQ(table[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(table[1], "landcover_submodel:(default)");
    // zone means (1 + 2 + 4) / 3 and (3 + 5) / 2; total 15 / 5
    EXPECT_EQ(table[3], "-9999\t-9999\t-9999\t-9999\t2.33333\t4.00000\t3.00000");
    EXPECT_EQ(table[4], table[3]);
    EXPECT_EQ(ReadAsciiGrid(model.Path("out/lc.asc")),
              (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, ND}}));
}

// SpinUp classes of one grid: the elevation model with class width 20 gives
// the classes 25 25 26 / 26 27, so the units 1 1 2 / 2 3 with master cells at
// the first cell of each unit.
TEST(ResponseUnits, UnitsAndMasterCellsOfOneClassGrid) {
    AppModel model;
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("SpinUp", "1\n0\n1\n1\nelevation_model 20 linear\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(ReadAsciiGrid(model.Path("All_HydrologicResponseUnits")),
              (std::vector<std::vector<double>>{{1, 1, 2}, {2, 3, ND}}));
    EXPECT_EQ(ReadAsciiGrid(model.Path("Master_HydrologicResponseUnits")),
              (std::vector<std::vector<double>>{{1, ND, 2}, {ND, 3, ND}}));
}

// Without class grids the standard grid "HydrologicResponseUnits" is
// renumbered: 7 7 3 / 3 nodata gives 1 1 2 / 2 nodata.  The input file, given
// with an absolute path, stays as it was; the renumbered grid goes to the
// output directory.
TEST(ResponseUnits, UnitGridFromTheGridListSkipsNodataAndKeepsTheInputFile) {
    AppModel model;
    model.Set("output_interval",
              "24\n0\n0\n0\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n");
    model.Set("standard_grids", "1\n" + model.Path("units.asc") + " HydrologicResponseUnits 0\n");
    model.Set("SpinUp", "1\n0\n1\n0\n");
    model.WriteGrid("units.asc", {{7, 7, 3}, {3, ND, ND}});
    const std::string input = ReadFile(model.Path("units.asc"));
    ASSERT_EQ(std::system(("mkdir -p '" + model.Path("out") + "'").c_str()), 0);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(ReadFile(model.Path("units.asc")), input);
    EXPECT_EQ(ReadAsciiGrid(model.Path("out/units.asc")),
              (std::vector<std::vector<double>>{{1, 1, 2}, {2, ND, ND}}));
    EXPECT_EQ(ReadAsciiGrid(model.Path("out/MasterHydrologicResponseUnits")),
              (std::vector<std::vector<double>>{{1, ND, 2}, {ND, ND, ND}}));
}

}  // namespace

// A run over more than a century names its monthly sums by the whole year,
// says so at set-up, and January 2100 no longer lands on January 2000; a
// century long run keeps the two-digit names.  The temperature is the
// year's distance from 2000 (a station at the cells' elevation, so every
// cell takes it), so a January sum is 31 times it.
TEST(AggregateNames, ARunOverACenturyNamesItsAggregatesByTheWholeYear) {
    struct Case {
        int lastYear;
        bool warned;
        std::vector<std::pair<std::string, double>> sums;   // file, cell (1,1)
    };
    const std::vector<Case> cases = {
        {2099, false, {{"result_temperature_0001.sum", 0}, {"result_temperature_9901.sum", 99 * 31}}},
        {2100, true, {{"result_temperature_200001.sum", 0}, {"result_temperature_210001.sum", 100 * 31}}},
    };
    for (const Case& c : cases) {
        AppModel model;
        model.dem = {{500, 500, 500}, {500, 500, -9999}};
        model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
        model.Set("meteo_data_count", "1\n");
        model.Set("meteo_names", "temperature\n");
        model.Set("model_time", "24\n1\n1\n2000\n24\n31\n1\n" + std::to_string(c.lastYear) + "\n");
        model.Set("temperature", apptest::InputSectionText(1, "stations.txt", "none",
                                                           "result_temperature.asc", 30));
        std::string rows;
        for (int y = 2000; y <= c.lastYear; y++)
            for (int m = 1; m <= 12; m++)
                for (int d = 1; d <= DaysInMonth(y, m); d++) {
                    if (y == c.lastYear && m > 1) break;
                    rows += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d) +
                            " 24 " + std::to_string(y - 2000) + "\n";
                }
        apptest::WriteText(model.Path("stations.txt"),
                           "one station\nYY MM DD HH 500\nYY MM DD HH 600150\nYY MM DD HH 200100\n"
                           "free line\n" + rows);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.console.find("spans more than 100 years") != std::string::npos, c.warned)
            << run.console;
        for (const auto& [file, sum] : c.sums) {
            const auto grid = ReadAsciiGrid(model.Path(file));
            ASSERT_FALSE(grid.empty()) << file;
            EXPECT_DOUBLE_EQ(grid[0][0], sum) << file;
        }
        // the two-digit names of the long run are not written at all
        if (c.warned) {
            EXPECT_FALSE(FileExists(model.Path("result_temperature_0001.sum")));
        }
    }
}
