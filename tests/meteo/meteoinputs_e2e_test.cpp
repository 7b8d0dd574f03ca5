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
// them at every cell.  Both inputs take the scenario entries (SzenUse,
// SzenMeth, SzenNum and the rows).
void MeshModel(AppModel& model, const std::string& scenario) {
    model.xll = 10000;
    model.yll = 20000;
    model.cellsize = 1000;
    model.zone = Grid(4, std::vector<double>(4, 1));
    model.dem = Grid(4, std::vector<double>(4, 500));
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "bilinear\nspline\n");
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
}

// The mesh's field at every cell plus added[c] in column c: row 0 is the
// north (3000 m), column 0 the west.
Grid MeshField(const std::vector<double>& added) {
    Grid expected(4, std::vector<double>(4));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) expected[r][c] = 1 + 1.0 * c + 2.0 * (3 - r) + added[c];
    return expected;
}

// The twelve monthly values of a scenario row, each v.
std::string Months(const std::string& v) {
    std::string months;
    for (int m = 1; m <= 12; m++) months += (m > 1 ? " " : "") + v;
    return months;
}

// A scenario row adds 2 (its value in every month).
TEST(MeteoInputsProgram, MeshMethodsWithAScenario) {
    AppModel model;
    MeshModel(model, "1\n1\n1\n0 0 " + Months("2") + "\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"bilinear 1.1.2020 24. h using scenarios!"})) << run.console;
    const Grid expected = MeshField({2, 2, 2, 2});
    ExpectGrid(model.Path("bilinear_20200101.024"), expected);
    ExpectGrid(model.Path("spline_20200101.024"), expected);
}

// Scenario rows as people write them: over several lines, a comment after
// each row (numbers in it too), empty lines, tabs, comment lines and Windows
// line ends.  Two adding rows, one west of the grid at x = 9000 (2 in every
// month) and one east of it at x = 15000 (5): the two western columns lie
// nearer the first, the two eastern ones nearer the second (or as far from
// both, where the later row wins), so each cell adds its row's value on
// 1 January, the month's value on either side of it being the same.  Each
// form writes the plain rows' grids byte for byte.  A row cut short by the
// next section is refused as a row that misses a value.
TEST(MeteoInputsProgram, ScenarioRowsWrittenOverLinesAndWithComments) {
    // the scenario rows of both inputs, or of "[bilinear]" alone
    struct Run {
        RunResult result;
        std::string grids;   // the two written grids
    };
    auto run = [](const std::string& rows, const std::string& bilinearRows = "") {
        AppModel model;
        MeshModel(model, "1\n1\n2\n" + rows);
        if (!bilinearRows.empty()) {
            std::string section = Section(5, "mesh.txt", "none", "bilinear.asc");
            model.Set("bilinear", section.replace(section.size() - 2, 2, "1\n1\n2\n" + bilinearRows));
        }
        Run r{model.Run(), ""};
        r.grids = apptest::ReadFile(model.Path("bilinear_20200101.024")) +
                  apptest::ReadFile(model.Path("spline_20200101.024"));
        if (r.result.status == 0) {
            const Grid expected = MeshField({2, 2, 5, 5});
            ExpectGrid(model.Path("bilinear_20200101.024"), expected);
            ExpectGrid(model.Path("spline_20200101.024"), expected);
        }
        return r;
    };
    const std::string west = "9000 21500 ", east = "15000 21500 ";
    const std::string plainRows = west + Months("2") + "\n" + east + Months("5") + "\n";
    const Run plain = run(plainRows);
    ASSERT_EQ(plain.result.status, 0) << plain.result.console;

    std::string crlf;
    for (char c : west + Months("2") + "   2 K warmer\n" + east + Months("5") + "\n")
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* label;
        std::string rows;
    } written[] = {
        {"rows over lines",
         "9000\n21500\n" + Months("2") + "\n15000 21500\n5 5 5 5 5 5\n5 5 5 5 5 5\n"},
        {"comments beginning with numbers",
         west + Months("2") + "   2 K warmer\n" + east + Months("5") + "  5 = the east\n"},
        {"empty lines and tabs",
         "\n9000\t21500\t" + Months("2") + "\n\n \t\n\t" + east + "\t" + Months("5") + "\t\n\n"},
        {"comment lines", "# west\n" + west + Months("2") + "\n\t# east\n" + east + Months("5") +
                              "\n# end of the rows\n"},
        {"Windows line ends", crlf},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.label);
        const Run r = run(w.rows);
        EXPECT_EQ(r.result.status, 0) << r.result.console;
        EXPECT_EQ(r.grids, plain.grids);
    }
    // the second row of "[bilinear]" cut short by the header of "[spline]"
    const Run cut = run(plainRows, west + Months("2") + "\n");
    EXPECT_EQ(cut.result.status, 48) << cut.result.console;
    EXPECT_NE(cut.result.console.find("error! scenario-data row 2, column 1 in bilinear: read error!"),
              std::string::npos)
        << cut.result.console;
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
