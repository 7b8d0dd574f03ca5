// Interception through the program: HAMON gives the demand, rain from one
// station fills the storage of the test basin's grassland; the written
// grids of every day close the water balance of every cell, and the day's
// real evapotranspiration holds the interception evaporation (the soil
// model, snow and their evaporation are off).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

using Grid = std::vector<std::vector<double>>;
// Nodata value of the grids; here it marks the one cell of the 2 x 3 grid that lies outside the
// basin.
constexpr double ND = -9999;

// One row per simulated day, 1 to 4 July 2020 at hour 24. The dates must match those of model_time
// in Basin and the file dates in the test.
const char* const kTemperature =
    "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600100\nYY\tMM\tDD\tHH\t200100\n"
    "YY\tMM\tDD\tHH\ts1\n"
    "2020\t7\t1\t24\t10\n2020\t7\t2\t24\t15\n2020\t7\t3\t24\t20\n2020\t7\t4\t24\t18\n";
// The third day is dry, so its throughfall and evaporation can only come from water stored on the
// days before.
const char* const kRain =
    "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600100\nYY\tMM\tDD\tHH\t200100\n"
    "YY\tMM\tDD\tHH\ts1\n"
    "2020\t7\t1\t24\t0.4\n2020\t7\t2\t24\t6\n2020\t7\t3\t24\t0\n2020\t7\t4\t24\t2.5\n";

std::string Input(const std::string& file, const std::string& result, int writecode) {
    return apptest::InputSectionText(4, file + " AdditionalColumns=0", "none", result, writecode);
}

// Writes the control sections and both station files into the model's directory, so it has to come
// before Run. The method goes into the third line of the interception section; everything else is
// the same for each method.
void Basin(AppModel& model, int method) {
    model.WriteGrid("lu.asc", {{5, 5, 5}, {5, 5, ND}});
    model.Set("standard_grids",
              "2\nlu.asc landuse fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n");
    model.Set("landuse_table",
              "1\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
              "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n7\n2020\n24\n4\n7\n2020\n");
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "temperature\nprecipitation\n");
    model.Set("temperature", Input("temperature.txt", "temperature.asc", 0));
    model.Set("precipitation", Input("rain.txt", "rain.asc", 2));
    // The total real evapotranspiration, etr.asc, has code 2 like the rain and interception grids,
    // because the test reads its grid of every day.
    model.Set("evapotranspiration",
              "1\n1440\n2\n1 1 1 1 1 1 1 1 1 1 1 1\n0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 "
              "0.2\n0.5\netp.asc\n0\nnone 0\netr.asc\n2\nnone 0\nevap.asc\n0\nnone 0\nevar.asc\n"
              "0\nnone 0\nevrs.asc\n0\nnone 0\neip.asc\n0\nnone 0\nnone 0\n0.2 0.3 0.25 0.25\n"
              "0.072 -0.808 1.749 -0.239\n0.7 0.05\n1000\n5 6 7 8 9 10 10 9 8 7 6 5\n0.6 0.1\n"
              "none 0\n");
    model.Set("interception_model",
              "1\n1440\n" + std::to_string(method) +
                  "\ntf.asc\n2\ntf.stat 2001\nie.asc\n2\nnone 0\nis.asc\n2\nnone 0\n0.5\n0\n");
    apptest::WriteText(model.Path("temperature.txt"), kTemperature);
    apptest::WriteText(model.Path("rain.txt"), kRain);
}

TEST(InterceptionProgram, WaterBalanceOfEveryDay) {
    for (const int method : {1, 12}) {
        SCOPED_TRACE(method);
        AppModel model;
        Basin(model, method);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const char* const dates[4] = {"20200701.024", "20200702.024", "20200703.024",
                                      "20200704.024"};
        // The storage at the end of the previous day. It starts at 0, so the first day must
        // satisfy 0.4 = throughfall + evaporation + storage.
        Grid before = {{0, 0, 0}, {0, 0, ND}};
        double intercepted = 0;
        for (const char* date : dates) {
            SCOPED_TRACE(date);
            const Grid rain = apptest::ReadAsciiGrid(model.Path(std::string("rain_") + date));
            const Grid tf = apptest::ReadAsciiGrid(model.Path(std::string("tf_") + date));
            const Grid e = apptest::ReadAsciiGrid(model.Path(std::string("ie_") + date));
            const Grid s = apptest::ReadAsciiGrid(model.Path(std::string("is_") + date));
            const Grid etr = apptest::ReadAsciiGrid(model.Path(std::string("etr_") + date));
            // Exact comparison of whole grids, the cell outside the basin included: with
            // interception as the only source, both files must hold the same values.
            EXPECT_EQ(etr, e);
            // Stops here if a grid has the wrong number of rows, since the loops below index
            // without a check.
            ASSERT_EQ(tf.size(), 2u);
            ASSERT_EQ(s.size(), 2u);
            for (int r = 0; r < 2; r++) {
                for (int c = 0; c < 3; c++) {
                    if (r == 1 && c == 2) continue;   // outside the basin
                    // rain = throughfall + evaporation + storage change
                    EXPECT_NEAR(rain[r][c], tf[r][c] + e[r][c] + s[r][c] - before[r][c], 1e-5)
                        << r << " " << c;
                    intercepted += e[r][c];
                }
            }
            // Must follow the cell loop, which still needs the old storage. On the dry third day
            // the balance becomes before - s = tf + e.
            before = s;
        }
        // The balance would also close if all rain fell through and nothing evaporated; this sum
        // over all days and cells rules that out.
        EXPECT_GT(intercepted, 0);
        const auto stat = apptest::SplitLines(apptest::ReadFile(model.Path("tf.stat")));
        ASSERT_EQ(stat.size(), 7u);
        EXPECT_EQ(stat[1], "throughfall_in_mm_layer_0__submodel:interception_model");
    }
}

}  // namespace
