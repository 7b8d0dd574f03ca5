// The example basin of examples/ over its four years behaves like a river:
// - the base flow falls after the wet season: in every summer the lowest
//   30-day mean of the outlet discharge lies below the mean base flow of the
//   winter before, and the base flow recedes with a constant of weeks to
//   months (July and August, when the table falls);
// - summer discharge is no constant line, and the soil gives interflow in
//   every year;
// - the Upper Sûre lake (subbasin 2) is fuller at the end of April than at
//   the end of October of every year, never holds much more than its full
//   supply volume, and releases at least its minimum summer flow.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
constexpr int kFirstYear = 2012, kLastYear = 2015;
// The basin: 1140 cells of 1 km²; mm a day over it to m³/s.
constexpr double kBasinKm2 = 1140;
constexpr double kM3sPerMmDay = kBasinKm2 * 1e6 / 1000 / 86400;
// Header, title and area line of a statistic table and of the lake's file.
constexpr int kHeaderLines = 3;
// The lake: full supply volume (m³) and the lowest release of its summer
// rule (m³/s, the rule's value at an empty lake from 1 May to 1 October).
constexpr double kFullSupplyM3 = 60e6;
constexpr double kMinimumSummerRelease = 0.6;

using Date = std::tuple<int, int, int>;  // year, month, day

// The last column of every row of a table, by date.
std::map<Date, std::vector<double>> Rows(const std::string& path) {
    std::map<Date, std::vector<double>> rows;
    const auto lines = frametest::SplitLines(frametest::ReadFile(path));
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        std::istringstream in(lines[i]);
        double y, m, d, h, v;
        if (!(in >> y >> m >> d >> h)) continue;
        std::vector<double> values;
        while (in >> v) values.push_back(v);
        rows[{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)}] = values;
    }
    return rows;
}

// The values of one column (from the end when negative) in date order,
// between two dates (inclusive).
std::vector<double> Series(const std::map<Date, std::vector<double>>& rows, Date from, Date to,
                           int column = -1) {
    std::vector<double> values;
    for (auto it = rows.lower_bound(from); it != rows.end() && it->first <= to; ++it) {
        const auto& v = it->second;
        values.push_back(column < 0 ? v.back() : v.at(static_cast<size_t>(column)));
    }
    return values;
}

double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Runs the example in a copy of examples/; the folder of its outputs.
void RunExample(const frametest::TempDir& dir) {
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && rm -rf '" +
                             dir.path() + "/output' && mkdir '" + dir.path() + "/output'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << frametest::ReadFile(dir.File("console.txt"));
}

void BaseFlowRecedesThroughEverySummer(const frametest::TempDir& dir) {
    const auto discharge = Rows(dir.File("output/routed_discharge.stat"));  // m³/s, outlet last
    const auto baseflow = Rows(dir.File("output/soil_qb.stat"));            // mm a day, basin mean last
    ASSERT_EQ(discharge.size(), 366u + 3 * 365);
    ASSERT_EQ(baseflow.size(), discharge.size());
    for (int y = kFirstYear; y <= kLastYear; y++) {
        SCOPED_TRACE(y);
        // the winter before: December (of the year before, when run) to March
        std::vector<double> winter = Series(baseflow, {y - 1, 12, 1}, {y, 3, 31});
        const double winterBaseflow = Mean(winter) * kM3sPerMmDay;
        // summer: June to September, its lowest 30-day mean
        const std::vector<double> summer = Series(discharge, {y, 6, 1}, {y, 9, 30});
        ASSERT_EQ(summer.size(), 122u);
        double lowest = 1e300;
        for (size_t i = 0; i + 30 <= summer.size(); i++)
            lowest = std::min(lowest, Mean(std::vector<double>(summer.begin() + i, summer.begin() + i + 30)));
        EXPECT_LT(lowest, winterBaseflow);
        // no constant line: the summer's days spread by more than a tenth of their mean
        const auto [low, high] = std::minmax_element(summer.begin(), summer.end());
        EXPECT_GT(*high - *low, 0.1 * Mean(summer));
        // a linear storage's outflow falls as exp(-t / k); over July and
        // August the base flow falls with k of weeks to months
        const double july = Series(baseflow, {y, 7, 1}, {y, 7, 1}).at(0);
        const double august = Series(baseflow, {y, 8, 31}, {y, 8, 31}).at(0);
        ASSERT_GT(july, august);
        const double k = 61 / std::log(july / august);
        EXPECT_GT(k, 14.0);
        EXPECT_LT(k, 365.0);
    }
}

void InterflowInEveryYear(const frametest::TempDir& dir) {
    const auto interflow = Rows(dir.File("output/soil_qi.stat"));  // mm a day, basin mean last
    for (int y = kFirstYear; y <= kLastYear; y++) {
        const std::vector<double> days = Series(interflow, {y, 1, 1}, {y, 12, 31});
        double sum = 0;
        for (double v : days) sum += v;
        EXPECT_GT(sum, 1.0) << y;  // mm a year
    }
}

void LakeHoldsWaterInWinterAndReleasesInSummer(const frametest::TempDir& dir) {
    // The balance file: W, A, V[m3] (values 0..2), then Qin (3..5) and Qout
    // (6..8) in m³, mm and m³/s.
    const auto lake = Rows(dir.File("output/upper_sure_lake.txt"));
    constexpr int kVolume = 2, kOutflowM3s = 8;
    ASSERT_EQ(lake.size(), 366u + 3 * 365);
    for (const auto& [date, values] : lake) {
        EXPECT_GE(values.at(kVolume), 0.0);
        // above full supply the inflow passes: at most a day's inflow more
        EXPECT_LT(values.at(kVolume), kFullSupplyM3 * 1.02);
    }
    for (int y = kFirstYear; y <= kLastYear; y++) {
        SCOPED_TRACE(y);
        const double spring = Series(lake, {y, 4, 30}, {y, 4, 30}, kVolume).at(0);
        const double autumn = Series(lake, {y, 10, 31}, {y, 10, 31}, kVolume).at(0);
        EXPECT_GT(spring, autumn);
        for (double q : Series(lake, {y, 5, 1}, {y, 9, 30}, kOutflowM3s))
            EXPECT_GE(q, kMinimumSummerRelease);
    }
}

}  // namespace

TEST(ExampleRiver, BehavesLikeARiverOverFourYears) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_NO_FATAL_FAILURE(RunExample(dir));
    {
        SCOPED_TRACE("base flow");
        BaseFlowRecedesThroughEverySummer(dir);
    }
    {
        SCOPED_TRACE("interflow");
        InterflowInEveryYear(dir);
    }
    {
        SCOPED_TRACE("lake");
        LakeHoldsWaterInWinterAndReleasesInSummer(dir);
    }
}
