// The example basin of examples/ runs through the program: every day of
// 2012-2015 is interpolated, the soil model's runoff of the nine subbasins is
// routed to the outlet (subbasin 9), and the statistics hold one row per day;
// one thread and eight give the same interception, runoff, base flow,
// interflow, lake and discharges.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";

// Days from 1 January 2012 to 31 December 2015 (2012 is a leap year).
constexpr int kDays = 366 + 365 + 365 + 365;
// Header, title and area line of a statistic table.
constexpr int kStatisticHeaderLines = 3;
// Subbasins of the example; the last one holds the outlet.
constexpr int kSubbasins = 9;

// Runs the example in a copy of examples/ with the given number of threads;
// the console text, empty when the run failed.
std::string RunExample(const frametest::TempDir& dir, int threads) {
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/'";
    if (std::system(copy.c_str()) != 0) return "";
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=" +
                            std::to_string(threads) + " '" + FLUMO_BIN +
                            "' example.ini -diagfile:example_diag.xml > console.txt 2>&1";
    const int status = std::system(run.c_str());
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << console;
    return console;
}

}  // namespace

TEST(ExampleBasin, RunsEveryDayOfTheWeatherData) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Eight threads: the example's loops decide by their work whether to
    // wake the threads, so the run stays cheap beside others under ctest -j.
    const std::string console = RunExample(dir, 8);
    ASSERT_FALSE(console.empty());
    EXPECT_NE(console.find("reached end of simulation sucessfully"), std::string::npos);
    // The last set-up steps report their work in order.
    size_t at = 0;
    for (const char* line : {"make_Slope_and_Aspect...\n", "check_ice_firn_grid...\n",
                             "MakeRegionWeightGrids...\n",
                             "...ok\nGetCouplingParameters...\n...ok\n",
                             "end of initialization reached...\n"}) {
        at = console.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << console;
    }

    for (const char* name : {"temperature.stat", "precipitation.stat", "wind_speed.stat",
                             "soil_qg.stat", "routed_discharge.stat"}) {
        const auto lines = frametest::SplitLines(frametest::ReadFile(dir.File(std::string("output/") + name)));
        ASSERT_EQ(static_cast<int>(lines.size()), kStatisticHeaderLines + kDays) << name;
        EXPECT_EQ(lines[kStatisticHeaderLines].rfind("2012\t 1\t 1\t24\t", 0), 0u) << name;
        EXPECT_EQ(lines.back().rfind("2015\t12\t31\t24\t", 0), 0u) << name;
    }
    // Monthly precipitation sums of the whole period, February of the leap
    // year included.
    for (const char* name : {"precipitation_1201.sum", "precipitation_1202.sum", "precipitation_1512.sum"})
        EXPECT_TRUE(frametest::FileExists(dir.File(std::string("output/") + name))) << name;

    // The outlet discharge (m³/s) of every day: a positive value in the
    // column of subbasin 9, the last one.
    const auto routed = frametest::SplitLines(frametest::ReadFile(dir.File("output/routed_discharge.stat")));
    ASSERT_EQ(static_cast<int>(routed.size()), kStatisticHeaderLines + kDays);
    EXPECT_EQ(routed[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\t\"4\"\t\"5\"\t\"6\"\t\"7\"\t\"8\"\t\"9\"");
    EXPECT_EQ(routed[1], "routed discharge [ m3 per sec ] _submodel:routing_model");
    for (size_t i = kStatisticHeaderLines; i < routed.size(); i++) {
        std::istringstream row(routed[i]);
        std::vector<double> values;
        double value;
        while (row >> value) values.push_back(value);
        ASSERT_EQ(static_cast<int>(values.size()), 4 + kSubbasins) << routed[i];
        EXPECT_GT(values.back(), 0.0) << routed[i];
    }

    // the same run on one thread gives the same interception, runoff, base
    // flow, interflow, lake and discharges
    frametest::TempDir single;
    ASSERT_FALSE(RunExample(single, 1).empty());
    for (const char* name : {"output/interception_evap.stat", "output/soil_qg.stat",
                             "output/soil_qb.stat", "output/soil_qi.stat",
                             "output/upper_sure_lake.txt", "output/routed_discharge.stat",
                             "output/state.txt_0"})
        EXPECT_EQ(frametest::ReadFile(single.File(name)), frametest::ReadFile(dir.File(name)))
            << name;
}
