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
