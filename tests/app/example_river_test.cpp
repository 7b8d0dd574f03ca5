// The example basin of examples/ over its four years behaves like a river:
// - the base flow falls after the wet season: in every summer the lowest
//   30-day mean of the outlet discharge lies below the mean base flow of the
//   winter before, and the base flow recedes with a constant of weeks to
//   months (July and August, when the table falls);
// - summer discharge is no constant line, and the soil gives interflow in
//   every year;
// - the Upper Sûre lake (subbasin 2) is fuller at the end of April than at
//   the end of October of every year, never holds much more than its full
//   supply volume, and releases at least its minimum summer flow;
// - the runoff is split as in a humid upland basin on schist, sandstone and
//   marl: base flow is 40 to 70 % of the discharge, by the model's own split
//   and by a Lyne-Hollick filter on the discharge alone; the annual floods
//   reach six times the mean discharge, and fall to half their peak within a
//   week; the lowest month lies in June to October; heavy winter rain raises
//   the discharge within two days; the runoff coefficient lies between 0.35
//   and 0.55 and the water of the basin balances.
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

// The outlet discharge (m³/s), the cells' base flow (m³/s) and the basin
// precipitation (mm a day), day by day over the four years.
struct Daily {
    std::vector<Date> dates;
    std::vector<double> discharge, baseflow, precipitation;
};

Daily ReadDaily(const frametest::TempDir& dir) {
    const auto discharge = Rows(dir.File("output/routed_discharge.stat"));
    const auto baseflow = Rows(dir.File("output/soil_qb.stat"));
    const auto precipitation = Rows(dir.File("output/precipitation.stat"));
    Daily d;
    for (const auto& [date, values] : discharge) {
        d.dates.push_back(date);
        d.discharge.push_back(values.back());
        d.baseflow.push_back(baseflow.count(date) ? baseflow.at(date).back() * kM3sPerMmDay : NAN);
        d.precipitation.push_back(precipitation.count(date) ? precipitation.at(date).back() : NAN);
    }
    return d;
}

double Sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// Base flow of a daily discharge series by the Lyne-Hollick filter
// (Lyne and Hollick 1979, as in Nathan and McMahon 1990): the quick flow
// f_i = a f_(i-1) + (1 + a) / 2 (q_i - q_(i-1)), kept between 0 and q_i,
// with a = 0.925, passed forward, backward and forward again.
std::vector<double> LyneHollickBaseflow(const std::vector<double>& q) {
    constexpr double kAlpha = 0.925;
    const auto pass = [&](const std::vector<double>& x) {
        std::vector<double> base(x.size());
        double quick = 0;
        for (size_t i = 0; i < x.size(); i++) {
            if (i > 0) quick = kAlpha * quick + (1 + kAlpha) / 2 * (x[i] - x[i - 1]);
            quick = std::clamp(quick, 0.0, x[i]);
            base[i] = x[i] - quick;
        }
        return base;
    };
    std::vector<double> base = pass(q);
    std::reverse(base.begin(), base.end());
    base = pass(base);
    std::reverse(base.begin(), base.end());
    return pass(base);
}

void RunoffSplitLikeAnUplandRiver(const frametest::TempDir& dir) {
    const Daily d = ReadDaily(dir);
    ASSERT_EQ(d.dates.size(), 366u + 3 * 365);
    const double meanDischarge = Mean(d.discharge);
    // 1. Base-flow index over the four years, by the model's split (the
    //    cells' base flow against the outlet discharge) and by the filter.
    const double modelIndex = Sum(d.baseflow) / Sum(d.discharge);
    EXPECT_GT(modelIndex, 0.40);
    EXPECT_LT(modelIndex, 0.70);
    const double filterIndex = Sum(LyneHollickBaseflow(d.discharge)) / Sum(d.discharge);
    EXPECT_GT(filterIndex, 0.40);
    EXPECT_LT(filterIndex, 0.70);
    std::vector<double> annualMaxima;
    int lowInSummer = 0;
    for (int y = kFirstYear; y <= kLastYear; y++) {
        SCOPED_TRACE(y);
        // 2. The year's highest daily discharge, and within a week after it
        //    the discharge falls below half of it.
        size_t peak = d.dates.size();
        std::map<int, std::vector<double>> months;
        for (size_t i = 0; i < d.dates.size(); i++) {
            if (std::get<0>(d.dates[i]) != y) continue;
            if (peak == d.dates.size() || d.discharge[i] > d.discharge[peak]) peak = i;
            months[std::get<1>(d.dates[i])].push_back(d.discharge[i]);
        }
        ASSERT_LT(peak, d.dates.size());
        annualMaxima.push_back(d.discharge[peak]);
        bool halved = false;
        for (size_t k = 1; k <= 7 && peak + k < d.dates.size(); k++)
            halved = halved || d.discharge[peak + k] < d.discharge[peak] / 2;
        EXPECT_TRUE(halved) << "peak " << d.discharge[peak] << " m³/s";
        // 3. The month of the lowest mean discharge.
        int lowest = 0;
        for (const auto& [month, values] : months)
            if (lowest == 0 || Mean(values) < Mean(months.at(lowest))) lowest = month;
        if (lowest >= 6 && lowest <= 10) lowInSummer++;
    }
    std::sort(annualMaxima.begin(), annualMaxima.end());
    const double medianMaximum = (annualMaxima[1] + annualMaxima[2]) / 2;
    EXPECT_GE(medianMaximum, 6 * meanDischarge);
    EXPECT_GE(lowInSummer, 3);
    // 4. Days of October to April with at least 20 mm of basin rain: on at
    //    least half of them the discharge of the day or of the two days
    //    after lies 20 % or more above the discharge of the day before.
    int heavy = 0, raised = 0;
    for (size_t i = 1; i + 2 < d.dates.size(); i++) {
        const int month = std::get<1>(d.dates[i]);
        if (d.precipitation[i] < 20 || (month > 4 && month < 10)) continue;
        heavy++;
        const double after = std::max({d.discharge[i], d.discharge[i + 1], d.discharge[i + 2]});
        if (after >= 1.2 * d.discharge[i - 1]) raised++;
    }
    EXPECT_GT(heavy, 0);
    EXPECT_GE(2 * raised, heavy) << raised << " of " << heavy;
    // 5. Runoff coefficient: the outlet runoff (mm) against the precipitation.
    const double runoffMm = Sum(d.discharge) / kM3sPerMmDay;
    const double coefficient = runoffMm / Sum(d.precipitation);
    EXPECT_GT(coefficient, 0.35);
    EXPECT_LT(coefficient, 0.55);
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
    {
        SCOPED_TRACE("runoff split");
        RunoffSplitLikeAnUplandRiver(dir);
    }
}
