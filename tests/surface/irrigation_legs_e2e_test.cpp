// Irrigation in legs: the basin of the routing tests (three subbasins, the
// four-layer loam under a meadow) dries out under 4 mm a day of potential
// transpiration and little rain, and irrigation by the soil's suction
// (method 3) and by the ratio of real to potential transpiration (method 4)
// waters it from groundwater or from the rivers.  Each step's rules read
// the root-zone water content, the transpiration ratio and the irrigation
// in progress of the step before: a continued run must read them back, and
// so must it the rivers' offer of every tracer.  Legs split inside the
// season leave every file the run at once leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;
using namespace routbasin;

namespace {

// 1 to 20 June 2020: the first leg ends on 9 June, in the season.
constexpr int kFirstDay = 153, kSplitDay = 161, kLastDay = 172;
// The hourly set-up runs 4 to 6 June and parts at hour 2 of 5 June, before
// the day's watering starts.
constexpr int kHourlyFirstDay = 156, kHourlySplitDay = 157, kHourlyLastDay = 158;
constexpr int kHourlySplitHour = 2;
// mm a day of potential transpiration
constexpr double kPotentialTranspiration = 6;

// Rain of 2 mm on every fifth day.
double Rain(int day) { return day % 5 == 0 ? 2.0 : 0.0; }

struct LegsCase {
    const char* label;
    bool hourly;
    // a tracer in the rain, and rule 1 from the rivers (its section then
    // carries the rivers' offer of the tracer)
    bool tracer;
};

// Rule 1 by suction (below 1 m water to 0.3 m), rule 2 by the ratio of
// real to potential transpiration (below 0.95); both from groundwater, or
// rule 1 from the rivers.
std::string IrrigationTable(bool riverRule) {
    return std::string("2\n1 suction 3 ") + (riverRule ? "2" : "1") +
           " 0.5 0.1\n2 ratio 4 1 0.95\n";
}

// The hourly rain file: the day's rain in its hour 12.
void HourlyRainFile(AppModel& model, int days) {
    std::string text = kOneStation;
    int m = 1, d = 1;
    const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int day = 1; day <= days; day++) {
        for (int h = 1; h <= 24; h++)
            text += "2020\t" + std::to_string(m) + "\t" + std::to_string(d) + "\t" +
                    std::to_string(h) + "\t" + std::to_string(h == 12 ? Rain(day) : 0.0) + "\n";
        if (++d > lengths[m]) d = 1, m++;
    }
    apptest::WriteText(model.Path("rain.txt"), text);
}

// Every "\n1440\n" of a section (its time step) becomes "\n60\n".
void HourlySteps(std::string& section) {
    for (size_t at = section.find("\n1440\n"); at != std::string::npos;
         at = section.find("\n1440\n", at))
        section.replace(at, 6, "\n60\n");
    if (section.rfind("1440\n", 0) == 0) section.replace(0, 4, "60");
}

// The basin from first to last (days of 2020; hours firstHour and lastHour
// of them in the hourly set-up); readgrid 1 continues the saved state.
void IrrigatedBasin(AppModel& model, const LegsCase& k, int readgrid, int first, int last,
                    int firstHour = 24, int lastHour = 24) {
    Basin(model, readgrid);
    std::string soil = routbasin::SoilSection(readgrid);
    for (const char* grid : {"sb1.asc", "irrig.asc"}) soilbasin::SetCode(soil, grid, "1");
    soilbasin::SetCode(soil, "sb1.stat", "2001");
    model.Set("unsatzon_model", soil);
    // the meadow's drought stress from 0.5 m of suction on
    soilbasin::LandUseAndSoil(model);
    for (auto& section : model.sections) {
        if (section.first != "landuse_table") continue;
        std::string& table = section.second;
        table.replace(table.find(" 0.9 40\n"), 8, " 0.9 0.5\n");
    }
    const double transpiration = kPotentialTranspiration / (k.hourly ? 24 : 1);
    std::string grids = "irr.asc irrigation_codes fillcode=0\n";
    if (k.tracer) grids += soilbasin::DefaultGrid("concflux_tracer_1_input", 5);
    std::string list = soilbasin::GridList(false, grids);
    const std::string from = "pot_transpiration1.asc pot_transpiration1 fillcode=0 readcode=0 "
                             "defaultValue=0";
    list.replace(list.find(from), from.size(), from.substr(0, from.size() - 1) +
                                                   std::to_string(transpiration));
    model.Set("standard_grids", list);
    model.WriteGrid("irr.asc", {{1, 2, 1}, {2, 1, 2}, {1, 2, ND}});
    model.Set("irrigation", "1\n1440\nirrgw.stat 2001\nirrsw.stat 2001\n");
    model.Set("irrigation_table", IrrigationTable(k.tracer));
    if (k.tracer)
        model.Set("substance_transport",
                  "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 "
                  "max_conc = 100 mg/l soilini = 2 gwini = 2 statcode = 2001 gridcode = 1 "
                  "path = ./ statext = stat gridext = asc\n");
    model.Set("model_time", Period(first, last));
    if (k.hourly) {
        HourlyRainFile(model, kLastDay);
        for (auto& section : model.sections)
            if (section.first == "unsatzon_model" || section.first == "routing_model" ||
                section.first == "irrigation")
                HourlySteps(section.second);
        std::string time = Period(first, last);
        time.replace(0, 2, std::to_string(firstHour));
        time.replace(time.find("\n24\n"), 4, "\n" + std::to_string(lastHour) + "\n");
        model.Set("model_time", time);
    } else {
        RainFile(model, kLastDay, Rain);
    }
}

class IrrigationLegs : public ::testing::TestWithParam<LegsCase> {};

// The second leg starts while the fields are being watered by both rules
// (and the first leg's last steps watered them too); its files are those of
// the run at once.  The runs are the same on one thread and on several.
TEST_P(IrrigationLegs, LegsAreTheRunAtOnce) {
    const LegsCase& k = GetParam();
    const int first = k.hourly ? kHourlyFirstDay : kFirstDay;
    const int split = k.hourly ? kHourlySplitDay : kSplitDay;
    const int last = k.hourly ? kHourlyLastDay : kLastDay;
    const int splitHour = k.hourly ? kHourlySplitHour : 24;
    const int firstHour = k.hourly ? 1 : 24;
    AppModel once, legs;
    IrrigatedBasin(once, k, 0, first, last, firstHour);
    once.environment = {{"OMP_NUM_THREADS", "3"}};
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the fields are watered before the split and after it; with rule 1 on
    // the rivers the groundwater waters by the ratio alone
    const auto watered = StepRows(once.Path(k.tracer ? "irrsw.stat" : "irrgw.stat"));
    const auto byRatio = StepRows(once.Path("irrgw.stat"));
    ASSERT_FALSE(watered.empty());
    double before = 0, after = 0, ratioSum = 0;
    const size_t splitRow = k.hourly ? (split - first) * 24 + splitHour : split - first + 1;
    for (size_t row = 0; row < watered.size(); row++) {
        (row < splitRow ? before : after) += watered[row].back();
        ratioSum += byRatio[row].back();
    }
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, 0.0);
    if (k.tracer) {
        EXPECT_GT(ratioSum, 0.0);
    }

    IrrigatedBasin(legs, k, 0, first, split, firstHour, splitHour);
    legs.environment = {{"OMP_NUM_THREADS", "1"}};
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    IrrigatedBasin(legs, k, 1, split + (k.hourly ? 0 : 1), last, k.hourly ? splitHour + 1 : 24);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console.find("WARNING"), std::string::npos) << run.console;
    legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2020, 6, k.hourly ? 5 : 9, splitHour));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IrrigationLegs,
    ::testing::Values(LegsCase{"DailyFromGroundwater", false, false},
                      LegsCase{"HourlyWithATracerPartingAtHour2", true, true},
                      LegsCase{"DailyWithATracerFromTheRivers", false, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
