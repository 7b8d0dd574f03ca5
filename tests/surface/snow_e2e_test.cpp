// End-to-end tests of the snow model: the built program runs a small basin
// with one weather station, so that every cell gets the station's values, and
// the snow grids and statistics are compared with values worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "snowfixture.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

// One station in the middle of the 3 x 2 grid; rows of 1 to 3 January 2020.
std::string StationFile(const std::vector<double>& values) {
    std::string text =
        "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600150\nYY\tMM\tDD\tHH\t200100\n"
        "YY\tMM\tDD\tHH\ts1\n";
    for (size_t d = 0; d < values.size(); d++)
        text += "2020\t1\t" + std::to_string(d + 1) + "\t24\t" + std::to_string(values[d]) + "\n";
    return text;
}

// An input interpolated by inverse distance weighting from its station file.
std::string InputSection(const std::string& file) {
    return "1\n" + file + " AdditionalColumns=0\nnone\n" + file + ".asc\n0\n1.0\nnone 0\n9998\n"
           "2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n500\n500\n0\n";
}

std::string Body(const std::string& section) { return section.substr(section.find('\n') + 1); }

// The basin with land use, albedo and subbasins, three inputs and the snow
// model; the day and the night share the temperature.
void Basin(AppModel& model, const snowtest::SnowSection& snow,
           const std::vector<double>& temperature, const std::vector<double>& precipitation) {
    model.WriteGrid("lu.asc", {{7, 5, 7}, {5, 7, 99}});
    model.WriteGrid("soil.asc", {{8, 8, 3}, {3, 8, 99}});
    model.Set("standard_grids",
              "4\nlu.asc landuse fillcode=0 writecode=0\n"
              "soil.asc soil_types fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "zone.asc zonegrid_soilmodel fillcode=0 writecode=0\n");
    model.Set("landuse_table",
              "2\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 0.1 "
              "0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n"
              "7 forest 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 0.1 "
              "0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table", "2\n3 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n"
                            "8 sand 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + std::to_string(temperature.size()) +
                                "\n1\n2020\n");
    model.Set("meteo_data_count", "3\n");
    model.Set("meteo_names", "temperature\ntemperature_night\nprecipitation\n");
    model.Set("temperature", InputSection("t.txt"));
    model.Set("temperature_night", InputSection("t.txt"));
    model.Set("precipitation", InputSection("p.txt"));
    apptest::WriteText(model.Path("t.txt"), StationFile(temperature));
    apptest::WriteText(model.Path("p.txt"), StationFile(precipitation));
    model.Set("snow_model", Body(snow.Text()));
}

std::string Cell(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// Method 1, daily steps, C0 = 4, T0 = T0R = 0, transzone 1, CWH = 0.1.
// Day 1: -5 degrees C, 30 mm snow: S = 30.
// Day 2: 2 degrees C (night and day), no input: melt 4 * 2 = 8, S = 22,
//        L = 8 of which 0.1 * 22 = 2.2 stay, 5.8 leave.
// Day 3: 3 degrees C, 5 mm rain (above T0R + transzone): L = 7.2; melt 12,
//        S = 10, L = 19.2 of which 1 stays, 18.2 leave.
TEST(SnowProgram, DegreeDaySeasonThroughTheProgram) {
    AppModel model;
    snowtest::SnowSection snow;
    snow.writecode = 2;
    snow.statLine = " 2001";
    Basin(model, snow, {-5, 2, 3}, {30, 0, 5});
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"file snowmod.cpp, compiled at ",
                                      "end of initialization reached...\n",
                                      "reached end of simulation sucessfully\n"}))
        << run.console;
    const double solid[3] = {30, 22, 10}, liquid[3] = {0, 2.2, 1}, outflow[3] = {0, 5.8, 18.2};
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(d + 1);
        const std::string date = "_2020010" + std::to_string(d + 1) + ".024";
        const auto cellOf = [&](const std::string& base) {
            return apptest::ReadAsciiGrid(model.Path(base + date));
        };
        const std::vector<std::vector<double>> s = cellOf("solid"), l = cellOf("liquid"),
                                               o = cellOf("outflow");
        ASSERT_EQ(s.size(), 2u);
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 3; c++) {
                if (r == 1 && c == 2) continue;   // outside the model area
                EXPECT_NEAR(s[r][c], solid[d], 1e-4);
                EXPECT_NEAR(l[r][c], liquid[d], 1e-4);
                EXPECT_NEAR(o[r][c], outflow[d], 1e-4);
            }
    }
    // the outflow statistic: every cell the same, four decimals
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("outflow.stat")));
    ASSERT_EQ(stat.size(), 6u);
    EXPECT_EQ(stat[1], "snow_melt_(effective_outflow_from_snow_cover)____submodel:snow_model");
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(stat[3 + d], "2020\t 1\t " + std::to_string(d + 1) + "\t24\t" +
                                   Cell(outflow[d]) + "\t" + Cell(outflow[d]) + "\t" +
                                   Cell(outflow[d]))
            << stat[3 + d];
    // the total storage and the snow and rain of the input
    EXPECT_NE(apptest::ReadFile(model.Path("snow.stat")).find("2020\t 1\t 1\t24\t30.000"),
              std::string::npos);
    EXPECT_NE(apptest::ReadFile(model.Path("rain.stat")).find("2020\t 1\t 3\t24\t5.000"),
              std::string::npos);
}

TEST(SnowProgram, SetUpFaultsAndWarnings) {
    {
        // a deposition slope of 0: code 405
        AppModel model;
        snowtest::SnowSection snow;
        snow.method = 9;
        snow.maxDepositionSlope = 0;
        Basin(model, snow, {-5}, {3});
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 405 % 256) << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {"maxDepositionSlope not within parameter bounds of (0...90] Here: 0",
                             "Exception 405 caught at top level!"}))
            << run.console;
    }
    {
        // method 5 without the additional rows: code 404
        AppModel model;
        snowtest::SnowSection snow;
        snow.method = 5;
        snow.snowTempLine = "";
        Basin(model, snow, {-5}, {3});
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 404 % 256) << run.console;
        EXPECT_NE(run.console.find("cannot read additional parameters for snow model methods 5 "
                                   "to 11 from "),
                  std::string::npos)
            << run.console;
    }
    {
        // T0R below T0: the error is reported and the run goes on
        AppModel model;
        snowtest::SnowSection snow;
        snow.T0R = -2;
        snow.T0 = 0;
        Basin(model, snow, {-5}, {3});
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(InOrder(run.console, {"T0R was set to T0!", "reached end of simulation"}))
            << run.console;
    }
}

}  // namespace
