// The example basin of examples/, whose snow model runs the degree-day
// method: its winters build a snow cover that melts again, and no water is
// made or lost by the snow cover over two years.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_test_util.h"
#include "frame/submodel_fixture.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Values of the total column (the last) of a daily statistic, by date "YYYY MM".
struct Rows {
    std::vector<std::string> dates;
    std::vector<double> totals;
};
Rows ReadTotals(const std::string& path) {
    Rows rows;
    const auto lines = frametest::SplitLines(frametest::ReadFile(path));
    for (size_t i = 3; i < lines.size(); i++) {
        std::istringstream in(lines[i]);
        std::string year, month, value;
        in >> year >> month;
        std::string last;
        while (in >> value) last = value;
        rows.dates.push_back(year + " " + (month.size() < 2 ? "0" + month : month));
        rows.totals.push_back(std::stod(last));
    }
    return rows;
}

TEST(SnowExample, WintersBuildAndMeltSnow) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(std::system(("cp -r '" + kExampleDir + "/.' '" + dir.path() + "/'").c_str()), 0);
    std::string ini = frametest::ReadFile(dir.File("example.ini"));
    // the example runs the snow model (degree-day method); two winters are
    // enough, with every statistic of the balance written; the evaporation
    // module takes snow evaporation from the cover, so its daily statistic
    // enters the balance
    Replace(ini, "2015    end year", "2013    end year");
    for (const char* stat : {"rain_snow.stat 0", "snow_fall.stat 0"})
        Replace(ini, stat, std::string(stat, std::string(stat).size() - 1) + "2001");
    Replace(ini, "evrs.asc        snow evaporation grid\n0               write code\nnone 0",
            "evrs.asc        snow evaporation grid\n0               write code\n"
            "snowevap.stat 2001");
    testutil::WriteFile(dir.File("example.ini"), ini);

    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini -diagfile:example_diag.xml > console.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    ASSERT_EQ(WEXITSTATUS(status), 0) << console;

    // statistic files land in the output directory of the control file
    const Rows storage = ReadTotals(dir.File("output/snow_total.stat"));
    const Rows outflow = ReadTotals(dir.File("output/snow_outflow.stat"));
    const Rows rain = ReadTotals(dir.File("output/rain_snow.stat"));
    const Rows snowfall = ReadTotals(dir.File("output/snow_fall.stat"));
    const Rows evaporated = ReadTotals(dir.File("output/snowevap.stat"));
    ASSERT_EQ(storage.totals.size(), 366u + 365);
    ASSERT_EQ(outflow.totals.size(), storage.totals.size());
    // every winter holds snow at some time, every summer none
    for (const char* year : {"2012", "2013"}) {
        double winter = 0, summer = 0;
        for (size_t i = 0; i < storage.totals.size(); i++) {
            const std::string& date = storage.dates[i];
            if (date.rfind(year, 0) != 0) continue;
            const std::string month = date.substr(5);
            if (month == "01" || month == "02" || month == "12")
                winter = std::max(winter, storage.totals[i]);
            if (month == "07" || month == "08") summer = std::max(summer, storage.totals[i]);
        }
        EXPECT_GT(winter, 1.0) << year;
        EXPECT_EQ(summer, 0.0) << year;
    }
    // the mean input of the two years leaves the cover, evaporates or is
    // stored at the end (three decimals of the rows: a tolerance of a few hundredths)
    double in = 0, out = 0;
    for (size_t i = 0; i < storage.totals.size(); i++) {
        in += rain.totals[i] + snowfall.totals[i];
        out += outflow.totals[i] + evaporated.totals[i];
    }
    EXPECT_NEAR(in, out + storage.totals.back(), 0.05 * 1e-3 * storage.totals.size() + 0.05);
}

}  // namespace
