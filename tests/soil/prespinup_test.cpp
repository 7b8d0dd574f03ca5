// Temperature pre-SpinUp per cell: degree-day sums over known temperature
// series, the day end, and the start profile derived from them, by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "heatfixture.h"
#include "soil/prespinup.h"

using namespace columntest;

namespace {
struct Sums {
    double daily = 0, annual = 0, freezing = 0, thawing = 0;
};

// Runs a series of air temperatures through the counters and one cell.
Sums RunSeries(PreSpinUpCounters& counters, const std::vector<double>& air,
               const std::vector<int64_t>& hours, double minToIntEnd) {
    Sums s;
    for (size_t i = 0; i < air.size(); ++i) {
        const bool dayEnd = counters.Step(hours[i % hours.size()], minToIntEnd);
        AccumulateDegreeDayCell(air[i], dayEnd, counters.steps_today, s.daily, s.annual,
                                s.freezing, s.thawing);
        if (dayEnd) counters.DayDone();
    }
    return s;
}

struct PreSpinUp : HeatFixture {
    // The uniform soil at water content 0.3 with the given degree days.
    StartProfileCell Cell(double freezing, double thawing, double years) {
        StartProfileCell cell;
        cell.soil = soil;
        cell.layers = n;
        cell.theta = theta.data();
        cell.heights = elevation.data();
        cell.freezing = freezing;
        cell.thawing = thawing;
        cell.years = years;
        cell.heat_flux = kDefaultGeothermalFlux;
        return cell;
    }
};

// Conductivities of the uniform soil at theta 0.3 (theta_s 0.4, dry 0.58):
// e = 0.9, p = 0.6/0.9; 0.58^p * 0.9 = 0.625931; air 0.1 * 0.0262 = 0.00262;
// thawed 0.625931 * 0.5562^(1/3) + 0.00262 = 0.517380,
// frozen 0.625931 * 2.33^(1/3) + 0.00262 = 0.832432.
constexpr double kThawed = 0.517380, kFrozen = 0.832432;
}  // namespace

// A day of four 6-hour steps at -2, -1, 1 and 4 degrees (the step end 6 h
// after the stamp, so the day ends at hour 18): mean 0.5, added to the
// thawing degree days; three daily steps at -3, -5 and 2: 8 freezing and 2
// thawing degree days, annual sum -6 over 3 steps.
TEST(PreSpinUpSums, DegreeDaysByHand) {
    PreSpinUpCounters counters;
    Sums s = RunSeries(counters, {-2, -1, 1, 4}, {0, 6, 12, 18}, 360);
    EXPECT_DOUBLE_EQ(s.thawing, 0.5);
    EXPECT_EQ(s.freezing, 0);
    EXPECT_EQ(s.daily, 0);
    EXPECT_EQ(s.annual, 2);
    EXPECT_EQ(counters.steps, 4);
    EXPECT_EQ(counters.steps_today, 0);

    PreSpinUpCounters daily;
    s = RunSeries(daily, {-3, -5, 2}, {0}, 1440);
    EXPECT_EQ(s.freezing, 8);
    EXPECT_EQ(s.thawing, 2);
    EXPECT_EQ(s.annual, -6);
    EXPECT_DOUBLE_EQ(PreSpinUpYears(daily.steps, 1440), 3.0 / 365);

    // a stamp that never reaches 24 h: no day ends, no degree day
    PreSpinUpCounters never;
    s = RunSeries(never, {-3, -5, 2}, {12}, 0);
    EXPECT_EQ(s.freezing + s.thawing, 0);
    EXPECT_EQ(s.daily, -6);
    EXPECT_EQ(never.steps_today, 3);
}

// Permafrost: 3000 freezing and 500 thawing degree days in one year, n-factors
// 1: TTOP = (0.517380*500 - 0.832432*3000) / (0.832432*365) = -7.367770.
// The top metre ends with layer 6 (0.1+0.1+0.2+0.2+0.2+0.3 = 1.1 m), the
// reference layer is 6 div 3 = 2.  T[6] = TTOP; below it the gradient of
// 0.06 W/m2 through frozen soil: + 0.3*0.06/0.832432 = 0.021624 per layer;
// above it the line from TTOP at the middle of layer 6 (0.95 m deep) to the
// mean air temperature -4 at the surface, each layer at its middle
// (0.05 0.15 0.3 0.5 0.7 m), level 0 at the surface.
TEST_F(PreSpinUp, PermafrostProfileByHand) {
    LoadHeat();
    Uniform(0, 0.3);
    const double ttop = -7.367770;
    StartProfileCell cell = Cell(3000, 500, 1);
    EXPECT_NEAR(PermafrostTopTemperature(cell), ttop, 2e-6);
    int r = 0;
    EXPECT_EQ(TopMetreLayer(*soil, n, r), 6);
    EXPECT_EQ(r, 2);
    double annual = -4 * 365;
    std::vector<double> T(n + 1, 99);
    StartTemperatureProfile(cell, 365, annual, T.data());
    EXPECT_DOUBLE_EQ(annual, -4);
    EXPECT_NEAR(T[6], ttop, 2e-6);
    EXPECT_NEAR(T[7], ttop + 0.3 * 0.06 / kFrozen, 2e-6);
    EXPECT_NEAR(T[8], ttop + 2 * 0.3 * 0.06 / kFrozen, 2e-6);
    const double middles[] = {0, 0.05, 0.15, 0.3, 0.5, 0.7};
    EXPECT_NEAR(T[0], -4, 1e-12);
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR(T[k], -4 + (ttop + 4) * middles[k] / 0.95, 2e-6) << k;
}

// Below layer m the gradient switches to the thawed conductivity as soon as
// the layer above is above 0: with 50 W/m2 from below layer 7 reaches
// TTOP + 0.3*50/0.832432 = 10.65 and layer 8 adds 0.3*50/0.517380.
// Without degree days (no day end) TTOP is 0: no permafrost, the mean air
// temperature in layer 1 and the thawed gradient of 0.06 W/m2 below it.
TEST_F(PreSpinUp, GradientsBelowTheTopMetre) {
    LoadHeat();
    Uniform(0, 0.3);
    StartProfileCell cell = Cell(3000, 500, 1);
    cell.heat_flux = 50;
    double annual = -4;
    std::vector<double> T(n + 1, 99);
    StartTemperatureProfile(cell, 1, annual, T.data());
    const double T7 = -7.367770 + 0.3 * 50 / kFrozen;
    ASSERT_GT(T7, 0);
    EXPECT_NEAR(T[7], T7, 2e-5);
    EXPECT_NEAR(T[8], T7 + 0.3 * 50 / kThawed, 5e-5);

    cell = Cell(0, 0, 1);
    annual = 2 * 10;
    T.assign(n + 1, 99);
    StartTemperatureProfile(cell, 10, annual, T.data());
    EXPECT_EQ(T[0], 99);  // not touched
    EXPECT_DOUBLE_EQ(T[1], 2);
    double expected = 2;
    for (int k = 2; k <= n; ++k) {
        expected += soil->thickness[k] * 0.06 / kThawed;
        EXPECT_NEAR(T[k], expected, 1e-5) << k;
    }
}

// A first layer of 1.2 m: m = r = 1; the permafrost branch sets T[1] = TTOP
// and T[0] the mean air temperature.  Land-use n-factors replace the
// defaults: nt = 0.5 halves the thawing term.
TEST_F(PreSpinUp, ThickFirstLayerAndLandUseFactors) {
    LoadHeat(
        "1 thick method = MultipleHorizons; {\n"
        "  layers = 1 1 1; thickness = 1.2 0.3 0.3; ksat = 1e-6 1e-6 1e-6;\n"
        "  theta_sat = 0.4 0.4 0.4; theta_res = 0.05 0.05 0.05;\n"
        "  alpha = 2 2 2; Par_n = 1.5 1.5 1.5; maxratio = 1000;\n"
        "  DryHeatCapacity = 800 800 800; DryDensity = 1500 1500 1500;\n"
        "  DryThermalConduct = 0.58 0.58 0.58;\n}\n");
    Uniform(0, 0.3);
    int r = 0;
    EXPECT_EQ(TopMetreLayer(*soil, n, r), 1);
    EXPECT_EQ(r, 1);
    StartProfileCell cell = Cell(3000, 500, 1);
    cell.nf_thawing = 0.5;
    const double ttop = (kThawed * 0.5 * 500 - kFrozen * 3000) / (kFrozen * 365);
    EXPECT_NEAR(PermafrostTopTemperature(cell), ttop, 2e-6);
    double annual = -3;
    std::vector<double> T(n + 1, 99);
    StartTemperatureProfile(cell, 1, annual, T.data());
    EXPECT_NEAR(T[1], ttop, 2e-6);
    EXPECT_DOUBLE_EQ(T[0], -3);
}

// A pass without a single step has nothing to average: its own message.
TEST_F(PreSpinUp, EmptyPassIsReported) {
    ReportEmptyPreSpinUp(diag.get());
    EXPECT_NE(console.str().find("pre-SpinUp of unsatzon_model ended without a single time step"),
              std::string::npos)
        << console.str();
}
