// End-to-end tests of a mountain network: a basin rising from 300 m to
// 4000 m, valley stations and two slope stations, a year of daily
// temperatures with winter inversions and days on which only two valley
// stations 71 m apart report.  A regression of the step's stations read far
// above them is weather the limits hold (the run goes on, the cells take the
// replacement and one WARNING names the furthest cell and the gradient); a
// number the user typed that no weather makes (a gradient per km, an
// altitude that is a coordinate, a missing mark taken as a value) ends the
// run in the first step, under every method.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr int kSide = 30;          // cells of 500 m
constexpr double kCell = 500;
constexpr int kDays = 366;         // 2020
constexpr double kGap = -9999;     // below the station nodata bound 9998

struct Station {
    double x, y, z;
};
// Five valley stations (300-450 m) and two slope stations (900, 1100 m) in
// the basin's south-west; stations 1 and 3 lie 71 m apart in height.
const Station kStations[] = {{600250, 200250, 300},  {601250, 200250, 360},
                             {600250, 201250, 371},  {602250, 200750, 420},
                             {600750, 202250, 450},  {604250, 204250, 900},
                             {606250, 203250, 1100}};
constexpr int kStationCount = 7;

// Elevation of the cell in row i (0 = north) and column j: 300 m in the
// south-west corner, 4000 m in the north-east corner (row 1, column 30).
double Elevation(int i, int j) { return 300 + 3700.0 * (j + (kSide - 1 - i)) / (2 * (kSide - 1)); }

// Day d of 2020 as "2020 m day".
std::string DateOf(int d) {
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (d > lengths[m]) d -= lengths[m++];
    return "2020 " + std::to_string(m + 1) + " " + std::to_string(d);
}

// The temperatures of day d at the seven stations.  A seasonal course with
// a lapse rate of -6.5 K/km and a few tenths of a degree of noise; on every
// third winter day an inversion (valley 5 K colder, slopes 3 K warmer than
// the course).  On 20 January only stations 1 and 3 report, -2 and -12.65
// (-0.15 K/m over 71 m); on 18 July the same two, 20 and 16.45 (-0.05 K/m).
std::vector<double> Temperatures(int d) {
    std::vector<double> t(kStationCount, kGap);
    if (d == 20 || d == 200) {
        t[0] = d == 20 ? -2 : 20;
        t[2] = d == 20 ? -12.65 : 16.45;
        return t;
    }
    const double course = 5 - 12 * std::cos(2 * M_PI * (d - 20) / kDays);
    const bool inversion = d % 3 == 0 && (d <= 60 || d >= 320);
    for (int k = 0; k < kStationCount; ++k) {
        const double noise = 0.3 * std::sin(1.7 * d + k);
        const double z = kStations[k].z;
        if (inversion) {
            t[k] = course + (z < 700 ? -5 : 3) + noise;
        } else {
            t[k] = course - 0.0065 * (z - 300) + noise;
        }
    }
    return t;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// How a station file's header may be typed: as meant, with the altitude
// and x lines swapped, with the altitude of station 2 as the missing mark
// -9999, or with the altitudes in km; or a sound network whose first
// station stands at the coast, 2 m.
enum class Header { kSound, kAltitudesInXLine, kAltitudeMissing, kAltitudesInKm, kCoastStation };

// A station file of the seven stations with the given rows.
std::string StationFile(const std::string& rows, Header header = Header::kSound) {
    std::string z = "YY MM DD HH", x = "YY MM DD HH", y = "YY MM DD HH";
    for (int k = 0; k < kStationCount; ++k) {
        const Station& s = kStations[k];
        const bool missing = header == Header::kAltitudeMissing && k == 1;
        double altitude = missing ? kGap : s.z;
        if (header == Header::kAltitudesInKm) altitude /= 1000;
        // a coast station at 2 m in place of the lowest valley station
        if (header == Header::kCoastStation && k == 0) altitude = 2;
        z += " " + Number(altitude);
        x += " " + Number(s.x);
        y += " " + Number(s.y);
    }
    if (header == Header::kAltitudesInXLine) std::swap(z, x);
    return "mountain stations\n" + z + "\n" + x + "\n" + y + "\nfree line\n" + rows;
}

// The rows of the year's temperatures.
std::string YearRows() {
    std::string rows;
    for (int d = 1; d <= kDays; ++d) {
        rows += DateOf(d) + " 24";
        for (double v : Temperatures(d)) rows += " " + Number(v);
        rows += "\n";
    }
    return rows;
}

// The basin with daily ASCII grids from 1 January 2020 to the last day
// (month, day), one input of that name.
void MountainBasin(AppModel& model, const std::string& name, const std::string& lastDay) {
    model.zone.assign(kSide, std::vector<double>(kSide, 1));
    model.dem.assign(kSide, std::vector<double>(kSide, 0));
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) model.dem[i][j] = Elevation(i, j);
    model.cellsize = kCell;
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + lastDay + "\n2020\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", name + "\n");
}

// The least-squares line t = c + g z through the stations reporting on
// day d.
struct Line {
    double c, g;
};
Line DayLine(int d) {
    const std::vector<double> t = Temperatures(d);
    double n = 0, sz = 0, sv = 0, szz = 0, szv = 0;
    for (int k = 0; k < kStationCount; ++k) {
        if (t[k] == kGap) continue;
        const double z = kStations[k].z;
        n += 1;
        sz += z;
        sv += t[k];
        szz += z * z;
        szv += z * t[k];
    }
    const double g = (szv - sz * sv / n) / (szz - sz * sz / n);
    return {(sv - g * sz) / n, g};
}

// How the user may type the rows of a regression file: as meant, with the
// gradients per km, or with one line for zone 1 (top 99999) and -9999 in
// every other coefficient, the zone tops included.
enum class Rows { kSound, kPerKm, kUnusedZonesMissing };

// The user's own regression file for methods 2 and 3: per day the
// least-squares line through the reporting stations, one line for every
// elevation, no plane.
std::string RegressionFile(Rows rows = Rows::kSound) {
    std::string text = "jr mo regression rows of the mountain stations\n";
    for (int d = 1; d <= kDays; ++d) {
        const Line l = DayLine(d);
        const std::string line =
            Number(l.c) + " " + Number(rows == Rows::kPerKm ? 1000 * l.g : l.g);
        if (rows == Rows::kUnusedZonesMissing) {
            text += DateOf(d) + " 24 " + line + " 99999 -9999 -9999 -9999 -9999 -9999 -9999 0 0\n";
        } else {
            text += DateOf(d) + " 24 " + line + " 0 " + line + " 99999 " + line + " -9999 0 0\n";
        }
    }
    return text;
}

// The two files of methods 6 and 8: per day and station the value at
// elevation 0 (t - g z) and the day's gradient g of DayLine, per metre or
// typed per km.
void TwoFiles(AppModel& model, bool perKm) {
    std::string values, gradients;
    for (int d = 1; d <= kDays; ++d) {
        const std::vector<double> t = Temperatures(d);
        const double g = DayLine(d).g;
        values += DateOf(d) + " 24";
        gradients += DateOf(d) + " 24";
        for (int k = 0; k < kStationCount; ++k) {
            const bool gap = t[k] == kGap;
            values += " " + Number(gap ? kGap : t[k] - g * kStations[k].z);
            gradients += " " + Number(gap ? kGap : (perKm ? 1000 * g : g));
        }
        values += "\n";
        gradients += "\n";
    }
    apptest::WriteText(model.Path("values.txt"), StationFile(values));
    apptest::WriteText(model.Path("gradients.txt"), StationFile(gradients));
}

// The temperature section: the method, its station line(s) and own line,
// the station nodata line, IDW share 0.3, limits -60 .. 60 with
// replacements -60 and 60, daily grids.
std::string MountainSection(int method, const std::string& stations, const std::string& own,
                            const std::string& nodata = "9998") {
    return std::to_string(method) + "\n" + stations + "\n" + own +
           "\nresult.asc\n2\n1.0\nnone 0\n" + nodata +
           "\n2.0\n0.3\n50000\n0.0\n1.0\n-60\n-60\n60\n60\n0\n";
}

// A year of daily temperatures under the method, its own line given.
void MountainModel(AppModel& model, int method, const std::string& own) {
    MountainBasin(model, "temperature", "31\n12");
    model.Set("temperature", MountainSection(method, "stations.txt", own));
    apptest::WriteText(model.Path("stations.txt"), StationFile(YearRows()));
    apptest::WriteText(model.Path("regression.txt"), RegressionFile());
}

// Method 9: a grid list naming every day the field of the standard lapse
// rate, 10 degrees C at 300 m.
void GridList(AppModel& model) {
    std::string rows;
    for (int d = 1; d <= kDays; ++d) rows += DateOf(d) + " 24 field.asc\n";
    apptest::WriteText(model.Path("list.txt"), StationFile(rows));
    std::vector<std::vector<double>> field(kSide, std::vector<double>(kSide));
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) field[i][j] = 10 - 0.0065 * (Elevation(i, j) - 300);
    model.WriteGrid("field.asc", field);
}

// The daily grid of day d.
std::string DayGrid(const AppModel& model, int d) {
    int m = 0, day = 0;
    std::sscanf(DateOf(d).c_str(), "2020 %d %d", &m, &day);
    char name[64];
    std::snprintf(name, sizeof name, "result_2020%02d%02d.024", m, day);
    return model.Path(name);
}

// The largest distance of a computed cell of the day's grids beyond the
// limits -60 .. 60, and the number of grids read.
double WorstExcess(const AppModel& model, int& grids) {
    double worst = 0;
    grids = 0;
    for (int d = 1; d <= kDays; ++d) {
        const auto grid = apptest::ReadAsciiGrid(DayGrid(model, d));
        if (grid.empty()) continue;
        ++grids;
        for (const auto& row : grid)
            for (double v : row) worst = std::max(worst, std::max(v - 60, -60 - v));
    }
    return worst;
}

TEST(MountainNetwork, RegressionsReadFarAboveTheirStationsRunToTheEndWithinTheLimits) {
    // 20 January, stations 1 and 3 only: every fit is the line through
    // them, -0.15 K/m, which reads -2 - 0.15 x (4000 - 300) = -557 at the
    // north-east corner (column 30, row 1): 497 below the lower limit.  The
    // IDW share of methods 3 and 11 moves the cells towards the stations
    // (0.7 x -557 + 0.3 x w), so only the gradient is named there.
    struct Case {
        const char* what;
        int method;
        std::string own, warning;
    };
    const Case cases[] = {
        {"method 10", 10, "700 1500 100 0 50",
         "the furthest, by 497, was -557 at column 30, row 1 (x=614750, y=214750) on 20.1.2020 "
         "24. h, whose nearest station is station 3 of temperature (stations.txt, x=600250, "
         "y=201250) at 371 m; the regression fitted to the stations had a gradient of -0.15 per "
         "metre at its elevation of 4000 m: they took the replacement of the limit they passed, "
         "-60 below -60"},
        {"method 11", 11, "700 1500 100 0 50",
         "the regression fitted to the stations had a gradient of -0.15 per metre at its "
         "elevation of 4000 m"},
        {"method 3 with the user's regression rows", 3, "regression.txt",
         "the regression row of regression.txt had a gradient of -0.15 per metre at its "
         "elevation of 4000 m"},
        {"method 2 with the user's regression rows", 2, "regression.txt",
         "the furthest, by 497, was -557 at column 30, row 1 (x=614750, y=214750) on 20.1.2020 "
         "24. h; the regression row of regression.txt had a gradient of -0.15 per metre at its "
         "elevation of 4000 m"},
        // the valley's nearest station and -6.5 K/km: within the limits
        {"method 12", 12, "-0.0065", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        MountainModel(model, c.method, c.own);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console.substr(0, 4000);
        int grids = 0;
        EXPECT_EQ(WorstExcess(model, grids), 0.0);
        EXPECT_EQ(grids, kDays);
        if (!c.warning.empty()) {
            EXPECT_TRUE(InOrder(run.console, {"cell values of temperature lay beyond the limits "
                                              "-60 .. 60 of [temperature] in ",
                                              c.warning, "exitcode 0"}))
                << run.console.substr(run.console.size() > 6000 ? run.console.size() - 6000 : 0);
            EXPECT_EQ(apptest::Count(run.console, "cell values of temperature lay beyond"), 1);
        }
    }
}

TEST(MountainNetwork, EveryMethodRunsTheSoundNetworkAndRefusesWhatTheUserTyped) {
    // A year of the seven stations under every method but the splines (7
    // and 8), which need stations on a mesh (see the station network's
    // tests).  What the step's
    // data made runs; a number the user typed that no weather makes ends
    // the run in the first step that uses it, naming the number and the
    // fix: a gradient typed per km (day 1: about -0.0065 K/m, typed -6.5)
    // or per 100 m (-0.65), an altitude line holding the x coordinates or
    // the missing mark -9999, and a regression row whose zone tops of
    // -9999 put every cell in zone 3, whose coefficients are the missing
    // mark.  A grid list reads no station values: any station nodata line
    // runs.
    const std::string gif = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";
    const std::string two = "values.txt\ngradients.txt";
    const std::string perKm = "is it given per km or per 100 m instead of per metre?";
    const std::string lapseFix = "is it given per km or per 100 m instead of per metre (";
    const std::string rowHead = "the regression row of regression.txt for 1.1.2020 24. h gives ";
    const std::string altitudes =
        "has a value of temperature on 1.1.2020 24. h and the altitude 600250 m, which no "
        "station on land has (-500 .. 9000 m): the change of temperature with height is taken "
        "from each station's altitude (is the altitude in the altitude line, the second line "
        "of the header, and not a coordinate or a missing mark?)";
    struct Case {
        const char* what;
        int method;
        std::string stations, own;
        int status;
        std::vector<std::string> messages;
        Header header = Header::kSound;
        Rows rows = Rows::kSound;
        bool gradientsPerKm = false;
        std::string nodata = "9998";
    };
    const Case cases[] = {
        {"1 idw", 1, "stations.txt", "none", 0, {}},
        {"2 regression rows", 2, "stations.txt", "regression.txt", 0, {}},
        {"3 idw and regression rows", 3, "stations.txt", "regression.txt", 0, {}},
        {"4 nearest", 4, "stations.txt", "none", 0, {}},
        {"5 bilinear", 5, "stations.txt", "none", 0, {}},
        {"6 bilinear, two files", 6, two, "none", 0, {}},
        {"9 grid list", 9, "list.txt", gif, 0, {}},
        {"9 grid list, nodata line -9999", 9, "list.txt", gif, 0, {}, Header::kSound,
         Rows::kSound, false, "-9999"},
        {"9 grid list, nodata line 0", 9, "list.txt", gif, 0, {}, Header::kSound, Rows::kSound,
         false, "0"},
        {"10 fit", 10, "stations.txt", "700 1500 100 0 50", 0, {}},
        {"11 fit and idw", 11, "stations.txt", "700 1500 100 0 50", 0, {}},
        {"12 nearest with lapse rate", 12, "stations.txt", "-0.0065 1500 0.002", 0, {}},

        {"2 rows per km", 2, "stations.txt", "regression.txt", 49,
         {rowHead + "zone 2 of temperature (the cells from 300 m to 4000 m) the gradient -", perKm},
         Header::kSound, Rows::kPerKm},
        {"3 rows per km", 3, "stations.txt", "regression.txt", 49,
         {rowHead + "zone 2 of temperature (the cells from 300 m to 4000 m) the gradient -", perKm},
         Header::kSound, Rows::kPerKm},
        {"2 unused zones -9999", 2, "stations.txt", "regression.txt", 49,
         {rowHead + "zone 3 of temperature (the cells from 300 m to 4000 m) the intercept -9999, "
                    "below the station nodata bound -9998: a missing mark taken as a coefficient "
                    "(give the zone its coefficients, or zone tops that leave no cell in it)"},
         Header::kSound, Rows::kUnusedZonesMissing},
        {"3 unused zones -9999", 3, "stations.txt", "regression.txt", 49,
         {rowHead + "zone 3 of temperature (the cells from 300 m to 4000 m) the intercept -9999"},
         Header::kSound, Rows::kUnusedZonesMissing},
        {"6 gradients per km", 6, two, "none", 49,
         {"station 1 of temperature (gradients.txt, x=600250, y=200250) gives temperature on "
          "1.1.2020 24. h the gradient -",
          perKm},
         Header::kSound, Rows::kSound, true},
        {"10 altitudes in the x line", 10, "stations.txt", "700 1500 100 0 50", 49,
         {"station 1 of temperature (stations.txt, x=300, y=200250) " + altitudes},
         Header::kAltitudesInXLine},
        {"11 altitudes in the x line", 11, "stations.txt", "700 1500 100 0 50", 49,
         {"station 1 of temperature (stations.txt, x=300, y=200250) " + altitudes},
         Header::kAltitudesInXLine},
        {"12 altitudes in the x line", 12, "stations.txt", "-0.0065", 49,
         {"station 1 of temperature (stations.txt, x=300, y=200250) " + altitudes},
         Header::kAltitudesInXLine},
        {"10 an altitude of -9999", 10, "stations.txt", "700 1500 100 0 50", 49,
         {"station 2 of temperature (stations.txt, x=601250, y=200250) has a value of "
          "temperature on 1.1.2020 24. h and the altitude -9999 m, which no station on land has"},
         Header::kAltitudeMissing},
        // The relief from the lowest station and cell (300 m) to the
        // highest cell (4000 m) is 3700 m: -6.5 K/m moves the temperature
        // by 24050 K, where half the range of the limits is 60.
        {"12 lapse rate per km", 12, "stations.txt", "-6.5", 49,
         {"the lapse rate -6.5 per metre of [temperature], scaled by 1 to -6.5 per metre, moves "
          "temperature by 24050 over the model's relief of 3700 m (from 300 m to 4000 m, its "
          "cells and stations), more than half the range of its limits -60 .. 60 (60): is it "
          "given per km or per 100 m instead of per metre (-0.0065 or -0.065 per metre)?"}},
        {"12 lapse rate per 100 m", 12, "stations.txt", "-0.65", 49,
         {"the lapse rate -0.65 per metre of [temperature]", lapseFix}},
        {"12 upper lapse rate per km", 12, "stations.txt", "-0.0065 1500 2", 49,
         {"the lapse rate above the inversion 2 per metre of [temperature]", lapseFix}},
        {"10 lapse rate per km", 10, "stations.txt", "700 1500 100 0 50 -6.5", 49,
         {"the lapse rate above the upper inversion -6.5 per metre of [temperature]", lapseFix}},
        {"11 lapse rate per km", 11, "stations.txt", "700 1500 100 0 50 -6.5", 49,
         {"the lapse rate above the upper inversion -6.5 per metre of [temperature]", lapseFix}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        MountainBasin(model, "temperature", "31\n12");
        model.Set("temperature", MountainSection(c.method, c.stations, c.own, c.nodata));
        apptest::WriteText(model.Path("stations.txt"), StationFile(YearRows(), c.header));
        apptest::WriteText(model.Path("regression.txt"), RegressionFile(c.rows));
        TwoFiles(model, c.gradientsPerKm);
        GridList(model);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console.substr(0, 4000);
        if (c.status == 0) {
            int grids = 0;
            EXPECT_EQ(WorstExcess(model, grids), 0.0);
            EXPECT_EQ(grids, kDays);
            continue;
        }
        std::vector<std::string> messages = c.messages;
        messages.push_back("caught at top level!");
        EXPECT_TRUE(InOrder(run.console, messages)) << run.console.substr(0, 4000);
        // Refused in the first step, before any grid is written.
        EXPECT_FALSE(frametest::FileExists(DayGrid(model, 1)));
    }
}

// Two days of one input whose seven stations all report the middle of its
// limits, under method 10, 11 or 12 with the lapse rate given, and the
// station header as typed.
RunResult LapseRun(AppModel& model, const std::string& name, int method, double lower,
                   double upper, double rate, Header header = Header::kSound) {
    MountainBasin(model, name, "2\n1");
    const std::string own = method == 12 ? Number(rate) : "700 1500 100 0 50 " + Number(rate);
    model.Set(name, std::to_string(method) + "\nstations.txt\n" + own +
                        "\nresult.asc\n2\n1.0\nnone 0\n9998\n2.0\n0.3\n50000\n0.0\n1.0\n" +
                        Number(lower) + "\n" + Number(lower) + "\n" + Number(upper) + "\n" +
                        Number(upper) + "\n0\n");
    std::string rows;
    for (int d = 1; d <= 2; ++d) {
        rows += DateOf(d) + " 24";
        for (int k = 0; k < kStationCount; ++k) rows += " " + Number((lower + upper) / 2);
        rows += "\n";
    }
    apptest::WriteText(model.Path("stations.txt"), StationFile(rows, header));
    return model.Run();
}

TEST(MountainNetwork, ALapseRateIsJudgedInItsOwnInputsTermsWhateverItsName) {
    // The model's relief runs from the lowest station and cell (300 m) to
    // the highest cell (4000 m): 3700 m.  A lapse rate may move its input
    // over it by half the range of the input's limits.  Each input's lapse
    // rate per metre moves it well within (-0.0065 K/m: 24 K of 60; 0.01 mm/m:
    // 37 mm of 250; 0.002 m/s per m: 7.4 of 30; 0.01 %/m: 37 of 50; 0.0001
    // per m of relative sunshine: 0.37 of 0.5); the same number per 100 m
    // or per km moves it 100 or 1000 times as far.
    struct Input {
        const char* name;
        double lower, upper, rate;
    };
    const Input inputs[] = {{"temperature", -60, 60, -0.0065},
                            {"air_temperature", -60, 60, -0.0065},
                            {"precipitation", 0, 500, 0.01},
                            {"wind_speed", 0, 60, 0.002},
                            {"humidity", 0, 100, 0.01},
                            {"sunshine_duration", 0, 1, 0.0001}};
    struct Unit {
        const char* what;
        double factor;
    };
    const Unit units[] = {{"per metre", 1}, {"per 100 m", 100}, {"per km", 1000}};
    for (const Input& in : inputs) {
        for (const Unit& unit : units) {
            for (int method : {10, 12}) {
                SCOPED_TRACE(std::string(in.name) + " " + unit.what + " method " +
                             std::to_string(method));
                AppModel model;
                const double typed = in.rate * unit.factor;
                const RunResult run = LapseRun(model, in.name, method, in.lower, in.upper, typed);
                if (unit.factor == 1) {
                    EXPECT_EQ(run.status, 0) << run.console.substr(0, 3000);
                    continue;
                }
                EXPECT_EQ(run.status, 49) << run.console.substr(0, 3000);
                const std::string what =
                    method == 12 ? "the lapse rate " : "the lapse rate above the upper inversion ";
                EXPECT_TRUE(InOrder(run.console,
                                    {what + Number(typed) + " per metre of [" +
                                         in.name + "]",
                                     "over the model's relief of 3700 m",
                                     "is it given per km or per 100 m instead of per metre (" +
                                         Number(typed / 1000) + " or " + Number(typed / 100) +
                                         " per metre)?"}))
                    << run.console.substr(0, 3000);
            }
        }
    }
}

TEST(MountainNetwork, StationAltitudesInKmAreRefusedAndACoastStationRuns) {
    // Altitudes of 0.3 .. 1.1 for stations that stand at 300 .. 1100 m: as
    // metres all of them lie below the lowest cell (300 m), as km among the
    // cells.  A coast station at 2 m beside the valley stations is sound.
    const std::string question =
        "(are the altitudes in the altitude line given in km instead of metres?)";
    for (int method : {10, 11, 12}) {
        SCOPED_TRACE(method);
        const double rate = -0.0065;
        AppModel km, metres, coast;
        const RunResult inKm = LapseRun(km, "temperature", method, -60, 60, rate,
                                        Header::kAltitudesInKm);
        EXPECT_EQ(inKm.status, 49) << inKm.console.substr(0, 3000);
        EXPECT_TRUE(InOrder(inKm.console,
                            {"the stations of temperature in stations.txt that have a "
                             "value on 1.1.2020 24. h lie between 0.3 m and 1.1 m, while the "
                             "cells of the model rise from 300 m to 4000 m",
                             question, "caught at top level!"}))
            << inKm.console.substr(0, 3000);
        EXPECT_FALSE(frametest::FileExists(DayGrid(km, 1)));
        EXPECT_EQ(LapseRun(metres, "temperature", method, -60, 60, rate).status, 0);
        const RunResult atCoast =
            LapseRun(coast, "temperature", method, -60, 60, rate, Header::kCoastStation);
        EXPECT_EQ(atCoast.status, 0) << atCoast.console.substr(0, 3000);
    }
}

TEST(MountainNetwork, AGradientFileReadFarAboveItsStationsRunsWithinTheLimits) {
    // Method 6 with the user's per-step gradients: on 20 January the
    // gradient of every reporting station is -0.15 K/m, the value at 0 m
    // -2 + 0.15 x 300 = 43 at station 1; read at 4000 m that is some -557,
    // weather of the step's data read far above it, which the limits hold.
    {
        const int method = 6;
        AppModel model;
        MountainBasin(model, "temperature", "31\n12");
        model.Set("temperature", MountainSection(method, "values.txt\ngradients.txt", "none"));
        TwoFiles(model, false);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console.substr(0, 4000);
        int grids = 0;
        EXPECT_EQ(WorstExcess(model, grids), 0.0);
        EXPECT_EQ(grids, kDays);
        EXPECT_EQ(apptest::Count(run.console, "cell values of temperature lay beyond the limits "
                                              "-60 .. 60 of [temperature] in "),
                  1)
            << run.console.substr(run.console.size() > 6000 ? run.console.size() - 6000 : 0);
    }
}

TEST(MountainNetwork, ARegressionBelowTheNodataBoundIsAValueTheLimitsHold) {
    // Radiation of one hour from stations 1 and 3 only, 800 and 500 W/m2:
    // the fitted line falls by 300 / 71 W/m2 per metre and reads
    // 800 - 300 / 71 x 3700 = -14834 at 4000 m, below -9998.  The cells
    // below the lower limit 0 take 0, the others the line; the value is no
    // missing one.
    AppModel model;
    MountainBasin(model, "global_radiation", "1\n1");
    model.Set("global_radiation",
              "10\nstations.txt\n700 1500 100 0 50\nresult.asc\n2\n1.0\nnone 0\n9998\n2.0\n0.0\n"
              "50000\n0.0\n1.0\n0\n0\n1500\n1500\n0\n");
    apptest::WriteText(model.Path("stations.txt"),
                       StationFile("2020 1 1 24 800 -9999 500 -9999 -9999 -9999 -9999\n"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto grid = apptest::ReadAsciiGrid(model.Path("result_20200101.024"));
    ASSERT_EQ(grid.size(), static_cast<size_t>(kSide));
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const double line = 800 - 300.0 / 71 * (Elevation(i, j) - 300);
            EXPECT_NEAR(grid[i][j], line < 0 ? 0 : line, 1e-3) << i << " " << j;
        }
    }
    EXPECT_NE(run.console.find("the regression fitted to the stations had a gradient of -4.22535 "
                               "per metre at its elevation of 4000 m"),
              std::string::npos)
        << run.console;
}

TEST(MountainNetwork, TheSameForAnyThreadCount) {
    // Method 11 with the WARNINGs of the fits: every grid and every line of
    // the console after the set-up alike at 1 and 4 threads.
    std::string consoles[2];
    std::vector<std::vector<std::vector<double>>> grids[2];
    const char* threads[] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
        AppModel model;
        MountainModel(model, 11, "700 1500 100 0 50");
        model.environment = {{"OMP_NUM_THREADS", threads[t]}};
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console.substr(0, 3000);
        const size_t from = run.console.find("end of initialization reached");
        consoles[t] = from == std::string::npos ? "" : run.console.substr(from);
        for (int d = 1; d <= kDays; d += 7) grids[t].push_back(apptest::ReadAsciiGrid(DayGrid(model, d)));
    }
    EXPECT_NE(consoles[0].find("the regression fitted to the stations had a gradient"),
              std::string::npos);
    EXPECT_EQ(consoles[0], consoles[1]);
    EXPECT_TRUE(grids[0] == grids[1]);
}

}  // namespace
