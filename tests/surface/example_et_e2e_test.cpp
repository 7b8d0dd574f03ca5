// The example basin of examples/ computes potential evapotranspiration
// (HAMON, from the temperature stations) every day of 2012-2015.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";

// Days from 1 January 2012 to 31 December 2015 (2012 is a leap year).
constexpr int kDays = 366 + 365 + 365 + 365;
// Header, title and area line of a statistic table.
constexpr int kStatisticHeaderLines = 3;
// Zones 1..4 and the total.
constexpr int kColumns = 5;

}  // namespace

TEST(ExampleBasin, ComputesPotentialEvapotranspirationEveryDay) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini -diagfile:example_diag.xml > console.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    ASSERT_EQ(WEXITSTATUS(status), 0) << console;

    const auto lines = frametest::SplitLines(frametest::ReadFile(dir.File("output/etp.stat")));
    ASSERT_EQ(static_cast<int>(lines.size()), kStatisticHeaderLines + kDays);
    EXPECT_EQ(lines[1], "pot_transpiration0(HAMON)__submodel:evapotranspiration");
    EXPECT_EQ(lines[kStatisticHeaderLines].rfind("2012\t 1\t 1\t24\t", 0), 0u);
    EXPECT_EQ(lines.back().rfind("2015\t12\t31\t24\t", 0), 0u);
    // every zone of every day has a demand: HAMON is never negative, and the
    // saturation vapour pressure is above 0 at any temperature
    for (int i = kStatisticHeaderLines; i < static_cast<int>(lines.size()); i++) {
        std::istringstream row(lines[i]);
        long y, m, d, h;
        row >> y >> m >> d >> h;
        for (int c = 0; c < kColumns; c++) {
            double value = -1;
            ASSERT_TRUE(row >> value) << lines[i];
            EXPECT_GE(value, 0) << lines[i];
            EXPECT_LT(value, 15) << lines[i];
        }
    }
    for (const char* name : {"etp_1201.sum", "etp_1207.sum", "etp_1512.sum"})
        EXPECT_TRUE(frametest::FileExists(dir.File(std::string("output/") + name))) << name;
}
