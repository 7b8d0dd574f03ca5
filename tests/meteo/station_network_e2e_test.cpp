// End-to-end tests of weather from a station network as real data come:
// stations with gaps under a search radius that covers the network, typing
// errors in the limits and in lapse rates, outages of the stations the
// precipitation correction reads, and the two-file methods 6 and 8.  A gap
// is bridged by the nearest valid station beyond the radius; a radius that
// reaches no station, limits in the wrong order and a cell value no weather
// has end the run naming their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// Daily steps from 1 January 2020 to the day lastDay of the inputs named,
// each written as a daily ASCII grid.
void Days(AppModel& model, int lastDay, const std::vector<std::string>& names) {
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + std::to_string(lastDay) + "\n1\n2020\n");
    model.Set("meteo_data_count", std::to_string(names.size()) + "\n");
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    model.Set("meteo_names", list);
}

// An input's section: method, station line, own line, result grid
// result_<name>_2020010d.024, station nodata 9998, IDW exponent 2, the
// search radius and the limit line (lower, its replacement, upper, its
// replacement).
std::string Section(const std::string& name, int method, const std::string& stations,
                    const std::string& own, const std::string& radius, const std::string& limits) {
    return std::to_string(method) + "\n" + stations + "\n" + own + "\nresult_" + name +
           ".asc\n2\n1.0\nnone 0\n9998\n2.0\n0.0\n" + radius + "\n0.0\n1.0\n" + limits + "\n0\n";
}

// A station file: altitudes, x and y of the stations, then the rows.
std::string StationFile(const std::string& altitudes, const std::string& xs,
                        const std::string& ys, const std::string& rows) {
    return "stations\nYY MM DD HH " + altitudes + "\nYY MM DD HH " + xs + "\nYY MM DD HH " + ys +
           "\nfree line\n" + rows;
}

std::string Grid(const AppModel& model, const std::string& name, int day) {
    return model.Path("result_" + name + "_2020010" + std::to_string(day) + ".024");
}

// The lines of the console that contain snippet, in order.
std::string LinesWith(const std::string& console, const std::string& snippet) {
    std::istringstream in(console);
    std::string line, lines;
    while (std::getline(in, line))
        if (line.find(snippet) != std::string::npos) lines += line + "\n";
    return lines;
}

// Every file of the model's folder whose name begins with prefix, by name.
std::vector<std::pair<std::string, std::string>> Outputs(const AppModel& model,
                                                         const std::string& prefix) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(model.dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            files.emplace_back(name, frametest::ReadFile(entry.path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Three stations around the default 3 x 2 basin, whose IDW takes each
// cell's distances from its lower-left corner (600000, 600100, 600200 /
// 200100 in row 1, 200000 in row 2): station 1 at 600050/200150, station 2
// at 600250/200050, station 3 at 599800/200100, west of the basin.  Squared
// distances to stations 1, 2 and 3: row 1 (5000, 65000, 40000), (5000,
// 25000, 90000), (25000, 5000, 160000); row 2 (25000, 65000, 50000),
// (25000, 25000, 100000).  A radius of 160 m (25600) gives every cell
// station 1, the cells of columns 2 and 3 station 2 as well, and no cell
// station 3.
const std::string kThreeStations = "500 500 500";
const std::string kThreeX = "600050 600250 599800";
const std::string kThreeY = "200150 200050 200100";

TEST(StationNetwork, AGapTakesTheNearestValidStationBeyondTheRadius) {
    // a = 5, b = 11, c = 2.  Day 2 without station 1: the cells of column 1
    // keep no station within the radius and take the nearest valid one,
    // station 3 (40000 and 50000 against 65000), the others station 2
    // alone.  Day 3 without stations 1 and 2 (neighbours out together):
    // every cell takes station 3.  Day 4 as day 1:
    //   (5 a + b) / 6 = 6 in row 1, column 2; (a + 5 b) / 6 = 10 in column 3;
    //   (a + b) / 2 = 8 in row 2, column 2; a elsewhere.
    AppModel model;
    Days(model, 4, {"temperature"});
    model.Set("temperature",
              Section("temperature", 1, "stations.txt", "none", "160", "-60\n-60\n60\n60"));
    apptest::WriteText(model.Path("stations.txt"),
                       StationFile(kThreeStations, kThreeX, kThreeY,
                                   "2020 1 1 24 5 11 2\n2020 1 2 24 -9999 11 2\n"
                                   "2020 1 3 24 -9999 -9999 2\n2020 1 4 24 5 11 2\n"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::vector<double>> full = {{5, 6, 10}, {5, 8, ND}};
    apptest::ExpectAsciiGrid(Grid(model, "temperature", 1), full, 1e-9, run.console);
    apptest::ExpectAsciiGrid(Grid(model, "temperature", 2), {{2, 11, 11}, {2, 11, ND}}, 0,
                             run.console);
    apptest::ExpectAsciiGrid(Grid(model, "temperature", 3), {{2, 2, 2}, {2, 2, ND}}, 0,
                             run.console);
    apptest::ExpectAsciiGrid(Grid(model, "temperature", 4), full, 1e-9, run.console);
    // One warning per station at the end of the data: station 1 (days 2
    // and 3, at most all five cells) and station 2 (day 3, the three cells
    // of columns 2 and 3 that have it in the radius).
    EXPECT_TRUE(InOrder(
        run.console,
        {"temperature 4.1.2020 24. h",
         "station 1 of temperature (stations.txt, x=600050, y=200150) has no valid value in 2 "
         "steps, from 2.1.2020 24. h to 3.1.2020 24. h: those steps were interpolated without "
         "it; in 2 steps, from 2.1.2020 24. h to 3.1.2020 24. h, its gap left up to 5 cells in "
         "a step without any valid station within the search radius of 160 m, which took the "
         "nearest valid station(s) beyond it",
         "station 2 of temperature (stations.txt, x=600250, y=200050) has no valid value in 1 "
         "step, from 3.1.2020 24. h to 3.1.2020 24. h: those steps were interpolated without "
         "it; in 1 step, from 3.1.2020 24. h to 3.1.2020 24. h, its gap left up to 3 cells in "
         "a step",
         "exitcode 0"}))
        << run.console;
    EXPECT_EQ(apptest::Count(run.console, "beyond it"), 2) << run.console;
    EXPECT_EQ(run.console.find("no station within the specified search radius"),
              std::string::npos)
        << run.console;
}

TEST(StationNetwork, ARadiusThatReachesNoStationIsRefusedAtTheStart) {
    // The first step ends the run whatever the data: the radius leaves a
    // cell without any station of the file.
    struct Case {
        const char* what;
        std::string radius, xs, ys, message;
    };
    const Case cases[] = {
        // 120 m (14400): row 2, column 1 has none (25000, 65000, 50000)
        {"radius too small", "120", kThreeX, kThreeY,
         "no value of temperature on 1.1.2020 24. h at column 1, row 2 (x=600050, y=200050): no "
         "valid station within the search radius of 120 m"},
        {"x and y swapped", "160", kThreeY, kThreeX,
         "no value of temperature on 1.1.2020 24. h at column 1, row 1 (x=600050, y=200150): no "
         "valid station within the search radius of 160 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        Days(model, 2, {"temperature"});
        model.Set("temperature",
                  Section("temperature", 1, "stations.txt", "none", c.radius, "-60\n-60\n60\n60"));
        apptest::WriteText(model.Path("stations.txt"),
                           StationFile(kThreeStations, c.xs, c.ys,
                                       "2020 1 1 24 5 11 2\n2020 1 2 24 5 11 2\n"));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Exception 17 caught at top level!"}))
            << run.console;
        EXPECT_EQ(run.console.find("temperature 2.1.2020"), std::string::npos) << run.console;
    }
}

// A basin of 120 x 120 cells of 100 m under 5 x 5 stations 2400 m apart
// (at 1200, 3600, ... m from its lower-left corner), 30 days: one station
// out for days 5 to 9, two neighbours out together on days 15 to 18, and
// random gaps in a share of the other station-days.  A radius of 2000 m
// reaches at least one station from every cell (the farthest point lies
// 1697 m from its nearest station), so that the gaps leave cells without
// one.
RunResult NetworkRun(AppModel& model, double gapShare, const char* threads) {
    constexpr int kSide = 120, kStations = 5;
    constexpr double kSpacing = 2400;
    model.zone.assign(kSide, std::vector<double>(kSide, 1));
    model.dem.assign(kSide, std::vector<double>(kSide, 500));
    Days(model, 30, {"temperature"});
    model.Set("temperature",
              Section("temperature", 1, "stations.txt", "none", "2000", "-60\n-60\n60\n60"));
    std::string altitudes, xs, ys, rows;
    for (int i = 0; i < kStations; ++i) {
        for (int j = 0; j < kStations; ++j) {
            altitudes += "500 ";
            xs += std::to_string(AppModel::kXll + kSpacing / 2 + j * kSpacing) + " ";
            ys += std::to_string(AppModel::kYll + kSpacing / 2 + i * kSpacing) + " ";
        }
    }
    std::mt19937 random(20201231);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (int day = 1; day <= 30; ++day) {
        rows += "2020 1 " + std::to_string(day) + " 24";
        for (int k = 1; k <= kStations * kStations; ++k) {
            const bool out = (k == 13 && day >= 5 && day <= 9) ||
                             ((k == 7 || k == 8) && day >= 15 && day <= 18) ||
                             share(random) < gapShare;
            rows += out ? " -9999" : " " + std::to_string(k % 7 - 3 + 0.5 * (day % 5));
        }
        rows += "\n";
    }
    apptest::WriteText(model.Path("stations.txt"), StationFile(altitudes, xs, ys, rows));
    model.environment = {{"OMP_NUM_THREADS", threads}};
    return model.Run();
}

TEST(StationNetwork, GapsOfRealDataRunToTheEndAlikeForAnyThreadCount) {
    for (double gapShare : {0.0, 0.01, 0.05}) {
        SCOPED_TRACE(gapShare);
        AppModel one, four;
        const RunResult runOne = NetworkRun(one, gapShare, "1");
        const RunResult runFour = NetworkRun(four, gapShare, "4");
        ASSERT_EQ(runOne.status, 0) << runOne.console.substr(0, 3000);
        ASSERT_EQ(runFour.status, 0) << runFour.console.substr(0, 3000);
        const std::string warnings = LinesWith(runOne.console, "beyond it");
        // the outage of station 13 and that of 7 and 8 at least
        EXPECT_NE(warnings.find("station 13 of temperature"), std::string::npos) << warnings;
        EXPECT_NE(warnings.find("station 7 of temperature"), std::string::npos) << warnings;
        EXPECT_EQ(LinesWith(runFour.console, "beyond it"), warnings);
        const auto grids = Outputs(one, "result_temperature_");
        EXPECT_EQ(grids.size(), 30u);
        EXPECT_TRUE(Outputs(four, "result_temperature_") == grids);
    }
}

TEST(StationNetwork, TypingErrorsAreRefusedNamingTheirCause) {
    // One station at 600150/200150 reading 5 on 1 January 2020, under
    // method 12 (nearest station with a lapse rate) or 1; the cells lie at
    // 500 to 540 m.
    struct Case {
        const char* what;
        std::string name, own, limits, altitude, xs;
        int method, status;
        std::string message;
    };
    const std::string kTemperatureLimits = "-60\n-60\n60\n60";
    const Case cases[] = {
        {"temperature limits in the wrong order", "temperature", "none", "60\n60\n-60\n-60", "500",
         "600150", 1, 17,
         "[temperature]: the lower limit of results 60 (line 101) is not below the upper limit -60 "
         "(line 103) (limits written in the wrong order?)"},
        {"precipitation limits in the wrong order", "precipitation", "none", "500\n500\n0\n0",
         "500", "600150", 1, 17,
         "[precipitation]: the lower limit of results 500 (line 101) is not below the upper limit 0 "
         "(line 103)"},
        {"an upper limit typed 0", "precipitation", "none", "0\n0\n0\n500", "500", "600150", 1, 17,
         "[precipitation]: the lower limit of results 0 (line 101) is not below the upper limit 0 "
         "(line 103)"},
        {"replacements in the wrong order", "temperature", "none", "-60\n60\n60\n-60", "500",
         "600150", 1, 17,
         "[temperature]: the replacement below the lower limit 60 (line 102) is not below the "
         "replacement above the upper limit -60 (line 104)"},
        // a lapse rate that moves the temperature over the relief from the
        // cells (500 m) to the station (1500 m) by more than half the range
        // of the limits, 60 K
        {"a lapse rate per km", "temperature", "-6.5", kTemperatureLimits, "1500", "600150", 12, 49,
         "the lapse rate -6.5 per metre of [temperature], scaled by 1 to -6.5 per metre, moves "
         "temperature by 6500 over the model's relief of 1000 m (from 500 m to 1500 m, its cells "
         "and stations), more than half the range of its limits -60 .. 60 (60): is it given per "
         "km or per 100 m instead of per metre (-0.0065 or -0.065 per metre)?"},
        {"a lapse rate per 100 m", "temperature", "-0.65", kTemperatureLimits, "1500", "600150",
         12, 49, "the lapse rate -0.65 per metre of [temperature], scaled by 1 to -0.65 per metre"},
        // the x coordinate in the altitude line
        {"an altitude in the wrong header line", "temperature", "-0.0065", kTemperatureLimits,
         "600150", "500", 12, 49,
         "station 1 of temperature (stations.txt, x=500, y=200150) has a value of temperature on "
         "1.1.2020 24. h and the altitude 600150 m, which no station on land has (-500 .. 9000 m)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        Days(model, 1, {c.name});
        model.Set(c.name, Section(c.name, c.method, "stations.txt", c.own, "50000", c.limits));
        apptest::WriteText(model.Path("stations.txt"),
                           StationFile(c.altitude, c.xs, "200150", "2020 1 1 24 5\n"));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "caught at top level!"})) << run.console;
        if (c.status == 17) {
            EXPECT_NE(run.console.find("error in control file model.ctl"), std::string::npos)
                << run.console;
        }
    }
}

TEST(StationNetwork, AStationNodataBoundOfZeroOrLessIsRefusedNamingItsLine) {
    // The bound N makes every value outside -N .. N missing: -9999 (the
    // grids' nodata habit) and 0 would make every reading missing.  The
    // section starts at line 87; its nodata value stands on line 95.  A
    // bound of 9998 with the same file runs.
    const std::string meaning =
        "which is not above 0: it is a bound N, a station value from -N to N (N itself included) "
        "is a reading and one below -N or above N is missing";
    for (const std::string bound : {"-9999", "0", "9998"}) {
        SCOPED_TRACE(bound);
        AppModel model;
        Days(model, 1, {"temperature"});
        std::string section =
            Section("temperature", 1, "stations.txt", "none", "50000", "-60\n-60\n60\n60");
        section.replace(section.find("\n9998\n"), 6, "\n" + bound + "\n");
        model.Set("temperature", section);
        apptest::WriteText(model.Path("stations.txt"),
                           StationFile("500", "600150", "200150", "2020 1 1 24 5\n"));
        const RunResult run = model.Run();
        if (bound == "9998") {
            EXPECT_EQ(run.status, 0) << run.console;
            continue;
        }
        EXPECT_EQ(run.status, 17) << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {"error in control file model.ctl at line 95, [temperature]: the "
                             "station nodata value is " +
                                 bound + ", " + meaning,
                             "caught at top level!"}))
            << run.console;
    }
}

// Precipitation, temperature and wind speed by IDW, three days, corrected
// at the gauges for undercatch (threshold 0 degrees C, rain 1 + 0.05 u,
// snow 1.2 + 0.1 u).  Two gauges at 600050/200150 and 600250/200050 read
// 10 and 4 mm every day; the temperature and wind stations stand at the
// given places (the gauges' by default) with the given rows, under the
// given search radius.
struct WeatherNetwork {
    std::string xs = "600050 600250", ys = "200150 200050", altitudes = "500 500";
    std::string radius = "50000";
};
constexpr const char* kGaugeRows = "2020 1 1 24 10 4\n2020 1 2 24 10 4\n2020 1 3 24 10 4\n";
void CorrectedModel(AppModel& model, const std::string& windRows,
                    const std::string& temperatureRows,
                    const WeatherNetwork& network = WeatherNetwork(),
                    const std::string& gaugeRows = kGaugeRows) {
    Days(model, 3, {"precipitation", "temperature", "wind_speed"});
    const std::string limits[] = {"0\n0\n500\n500", "-60\n-60\n60\n60", "0\n0\n60\n60"};
    const std::string names[] = {"precipitation", "temperature", "wind_speed"};
    const std::string radii[] = {"50000", network.radius, network.radius};
    for (int i = 0; i < 3; ++i)
        model.Set(names[i], Section(names[i], 1, names[i] + ".txt", "none", radii[i], limits[i]));
    apptest::WriteText(model.Path("precipitation.txt"),
                       StationFile("500 500", "600050 600250", "200150 200050", gaugeRows));
    apptest::WriteText(model.Path("temperature.txt"),
                       StationFile(network.altitudes, network.xs, network.ys, temperatureRows));
    apptest::WriteText(model.Path("wind_speed.txt"),
                       StationFile(network.altitudes, network.xs, network.ys, windRows));
    model.Set("precipitation_correction", "1\n0\n1.0\n0.05\n1.2\n0.1\n");
}
RunResult CorrectedRun(AppModel& model, const std::string& windRows,
                       const std::string& temperatureRows,
                       const WeatherNetwork& network = WeatherNetwork()) {
    CorrectedModel(model, windRows, temperatureRows, network);
    return model.Run();
}

TEST(StationNetwork, TheCorrectionTakesOutagesAsGaps) {
    // A wind outage of 999 and a temperature of -999 give what nodata there
    // gives: the other station's value.
    AppModel outage, gap;
    const RunResult withOutage = CorrectedRun(
        outage, "2020 1 1 24 2 3\n2020 1 2 24 999 3\n2020 1 3 24 2 3\n",
        "2020 1 1 24 5 -2\n2020 1 2 24 5 -2\n2020 1 3 24 5 -999\n");
    const RunResult withGap = CorrectedRun(
        gap, "2020 1 1 24 2 3\n2020 1 2 24 -9999 3\n2020 1 3 24 2 3\n",
        "2020 1 1 24 5 -2\n2020 1 2 24 5 -2\n2020 1 3 24 5 -9999\n");
    ASSERT_EQ(withOutage.status, 0) << withOutage.console;
    ASSERT_EQ(withGap.status, 0) << withGap.console;
    const auto grids = Outputs(gap, "result_");
    EXPECT_GE(grids.size(), 9u);
    EXPECT_TRUE(Outputs(outage, "result_") == grids);
    // Day 2: the wind of station 2 (3 m/s) at both gauges, rain (5 °C at
    // station 1, -2 °C at station 2: snow): 10 x 1.15 and 4 x 1.5.  IDW of
    // 11.5 and 6 at row 1, column 1: (13 x 11.5 + 6) / 14.
    const auto day2 = apptest::ReadAsciiGrid(Grid(outage, "precipitation", 2));
    ASSERT_FALSE(day2.empty());
    EXPECT_NEAR(day2[0][0], (13 * 11.5 + 6) / 14, 1e-3);
}

TEST(StationNetwork, TheCorrectionTakesTheStationsBeyondTheRadiusAsTheGridsDo) {
    // Temperature and wind from three stations under a radius of 160 m: A at
    // the first gauge (600050/200150), B at the second (600250/200050), C
    // 500 m north of A.  On day 2 A is out: the first gauge has no valid
    // station within the radius and takes the nearest beyond it, B (224 m
    // against C's 500 m), as the grids' cells do.  The run in which A reads
    // B's values that day gives the same precipitation.  Day 2 at the first
    // gauge: -8 °C (snow) and 4 m/s, 10 x (1.2 + 0.1 x 4) = 16; at the
    // second 4 x 1.6 = 6.4; the cell of row 1, column 1 (squared distances
    // 5000 and 65000) (13 x 16 + 6.4) / 14.
    WeatherNetwork network;
    network.xs = "600050 600250 600050";
    network.ys = "200150 200050 200650";
    network.altitudes = "500 500 500";
    network.radius = "160";
    auto run = [&](AppModel& model, const std::string& aTemperature, const std::string& aWind) {
        return CorrectedRun(
            model, "2020 1 1 24 4 4 1\n2020 1 2 24 " + aWind + " 4 1\n2020 1 3 24 2 2 2\n",
            "2020 1 1 24 -8 -8 3\n2020 1 2 24 " + aTemperature + " -8 3\n2020 1 3 24 5 5 5\n",
            network);
    };
    AppModel gap, bridged;
    const RunResult withGap = run(gap, "-9999", "-9999");
    const RunResult withBridge = run(bridged, "-8", "4");
    ASSERT_EQ(withGap.status, 0) << withGap.console;
    ASSERT_EQ(withBridge.status, 0) << withBridge.console;
    const auto grids = Outputs(bridged, "result_precipitation_");
    EXPECT_EQ(grids.size(), 3u);
    EXPECT_TRUE(Outputs(gap, "result_precipitation_") == grids);
    const auto day2 = apptest::ReadAsciiGrid(Grid(gap, "precipitation", 2));
    ASSERT_FALSE(day2.empty());
    EXPECT_NEAR(day2[0][0], (13 * 16 + 6.4) / 14, 1e-3);
}

TEST(StationNetwork, TheCorrectionTakesTheKeptFieldOnAStepWithoutData) {
    // Day 1: -8 degrees C (snow) and 4 m/s at both gauges.  On day 2 every
    // temperature (or every wind) station is out: that grid keeps day 1's
    // field, -8 (or 4) in every cell, and the gauges take it as the models
    // do: 10 x (1.2 + 0.1 x 4) = 16 and 4 x 1.6 = 6.4, the cell of row 1,
    // column 1 (13 x 16 + 6.4) / 14, the same as day 1.  Taking the missing
    // mark as rain (10 x 1.2 = 12) or calm (10 x 1.2 = 12) would differ.
    struct Case {
        const char* what;
        std::string wind, temperature;
    };
    const Case cases[] = {
        {"every temperature station out", "2020 1 1 24 4 4\n2020 1 2 24 4 4\n2020 1 3 24 4 4\n",
         "2020 1 1 24 -8 -8\n2020 1 2 24 -9999 -9999\n2020 1 3 24 -8 -8\n"},
        {"every wind station out", "2020 1 1 24 4 4\n2020 1 2 24 -9999 -9999\n2020 1 3 24 4 4\n",
         "2020 1 1 24 -8 -8\n2020 1 2 24 -8 -8\n2020 1 3 24 -8 -8\n"},
    };
    const double expected = (13 * 16 + 6.4) / 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        const RunResult run = CorrectedRun(model, c.wind, c.temperature);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_NE(run.console.find("has no data in 1 step, from 2.1.2020 24. h to 2.1.2020 24. h: "
                                   "each of them kept the field of the step before"),
                  std::string::npos)
            << run.console;
        for (int day = 1; day <= 3; ++day) {
            SCOPED_TRACE(day);
            const auto grid = apptest::ReadAsciiGrid(Grid(model, "precipitation", day));
            ASSERT_FALSE(grid.empty());
            EXPECT_NEAR(grid[0][0], expected, 1e-3);
        }
    }
}

// The GIF mapping line of a grid list.
const std::string kGifLine = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";

// A grid list naming file for each of the three days.
std::string GridListOf(const std::string& file) {
    return StationFile("500", "600050", "200150",
                       "2020 1 1 24 " + file + "\n2020 1 2 24 " + file + "\n2020 1 3 24 " + file +
                           "\n");
}

// Four stations on the cell centres of the basin's square: (600050,
// 200150) and (600250, 200150) in row 1, (600050, 200050) and (600250,
// 200050) in row 2, the last in the cell outside the model area.
std::string SquareFile(const std::string& row) {
    return StationFile("500 520 540 560", "600050 600250 600050 600250",
                       "200150 200150 200050 200050",
                       "2020 1 1 24 " + row + "\n2020 1 2 24 " + row + "\n2020 1 3 24 " + row +
                           "\n");
}

TEST(StationNetwork, TheCorrectionTakesTheFieldOfEveryMethodAtItsGauges) {
    // The gauges at (600050, 200150), in cell (1, 1) at 500 m, and at
    // (600250, 200050), in the cell (2, 3) outside the model area, which
    // takes the nearest cell of it, (1, 3) at 520 m (the first of (1, 3)
    // and (2, 2)).  In every case both gauges lie in snow (below 0 °C) at
    // 4 m/s: 10 x (1.2 + 0.1 x 4) = 16 and 4 x 1.6 = 6.4, the cell of row 1,
    // column 1 (13 x 16 + 6.4) / 14 as in the runs from stations.
    //  - grid lists (9) of -8 °C and 4 m/s in every cell;
    //  - temperature from two files (8): 1.75 at sea level and -0.02 K/m
    //    at every station, -8.25 °C at 500 m and -8.65 °C at 520 m; the first
    //    file's 1.75 alone would be rain; wind from a spline (7) of 4 m/s;
    //  - temperature from a spline (7) of -8 °C in row 1 and 5 °C in row 2:
    //    the second gauge takes the cell (1, 3), -8 °C, not the station of
    //    its own cell, 5 °C (rain).
    struct Case {
        const char* what;
        int temperatureMethod, windMethod;
        std::string temperatureFiles, windFiles;
    };
    const Case cases[] = {
        {"grid lists", 9, 9, "t_list.txt", "u_list.txt"},
        {"two files and a spline", 8, 7, "t_values.txt\nt_gradients.txt", "u_square.txt"},
        {"a spline of rows", 7, 1, "t_rows.txt", "wind_speed.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        CorrectedModel(model, "2020 1 1 24 4 4\n2020 1 2 24 4 4\n2020 1 3 24 4 4\n",
                       "2020 1 1 24 5 5\n2020 1 2 24 5 5\n2020 1 3 24 5 5\n");
        const std::string limits[] = {"-60\n-60\n60\n60", "0\n0\n60\n60"};
        const int methods[] = {c.temperatureMethod, c.windMethod};
        const std::string files[] = {c.temperatureFiles, c.windFiles};
        const std::string names[] = {"temperature", "wind_speed"};
        for (int i = 0; i < 2; ++i) {
            const std::string own = methods[i] == 9 ? kGifLine : "none";
            model.Set(names[i], Section(names[i], methods[i], files[i], own, "50000", limits[i]));
        }
        model.WriteGrid("t.asc", {{-8, -8, -8}, {-8, -8, -8}});
        model.WriteGrid("u.asc", {{4, 4, 4}, {4, 4, 4}});
        apptest::WriteText(model.Path("t_list.txt"), GridListOf("t.asc"));
        apptest::WriteText(model.Path("u_list.txt"), GridListOf("u.asc"));
        apptest::WriteText(model.Path("t_values.txt"), SquareFile("1.75 1.75 1.75 1.75"));
        apptest::WriteText(model.Path("t_gradients.txt"), SquareFile("-0.02 -0.02 -0.02 -0.02"));
        apptest::WriteText(model.Path("u_square.txt"), SquareFile("4 4 4 4"));
        apptest::WriteText(model.Path("t_rows.txt"), SquareFile("-8 -8 5 5"));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        for (int day = 1; day <= 3; ++day) {
            SCOPED_TRACE(day);
            const auto grid = apptest::ReadAsciiGrid(Grid(model, "precipitation", day));
            ASSERT_FALSE(grid.empty());
            EXPECT_NEAR(grid[0][0], (13 * 16 + 6.4) / 14, 1e-3);
        }
    }
}

TEST(StationNetwork, CellsMadeFromNoGaugeTakeTheWeatherOfTheirOwnCell) {
    // Temperature and wind from grid lists: rain at 2 m/s in column 1 (the
    // valley), snow at 4 m/s in columns 2 and 3 (the summits).  Precipitation
    // 2 + 0.01 z at the elevation z of each cell (500 510 520 / 530 540),
    // from a regression row (2, and 3 with no share of the stations), fitted
    // to two gauges at 500 and 540 m (10, and 11 with no share), or from a
    // grid list of those values (9).  Each cell is corrected with its own
    // weather: 7 x (1 + 0.05 x 2) = 7.7, 7.1 x (1.2 + 0.1 x 4) = 11.36,
    // 7.2 x 1.6 = 11.52 / 7.3 x 1.1 = 8.03, 7.4 x 1.6 = 11.84.
    const std::vector<std::vector<double>> expected = {{7.7, 11.36, 11.52}, {8.03, 11.84, ND}};
    struct Case {
        const char* what;
        int method;
        std::string stations, own;
    };
    const std::string line = "2 0.01 0 2 0.01 99999 2 0.01 -9999 0 0";
    const Case cases[] = {
        {"regression rows", 2, "gauges.txt", "regression.txt"},
        {"regression rows and stations", 3, "gauges.txt", "regression.txt"},
        {"fitted to the gauges", 10, "gauges.txt", "700 1500 100 0 10"},
        {"fitted to the gauges and stations", 11, "gauges.txt", "700 1500 100 0 10"},
        {"grid list", 9, "p_list.txt", kGifLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        CorrectedModel(model, "", "");
        model.Set("precipitation", Section("precipitation", c.method, c.stations, c.own, "50000",
                                           "0\n0\n500\n500"));
        model.Set("temperature", Section("temperature", 9, "t_list.txt", kGifLine, "50000",
                                         "-60\n-60\n60\n60"));
        model.Set("wind_speed",
                  Section("wind_speed", 9, "u_list.txt", kGifLine, "50000", "0\n0\n60\n60"));
        model.WriteGrid("t.asc", {{5, -8, -8}, {5, -8, ND}});
        model.WriteGrid("u.asc", {{2, 4, 4}, {2, 4, ND}});
        model.WriteGrid("p.asc", {{7, 7.1, 7.2}, {7.3, 7.4, ND}});
        apptest::WriteText(model.Path("t_list.txt"), GridListOf("t.asc"));
        apptest::WriteText(model.Path("u_list.txt"), GridListOf("u.asc"));
        apptest::WriteText(model.Path("p_list.txt"), GridListOf("p.asc"));
        apptest::WriteText(model.Path("regression.txt"),
                           "jr mo\n2020 1 1 24 " + line + "\n2020 1 2 24 " + line +
                               "\n2020 1 3 24 " + line + "\n");
        apptest::WriteText(model.Path("gauges.txt"),
                           StationFile("500 540", "600050 600150", "200150 200050",
                                       "2020 1 1 24 7 7.4\n2020 1 2 24 7 7.4\n2020 1 3 24 7 7.4\n"));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        for (int day = 1; day <= 3; ++day) {
            SCOPED_TRACE(day);
            const auto grid = apptest::ReadAsciiGrid(Grid(model, "precipitation", day));
            ASSERT_EQ(grid.size(), 2u);
            for (size_t r = 0; r < 2; ++r)
                for (size_t col = 0; col < 3; ++col)
                    EXPECT_NEAR(grid[r][col], expected[r][col], 1e-3) << r << " " << col;
        }
    }
}

TEST(StationNetwork, ALegThatBeginsOnAStepWithoutDataGoesOnAsTheRunAtOnce) {
    // Every precipitation gauge is out on days 2 and 3 and every temperature
    // station on day 2: both keep the field of day 1, the precipitation one
    // of IDW digits.  The second leg begins on day 2 with the fields the
    // first left in its state, in every output format: every file as the
    // run at once's.
    const std::string gauges = "2020 1 1 24 10.3 4.1\n2020 1 2 24 -9999 -9999\n"
                               "2020 1 3 24 -9999 -9999\n";
    const std::string wind = "2020 1 1 24 4 3.3\n2020 1 2 24 4 3.3\n2020 1 3 24 4 3.3\n";
    const std::string temperature = "2020 1 1 24 -8.1 -7.3\n2020 1 2 24 -9999 -9999\n"
                                    "2020 1 3 24 -8.1 -7.3\n";
    for (const legs::GridFormat& format : {legs::kTextGrids, legs::kFloatGrids,
                                           legs::kDoubleGrids}) {
        SCOPED_TRACE(format.label);
        AppModel once, inLegs;
        CorrectedModel(once, wind, temperature, WeatherNetwork(), gauges);
        legs::SetGridFormat(once, format);
        const RunResult whole = once.Run();
        ASSERT_EQ(whole.status, 0) << whole.console;
        for (const char* period : {"24\n1\n1\n2020\n24\n1\n1\n2020\n",
                                   "24\n2\n1\n2020\n24\n3\n1\n2020\n"}) {
            CorrectedModel(inLegs, wind, temperature, WeatherNetwork(), gauges);
            legs::SetGridFormat(inLegs, format);
            inLegs.Set("model_time", period);
            const RunResult leg = inLegs.Run();
            ASSERT_EQ(leg.status, 0) << leg.console;
        }
        legs::ExpectLegsAreTheRunAtOnce(once, inLegs, legs::DateOf(2020, 1, 1, 24));
    }
}

// Method 6 (bilinear) and 8 (splines) from two files whose terms give the
// value at an elevation e as a + b e: a in stations.txt, b in
// gradients.txt, at four stations on a square around the basin.
std::string TwoFileGrid(int method, const std::string& firstRow, const std::string& secondRow,
                        RunResult& run) {
    AppModel model;
    Days(model, 1, {"temperature"});
    model.Set("temperature", Section("temperature", method, "stations.txt\ngradients.txt", "none",
                                     "50000", "-60\n-60\n60\n60"));
    const std::string xs = "600050 600250 600050 600250", ys = "200150 200150 200050 200050";
    const std::string altitudes = "500 520 540 560";
    apptest::WriteText(model.Path("stations.txt"),
                       StationFile(altitudes, xs, ys, "2020 1 1 24 " + firstRow + "\n"));
    apptest::WriteText(model.Path("gradients.txt"),
                       StationFile(altitudes, xs, ys, "2020 1 1 24 " + secondRow + "\n"));
    run = model.Run();
    return frametest::ReadFile(Grid(model, "temperature", 1));
}

TEST(StationNetwork, TwoFileMethodsRefuseAGradientTypedPerKm) {
    // -2 K/km written as -2 per metre at station 1: the step's first use of
    // it ends the run, naming the station, the gradient and the fix; the
    // same gradient per metre (-0.002) runs.
    for (int method : {6, 8}) {
        SCOPED_TRACE(method);
        RunResult perKm, perMetre;
        TwoFileGrid(method, "9 10 7 8", "-2 -0.001 -0.004 0", perKm);
        TwoFileGrid(method, "9 10 7 8", "-0.002 -0.001 -0.004 0", perMetre);
        EXPECT_EQ(perMetre.status, 0) << perMetre.console;
        EXPECT_EQ(perKm.status, 49) << perKm.console;
        EXPECT_TRUE(InOrder(perKm.console,
                            {"station 1 of temperature (gradients.txt, x=600050, y=200150) gives "
                             "temperature on 1.1.2020 24. h the gradient -2 per metre, scaled by "
                             "1 to -2 per metre, which changes temperature faster with height "
                             "than any weather (at most 0.3 per metre): is it given per km or "
                             "per 100 m instead of per metre?",
                             "caught at top level!"}))
            << perKm.console;
        // Just past the bound: the message shows the number in full, not
        // as the bound.
        RunResult pastBound;
        TwoFileGrid(method, "9 10 7 8", "0.3000001 -0.001 -0.004 0", pastBound);
        EXPECT_EQ(pastBound.status, 49) << pastBound.console;
        EXPECT_TRUE(InOrder(pastBound.console,
                            {"the gradient 0.3000001 per metre, scaled by 1 to 0.3000001 per "
                             "metre, which changes temperature faster with height than any "
                             "weather (at most 0.3 per metre)"}))
            << pastBound.console;
    }
}

TEST(StationNetwork, TwoFileMethodsTakeAnOutageAsAGap) {
    for (int method : {6, 8}) {
        SCOPED_TRACE(method);
        RunResult outage, gap;
        const std::string withOutage = TwoFileGrid(method, "9 -999 7 8", "-0.002 0 -0.004 0", outage);
        const std::string withGap = TwoFileGrid(method, "9 -9999 7 8", "-0.002 -9999 -0.004 0", gap);
        ASSERT_EQ(outage.status, 0) << outage.console;
        ASSERT_EQ(gap.status, 0) << gap.console;
        EXPECT_FALSE(withGap.empty());
        EXPECT_EQ(withOutage, withGap);
        EXPECT_NE(outage.console.find("the value of station 2 of temperature (stations.txt, "
                                      "x=600250, y=200150), scaled by 1, lies further beyond"),
                  std::string::npos)
            << outage.console;
    }
}

}  // namespace
