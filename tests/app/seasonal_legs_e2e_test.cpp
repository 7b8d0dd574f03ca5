// A seasonal land use in legs: in June the meadow of the routing basin
// deepens its roots and grows its leaves, cover and roughness from day to
// day (its time courses run from fix point 120 to fix point 240), and the
// soil model transpires through those parameters.  The parameters of a day
// are made at the step that ends it and hold until the next day's last
// step, so a leg that starts inside a day must hold those of the day before
// and one that starts with the day's last step those its leg made.  Legs
// parted at any step of a day, hourly and 3-hourly, leave every file the
// run at once leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "app/app_test_util.h"
#include "app/legs.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;
using namespace routbasin;

namespace {

// 4 to 6 June 2020 (days of the year 156 to 158); the first leg ends on
// 5 June.
constexpr int kFirstDay = 156, kSplitDay = 157, kLastDay = 158;
constexpr int kSplitMonth = 6, kSplitDayOfMonth = 5;
constexpr int kHoursPerDay = 24;
// mm a day of potential transpiration, spread evenly over the day's steps
constexpr double kPotentialTranspiration = 5;
// mm of rain in the step that holds noon
constexpr double kNoonRain = 3;
constexpr int kNoon = 12;

struct SplitCase {
    const char* label;
    int stepHours;
    // the last hour of 5 June in the first leg
    int splitHour;
    legs::GridFormat grids = legs::kDoubleGrids;
};

// The rain file with a row for every step of the first days of 2020: the
// rain falls in the step that holds noon.
void StepRainFile(AppModel& model, int stepHours, int days) {
    std::ostringstream s;
    s << kOneStation;
    int m = 1, d = 1;
    const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int day = 1; day <= days; day++) {
        for (int h = stepHours; h <= kHoursPerDay; h += stepHours)
            s << "2020\t" << m << "\t" << d << "\t" << h << "\t" << (h - stepHours < kNoon && h >= kNoon ? kNoonRain : 0.0)
              << "\n";
        if (++d > lengths[m]) d = 1, m++;
    }
    apptest::WriteText(model.Path("rain.txt"), s.str());
}

// The basin from hour firstHour of day first to hour lastHour of day last
// (days of 2020) in steps of stepHours; readgrid 1 continues the saved state.
void SeasonalBasin(AppModel& model, const legs::GridFormat& grids, int stepHours, int readgrid,
                   int first, int firstHour, int last, int lastHour) {
    Basin(model, readgrid);
    legs::SetGridFormat(model, grids);
    // the transpiration of a step, from the grid's default value
    std::string list = soilbasin::GridList(false);
    const std::string from = "pot_transpiration1 fillcode=0 readcode=0 defaultValue=0";
    list.replace(list.find(from), from.size(),
                 from.substr(0, from.size() - 1) +
                     std::to_string(kPotentialTranspiration * stepHours / kHoursPerDay));
    model.Set("standard_grids", list);
    StepRainFile(model, stepHours, kLastDay);
    // every time step of the soil model and the routing
    const std::string daily = "\n1440\n", step = "\n" + std::to_string(stepHours * 60) + "\n";
    for (auto& section : model.sections) {
        if (section.first != "unsatzon_model" && section.first != "routing_model") continue;
        std::string& text = section.second;
        for (size_t at = text.find(daily); at != std::string::npos; at = text.find(daily, at + 1))
            text.replace(at, daily.size(), step);
    }
    // [model_time]: the start hour and date, then the end hour and date
    const std::string period = Period(first, last);
    const size_t endHour = period.find("2020\n") + 5;
    model.Set("model_time", std::to_string(firstHour) + period.substr(2, endHour - 2) +
                                std::to_string(lastHour) + period.substr(endHour + 2));
}

class SeasonalLegs : public ::testing::TestWithParam<SplitCase> {};

// The run at once on three threads, the legs on one: every file equal.
TEST_P(SeasonalLegs, LegsAreTheRunAtOnce) {
    const SplitCase& k = GetParam();
    AppModel once, legs;
    SeasonalBasin(once, k.grids, k.stepHours, 0, kFirstDay, k.stepHours, kLastDay, kHoursPerDay);
    once.environment = {{"OMP_NUM_THREADS", "3"}};
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    SeasonalBasin(legs, k.grids, k.stepHours, 0, kFirstDay, k.stepHours, kSplitDay, k.splitHour);
    legs.environment = {{"OMP_NUM_THREADS", "1"}};
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the second leg starts with the step after the split, on the next day
    // when the split ends 5 June
    const bool nextDay = k.splitHour == kHoursPerDay;
    SeasonalBasin(legs, k.grids, k.stepHours, 1, kSplitDay + (nextDay ? 1 : 0),
                  nextDay ? k.stepHours : k.splitHour + k.stepHours, kLastDay, kHoursPerDay);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console.find("WARNING"), std::string::npos) << run.console;
    legs::ExpectLegsAreTheRunAtOnce(once, legs,
                                    legs::DateOf(2020, kSplitMonth, kSplitDayOfMonth, k.splitHour));
}

INSTANTIATE_TEST_SUITE_P(
    SplitHours, SeasonalLegs,
    ::testing::Values(SplitCase{"HourlyAtHour1", 1, 1}, SplitCase{"HourlyAtHour2", 1, 2},
                      SplitCase{"HourlyAtNoon", 1, 12},
                      SplitCase{"HourlyBeforeTheDaysLastStep", 1, 23},
                      SplitCase{"HourlyAtTheDaysEnd", 1, 24},
                      SplitCase{"ThreeHourlyAtHour3", 3, 3},
                      SplitCase{"ThreeHourlyBeforeTheDaysLastStep", 3, 21},
                      SplitCase{"DailyAtTheDaysEnd", 24, 24},
                      // the soil's lower layers are saturated: a float of their
                      // content lies above the saturation and was refused
                      SplitCase{"HourlyAtNoonInFloats", 1, 12, legs::kFloatGrids},
                      SplitCase{"DailyAtTheDaysEndInFloats", 24, 24, legs::kFloatGrids},
                      SplitCase{"HourlyAtNoonInText", 1, 12, legs::kTextGrids}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Earlier versions wrote every binary grid as floats, the state a chain
// hands on among them.  The lower layers of the basin's loam are saturated,
// and a float of their water content lies a little above the saturation:
// such a chain must go on, within the floats' rounding of the chain whose
// state was written as doubles.
// The loam saturated at 0.4, whose float (0.4000000059604645) lies above it.
void SaturatedAtFourTenths(AppModel& model) {
    for (auto& section : model.sections) {
        if (section.first != "soil_table") continue;
        const std::string from = "theta_sat = 0.45;", to = "theta_sat = 0.4;";
        for (size_t at = section.second.find(from); at != std::string::npos;
             at = section.second.find(from, at))
            section.second.replace(at, from.size(), to);
    }
}

TEST(SeasonalLegsOfAnEarlierVersion, FloatStateContinuesWithinRoundingOfTheDoubles) {
    // relative difference a float's rounding of the start state (7 digits)
    // may make after a day and a half: the column's iterations, which stop
    // at a tolerance, and its conductivities (a power of the water content)
    // amplify it over the steps; a state restarted from its start values
    // differs by whole percents.  The figures lie far above the floor.
    constexpr double kRelative = 1e-3, kFloor = 1e-9;
    ASSERT_GT(static_cast<double>(static_cast<float>(0.4)), 0.4);
    for (const int stepHours : {24, 1}) {
        SCOPED_TRACE(std::to_string(stepHours) + " h steps");
        AppModel doubles, floats;
        SeasonalBasin(doubles, legs::kDoubleGrids, stepHours, 0, kFirstDay, stepHours, kSplitDay,
                      kHoursPerDay);
        SaturatedAtFourTenths(doubles);
        RunResult run = doubles.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        legs::CopyFiles(doubles.dir.path(), floats.dir.path());
        const std::vector<std::string> rewritten = legs::DoublesToFloats(floats.dir.path());
        frametest::DropSetDescription(floats.Path(""));
        ASSERT_NE(std::find(rewritten.begin(), rewritten.end(), "theta.asc"), rewritten.end());
        // saturated layers in the float stack
        const std::string theta = apptest::ReadFile(floats.Path("theta.asc"));
        int saturated = 0;
        for (size_t at = 0; at + sizeof(float) <= theta.size(); at += sizeof(float)) {
            float f = 0;
            std::memcpy(&f, theta.data() + at, sizeof f);
            saturated += f == static_cast<float>(0.4) ? 1 : 0;
        }
        ASSERT_GT(saturated, 0);

        for (AppModel* leg : {&doubles, &floats}) {
            SeasonalBasin(*leg, legs::kDoubleGrids, stepHours, 1, kSplitDay + 1, stepHours,
                          kLastDay, kHoursPerDay);
            SaturatedAtFourTenths(*leg);
            run = leg->Run();
            ASSERT_EQ(run.status, 0) << run.console;
        }
        for (const std::string& name : legs::FilesOf(doubles.dir.path())) {
            const bool table = name.size() > 5 && name.compare(name.size() - 5, 5, ".stat") == 0;
            if (!table && name != "storage.txt_0") continue;
            legs::ExpectNumbersClose(name, apptest::ReadFile(doubles.Path(name)),
                                     apptest::ReadFile(floats.Path(name)), kRelative, kFloor);
        }
    }
}

}  // namespace
