// End-to-end tests of the snow model: the built program runs a small basin
// with one weather station, so that every cell gets the station's values, and
// the snow grids and statistics are compared with values worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "snowbasin.h"
#include "snowfixture.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;
using snowtest::Basin;

namespace {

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

// The energy balance (method 5) without the evapotranspiration model: its
// forcing grids and "snow_evaporation" are standard grids of constant values,
// and the snow evaporation is written every step.
// Day 1: -5 degrees C, 20 mm snow: a pack that exchanges vapour with the air.
// Days 2-3: 30 degrees C, no input: the pack melts away in day 2 at the latest.
// Days 4-6: no pack, so no vapour: 0 in every cell, not the value of the
// last step that had a pack.
TEST(SnowProgram, EnergyBalanceWithoutPackGivesNoSnowEvaporation) {
    AppModel model;
    snowtest::SnowSection snow;
    snow.method = 5;
    Basin(model, snow, {-5, 30, 30, 30, 30, 30}, {20, 0, 0, 0, 0, 0});
    model.Set("standard_grids",
              "9\nlu.asc landuse fillcode=0 writecode=0\n"
              "soil.asc soil_types fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "zone.asc zonegrid_soilmodel fillcode=0 writecode=0\n"
              "cloud.asc cloudiness fillcode=0 readcode=0 defaultValue=0.5\n"
              "humidity.asc air_humidity fillcode=0 readcode=0 defaultValue=60\n"
              "radiation.asc AspectCorrectedGlobalRadiation fillcode=0 readcode=0 "
              "defaultValue=150\n"
              "wind.asc wind_speed fillcode=0 readcode=0 defaultValue=3\n"
              "evrs.asc snow_evaporation fillcode=0 readcode=0 defaultValue=0 writecode=2\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto day = [&](int d) {
        return apptest::ReadAsciiGrid(model.Path("evrs_2020010" + std::to_string(d) +
                                                 ".024"));
    };
    const std::vector<std::vector<double>> first = day(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0][0], 0.0) << "the pack of day 1 exchanged no vapour: the test shows nothing";
    for (int d = 4; d <= 6; d++) {
        SCOPED_TRACE(d);
        const std::vector<std::vector<double>> grid = day(d);
        ASSERT_EQ(grid.size(), 2u);
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 3; c++) {
                if (r == 1 && c == 2) continue;   // outside the model area
                EXPECT_EQ(grid[r][c], 0.0);
            }
    }
}

}  // namespace
