// The example basin of examples/ runs through the program: every day of
// 2012-2015 is interpolated and the zone statistics hold one row per day.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";

// Days from 1 January 2012 to 31 December 2015 (2012 is a leap year).
constexpr int kDays = 366 + 365 + 365 + 365;
// Header, title and area line of a statistic table.
constexpr int kStatisticHeaderLines = 3;

}  // namespace

TEST(ExampleBasin, RunsEveryDayOfTheWeatherData) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // Two threads: the test runs beside others under ctest -j.
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini -diagfile:example_diag.xml > console.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    ASSERT_EQ(WEXITSTATUS(status), 0) << console;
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

    for (const char* name : {"temperature.stat", "precipitation.stat", "wind_speed.stat"}) {
        const auto lines = frametest::SplitLines(frametest::ReadFile(dir.File(std::string("output/") + name)));
        ASSERT_EQ(static_cast<int>(lines.size()), kStatisticHeaderLines + kDays) << name;
        EXPECT_EQ(lines[kStatisticHeaderLines].rfind("2012\t 1\t 1\t24\t", 0), 0u) << name;
        EXPECT_EQ(lines.back().rfind("2015\t12\t31\t24\t", 0), 0u) << name;
    }
    // Monthly precipitation sums of the whole period, February of the leap
    // year included.
    for (const char* name : {"precipitation_1201.sum", "precipitation_1202.sum", "precipitation_1512.sum"})
        EXPECT_TRUE(frametest::FileExists(dir.File(std::string("output/") + name))) << name;
}
