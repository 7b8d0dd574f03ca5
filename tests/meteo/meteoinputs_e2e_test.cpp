// End-to-end tests of the regression, grid-list and station-regression
// inputs: the built program on a row of three 1000 m cells (lower-left
// corners x = 10000, 11000, 12000 at y = 20000, elevations 100, 200, 300 m),
// with the written grids compared with values worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

using Grid = std::vector<std::vector<double>>;

// Regression rows.  1 January: zone 1 10 - 0.01 e below 150, zone 2
// 20 - 0.05 e up to 250, zone 3 0 + 0.01 e: 9, 10, 3.  2 January: missing, the
// grid keeps its values.  3 January: 1 + 0.01 e everywhere: 2, 3, 4.
const char* const kRegression =
    "jr mo tg hh coefficients\n"
    "2020 1 1 24 10 -0.01 150 20 -0.05 250 0 0.01 -9999 0 0\n"
    "2020 1 2 24 -9999 0 0 0 0 0 0 0 -9999 0 0\n"
    "2020 1 3 24 1 0.01 150 1 0.01 250 1 0.01 -9999 0 0\n";
const Grid kRegressionDays[3] = {{{9, 10, 3}}, {{9, 10, 3}}, {{2, 3, 4}}};

// Grid list: one header column; 2 January reuses the first grid.
const char* const kGridList =
    "grid list\nYY MM DD HH 100\nYY MM DD HH 10000\nYY MM DD HH 20000\nfree\n"
    "2020 1 1 24 first.asc\n"
    "2020 1 2 24 -9999\n"
    "2020 1 3 24 second.asc\n";
const Grid kFirst = {{1, 2, 3}}, kSecond = {{4, 5, 6}};

// Four stations on the line v = a - 0.005 h with a = 20, 10, 30 on the three
// days; the fit reproduces it at the cells: a - 0.5, a - 1, a - 1.5.
const char* const kFourStations =
    "four stations\n"
    "YY MM DD HH 200 400 1200 1600\n"
    "YY MM DD HH 10000 14000 10000 14000\n"
    "YY MM DD HH 20000 20000 24000 24000\n"
    "free\n"
    "2020 1 1 24 19 18 14 12\n"
    "2020 1 2 24 9 8 4 2\n"
    "2020 1 3 24 29 28 24 22\n";
const Grid kFitDays[3] = {{{19.5, 19, 18.5}}, {{9.5, 9, 8.5}}, {{29.5, 29, 28.5}}};

std::string Section(int method, const std::string& file, const std::string& third,
                    const std::string& result) {
    return apptest::InputSectionText(method, file, third, result, 2);
}

void Inputs(AppModel& model) {
    model.xll = 10000;
    model.yll = 20000;
    model.cellsize = 1000;
    model.zone = {{1, 1, 2}};
    model.dem = {{100, 200, 300}};
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n3\n1\n2020\n");
    model.Set("meteo_data_count", "3\n");
    model.Set("meteo_names", "regr\ngrids\nfit\n");
    model.Set("regr", Section(2, "stations.txt", "regression.txt", "regr.asc"));
    model.Set("grids", Section(9, "list.txt", "8.916787e-5 0.0767528404 127 6.00e-006 0.098",
                               "grids.asc"));
    model.Set("fit", Section(10, "four.txt", "800 1500 100 0 50", "fit.asc"));
    apptest::WriteText(model.Path("regression.txt"), kRegression);
    apptest::WriteText(model.Path("list.txt"), kGridList);
    apptest::WriteText(model.Path("four.txt"), kFourStations);
    model.WriteGrid("first.asc", kFirst);
    model.WriteGrid("second.asc", kSecond);
}

// The grids hold the hand values to the digits they are written with.
void ExpectGrid(const std::string& path, const Grid& expected) {
    apptest::ExpectAsciiGrid(path, expected, 1e-4);
}

const char* const kDates[3] = {"20200101.024", "20200102.024", "20200103.024"};

void ExpectAllDays(const AppModel& model) {
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(kDates[d]);
        ExpectGrid(model.Path(std::string("regr_") + kDates[d]), kRegressionDays[d]);
        ExpectGrid(model.Path(std::string("grids_") + kDates[d]), d == 2 ? kSecond : kFirst);
        ExpectGrid(model.Path(std::string("fit_") + kDates[d]), kFitDays[d]);
    }
}

TEST(MeteoInputsProgram, RegressionGridListAndStationRegression) {
    AppModel model;
    Inputs(model);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"1.1.2020 24. h", "3.1.2020 24. h",
                                      "reached end of simulation sucessfully\n"}))
        << run.console;
    ExpectAllDays(model);
}

TEST(MeteoInputsProgram, SpinUpRepeatsEveryInput) {
    AppModel model;
    Inputs(model);
    model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"1.1.2020 24. h", "3.1.2020 24. h",
                         "SpinUp reached end of defined time range for run #1",
                         "regr 1.1.2020 24. h", "grids 1.1.2020 24. h", "fit 1.1.2020 24. h",
                         "3.1.2020 24. h", "reached end of simulation sucessfully\n"}))
        << run.console;
    // The dated grids of the second pass overwrite the first's with the
    // same values.
    ExpectAllDays(model);
}

// A 3 x 3 station mesh at 0, 1500 and 3000 m east and north of the lower-left
// corner of a 4 x 4 grid of 1000 m cells, with values that rise by 0.001 per
// metre eastwards and 0.002 northwards: bilinear and spline fields reproduce
// them at every cell, and a scenario row adds 2 (its value in every month).
TEST(MeteoInputsProgram, MeshMethodsWithAScenario) {
    AppModel model;
    model.xll = 10000;
    model.yll = 20000;
    model.cellsize = 1000;
    model.zone = Grid(4, std::vector<double>(4, 1));
    model.dem = Grid(4, std::vector<double>(4, 500));
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "bilinear\nspline\n");
    const std::string scenario = "1\n1\n1\n0 0 2 2 2 2 2 2 2 2 2 2 2 2\n";
    for (const char* name : {"bilinear", "spline"}) {
        std::string section = Section(name[0] == 'b' ? 5 : 7, "mesh.txt", "none",
                                      std::string(name) + ".asc");
        section.replace(section.size() - 2, 2, scenario);
        model.Set(name, section);
    }
    std::string alt = "YY MM DD HH", xs = alt, ys = alt, row = "2020 1 1 24";
    for (double dy : {0.0, 1500.0, 3000.0}) {
        for (double dx : {0.0, 1500.0, 3000.0}) {
            alt += " 500";
            xs += " " + std::to_string(10000 + dx);
            ys += " " + std::to_string(20000 + dy);
            row += " " + std::to_string(1 + 0.001 * dx + 0.002 * dy);
        }
    }
    apptest::WriteText(model.Path("mesh.txt"),
                       "mesh\n" + alt + "\n" + xs + "\n" + ys + "\nfree\n" + row + "\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"bilinear 1.1.2020 24. h using scenarios!"})) << run.console;
    // Row 0 is the north (3000 m), column 0 the west; + 2 from the scenario.
    Grid expected(4, std::vector<double>(4));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) expected[r][c] = 1 + 1.0 * c + 2.0 * (3 - r) + 2;
    ExpectGrid(model.Path("bilinear_20200101.024"), expected);
    ExpectGrid(model.Path("spline_20200101.024"), expected);
}

TEST(MeteoInputsProgram, MissingGridOfTheListEndsTheRun) {
    AppModel model;
    Inputs(model);
    apptest::WriteText(model.Path("list.txt"),
                       std::string(kGridList).replace(std::string(kGridList).find("second.asc"),
                                                      10, "missing.asc"));
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 21) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"2.1.2020 24. h", "still error opening",
                                      "missing.asc: No such file or directory", " - no retry."}))
        << run.console;
}

}  // namespace
