// End-to-end tests of potential evapotranspiration: the built program runs
// HAMON on the small test basin from one temperature station and writes the
// layer grids and statistics; set-up faults end the run with their codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// One station, rows of 1 to 3 July 2020 with 10, 15 and 20 C.
const char* const kStationFile =
    "one station\n"
    "YY\tMM\tDD\tHH\t500\n"
    "YY\tMM\tDD\tHH\t600100\n"
    "YY\tMM\tDD\tHH\t200100\n"
    "YY\tMM\tDD\tHH\ts1\n"
    "2020\t7\t1\t24\t10\n"
    "2020\t7\t2\t24\t15\n"
    "2020\t7\t3\t24\t20\n";

std::string LanduseLine(int code, const std::string& name) {
    return std::to_string(code) + " " + name +
           " 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
           "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n";
}

std::string EtSection(int method, int step) {
    return "1\n" + std::to_string(step) + "\n" + std::to_string(method) +
           "   method\n"
           "1 1 1 1 1 1 2 1 1 1 1 1   PEC\n"
           "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2   fh\n"
           "0.5   fk\n"
           "etp.asc\n2\netp.stat 2001\n"
           "etr.asc\n0\netr.stat 0\n"
           "evap.asc\n0\nevap.stat 0\n"
           "evar.asc\n0\nevar.stat 0\n"
           "evrs.asc\n0\nevrs.stat 0\n"
           "eip.asc\n0\neip.stat 0\n"
           "rgex.stat 0\n"
           "0.2 0.3 0.25 0.25\n"
           "0.072 -0.808 1.749 -0.239\n"
           "0.7 0.05\n"
           "1000\n"
           "5 6 7 8 9 10 10 9 8 7 6 5\n"
           "0.6 0.1\n"
           "cloud.stat 0\n";
}

// The default 3 x 2 basin with land use 5 in every cell, albedo from its
// default, the station's temperature in every cell (nearest station), and
// HAMON in daily steps from 1 to 3 July 2020.
void Basin(AppModel& model) {
    model.WriteGrid("lu.asc", {{5, 5, 5}, {5, 5, ND}});
    model.Set("standard_grids",
              "2\nlu.asc landuse fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n");
    model.Set("landuse_table", "1\n" + LanduseLine(5, "meadow"));
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n7\n2020\n24\n3\n7\n2020\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("temperature", apptest::InputSectionText(4, "stations.txt AdditionalColumns=0",
                                                       "none", "temperature.asc"));
    model.Set("evapotranspiration", EtSection(2, 1440));
    apptest::WriteText(model.Path("stations.txt"), kStationFile);
}

// Hand values at 50 N (the coordinates of the test basin): the daylight share
// of a day is its day length over 24 h, with the declination
// -23.4 cos((day of year + 10) / 58.09155), tan 50 tan(decl) = x and the day
// length 24 - 2 (12 / pi) acos(x):
//   1 July (day 182): 0.6696246,  2 July: 0.6689986,  3 July: 0.6683122
// PEC between (-15, June 1) and (15, July 2): 1.533333, 1.566667, 1.6
// es = 6.1078 exp(17.269 T / (T + 237.3)): 12.27873, 17.05189, 23.38023
// ETP = 0.1651 PEC 2 dl 216.7 es / (273.3 + T): 3.184276, 4.435736, 6.099188
const double kEtp[3] = {3.184276, 4.435736, 6.099188};

TEST(EtProgram, HamonEveryDayFromTheStation) {
    AppModel model;
    Basin(model);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"end of initialization reached...\n",
                                      "  pot. evaptranspir. 1.7.2020 24. h (time of meteo data)",
                                      "  pot. evaptranspir. 3.7.2020 24. h (time of meteo data)",
                                      "exitcode 0\n"}))
        << run.console;
    const char* const dates[3] = {"20200701.024", "20200702.024", "20200703.024"};
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(dates[d]);
        // layer 0 under the name as read, layer 1 under its layer name
        for (const std::string base : {"etp_", "etp_Layer_1_"}) {
            const auto grid = apptest::ReadAsciiGrid(model.Path(base + dates[d]));
            ASSERT_EQ(grid.size(), 2u) << base;
            for (int c = 0; c < 3; c++) EXPECT_NEAR(grid[0][c], kEtp[d], 1e-5) << base;
            EXPECT_NEAR(grid[1][0], kEtp[d], 1e-5);
            EXPECT_EQ(grid[1][2], ND);
        }
    }
    const auto stat = apptest::SplitLines(apptest::ReadFile(model.Path("etp.stat")));
    ASSERT_EQ(stat.size(), 6u) << apptest::ReadFile(model.Path("etp.stat"));
    EXPECT_EQ(stat[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(stat[1], "pot_transpiration0(HAMON)__submodel:evapotranspiration");
    for (int d = 0; d < 3; d++) {
        char row[200];
        std::snprintf(row, sizeof row, "2020\t 7\t %d\t24\t%.5f\t%.5f\t%.5f", d + 1, kEtp[d],
                      kEtp[d], kEtp[d]);
        EXPECT_EQ(stat[3 + d], row);
    }
    const auto layer = apptest::SplitLines(apptest::ReadFile(model.Path("etp_Layer_1.stat")));
    ASSERT_GE(layer.size(), 2u);
    EXPECT_EQ(layer[1], "pot_transpiration1(HAMON)__submodel:evapotranspiration");
}

TEST(EtProgram, SetUpFaultsEndTheRun) {
    struct Case {
        const char* label;
        std::string section;
        int status;
        std::vector<std::string> messages;
    } const cases[] = {
        {"HAMON in 720-minute steps", EtSection(2, 720), 44,
         {"Modelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor "
          "daily time steps or larger. The actual time step is less than 1440 min.\nactual "
          "parameters: method: 2, timestep: 720 minutes\n",
          "Exception 44 caught at top level!"}},
        {"Penman-Monteith without radiation or sunshine", EtSection(1, 1440), 46,
         {"Evapotranspiration requires at least one of the following entities\nerlative sunshine "
          "duration",
          "Exception 46 caught at top level!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Basin(model);
        model.Set("evapotranspiration", c.section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
        EXPECT_EQ(run.console.find("end of initialization reached"), std::string::npos);
    }
}

}  // namespace

namespace {

// Hourly Penman-Monteith on a two-layer vegetation (multilayer entry 20:
// land uses 5 above 7) from four stations' inputs: every hour writes the
// layer grids under their layer names, and layer 0 is the sum of the layers
// and the soil evaporation.
std::string HourlyStation(const std::vector<double>& values) {
    std::string text =
        "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600100\nYY\tMM\tDD\tHH\t200100\n"
        "YY\tMM\tDD\tHH\ts1\n";
    for (size_t h = 0; h < values.size(); h++)
        text += "2020\t7\t1\t" + std::to_string(h + 10) + "\t" + std::to_string(values[h]) + "\n";
    return text;
}

std::string NearestInput(const std::string& file) {
    return apptest::InputSectionText(4, file + " AdditionalColumns=0", "none", file + ".asc", 0,
                                     "none 0", 10000);
}

TEST(EtProgram, HourlyPenmanMonteithOnTwoLayers) {
    AppModel model;
    model.WriteGrid("lu.asc", {{20, 20, 20}, {20, 20, ND}});
    model.Set("standard_grids",
              "2\nlu.asc landuse fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n");
    model.Set("landuse_table", "2\n" + LanduseLine(5, "forest") + LanduseLine(7, "grass"));
    model.Set("multilayer_landuse", "1\n20 mixed { Landuse_Layers = 5, 7; }\n");
    model.Set("output_interval", "1\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "10\n1\n7\n2020\n12\n1\n7\n2020\n");
    model.Set("meteo_data_count", "4\n");
    model.Set("meteo_names", "temperature\nwind_speed\nair_humidity\nglobal_radiation\n");
    const std::vector<std::pair<std::string, std::vector<double>>> stations = {
        {"temperature", {18, 20, 22}},
        {"wind_speed", {1, 2, 3}},
        {"air_humidity", {0.7, 0.6, 0.5}},
        {"global_radiation", {500, 650, 700}}};
    for (const auto& s : stations) {
        model.Set(s.first, NearestInput(s.first));
        apptest::WriteText(model.Path(s.first), HourlyStation(s.second));
    }
    std::string section = EtSection(1, 60);
    section.replace(section.find("evap.asc\n0\n"), 11, "evap.asc\n2\n");
    model.Set("evapotranspiration", section);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    for (const char* date : {"20200701.010", "20200701.011", "20200701.012"}) {
        SCOPED_TRACE(date);
        const std::string d(date);
        const auto total = apptest::ReadAsciiGrid(model.Path("etp_" + d));
        const auto upper = apptest::ReadAsciiGrid(model.Path("etp_Layer_1_" + d));
        const auto lower = apptest::ReadAsciiGrid(model.Path("etp_Layer_2_" + d));
        const auto soil = apptest::ReadAsciiGrid(model.Path("evap_" + d));
        ASSERT_EQ(total.size(), 2u);
        ASSERT_EQ(upper.size(), 2u);
        ASSERT_EQ(lower.size(), 2u);
        ASSERT_EQ(soil.size(), 2u);
        for (int c = 0; c < 3; c++) {
            EXPECT_GT(upper[0][c], 0);
            EXPECT_GT(lower[0][c], 0);
            EXPECT_NEAR(total[0][c], upper[0][c] + lower[0][c] + soil[0][c], 1e-4);
        }
        EXPECT_EQ(total[1][2], ND);
    }
    const auto stat = apptest::SplitLines(apptest::ReadFile(model.Path("etp_Layer_2.stat")));
    ASSERT_GE(stat.size(), 2u);
    EXPECT_EQ(stat[1], "pot_transpiration2(Penman/Monteith)__submodel:evapotranspiration");
}

}  // namespace
