// End-to-end tests of forcing that lacks values: station values beyond the
// input's limits, steps without a valid value, a first step without any
// value, and holes in the scenario and scaling grids.  Gaps and replaced
// values are reported once per station when the data end; a step with no
// value that can be used ends the run instead of handing -9999 or a
// replacement of every cell to the process models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// An IDW temperature input (search radius 50 km) on the default 3 x 2 basin
// (cell centres x = 600050, 600150, 600250; y = 200150 in row 1, 200050 in
// row 2; row 2, column 3 outside), limits -100 .. 60 (replacements the
// limits), daily grids result_2020010d.024, from 1 January to the day of
// lastDay.
void Temperature(AppModel& model, int lastDay, const std::string& scaling = "1.0",
                 int method = 1, const std::string& own = "none") {
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + std::to_string(lastDay) + "\n1\n2020\n");
    std::string section = apptest::InputSectionText(method, "stations.txt", own, "result.asc", 2,
                                                    "none 0", 60);
    section.replace(section.find("\n2\n1.0\n"), 7, "\n2\n" + scaling + "\n");
    model.Set("temperature", section);
}

// Two stations, at the centre of row 1, column 1 and of row 2, column 3;
// rows are the data lines ("2020 1 1 24 5 6\n" ...).
void TwoStations(AppModel& model, const std::string& rows) {
    apptest::WriteText(model.Path("stations.txt"),
                       "two stations\nYY MM DD HH 500 500\nYY MM DD HH 600050 600250\n"
                       "YY MM DD HH 200150 200050\nfree line\n" + rows);
}

// One station at the centre of row 1, column 2.
void OneStation(AppModel& model, const std::string& rows) {
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY MM DD HH 500\nYY MM DD HH 600150\nYY MM DD HH 200150\n"
                       "free line\n" + rows);
}

std::string Grid(const AppModel& model, int day) {
    return model.Path("result_2020010" + std::to_string(day) + ".024");
}

// The texts of the end-of-data reports; a clean run holds none of them.
const char* const kReportTexts[] = {"has no valid value in", "lay beyond the limits",
                                    "than weather can", "has no data in"};

TEST(DataGaps, ValuesBeyondTheLimits) {
    struct Case {
        const char* label;
        std::string rows, scaling;
        int status;
        std::vector<std::string> messages;
    };
    const std::string station2 = "station 2 of temperature (stations.txt, x=600250, y=200050)";
    const Case cases[] = {
        // a file in Kelvin: no value of the step is a temperature in degrees C
        {"every station in Kelvin", "2020 1 1 24 278.15 281.15\n2020 1 2 24 279 280\n", "1.0", 49,
         {"every valid station value of temperature on 1.1.2020 24. h lies further beyond the "
          "limits -100 .. 60 of [temperature] than weather can (the first: station 1 of "
          "temperature (stations.txt, x=600050, y=200150) with 278.15, scaled by 1 to 278.15): "
          "no weather is left to interpolate",
          "Exception 49 caught at top level!"}},
        {"far beyond both limits", "2020 1 1 24 -250 300\n2020 1 2 24 1 2\n", "1.0", 49,
         {"lies further beyond the limits -100 .. 60 of [temperature] than weather can"}},
        // the missing station leaves the one beyond what weather has
        {"a missing station and one far beyond", "2020 1 1 24 -9999 300\n2020 1 2 24 1 2\n",
         "1.0", 49,
         {"(the first: " + station2 + " with 300, scaled by 1 to 300)"}},
        // readings just past the limits: clamped, the run goes on
        {"both stations just past the limits", "2020 1 1 24 -101 61\n2020 1 2 24 1 2\n", "1.0",
         0,
         {"2 station values of temperature (stations.txt, scaled by 1) lay beyond the limits "
          "-100 .. 60 of [temperature] in 1 step, from 1.1.2020 24. h to 1.1.2020 24. h; the "
          "furthest, by 1, was station 1 of temperature (stations.txt, x=600050, y=200150) with "
          "-101 on 1.1.2020 24. h: those below -100 took the replacement -100 at their "
          "stations; those above 60 took the replacement 60 at their stations",
          "exitcode 0"}},
        // one station in Kelvin on both days: the run goes on without it
        {"one station far beyond", "2020 1 1 24 5 278.15\n2020 1 2 24 6 279.15\n", "1.0", 0,
         {"the value of " + station2 + ", scaled by 1, lies further beyond the limits -100 .. 60 "
          "of [temperature] than weather can in 2 steps, from 1.1.2020 24. h to 2.1.2020 24. h "
          "(the first value 278.15): the station counted as missing in those steps",
          "exitcode 0"}},
        // the limits hold the scaled values: 5000 x 0.01 is 50
        {"scaled into the limits", "2020 1 1 24 5000 3000\n2020 1 2 24 10 20\n", "0.01", 0,
         {"exitcode 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Temperature(model, 2, c.scaling);
        TwoStations(model, c.rows);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
        if (c.status == 0 && c.messages.size() == 1) {
            for (const char* text : kReportTexts)
                EXPECT_EQ(run.console.find(text), std::string::npos) << text << run.console;
        }
    }
}

TEST(DataGaps, EveryStationPastACutOffIsWeather) {
    // A lower limit of 0.5 whose replacement 0 lies below it cuts values off
    // on purpose (drizzle becomes no rain): a step on which both stations
    // lie below it is a dry day, not weather in the wrong unit.  Every cell
    // takes 0 on day 1, day 2's values pass unchanged.
    AppModel model;
    Temperature(model, 2);
    std::string section = apptest::InputSectionText(1, "stations.txt", "none", "result.asc", 2,
                                                    "none 0", 60);
    section.replace(section.find("\n-100\n-100\n"), 11, "\n0.5\n0\n");
    model.Set("temperature", section);
    TwoStations(model, "2020 1 1 24 0.2 0\n2020 1 2 24 1 1\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    apptest::ExpectAsciiGrid(Grid(model, 1), {{0, 0, 0}, {0, 0, ND}}, 0, run.console);
    apptest::ExpectAsciiGrid(Grid(model, 2), {{1, 1, 1}, {1, 1, ND}}, 0, run.console);
    // The values below the cut-off entered as read: the WARNING says so.
    EXPECT_TRUE(InOrder(run.console,
                        {"2 station values of temperature (stations.txt, scaled by 1) lay beyond "
                         "the limits 0.5 .. 60 of [temperature] in 1 step, from 1.1.2020 24. h "
                         "to 1.1.2020 24. h; the furthest, by 0.5, was station 2 of temperature "
                         "(stations.txt, x=600250, y=200050) with 0 on 1.1.2020 24. h: those "
                         "below 0.5 entered the interpolation as read, and the cells' values "
                         "below it took the replacement 0",
                         "exitcode 0"}))
        << run.console;
    EXPECT_EQ(run.console.find("took the replacement 0 at their stations"), std::string::npos)
        << run.console;
}

TEST(DataGaps, StationOutageIsKeptAndReported) {
    // Days 2 to 4 without the only station: each keeps the field of day 1
    // (5 in every cell), day 5 takes the station's 7 again.  A second pass
    // over the period (SpinUp) reports nothing twice.
    for (bool spinUp : {false, true}) {
        SCOPED_TRACE(spinUp ? "two passes" : "one pass");
        AppModel model;
        Temperature(model, 5);
        if (spinUp) model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n");
        OneStation(model, "2020 1 1 24 5\n2020 1 2 24 -9999\n2020 1 3 24 -9999\n"
                          "2020 1 4 24 10000\n2020 1 5 24 7\n");
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        for (int day = 1; day <= 4; day++)
            apptest::ExpectAsciiGrid(Grid(model, day), {{5, 5, 5}, {5, 5, ND}}, 0, run.console);
        apptest::ExpectAsciiGrid(Grid(model, 5), {{7, 7, 7}, {7, 7, ND}}, 0, run.console);
        EXPECT_TRUE(InOrder(
            run.console,
            {"temperature 5.1.2020 24. h",
             "station 1 of temperature (stations.txt, x=600150, y=200150) has no valid value in 3 "
             "steps, from 2.1.2020 24. h to 4.1.2020 24. h: those steps were interpolated "
             "without it",
             "temperature has no data in 3 steps, from 2.1.2020 24. h to 4.1.2020 24. h: each of "
             "them kept the field of the step before",
             "exitcode 0"}))
            << run.console;
        EXPECT_EQ(apptest::Count(run.console, "has no valid value in"), 1) << run.console;
        EXPECT_EQ(apptest::Count(run.console, "has no data in"), 1) << run.console;
        EXPECT_EQ(apptest::Count(run.console, "resetting inputs and starting again"),
                  spinUp ? 1 : 0)
            << run.console;
    }
    // With a second station the gap takes that station's value and no field
    // is kept.
    {
        AppModel model;
        Temperature(model, 3);
        TwoStations(model, "2020 1 1 24 5 5\n2020 1 2 24 -9999 8\n2020 1 3 24 5 5\n");
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        apptest::ExpectAsciiGrid(Grid(model, 2), {{8, 8, 8}, {8, 8, ND}}, 0, run.console);
        EXPECT_TRUE(InOrder(run.console,
                            {"station 1 of temperature (stations.txt, x=600050, y=200150) has no "
                             "valid value in 1 step, from 2.1.2020 24. h to 2.1.2020 24. h",
                             "exitcode 0"}))
            << run.console;
        EXPECT_EQ(run.console.find("has no data in"), std::string::npos) << run.console;
    }
}

TEST(DataGaps, NoValueAtTheFirstStepEndsTheRun) {
    struct Case {
        const char* label;
        int method;
        std::string own, rows, reason;
    };
    auto regression = [&](const std::string& first, const std::string& second) {
        return "jr mo tg hh coefficients\n2020 1 1 24 " + first + " 0 150 " + first +
               " 0 250 " + first + " 0 -9999 0 0\n2020 1 2 24 " + second + " 0 150 " + second +
               " 0 250 " + second + " 0 -9999 0 0\n";
    };
    const Case cases[] = {
        {"inverse distance weighting", 1, "none", "2020 1 1 24 -9999\n2020 1 2 24 5\n",
         "no station of stations.txt has a valid value"},
        {"nearest station", 4, "none", "2020 1 1 24 -9999\n2020 1 2 24 5\n",
         "no station of stations.txt has a valid value"},
        {"regression file", 2, "regression.txt", regression("-9999", "5"),
         "the regression of this step has no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Temperature(model, 2, "1.0", c.method, c.own);
        OneStation(model, "2020 1 1 24 -9999\n2020 1 2 24 5\n");
        if (c.method == 2) apptest::WriteText(model.Path("regression.txt"), c.rows);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        EXPECT_TRUE(InOrder(run.console, {"no value of temperature on 1.1.2020 24. h at column 1, "
                                          "row 1 (x=600050, y=200150): " +
                                              c.reason +
                                              ", and no earlier step left a field to keep",
                                          "Exception 17 caught at top level!"}))
            << run.console;
    }
}

// The default basin's zone grid marks row 2, column 3 as outside.
std::vector<std::vector<double>> FactorsWithHole(int row, int col) {
    std::vector<std::vector<double>> grid = {{2, 2, 2}, {2, 2, 2}};
    grid[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)] = ND;
    return grid;
}

TEST(DataGaps, NodataInScenarioAndScalingGrids) {
    struct Case {
        const char* label;
        int scenario;   // scenario method 5 or 6, 0 for the scaling grid
        int row, col;   // the hole
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"multiplying scenario grid", 5, 1, 2, 48,
         "error in scenario grid scenario.asc: scenario factor at column 2, row 1 is -9999, "
         "which is nodata inside the model area"},
        {"adding scenario grid", 6, 2, 1, 48,
         "error in scenario grid scenario.asc: scenario addend at column 1, row 2 is -9999, "
         "which is nodata inside the model area"},
        {"scaling grid", 0, 1, 3, 19,
         "error in grid scaling.asc: ScalingGrid_temperature at column 3, row 1 is -9999, "
         "which is nodata inside the model area"},
        // outside the model area a hole is no value that is used
        {"scenario grid, hole outside", 5, 2, 3, 0, "exitcode 0"},
        {"scaling grid, hole outside", 0, 2, 3, 0, "exitcode 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Temperature(model, 1);
        OneStation(model, "2020 1 1 24 5\n");
        model.WriteGrid("grid.asc", FactorsWithHole(c.row, c.col));
        std::string section = apptest::InputSectionText(1, "stations.txt", "none", "result.asc",
                                                        2, "none 0", 60);
        if (c.scenario != 0) {
            section = section.substr(0, section.size() - 2) + "1\n" + std::to_string(c.scenario);
            for (int m = 1; m <= 12; m++) section += "\nscenario.asc";
            section += "\n";
            apptest::WriteText(model.Path("scenario.asc"),
                               apptest::ReadFile(model.Path("grid.asc")));
        } else {
            model.Set("standard_grids", "1\nscaling.asc ScalingGrid_temperature 0\n");
            apptest::WriteText(model.Path("scaling.asc"),
                               apptest::ReadFile(model.Path("grid.asc")));
        }
        model.Set("temperature", section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
        if (c.status != 0) continue;
        // 5 doubled by the factor, or 5 + 2 (the hole outside stays nodata)
        apptest::ExpectAsciiGrid(Grid(model, 1), {{10, 10, 10}, {10, 10, ND}}, 0, run.console);
    }
}

// A hole in the scaling grid of a basin large enough for the threads is
// named alike for any thread count: the first hole in row order.
TEST(DataGaps, ScalingGridHoleIsTheSameForAnyThreadCount) {
    constexpr int kSide = 200;
    auto run = [&](const char* threads) {
        AppModel model;
        model.zone.assign(kSide, std::vector<double>(kSide, 1));
        model.dem.assign(kSide, std::vector<double>(kSide, 500));
        Temperature(model, 1);
        OneStation(model, "2020 1 1 24 5\n");
        std::vector<std::vector<double>> scaling(kSide, std::vector<double>(kSide, 1));
        scaling[150][20] = ND;
        scaling[170][5] = ND;
        model.WriteGrid("scaling.asc", scaling);
        model.Set("standard_grids", "1\nscaling.asc ScalingGrid_temperature 0\n");
        model.environment = {{"OMP_NUM_THREADS", threads}};
        return model.Run();
    };
    const RunResult one = run("1");
    const RunResult four = run("4");
    const std::string message =
        "ScalingGrid_temperature at column 21, row 151 is -9999, which is nodata inside the "
        "model area";
    EXPECT_EQ(one.status, 19) << one.console;
    EXPECT_EQ(four.status, 19) << four.console;
    EXPECT_NE(one.console.find(message), std::string::npos) << one.console;
    EXPECT_NE(four.console.find(message), std::string::npos) << four.console;
}

// The cell of the "no value" message is named by its centre on the map,
// also when the anisotropy turns the frame the kernels work in.
TEST(DataGaps, NoValueNamesTheCellCentreOnTheMap) {
    AppModel model;
    Temperature(model, 1);
    OneStation(model, "2020 1 1 24 5\n");
    std::string section = apptest::InputSectionText(1, "stations.txt", "none", "result.asc", 2,
                                                    "none 0", 60);
    // radius 120 m, a main axis at 30 degrees with b/a 0.5, no lower limit
    section.replace(section.find("\n50000\n0.0\n1.0\n-100\n-100\n"), 25,
                    "\n120\n30.0\n0.5\n-1e6\n-100\n");
    model.Set("temperature", section);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 17) << run.console;
    // the station lies 100 m north of the centre of row 2, column 2: beyond
    // 120 m along the turned minor axis
    EXPECT_NE(run.console.find("no value of temperature on 1.1.2020 24. h at column 2, row 2 "
                               "(x=600150, y=200050): no valid station within the search radius"),
              std::string::npos)
        << run.console;
}

}  // namespace
