// End-to-end tests of the states that the evapotranspiration and the land-use
// parameters keep without a soil model: the mean relative sunshine of the
// day that hourly steps hand on to the night, and the dynamic phenology with
// its vegetation period.  Without a soil model no storage content file is
// named, so both go into the parts' own file "storage.ftz" and are read back
// when the run reads its interception storage back.  Legs split inside a day
// and inside the season leave every file the run at once leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"
#include "surface/snowbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;
constexpr char kOwnFile[] = "storage.ftz";
constexpr char kSunshineSection[] = "[evapotranspiration_model]";
constexpr char kLanduseSection[] = "[landuse_state]";

// The hours of the run: 1 March 2012 1 h to 4 March 24 h (day of year 61 to 64).
constexpr int kFirstDay = 1, kLastDay = 4;

struct Hour {
    int day, hour;
};

// Weather at the one station by day (1..4 March) and hour: a day warmer
// than the one before (mean 1, 4, 8, 10 C) with 4 C around its mean, sun
// from 7 to 17 h that is weak on the first and second day, and 1 mm of
// rain in the morning hours 5 to 8 of the second and fourth day.
double Temperature(const Hour& t) {
    const double mean[] = {0, 1, 4, 8, 10};
    return mean[t.day] + 4 * std::sin(2 * M_PI * (t.hour - 9) / 24.0);
}
double GlobalRadiation(const Hour& t) {
    if (t.hour < 7 || t.hour > 17) return 0;
    const double peak = t.day <= 2 ? 150 : 550;   // W/m2
    return peak * std::sin(M_PI * (t.hour - 6) / 12.0);
}
double Rain(const Hour& t) { return t.day % 2 == 0 && t.hour >= 5 && t.hour <= 8 ? 1.0 : 0.0; }
// For the snow: 6 C colder (-5, -2, 2, 4 C on the days' means), so that the
// first morning's 2 mm an hour (hours 1 to 8) fall as snow and the cover
// melts in the sun of the days after.
double SnowTemperature(const Hour& t) { return Temperature(t) - 6; }
double SnowFall(const Hour& t) { return t.day == 1 && t.hour <= 8 ? 2.0 : Rain(t); }

// A station file of the hourly or daily values of value over the run.
std::string Station(double (*value)(const Hour&), bool hourly) {
    std::string text =
        "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600100\nYY\tMM\tDD\tHH\t200100\n"
        "YY\tMM\tDD\tHH\ts1\n";
    for (int d = kFirstDay; d <= kLastDay; d++)
        for (int h = hourly ? 1 : 24; h <= 24; h++)
            text += "2012\t3\t" + std::to_string(d) + "\t" + std::to_string(h) + "\t" +
                    std::to_string(value({d, h})) + "\n";
    return text;
}

// The larch of the fourth dynamic phenology, reset on 1 March (day 61):
// degree days above 4 C from day 40 on start its season once they pass 2,
// which moves the second and third fix point to that day and 30 days later;
// the leaf area index follows the fix points.
const char kLarch[] =
    "1\n1 larch method = DynamicPhenology_4; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 61; maxStartJDforDP1 = 300;\n"
    "  DP4_t0_dorm = 300; DP4_t1_dorm = 40; DP4_T0 = 2; DP4_T1 = 4; DP4_Par_a = 2;\n"
    "  DP4_Par_b = 0; DP4_T_xylstop = 14; DP4_t_xs1 = 200; DP4_SPSLF = 4;\n"
    "  JulDays = 1 -1 30 280 366; Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 70 70 70 70 70;\n"
    "  LAI = 0.5 0.5 4 4 0.5; Z0 = 0.3 0.3 1 1 0.3; VCF = 0.6 0.6 1 1 0.6;\n"
    "  RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;\n}\n";
// The same tree with a fixed season: no state to carry.
const char kStaticLarch[] =
    "1\n1 larch 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n";

// The phenology grids, each with a statistic of its subbasin means at every
// step, so that a difference on any step shows.
const char* const kPhenologyGrids[] = {"SumOfForcingUnits1", "Pheno_start1",
                                       "TemperatureMOVAVG7", "leaf_area_index1",
                                       "VegetationStart1"};

struct StateCase {
    const char* name;
    bool hourly;              // hourly steps carry the sunshine; daily ones do not at 50 N
    bool dynamicPhenology;    // the larch of the dynamic phenology, or of a fixed season
    std::vector<Hour> splits; // the last hour of every leg but the last
    std::vector<const char*> sections;   // of the storage content file, in order
    bool snow = false;        // the snow model, its cover read back with readgrid
    legs::GridFormat grids = legs::kDoubleGrids;
};

// The default 3 x 2 test basin (50 N) covered with larch, without a soil
// model: Penman-Monteith and interception (its storage written at every
// step and read back with readgrid) in the steps of the case, from from to
// to.  With snow, the snow model (its grids written at every step and read
// back with readgrid) in the colder weather.
void Basin(AppModel& model, const StateCase& k, const Hour& from, const Hour& to) {
    const bool restart = from.day != kFirstDay || from.hour != (k.hourly ? 1 : 24);
    const std::string step = k.hourly ? "60" : "1440";
    model.WriteGrid("lu.asc", {{1, 1, 1}, {1, 1, ND}});
    std::string grids = "lu.asc landuse fillcode=0 writecode=0\n"
                        "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n";
    int count = 2;
    if (k.snow) {
        grids += "zone.asc zonegrid_soilmodel fillcode=0 writecode=0\n";
        count++;
    }
    if (k.dynamicPhenology) {
        for (const char* grid : kPhenologyGrids) {
            grids += std::string(grid) + ".asc " + grid +
                     " fillcode=0 readcode=0 defaultValue=0 statfile=" + grid + ".stat statcode=2001\n";
            count++;
        }
    }
    model.Set("standard_grids", std::to_string(count) + "\n" + grids);
    model.Set("landuse_table", k.dynamicPhenology ? kLarch : kStaticLarch);
    model.Set("output_interval", std::string(k.hourly ? "1" : "24") + "\n0\n0\n0\n\n");
    legs::SetGridFormat(model, k.grids);
    model.Set("model_time", std::to_string(from.hour) + "\n" + std::to_string(from.day) +
                                "\n3\n2012\n" + std::to_string(to.hour) + "\n" +
                                std::to_string(to.day) + "\n3\n2012\n");
    const std::vector<std::pair<std::string, double (*)(const Hour&)>> inputs = {
        {"temperature", k.snow ? SnowTemperature : Temperature},
        {"wind_speed", [](const Hour&) { return 2.0; }},
        {"air_humidity", [](const Hour&) { return 0.7; }},
        {"global_radiation", GlobalRadiation},
        {"precipitation", k.snow ? SnowFall : Rain}};
    model.Set("meteo_data_count", std::to_string(inputs.size()) + "\n");
    std::string names;
    for (const auto& [name, value] : inputs) {
        names += name + "\n";
        model.Set(name, apptest::InputSectionText(4, name + ".txt AdditionalColumns=0", "none",
                                                  name + ".asc", 0, "none 0", 10000));
        apptest::WriteText(model.Path(name + ".txt"), Station(value, k.hourly));
    }
    model.Set("meteo_names", names);
    model.Set("evapotranspiration",
              "1\n" + step +
                  "\n1   method\n1 1 1 1 1 1 2 1 1 1 1 1   PEC\n"
                  "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2   fh\n0.5   fk\n"
                  "etp.asc\n0\netp.stat 2001\netr.asc\n0\nnone 0\nevap.asc\n0\nnone 0\n"
                  "evar.asc\n0\nnone 0\nevrs.asc\n0\nnone 0\neip.asc\n0\nnone 0\nrgex.stat 0\n"
                  "0.2 0.3 0.25 0.25\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n1000\n"
                  "5 6 7 8 9 10 10 9 8 7 6 5\n0.6 0.1\nnone 0\n");
    model.Set("interception_model", "1\n" + step +
                                        "\n1\ntf.asc\n0\ntf.stat 2001\nie.asc\n0\nie.stat 2001\n"
                                        "is.asc\n1\nnone 0\n0.5\n" +
                                        (restart ? "1" : "0") + "\n");
    if (k.snow) {
        snowtest::SnowSection snow;
        snow.timeStep = k.hourly ? 60 : 1440;
        snow.readgrid = restart ? 1 : 0;
        snow.writecode = 1;
        snow.statLine = " 2001";
        model.Set("snow_model", snowtest::Body(snow.Text()));
    }
}

// The sections of a storage content file in the order they are written.
std::vector<std::string> Sections(const std::string& text) {
    std::vector<std::string> sections;
    for (const std::string& line : apptest::SplitLines(text))
        if (!line.empty() && line[0] == '[') sections.push_back(line);
    return sections;
}

class OwnStateLegs : public ::testing::TestWithParam<StateCase> {};

// The run at once and the same run in legs leave the same files, the
// storage content file of the parts' own among them; a leg that reads it
// back reports no missing section.
TEST_P(OwnStateLegs, LegsAreTheRunAtOnce) {
    const StateCase& k = GetParam();
    const int firstHour = k.hourly ? 1 : 24;
    AppModel once;
    Basin(once, k, {kFirstDay, firstHour}, {kLastDay, 24});
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    if (k.sections.empty()) {
        // nothing to carry: no file of its own
        EXPECT_FALSE(apptest::FileExists(once.Path(kOwnFile)));
        return;
    }
    ASSERT_TRUE(apptest::FileExists(once.Path(kOwnFile)));
    EXPECT_EQ(Sections(frametest::AsEarlierVersion(apptest::ReadFile(once.Path(kOwnFile)))),
              std::vector<std::string>(k.sections.begin(), k.sections.end()));

    AppModel legs;
    Hour from = {kFirstDay, firstHour};
    for (size_t leg = 0; leg <= k.splits.size(); leg++) {
        const Hour to = leg < k.splits.size() ? k.splits[leg] : Hour{kLastDay, 24};
        Basin(legs, k, from, to);
        run = legs.Run();
        ASSERT_EQ(run.status, 0) << "leg " << leg + 1 << "\n" << run.console;
        EXPECT_EQ(run.console.find("not found in storage content file"), std::string::npos)
            << run.console;
        from = k.hourly ? (to.hour == 24 ? Hour{to.day + 1, 1} : Hour{to.day, to.hour + 1})
                        : Hour{to.day + 1, 24};
    }
    const Hour last = k.splits.back();
    legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2012, 3, last.day, last.hour));
}

// The first column of the rows of a statistic ending a day, by day of March.
std::vector<double> DayEnds(const std::string& path) {
    std::vector<double> values(kLastDay + 1, ND);
    for (const std::string& line : apptest::SplitLines(apptest::ReadFile(path))) {
        int y = 0, m = 0, d = 0, h = 0;
        double value = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d %lf", &y, &m, &d, &h, &value) == 5 &&
            h == 24 && d >= kFirstDay && d <= kLastDay)
            values[d] = value;
    }
    return values;
}

// The legs part where the phenology state matters.  Degree days above 4 C
// count from the daily mean: 1 and 4 C on 1 and 2 March add nothing, 8 C on
// 3 March adds 4, which passes the threshold 2, so the season starts on day
// 63, between the hourly legs' splits and after the daily legs' split; the
// seven-day window fills one day after the other.
TEST(OwnStateLegs, TheSeasonStartsBetweenTheSplits) {
    const StateCase k = {"", true, true, {}, {}};
    AppModel once;
    Basin(once, k, {kFirstDay, 1}, {kLastDay, 24});
    const RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(DayEnds(once.Path("SumOfForcingUnits1.stat")), (std::vector<double>{ND, 0, 0, 4, 4}));
    EXPECT_EQ(DayEnds(once.Path("Pheno_start1.stat")), (std::vector<double>{ND, -1, -1, 63, 63}));
    EXPECT_EQ(DayEnds(once.Path("TemperatureMOVAVG7.stat"))[1], 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    WithoutSoilModel, OwnStateLegs,
    ::testing::Values(
        // the sunshine of the day carried into its night, twice
        StateCase{"Sunshine", true, false, {{1, 20}, {2, 12}},
                  {kSunshineSection}},
        // the phenology and vegetation period in daily legs
        StateCase{"Phenology", false, true, {{2, 24}}, {kLanduseSection}},
        // both, parting at noon while the season starts
        StateCase{"Both", true, true, {{2, 12}, {3, 13}},
                  {kSunshineSection, kLanduseSection}},
        // a plain run keeps neither and writes no file of its own
        StateCase{"Plain", false, false, {}, {}},
        // snow under Penman-Monteith, parted at noon of the second day while
        // the cover melts in the sun: the albedo of the snow that each
        // step leaves for the next step's evapotranspiration is carried;
        // the grids as binary floats (no output option)
        StateCase{"SnowAtNoon", true, true, {{2, 12}},
                  {"[snow_surface]", kSunshineSection, kLanduseSection}, true,
                  legs::kFloatGrids}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

}  // namespace
