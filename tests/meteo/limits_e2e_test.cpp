// End-to-end tests of station values beyond an input's limits.  A real
// reading just past a limit (a night pyranometer offset, fog above 100 %, a
// weighing gauge below 0) is weather: it takes the limit's replacement, and
// the run reports once how many values did.  A value further beyond than
// weather can (a station in Kelvin, an outage mark that the nodata rule
// lets through) never reaches a cell: the station counts as missing in that
// step, and a step without any other value ends the run.  A cell without a
// station in the search radius has no value, and no replacement stands in
// for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/example_basin.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;
constexpr double kGridTolerance = 1e-3;

// An input section: method, its own line (regression file or lapse rate),
// station nodata, search radius 50 km, and the limits with their
// replacements; result grids result_2020010d.024.
std::string Section(int method, const std::string& own, const std::string& nodata,
                    const std::string& limits) {
    return std::to_string(method) + "\nstations.txt\n" + own +
           "\nresult.asc\n2\n1.0\nnone 0\n" + nodata + "\n2.0\n0.0\n50000\n0.0\n1.0\n" + limits +
           "\n0\n";
}

// One daily step (1 January 2020) of the input `name` on the default 3 x 2
// basin (cell centres x = 600050, 600150, 600250; y = 200150 in row 1,
// 200050 in row 2; row 2, column 3 outside; elevations 500, 510, 520 / 530,
// 540).
void OneDay(AppModel& model, const std::string& name, const std::string& section) {
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", name + "\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    model.Set(name, section);
}

// Two stations at the altitude given, at the centre of row 1, column 1 and
// of row 2, column 3, with the values a and b on 1 January 2020.
void TwoStations(AppModel& model, const std::string& a, const std::string& b,
                 const std::string& altitude = "500") {
    apptest::WriteText(model.Path("stations.txt"),
                       "two stations\nYY MM DD HH " + altitude + " " + altitude +
                           "\nYY MM DD HH 600050 600250\nYY MM DD HH 200150 200050\nfree line\n"
                           "2020 1 1 24 " + a + " " + b + "\n");
}

// Inverse distance weighting (exponent 2) of the two stations' values a and
// b at the five cells, whose distances the kernel takes from their
// lower-left corners (600000, 600100, 600200 / 200100 in row 1, 200000 in
// row 2).  Squared distances to station 1 and 2: row 1 (5000, 65000),
// (5000, 25000), (25000, 5000); row 2 (25000, 65000), (25000, 25000).
std::vector<std::vector<double>> TwoStationIdw(double a, double b) {
    return {{(13 * a + b) / 14, (5 * a + b) / 6, (a + 5 * b) / 6},
            {(13 * a + 5 * b) / 18, (a + b) / 2, ND}};
}

const char* const kResult = "result_20200101.024";
const std::string kStation1 = "station 1 of ";
const std::string kDay = "1.1.2020 24. h";

TEST(StationLimits, RealReadingsJustPastALimitTakeTheReplacement) {
    // Station 1 reads just past a limit whose replacement is the limit (a
    // clamp); station 2 lies within.  Inverse distance weighting sees
    // station 1 at the limit.
    struct Case {
        const char* kind;
        std::string name, limits, a, b;
        double clamped, other;
        std::string excess, action;
    };
    const Case cases[] = {
        {"radiation: a night pyranometer offset", "radiation", "0\n0\n1500\n1500", "-2.5", "300",
         0, 300, "2.5", "those below 0 took the replacement 0 at their stations"},
        {"humidity: fog", "humidity", "0\n0\n100\n100", "101.5", "70", 100, 70, "1.5",
         "those above 100 took the replacement 100 at their stations"},
        {"precipitation: a weighing gauge below 0", "precipitation", "0\n0\n500\n500", "-0.1",
         "30", 0, 30, "0.1", "those below 0 took the replacement 0 at their stations"},
        {"precipitation: a day above the upper limit", "precipitation", "0\n0\n500\n500", "600",
         "20", 500, 20, "100", "those above 500 took the replacement 500 at their stations"},
        {"wind: calm below the minimum", "wind_speed", "0.5\n0.5\n60\n60", "0.2", "3.5", 0.5, 3.5,
         "0.3", "those below 0.5 took the replacement 0.5 at their stations"},
        {"temperature below the lower limit", "temperature", "-60\n-60\n60\n60", "-62.5", "-45",
         -60, -45, "2.5", "those below -60 took the replacement -60 at their stations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        AppModel model;
        OneDay(model, c.name, Section(1, "none", "9998", c.limits));
        TwoStations(model, c.a, c.b);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        apptest::ExpectAsciiGrid(model.Path(kResult), TwoStationIdw(c.clamped, c.other),
                                 kGridTolerance, run.console);
        const std::string warning = "1 station value of " + c.name +
                                    " (stations.txt, scaled by 1) lay beyond the limits ";
        EXPECT_TRUE(InOrder(run.console,
                            {warning, "of [" + c.name + "] in 1 step, from " + kDay + " to " +
                                          kDay + "; the furthest, by " + c.excess + ", was " +
                                          kStation1 + c.name +
                                          " (stations.txt, x=600050, y=200150) with " + c.a +
                                          " on " + kDay + ": " + c.action,
                             "exitcode 0"}))
            << run.console;
        EXPECT_EQ(apptest::Count(run.console, "lay beyond the limits"), 1) << run.console;
    }
}

TEST(StationLimits, WithALapseRateTheLimitsActOnTheCells) {
    // Method 12: the nearest station (station 1 for every cell) plus
    // -0.0065 K per metre above it.
    struct Case {
        const char* what;
        std::string altitude, a;
        std::vector<std::vector<double>> cells;
        int warnings;
    };
    const Case cases[] = {
        // -61 at 700 m is -61 + 0.0065 x (700 - e) in the cells: -59.7 at
        // 500 m to -59.96 at 540 m, all within the limits
        {"station past the limit, cells within", "700", "-61",
         {{-59.7, -59.765, -59.83}, {-59.895, -59.96, ND}}, 0},
        // -61 at 500 m: -61 to -61.26 in the cells, each clamped to -60
        {"cells past the limit", "500", "-61", {{-60, -60, -60}, {-60, -60, ND}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        OneDay(model, "temperature", Section(12, "-0.0065", "9998", "-60\n-60\n60\n60"));
        // station 2 is the nearest of no cell of the model area
        TwoStations(model, c.a, "-61", c.altitude);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        apptest::ExpectAsciiGrid(model.Path(kResult), c.cells, kGridTolerance, run.console);
        EXPECT_EQ(apptest::Count(run.console, "lay beyond the limits"), c.warnings)
            << run.console;
        if (c.warnings == 1) {
            // the furthest at 540 m, row 2, column 2
            EXPECT_NE(run.console.find("5 cell values of temperature lay beyond the limits -60 "
                                       ".. 60 of [temperature] in 1 step, from " +
                                       kDay + " to " + kDay + "; the furthest, by 1.26, was "
                                       "-61.26 at column 2, row 2 (x=600150, y=200050) on " +
                                       kDay + ", whose nearest station is station 1 of "
                                       "temperature (stations.txt, x=600050, y=200150) at 500 m: "
                                       "they took the replacement of the limit they passed, -60 "
                                       "below -60"),
                      std::string::npos)
                << run.console;
        }
    }
}

// A basin large enough for the threads (200 x 200 cells, elevations 500 to
// 1495 m) under a station at 500 m reading -59: every cell above about
// 650 m lies past the limit -60.  The count and the furthest excess of the
// WARNING do not depend on the thread count.
TEST(StationLimits, CellCountIsTheSameForAnyThreadCount) {
    constexpr int kSide = 200;
    auto warning = [&](const char* threads) {
        AppModel model;
        model.zone.assign(kSide, std::vector<double>(kSide, 1));
        model.dem.assign(kSide, std::vector<double>(kSide, 500));
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) model.dem[r][c] = 500 + 5 * r + 0.025 * c;
        OneDay(model, "temperature", Section(12, "-0.0065", "9998", "-60\n-60\n60\n60"));
        TwoStations(model, "-59", "-59");
        model.environment = {{"OMP_NUM_THREADS", threads}};
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 0) << run.console.substr(0, 2000);
        const size_t at = run.console.find("cell values of temperature lay beyond");
        if (at == std::string::npos) return std::string("no warning");
        const size_t start = run.console.rfind('\n', at) + 1;
        return run.console.substr(start, run.console.find('\n', at) - start);
    };
    const std::string one = warning("1");
    EXPECT_NE(one, "no warning");
    EXPECT_EQ(warning("4"), one);
}

TEST(StationLimits, ValuesNoWeatherHasNeverReachACell) {
    // Station 2 holds a value no reading of the input's unit has; station 1
    // alone gives every cell its value.
    struct Case {
        const char* what;
        std::string name, own, nodata, limits, good, bad;
        int method;
        std::vector<std::vector<double>> cells;
    };
    const std::vector<std::vector<double>> five = {{5, 5, 5}, {5, 5, ND}};
    const std::vector<std::vector<double>> three = {{3, 3, 3}, {3, 3, ND}};
    const Case cases[] = {
        {"a station in Kelvin", "temperature", "none", "9998", "-60\n-60\n60\n60", "5", "278.15",
         1, five},
        {"an outage mark -999 beside the nodata 9998", "precipitation", "none", "9998",
         "0\n0\n500\n500", "3", "-999", 1, three},
        {"-9999 that the nodata 9999 counts as valid", "temperature", "none", "9999",
         "-60\n-60\n60\n60", "5", "-9999", 1, five},
        {"an outage mark, nearest station", "precipitation", "none", "9998", "0\n0\n500\n500",
         "3", "-999", 4, three},
        // with the lapse rate: 5 - 0.0065 x (e - 500)
        {"a station in Kelvin, lapse rate", "temperature", "-0.0065", "9998",
         "-60\n-60\n60\n60", "5", "278.15", 12, {{5, 4.935, 4.87}, {4.805, 4.74, ND}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        OneDay(model, c.name, Section(c.method, c.own, c.nodata, c.limits));
        TwoStations(model, c.good, c.bad);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        apptest::ExpectAsciiGrid(model.Path(kResult), c.cells, kGridTolerance, run.console);
        EXPECT_TRUE(InOrder(run.console,
                            {"the value of station 2 of " + c.name +
                                 " (stations.txt, x=600250, y=200050), scaled by 1, lies further "
                                 "beyond the limits ",
                             "than weather can in 1 step, from " + kDay + " to " + kDay +
                                 " (the first value " + c.bad +
                                 "): the station counted as missing in those steps",
                             "exitcode 0"}))
            << run.console;
        EXPECT_EQ(run.console.find("lay beyond the limits"), std::string::npos) << run.console;
    }
}

TEST(StationLimits, AValueNoWeatherHasCountsAsANodataValue) {
    // Three stations at 400, 600 and 800 m; station 2 reads 278.15 (Kelvin)
    // among degrees C.  Every method, the elevation regressions fitted
    // before the step among them, gives the grid it gives when station 2
    // has nodata.
    struct Case {
        int method;
        std::string own;
    };
    const Case cases[] = {{1, "none"},
                          {4, "none"},
                          {10, "300 1500 100 0 50"},
                          {11, "300 1500 100 0 50"},
                          {12, "-0.0065"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::string grids[2];
        for (const char* second : {"278.15", "-9999"}) {
            AppModel model;
            OneDay(model, "temperature", Section(c.method, c.own, "9998", "-60\n-60\n60\n60"));
            apptest::WriteText(model.Path("stations.txt"),
                               "three stations\nYY MM DD HH 400 600 800\n"
                               "YY MM DD HH 600050 600150 600250\nYY MM DD HH 200150 200050 "
                               "200050\nfree line\n2020 1 1 24 10 " +
                                   std::string(second) + " 8\n");
            const RunResult run = model.Run();
            ASSERT_EQ(run.status, 0) << run.console;
            grids[second[0] == '-'] = frametest::ReadFile(model.Path(kResult));
        }
        EXPECT_FALSE(grids[0].empty());
        EXPECT_EQ(grids[0], grids[1]);
    }
}

TEST(StationLimits, AStepWithNoWeatherLeftEndsTheRun) {
    struct Case {
        const char* what;
        std::string name, own, limits, a, b;
        int method;
        std::string message;
    };
    const Case cases[] = {
        {"every station in Kelvin", "temperature", "none", "-60\n-60\n60\n60", "278.15", "281.15",
         1,
         "every valid station value of temperature on 1.1.2020 24. h lies further beyond the "
         "limits -60 .. 60 of [temperature] than weather can (the first: station 1 of "
         "temperature (stations.txt, x=600050, y=200150) with 278.15, scaled by 1 to 278.15): "
         "no weather is left to interpolate (are the values in the input's unit?)"},
        {"every station at -999", "precipitation", "none", "0\n0\n500\n500", "-999", "-999", 1,
         "every valid station value of precipitation on 1.1.2020 24. h lies further beyond the "
         "limits 0 .. 500 of [precipitation] than weather can (the first: station 1 of "
         "precipitation (stations.txt, x=600050, y=200150) with -999, scaled by 1 to -999)"},
        {"Kelvin, lapse rate", "temperature", "-0.0065", "-60\n-60\n60\n60", "-9999", "278.15",
         12,
         "every valid station value of temperature on 1.1.2020 24. h lies further beyond the "
         "limits -60 .. 60 of [temperature] than weather can (the first: station 2 of "
         "temperature (stations.txt, x=600250, y=200050) with 278.15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        OneDay(model, c.name, Section(c.method, c.own, "9998", c.limits));
        TwoStations(model, c.a, c.b);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 49) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Exception 49 caught at top level!"}))
            << run.console;
    }
}

TEST(StationLimits, ACellWithoutAStationIsRefusedWhateverTheReplacement) {
    // One station at the centre of row 1, column 1 and a search radius of
    // 120 m: the cells 100 m away have it, those 141 and 200 m away none.
    // The lower replacement -60 must not stand in for their missing value.
    AppModel model;
    std::string section = Section(1, "none", "9998", "-60\n-60\n60\n60");
    section.replace(section.find("\n50000\n"), 7, "\n120\n");
    OneDay(model, "temperature", section);
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY MM DD HH 500\nYY MM DD HH 600050\nYY MM DD HH 200150\n"
                       "free line\n2020 1 1 24 5\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 17) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"no value of temperature on 1.1.2020 24. h at column 3, row 1 "
                         "(x=600250, y=200150): no valid station within the search radius of "
                         "120 m: a replacement of the limits of [temperature] stands in for a "
                         "value beyond a limit, not for a value that does not exist",
                         "Exception 17 caught at top level!"}))
        << run.console;
}

// The example basin from 1 to 20 January 2012 with the precipitation of
// 13 January (a dry day at both stations) as given.
std::string ExampleRun(const frametest::TempDir& dir, const std::string& dryDay) {
    const std::string ini = apptest::ShortExampleControlFile(20);
    if (ini.empty() || !apptest::MakeExampleBasin(dir, ini)) return "no example";
    const std::string file = dir.File("precipitation.txt");
    std::string rows = frametest::ReadFile(file);
    const std::string day = "2012\t1\t13\t24\t0.0\t0.0\n";
    const size_t at = rows.find(day);
    if (at == std::string::npos) return "no dry day";
    rows.replace(at, day.size(), "2012\t1\t13\t24\t" + dryDay + "\n");
    apptest::WriteText(file, rows);
    const std::string command = "cd '" + dir.path() + "' && '" + FLUMO_BIN +
                                "' example.ini -diagfile:diag.xml > console.txt 2>&1";
    const int status = std::system(command.c_str());
    return status == 0 ? "" : frametest::ReadFile(dir.File("console.txt"));
}

TEST(StationLimits, ExampleWithAGaugeBelowZeroOnADryDayRunsAsWithZero) {
    frametest::TempDir dry, below, both;
    ASSERT_EQ(ExampleRun(dry, "0.0\t0.0"), "");
    ASSERT_EQ(ExampleRun(below, "-0.1\t0.0"), "");
    ASSERT_EQ(ExampleRun(both, "-0.1\t-0.1"), "");
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dry.File("output"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string expected = frametest::ReadFile(entry.path().string());
        EXPECT_TRUE(frametest::ReadFile(below.File("output/" + name)) == expected);
        EXPECT_TRUE(frametest::ReadFile(both.File("output/" + name)) == expected);
        ++files;
    }
    EXPECT_GT(files, 10);
    const std::string console = frametest::ReadFile(both.File("console.txt"));
    EXPECT_NE(console.find("2 station values of precipitation (precipitation.txt, scaled by 1) "
                           "lay beyond the limits 0 .. 500 of [precipitation] in 1 step, from "
                           "13.1.2012 24. h to 13.1.2012 24. h; the furthest, by 0.1, was station 1 of "
                           "precipitation (precipitation.txt, "),
              std::string::npos)
        << console;
}

}  // namespace
