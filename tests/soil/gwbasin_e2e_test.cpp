// The water balance of a basin over years with the 2-D groundwater coupled
// to the soil columns, a well that asks for far more than its cell holds, a
// fixed head, irrigation from groundwater and from rivers that carry less
// than it asks for, and rivers that lose water into the soil.
// The 3 x 3 basin of the routing tests (subbasins 1 and 2 drain through their
// channels into 3); no evapotranspiration, so that every year
//   rain = outlet runoff + pumped water + water a fixed head took
//          + change of the water stored - change of the irrigation debt
// where the stores are the soil columns (the aquifer's top layer is the
// saturated part of the soil) less what they still owe the aquifer (the
// exchange of its last sub-step and what they could not give before), and
// the channels; the irrigation debt is the river water the fields got and
// the rivers could not give, which the fields still owe (reported at the
// end of a run).  The soil's runoff storages empty within the day's step
// (one-hour constants, one flow-time zone).
// Runs of one, two and three years from the same start give the stores at
// the end of each year.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"
#include "routing/routbasin.h"

using apptest::AppModel;
using apptest::RunResult;
using namespace routbasin;

namespace {

constexpr double kCellM2 = 100.0 * 100.0;
constexpr double kSoilDepth = 0.8;            // four layers of 0.2 m
// m/s over the cell: a well within the aquifer's means, and one that asks
// for 8.6 m a day
constexpr double kModestWell = -1e-9;
constexpr double kGreedyWell = -1e-5;
constexpr int kWellRow = 2, kWellCol = 1;     // a cell of subbasin 1
// a head held 0.3 m below the surface of the outlet's lowest cell (495 m)
constexpr int kFixedRow = 3, kFixedCol = 2;
constexpr double kFixedHead = 494.7;
// the soil's river exchange: rivers that gain and lose, rivers that only gain
constexpr int kLosingRivers = 2, kGainingRivers = 1;
// The routed discharge file prints mm with five decimals.
constexpr double kHalfUnitOfOutletMm = 0.5e-5;

// Rain on every third day, more in winter.
double Rain(int day) {
    const int doy = (day - 1) % 365;
    if (day % 3 != 0) return 0;
    return doy < 90 || doy > 300 ? 12.0 : 4.0;
}

// The irrigation table: rule 1 pumps 3 mm a day from the groundwater, rule
// 2 asks the rivers for 30 mm a day, every day of June to August.
std::string IrrigationTable() {
    std::string pumped, river;
    int count = 0;
    const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 6; m <= 8; m++)
        for (int d = 1; d <= lengths[m]; d++, count++) {
            const std::string day = " " + std::to_string(m) + " " + std::to_string(d);
            pumped += day + " 3";
            river += day + " 30";
        }
    const std::string days = std::to_string(count);
    return "2\n1 pumped 1 1 30 10 " + days + pumped + "\n2 river 1 2 30 10 " + days + river +
           "\n";
}

// The basin, run from 1 January 2020 to the end of year `years`; readgrid 1
// continues the saved state of the soil, the routing and the irrigation,
// headsReadgrid 1 the aquifer's heads.
void GroundwaterBasin(AppModel& model, int years, double wellRate,
                      int riverExchange = kLosingRivers, double fixedHead = ND,
                      int readgrid = 0, int headsReadgrid = 0) {
    Routing routing;
    Basin(model, 0, routing.Text());
    int days = 0;
    for (int y = 1; y <= 3; y++) days += kYearDays[y];
    RainFile(model, days, Rain);
    model.Set("model_time", "24\n1\n1\n2020\n24\n31\n12\n" + std::to_string(2019 + years) + "\n");
    // soil: the river exchange, runoff storages that empty
    // within the step, the state written at the end
    std::string soil = soilbasin::SoilSection(
        "0 0", 2, "1 2 3\n1 1 1\n1 1 1\n1 1 1\n100 100 100\n5 5 5\n0.5 0.5 0.5\n", "2",
        readgrid);
    soil.replace(0, std::string("1\n1440\n2\n0\n").size(),
                 "1\n1440\n2\n" + std::to_string(riverExchange) + "\n");
    soilbasin::WriteStateEveryStep(soil);
    model.Set("unsatzon_model", soil);
    // aquifer: one layer, the well, the control point at the well, the
    // balance grid summed over each year
    model.Set("groundwater_flow", "1\n1440\n1\n200\n1e-9\n1\n0\n" +
                                      std::to_string(headsReadgrid) + "\n1\n" +
                                      std::to_string(kWellRow) + " " + std::to_string(kWellCol) +
                                      "\ngwpoint.txt\n0\nhead1.asc\n1\nqx.asc\n0\nqy.asc\n0\n"
                                      "bal.asc\n20\n");
    std::vector<std::vector<double>> well(3, std::vector<double>(3, ND));
    well[kWellRow - 1][kWellCol - 1] = wellRate;
    model.WriteGrid("well.asc", well);
    std::vector<std::vector<double>> fixed(3, std::vector<double>(3, ND));
    fixed[kFixedRow - 1][kFixedCol - 1] = fixedHead;
    model.WriteGrid("fixh.asc", fixed);
    // the groundwater rule on two cells of subbasin 1, the river rule on
    // the two cells of subbasin 2, whose river is only their own runoff
    model.WriteGrid("irr.asc", {{0, 1, 2}, {1, 0, 2}, {0, 0, ND}});
    std::string more = "well.asc gw_boundary_fix_q_1 fillcode=0\n"
                       "fixh.asc gw_boundary_fix_h_1 fillcode=0\n"
                       "irr.asc irrigation_codes fillcode=0\n"
                       "zone.asc river_links fillcode=0\n";
    for (auto [name, value] : {std::pair<const char*, double>{"aquifer_thickness_1", 5},
                               {"gw_k_x_1", 1e-6},
                               {"gw_k_y_1", 1e-6},
                               {"gw_storage_coeff_1", 0.1},
                               {"river_depth", 0.5},
                               {"river_width", 5},
                               {"kolmation", 1e-6}})
        more += soilbasin::DefaultGrid(name, value);
    model.Set("standard_grids", soilbasin::GridList(false, more));
    model.Set("irrigation", "1\n1440\nirrgw.stat 2001\nirrsw.stat 0\n");
    model.Set("irrigation_table", IrrigationTable());
}

// What the columns still owe the aquifer at the end, m3 (mm per cell).
double OwedM3(const AppModel& model) {
    double sum = 0;
    for (double v : soilbasin::BinaryValues(model.Path("dgw.asc")))
        if (v != ND) sum += v / 1000 * kCellM2;
    return sum;
}

// What the well could not pump (m3) by the run's end, from its warning (0
// without one), and half a unit of the figure's last printed digit.
std::pair<double, double> Unpumped(const std::string& console) {
    const std::string mark = "could not pump ";
    const size_t at = console.find(mark);
    if (at == std::string::npos) return {0.0, 0.0};
    const size_t from = at + mark.size();
    const std::string figure = console.substr(from, console.find(' ', from) - from);
    // digits of the mantissa behind its point, and the exponent
    const size_t point = figure.find('.'), e = figure.find('e');
    const size_t end = e == std::string::npos ? figure.size() : e;
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(end - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(figure.c_str() + e + 1);
    return {std::atof(figure.c_str()), 0.5 * std::pow(10.0, exponent - decimals)};
}

// The water stored at the run's end, m3: the soil columns less what they
// still owe the aquifer, and the channels.
// channelKm2: the areas of the two channels' mm (see StoredWater).
double Stored(const AppModel& model,
              const double (&channelKm2)[2] = {kCells[1] * kCellKm2, kCells[2] * kCellKm2}) {
    return soilbasin::SoilWaterM3(model.Path("theta.asc"), kCellM2) - OwedM3(model) +
           StoredWater(apptest::ReadFile(model.Path("storage.txt_0")), channelKm2) * 1000;
}

struct YearEnd {
    double stored;    // m3: soil, pending aquifer exchange, channels
    double pumped;    // m3 by the well since the start
    double pumpedRounding;  // m3: the printed figure it comes from is rounded
    double heldHead[4];     // m3 the fixed head took out of the aquifer in each year
    double irrigated; // mm of irrigation from groundwater, summed over the steps
    RuleWarning river;  // the river rule's shortfall and what its fields still owe
    std::vector<std::vector<double>> outlet;
    RunResult run;
};

YearEnd RunYears(int years, double wellRate, int riverExchange, double fixedHead) {
    AppModel model;
    GroundwaterBasin(model, years, wellRate, riverExchange, fixedHead);
    YearEnd end;
    end.run = model.Run();
    if (end.run.status != 0) return end;
    double seconds = 0;
    for (int y = 1; y <= years; y++) seconds += kYearDays[y] * 86400.0;
    const auto [unpumped, rounding] = Unpumped(end.run.console);
    end.pumped = -wellRate * kCellM2 * seconds - unpumped;
    end.pumpedRounding = rounding;
    end.stored = Stored(model);
    // the aquifer's yearly balance sums (mm per cell): what the fixed head
    // added to its cell
    for (int y = 1; y <= years; y++) {
        const std::string name = "bal_" + std::to_string(19 + y) + "00.sum";
        const std::vector<double> sums = soilbasin::BinaryValues(model.Path(name));
        const size_t cell = (kFixedRow - 1) * 3 + (kFixedCol - 1);
        end.heldHead[y] = cell < sums.size() ? -sums[cell] / 1000 * kCellM2 : 0.0;
    }
    end.irrigated = 0;
    for (const auto& row : StepRows(model.Path("irrgw.stat"))) end.irrigated += row.back();
    end.river = RuleWarningOf(end.run.console, "2 (river)");
    end.outlet = StepRows(model.Path("qstat.txt"));
    return end;
}

}  // namespace

TEST(GroundwaterBasin, EveryYearBalancesWithIrrigationAndLosingRivers) {
    struct Case {
        const char* label;
        double wellRate;
        int riverExchange;
        double fixedHead;
    };
    // a well within the aquifer's means beside losing rivers, and one whose
    // cell cannot give what it asks for: the aquifer empties the cell down to
    // its bottom every sub-step, and the column gives that as its exchange,
    // beside rivers that only gain and beside rivers that lose into the
    // emptied cell; and a head held below the surface, which the aquifer
    // keeps by taking the water its cell's column gives
    for (const Case& k :
         {Case{"modest well, losing rivers", kModestWell, kLosingRivers, ND},
          Case{"greedy well, gaining rivers", kGreedyWell, kGainingRivers, ND},
          Case{"greedy well, losing rivers", kGreedyWell, kLosingRivers, ND},
          Case{"modest well, losing rivers, fixed head", kModestWell, kLosingRivers, kFixedHead}}) {
        SCOPED_TRACE(k.label);
        const YearEnd ends[4] = {{},
                                 RunYears(1, k.wellRate, k.riverExchange, k.fixedHead),
                                 RunYears(2, k.wellRate, k.riverExchange, k.fixedHead),
                                 RunYears(3, k.wellRate, k.riverExchange, k.fixedHead)};
        for (int y = 1; y <= 3; y++) ASSERT_EQ(ends[y].run.status, 0) << ends[y].run.console;
        // the irrigation from groundwater did irrigate, the rivers fell short
        // of the river rule; the modest well pumped all it asked for, the
        // greedy one fell short
        EXPECT_GT(ends[3].irrigated, 100);
        EXPECT_GT(ends[3].river.notGiven, 1000);
        EXPECT_EQ(ends[3].run.console.find("could not pump ") != std::string::npos,
                  k.wellRate == kGreedyWell);

        // the yearly balance of years 2 and 3 (year 1 starts from routing's
        // warm-up, whose channel water is not known).  The irrigation from
        // groundwater alone moves 3 mm a day over two cells in summer, 5520
        // m3 or 8 % of the rain, the greedy well some 9000 m3 a year, and the
        // rivers fall short of the river rule by thousands of m3.  The stores
        // are read exactly (binary state); what is left is the rounding of
        // the outlet's five decimals (half a unit a day) and of the printed
        // figures of the well and the debt: some 0.15 m3 of 70,000.
        for (const YearWater& year : LaterYears(Rain, ends[3].outlet)) {
            const int y = year.year;
            SCOPED_TRACE("year " + std::to_string(2019 + y));
            const double rain = year.rain, runoff = year.runoff;
            const double pumped = ends[y].pumped - ends[y - 1].pumped;
            const double held = ends[3].heldHead[y];
            const double change = ends[y].stored - ends[y - 1].stored;
            const double debt = ends[y].river.owed - ends[y - 1].river.owed;
            // the owed figures print six digits
            const double rounding = kYearDays[y] * kHalfUnitOfOutletMm / 1000 * kTotalKm2 * 1e6 +
                                    ends[y].pumpedRounding + ends[y - 1].pumpedRounding +
                                    5e-6 * (ends[y].river.owed + ends[y - 1].river.owed);
            EXPECT_NEAR(rain, runoff + pumped + held + change - debt, rounding)
                << runoff << " " << pumped << " " << held << " " << change << " " << debt;
            // the fixed head did take water
            EXPECT_EQ(held > 100, k.fixedHead != ND) << held;
        }
    }
}

TEST(GroundwaterBasin, AGreedyWellStopsAtTheBottomOnAnyThreadCount) {
    AppModel single, several;
    GroundwaterBasin(single, 1, kGreedyWell);
    GroundwaterBasin(several, 1, kGreedyWell);
    single.environment = {{"OMP_NUM_THREADS", "1"}};
    several.environment = {{"OMP_NUM_THREADS", "4"}};
    const RunResult run = single.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(several.Run().status, 0);
    // the well fell short (its cell holds a few hundred m3), reported once
    EXPECT_EQ(apptest::Count(run.console, "could not pump "), 1) << run.console;
    EXPECT_NE(run.console.find("in modul groundwater_flow: the well of layer 1 at row 2, "
                               "column 1 (rate -1e-05 m/s) could not pump "),
              std::string::npos)
        << run.console;
    // no head below the aquifer bottom (surface 515 m, soil 0.8 m deep)
    const auto points = apptest::SplitLines(apptest::ReadFile(single.Path("gwpoint.txt")));
    ASSERT_EQ(points.size(), 1u + 366);
    for (size_t i = 1; i < points.size(); i++) {
        std::istringstream in(points[i]);
        double date, head;
        for (int k = 0; k < 4; k++) in >> date;
        in >> head;
        ASSERT_GE(head, 515 - kSoilDepth - 1e-9) << points[i];
    }
    for (const char* file : {"qstat.txt", "gwpoint.txt", "dgw.asc", "theta_Layer_2.asc",
                             "head1.asc", "storage.txt_0", "irrgw.stat"})
        EXPECT_EQ(apptest::ReadFile(single.Path(file)), apptest::ReadFile(several.Path(file)))
            << file;
}

namespace {

// The basin from 1 June to 31 July 2020, in the irrigation season, at once
// or in two legs split on 30 June; the second leg continues the first's
// saved state.  The aquifer's balance grid is not summed over the year (a
// sum over a year that the legs split has no meaning in either leg).
constexpr int kLegsFirstDay = 153, kLegsSplitDay = 182, kLegsLastDay = 213;

// headsSaved: the leg before ran the aquifer, whose heads this one reads back.
void GroundwaterLeg(AppModel& model, int firstDay, int lastDay, int readgrid, double wellRate,
                    int riverExchange, bool groundwaterFlow = true, bool headsSaved = true) {
    GroundwaterBasin(model, 1, wellRate, riverExchange, ND, readgrid, headsSaved ? readgrid : 0);
    model.Set("model_time", Period(firstDay, lastDay));
    for (auto& section : model.sections) {
        std::string& s = section.second;
        // the soil's river infiltration and exfiltration per subbasin and step
        if (section.first == "unsatzon_model")
            for (const char* table : {"gwin.stat", "gwex.stat"}) soilbasin::SetCode(s, table, "2001");
        if (section.first != "groundwater_flow") continue;
        s.replace(s.find("bal.asc\n20\n"), std::string("bal.asc\n20\n").size(), "bal.asc\n0\n");
        if (!groundwaterFlow) s.replace(0, 1, "0");
    }
}

struct LegsCase {
    const char* label;
    double wellRate;
    int riverExchange;
    // the second leg reads the first's file as a version without the water
    // a river holds wrote it
    bool earlierFile;
};

// The storage content file as a version wrote it that kept no more than
// discharge and speed on the second line of a river record.
std::string WithoutWaterInRivers(const std::string& state, int& records) {
    const std::string mark = "].flowm3s/speed/storedm3";
    std::string text;
    records = 0;
    for (const std::string& line : apptest::SplitLines(state)) {
        const size_t at = line.find(mark);
        if (at == std::string::npos) {
            text += line + "\n";
            continue;
        }
        std::istringstream in(line);
        std::string flow, speed;
        in >> flow >> speed;
        const size_t open = line.find("(riverflow_table[");
        text += flow + " " + speed + " " + line.substr(open, at - open) + "].flowm3s/speed\n";
        records++;
    }
    return text;
}

class GroundwaterLegs : public ::testing::TestWithParam<LegsCase> {};

// The soil columns and the aquifer exchange water in every sub-step: the
// aquifer asks each column for its exchange, and what a column could not
// give (the greedy well's cell cannot give what the well takes) stays owed
// in "baseflow" for the next sub-step.  Beside losing rivers the soil of
// the well's subbasin takes river water, no more than the channel held
// after the last routing step.  Both are a state of the run: legs split
// inside the season leave every file the run at once leaves.  A file
// without the water a river holds takes it from the channel's state, which
// is the same figure.
TEST_P(GroundwaterLegs, LegsAreTheRunAtOnce) {
    const LegsCase& k = GetParam();
    AppModel once, legs;
    GroundwaterLeg(once, kLegsFirstDay, kLegsLastDay, 0, k.wellRate, k.riverExchange);
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // beside losing rivers the soil takes river water on the first day after the split
    const auto taken = StepRows(once.Path("gwin.stat"));
    ASSERT_EQ(taken.size(), static_cast<size_t>(kLegsLastDay - kLegsFirstDay + 1));
    EXPECT_EQ(taken[kLegsSplitDay - kLegsFirstDay + 1][0] > 0, k.riverExchange == kLosingRivers);
    GroundwaterLeg(legs, kLegsFirstDay, kLegsSplitDay, 0, k.wellRate, k.riverExchange);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    if (k.earlierFile) {
        int records = 0;
        apptest::WriteText(legs.Path("storage.txt_0"),
                           WithoutWaterInRivers(apptest::ReadFile(legs.Path("storage.txt_0")),
                                                records));
        EXPECT_EQ(records, 2);
        frametest::DropSetDescription(legs.Path(""));
    }
    GroundwaterLeg(legs, kLegsSplitDay + 1, kLegsLastDay, 1, k.wellRate, k.riverExchange);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2020, 6, 30, 24));
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, GroundwaterLegs,
    ::testing::Values(LegsCase{"GreedyWellGainingRivers", kGreedyWell, kGainingRivers, false},
                      LegsCase{"GreedyWellLosingRivers", kGreedyWell, kLosingRivers, false},
                      LegsCase{"FromAFileWithoutTheWaterInRivers", kGreedyWell, kLosingRivers,
                               true}),
    [](const auto& info) { return std::string(info.param.label); });

// A storage content file holds river records behind the channels only when
// groundwater flow was on; a set-up of the other coupling refuses it and says
// why, whichever way round.
TEST(GroundwaterBasin, StateOfTheOtherCouplingIsRefused) {
    const std::string cases[2][3] = {
        {"with", "river records follow", "off"},
        {"without", "no river record follows", "on"}};
    // The line where a river record stands, or would stand: behind the
    // channel of subbasin 1, where the file of the other coupling holds the
    // first river record or the header of the next channel's buffer.
    auto lineOf = [](const std::string& state, const std::string& mark, int nth) {
        const auto lines = apptest::SplitLines(state);
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].find(mark) != std::string::npos && --nth == 0) return i + 1;
        return size_t{0};
    };
    for (int written = 0; written < 2; written++) {
        const bool withFlow = written == 0;
        SCOPED_TRACE(withFlow ? "written with groundwater flow" : "written without");
        AppModel model;
        GroundwaterLeg(model, kLegsFirstDay, kLegsSplitDay, 0, kModestWell, kLosingRivers,
                       withFlow);
        RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const std::string state = apptest::ReadFile(model.Path("storage.txt_0"));
        const size_t line = withFlow ? lineOf(state, "(riverflow_table[", 1)
                                     : lineOf(state, "(tracer/flow index", 2);
        ASSERT_GT(line, 0u) << state;
        GroundwaterLeg(model, kLegsSplitDay + 1, kLegsLastDay, 1, kModestWell, kLosingRivers,
                       !withFlow, withFlow);
        run = model.Run();
        EXPECT_EQ(run.status, 71) << run.console;
        const std::string message = "error in storage content file storage.txt_0, line " + std::to_string(line) +
                                    ", section [routing_model], routing description TG 3: "
                                    "the file was written " +
                                    cases[written][0] + " groundwater flow (" +
                                    cases[written][1] +
                                    " the channel of subbasin 1), but groundwater flow is " +
                                    cases[written][2] +
                                    " in control file model.ctl: the saved state belongs to "
                                    "another set-up";
        EXPECT_NE(run.console.find(message), std::string::npos) << run.console;
    }
}

}  // namespace

namespace {

// Subbasin 2 as a gauge with a tributary: its description, routed first,
// takes the channel of subbasin 1, and the outlet's takes the channel of 2,
// whose water is the routed outflow of both (0.05 km²).  Only the two cells
// of subbasin 2 lie on a river, their own, so the only river that loses is
// that of the gauge.  A well in one of them draws their table below the
// river bed within June (4.3 mm a day over its cell, against 1.3 mm of
// rain); the river's water keeps it pumping all it asks for.  No
// irrigation.
const double kGaugeChannelKm2[2] = {kCells[1] * kCellKm2, (kCells[1] + kCells[2]) * kCellKm2};
constexpr int kGaugeSubbasin = 2;
constexpr double kGaugeWell = -5e-8;  // m/s over the cell

void GaugeBasin(AppModel& model, int lastDay) {
    GroundwaterLeg(model, kLegsFirstDay, lastDay, 0, 0.0, kLosingRivers);
    Routing routing;
    routing.leading = std::string("TG 2 (A=0.05, v=1)\nOL 1 ") + kChannel1 + "\n";
    routing.channels = std::string("OL 2 ") + kChannel2 + "\n";
    model.Set("routing_model", routing.Text());
    model.WriteGrid("irr.asc", {{0, 0, 0}, {0, 0, 0}, {0, 0, ND}});
    model.WriteGrid("well.asc", {{ND, ND, kGaugeWell}, {ND, ND, ND}, {ND, ND, ND}});
    model.WriteGrid("links.asc", {{0, 0, 2}, {0, 0, 2}, {0, 0, ND}});
    for (auto& section : model.sections)
        if (section.first == "standard_grids") {
            std::string& s = section.second;
            const std::string from = "zone.asc river_links";
            s.replace(s.find(from), from.size(), "links.asc river_links");
        }
}

}  // namespace

// The river of a gauge loses what the soil of its subbasin takes from it,
// though its water is routed from the catchment above as well: over July
// (two runs from 1 June, to 30 June and to 31 July) the basin's book
//   rain = outlet runoff + pumped water + change of the water stored
// closes with the soil of subbasin 2 taking river water every day: the
// water its river lost, rain - outlet - pumped - change + what the soil
// took, is what the soil took.  Were the soil's m³ converted over the
// subbasin's 0.02 km² and taken from the river's mm over its 0.05 km²
// catchment, the river would lose 2.5 times that and the book would miss
// 1.5 times it.  The outlet's five decimals leave half a unit a day over its
// 0.08 km², the well's printed shortfall half a unit of its last digit.
TEST(GroundwaterBasin, TheRiverOfAGaugeLosesWhatItsSoilTakes) {
    AppModel june, july, julySeveral;
    GaugeBasin(june, kLegsSplitDay);
    GaugeBasin(july, kLegsLastDay);
    GaugeBasin(julySeveral, kLegsLastDay);
    july.environment = {{"OMP_NUM_THREADS", "1"}};
    julySeveral.environment = {{"OMP_NUM_THREADS", "4"}};
    RunResult runs[3];
    AppModel* models[3] = {&june, &july, &julySeveral};
    for (int i = 0; i < 3; i++) {
        runs[i] = models[i]->Run();
        ASSERT_EQ(runs[i].status, 0) << runs[i].console;
    }
    for (const char* file : {"qstat.txt", "gwin.stat", "storage.txt_0", "theta_Layer_2.asc"})
        EXPECT_EQ(apptest::ReadFile(july.Path(file)), apptest::ReadFile(julySeveral.Path(file)))
            << file;

    const auto outlet = StepRows(july.Path("qstat.txt"));
    const auto taken = StepRows(july.Path("gwin.stat"));
    const size_t days = kLegsLastDay - kLegsFirstDay + 1;
    ASSERT_EQ(outlet.size(), days);
    ASSERT_EQ(taken.size(), days);
    // July: the rain, the outlet's runoff and the river water the soil of
    // the gauge took, m³
    std::vector<std::vector<double>> fromJanuary(kLegsFirstDay - 1);
    fromJanuary.insert(fromJanuary.end(), outlet.begin(), outlet.end());
    const auto [rain, runoff] = RainAndRunoffM3(Rain, fromJanuary, kLegsSplitDay,
                                                kLegsLastDay - kLegsSplitDay);
    double received = 0;
    for (size_t d = kLegsSplitDay - kLegsFirstDay + 1; d < days; d++) {
        EXPECT_GT(taken[d][kGaugeSubbasin - 1], 0) << "day " << d;
        received += taken[d][kGaugeSubbasin - 1] / 1000 * kCells[kGaugeSubbasin] * kCellM2;
    }
    const double change = Stored(july, kGaugeChannelKm2) - Stored(june, kGaugeChannelKm2);
    // what the well pumped: all it asked for, unless its cell ran dry
    const auto [unpumpedJune, juneRounding] = Unpumped(runs[0].console);
    const auto [unpumpedJuly, julyRounding] = Unpumped(runs[1].console);
    const double pumped = -kGaugeWell * kCellM2 * (kLegsLastDay - kLegsSplitDay) * 86400.0 -
                          (unpumpedJuly - unpumpedJune);
    const double lost = rain - runoff - pumped - change + received;
    const double rounding =
        (kLegsLastDay - kLegsSplitDay) * kHalfUnitOfOutletMm / 1000 * kTotalKm2 * 1e6 +
        juneRounding + julyRounding;
    EXPECT_GT(received, 100 * rounding);
    EXPECT_NEAR(lost, received, rounding) << "rain " << rain << ", runoff " << runoff
                                          << ", pumped " << pumped << ", stored change "
                                          << change;
}

namespace {

// The legs' basin with one conservative tracer: the rain brings it at 6,
// the soil and the aquifer hold it at 2 at the start.  Every state grid
// (the aquifer's tracer, the soil's tracer stack) is written as text at the
// end of a leg under its own name and read back by the next (gridcode 1).
// No irrigation: the aquifer's water and tracer come and go by the soil
// columns, the rivers and the well.
void TracerLeg(AppModel& model, int firstDay, int lastDay, int readgrid) {
    GroundwaterLeg(model, firstDay, lastDay, readgrid, kModestWell, kLosingRivers);
    model.Set("irrigation", "0\n1440\n");
    model.Set("substance_transport",
              "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 "
              "max_conc = 100 mg/l soilini = 2 gwini = 2 statcode = 2001 gridcode = 1 "
              "path = ./ statext = stat gridext = asc\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    for (auto& [name, body] : model.sections) {
        if (name != "standard_grids") continue;
        const size_t end = body.find('\n');
        body = std::to_string(std::stoi(body.substr(0, end)) + 1) + body.substr(end) +
               "conc.asc concflux_tracer_1_input fillcode=0 readcode=0 defaultValue=6\n";
    }
}

}  // namespace

// The aquifer's tracer goes with its water to the soil columns above and
// back: what the aquifer's top layer holds at the end of a step is the
// concentration the columns take with the exchange of the next.  A run
// continued from its state grids and storage content file (the tracer of
// every aquifer layer, every digit kept) takes the same, and legs split in
// the irrigation season, one day and one week apart, leave every file the
// run at once leaves.
TEST(GroundwaterBasin, LegsWithATracerInTheAquiferAreTheRunAtOnce) {
    AppModel once;
    TracerLeg(once, kLegsFirstDay, kLegsLastDay, 0);
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the rain's tracer reaches the aquifer: its top layer is no longer 2
    const auto aquifer = apptest::ReadAsciiGrid(once.Path("chl1grou.asc"));
    ASSERT_EQ(aquifer.size(), 3u);
    EXPECT_NE(aquifer[0][0], 2.0);
    const std::vector<std::vector<int>> chains = {{kLegsSplitDay}, {kLegsFirstDay, kLegsFirstDay + 7}};
    for (const std::vector<int>& splits : chains) {
        SCOPED_TRACE("first split after day " + std::to_string(splits.front()));
        AppModel legs;
        int from = kLegsFirstDay;
        for (size_t leg = 0; leg <= splits.size(); leg++) {
            const int to = leg < splits.size() ? splits[leg] : kLegsLastDay;
            TracerLeg(legs, from, to, from == kLegsFirstDay ? 0 : 1);
            run = legs.Run();
            ASSERT_EQ(run.status, 0) << "leg " << leg + 1 << "\n" << run.console;
            from = to + 1;
        }
        const int last = splits.back();
        int m = 1, d = last;
        const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        while (d > lengths[m]) d -= lengths[m++];
        legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2020, m, d, 24));
    }
}
