// Hand values of the snow model's cell computation and time step: degree-day
// melt and retention, rain on bare ground, the rain/snow partition, the
// seasonal melt factor, refreezing, snow age, the deposition index, and the
// energy balance's pack heating, vapour exchange and step shares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/frame_test_util.h"
#include "snowfixture.h"

using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

constexpr double kMelting = 273.16;

struct OneCell {
    explicit OneCell(const SnowSection& section, bool energyGrids = false) : model(1, 1) {
        if (energyGrids) {
            humidity = model.AddGrid("air_humidity", 0.9);
            cloudiness = model.AddGrid("cloudiness", 0.5);
            radiation = model.AddGrid("AspectCorrectedGlobalRadiation", 1000);
            evaporation = model.AddGrid("snow_evaporation", 0);
        }
        model.AddGrid("deposition_index", 0.5);
        model.AddGrid("vapor_pressure", 5);
        int error = 0;
        snow = model.Build(section.Text(), error);
        EXPECT_EQ(error, 0) << model.TakeConsole();
    }
    double Get(const char* name) const { return model.Grid(name)[1][1]; }
    void Set(const char* name, double value) { model.Grid(name)[1][1] = value; }

    SnowModel model;
    schneemodellklasse* snow = nullptr;
    double** humidity = nullptr;
    double** cloudiness = nullptr;
    double** radiation = nullptr;
    double** evaporation = nullptr;
};

// Method 1, 720-minute step (spd = 2), C0 = 4, T0 = 0, T = 5, CWH = 0.1,
// S = 50 mm: melt = 4 * 5 / 2 = 10 mm; S = 40, L = 10 of which CWH * S = 4
// stay, so 6 mm leave the pack.
TEST(SnowCell, DegreeDayMeltIsRetainedUpToTheHoldingCapacity) {
    SnowSection section;
    section.timeStep = 720;
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    cell.Set("snowstorage_solid", 50);
    cell.Set("snow_storage_total", 50);
    cell.model.temperature[1][1] = 5;
    cell.snow->RunTimeStep(12, 15, 1, 2021);
    EXPECT_NEAR(cell.Get("snowstorage_solid"), 40, 1e-12);
    EXPECT_NEAR(cell.Get("snowstorage_liquid"), 4, 1e-12);
    EXPECT_NEAR(cell.Get("snow_storage_total"), 44, 1e-12);
    EXPECT_NEAR(cell.Get("snowcover_outflow"), 6, 1e-12);
    EXPECT_NEAR(cell.Get("melt_from_snowcover"), 6, 1e-12);
    EXPECT_NEAR(cell.Get("days_snow"), 0.5, 1e-12);   // a cover of 44 mm, half a day
    EXPECT_NEAR(cell.Get("snow_age"), 0.5, 1e-12);    // no fresh snow
    // snow albedo after the step: 0.5 + 0.4 * exp(-0.05 * 0.5) at T > 0
    EXPECT_NEAR(cell.Get("albedo"), 0.5 + 0.4 * std::exp(-0.025), 1e-12);
}

// Bare ground, P = 3 mm at T = 3 (above T0R + transzone = 1): the rain
// passes straight through (no pack holds it), and it is no melt.
TEST(SnowCell, RainOnBareGroundPassesThrough) {
    SnowSection section;
    section.timeStep = 720;
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    cell.model.temperature[1][1] = 3;
    cell.model.precipitation[1][1] = 3;
    cell.snow->RunTimeStep(12, 15, 1, 2021);
    EXPECT_EQ(cell.Get("snowstorage_solid"), 0);
    EXPECT_EQ(cell.Get("snowstorage_liquid"), 0);
    EXPECT_NEAR(cell.Get("snowcover_outflow"), 3, 1e-12);
    EXPECT_EQ(cell.Get("melt_from_snowcover"), 0);
    EXPECT_NEAR(cell.Get("rain_fraction"), 3, 1e-12);
    EXPECT_EQ(cell.Get("snow_fraction"), 0);
    EXPECT_NEAR(cell.Get("snow_age"), 0.5, 1e-12);
    EXPECT_EQ(cell.Get("albedo"), 0.2);   // the land-use albedo stays
    EXPECT_EQ(cell.Get("days_snow"), 0);
}

// Q = 1 at or below T0R - transzone, 0 above T0R + transzone, and
// (T0R + transzone - T) / (2 transzone) between; with transzone = 0 the
// threshold alone decides.
TEST(SnowCell, RainSnowPartitionAcrossTheTransitionZone) {
    struct Case {
        double transzone, T, Q;
    };
    const Case cases[] = {{1, -1.5, 1}, {1, -1, 1},   {1, -0.5, 0.75}, {1, 0, 0.5},
                          {1, 0.5, 0.25}, {1, 1, 0},  {1, 3, 0},       {0, 0, 1},
                          {0, 0.001, 0}, {2, 1, 0.25}};
    for (const Case& k : cases) {
        SCOPED_TRACE("transzone " + std::to_string(k.transzone) + ", T " + std::to_string(k.T));
        SnowSection section;
        section.transzone = k.transzone;
        section.T0 = -20;   // everything melts as index melt; the input is what counts
        section.T0R = 0;
        OneCell cell(section);
        ASSERT_NE(cell.snow, nullptr);
        cell.model.precipitation[1][1] = 8;
        SnowCellState state;
        cell.snow->ComputeSnowCell(1, 1, state, k.T, 1.0, false);
        EXPECT_DOUBLE_EQ(state.Q, k.Q);
        EXPECT_DOUBLE_EQ(state.snowAdded, 8 * k.Q);
        EXPECT_DOUBLE_EQ(state.rainAdded, 8 * (1 - k.Q));
        EXPECT_DOUBLE_EQ(state.S, 8 * k.Q);
        EXPECT_DOUBLE_EQ(state.L, 8 * (1 - k.Q));
    }
}

// RMFMIN = 1, RMFMAX = 3: 2 + sin((n - 80) * 0.017214206). Day 171 (20 June)
// is sin(1.5665) = 0.99999, day 354 (20 December) sin(4.7167) = -0.99998,
// day 80 (21 March) the mean.
TEST(SnowCell, SeasonalMeltFactorPeaksInJuneAndBottomsInDecember) {
    SnowSection section;
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    EXPECT_NEAR(cell.snow->SeasonalRMF(20, 6), 2 + std::sin(91 * 0.017214206), 1e-12);
    EXPECT_NEAR(cell.snow->SeasonalRMF(20, 6), 3, 1e-4);
    EXPECT_NEAR(cell.snow->SeasonalRMF(20, 12), 1, 1e-4);
    EXPECT_NEAR(cell.snow->SeasonalRMF(21, 3), 2, 1e-12);
    // the highest and lowest of the year
    for (int m = 1; m <= 12; m++)
        for (int d = 1; d <= 28; d++) {
            EXPECT_LE(cell.snow->SeasonalRMF(d, m), cell.snow->SeasonalRMF(20, 6));
            EXPECT_GE(cell.snow->SeasonalRMF(d, m), cell.snow->SeasonalRMF(20, 12));
        }
}

// Method 3, daily steps, CRFR = 0.5 on 21 March (rmf = 2), T = -2 below
// T0 = 0: R = |0.5 * 2 * (-2) / 1| = 2 mm refreeze; with only 1 mm liquid all
// of it refreezes.
TEST(SnowCell, RefreezingMovesLiquidIntoTheSolidPack) {
    SnowSection section;
    section.method = 3;
    section.T0R = 0;
    section.T0 = 0;
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    cell.snow->rmfOfDay = cell.snow->SeasonalRMF(21, 3);
    for (double liquid : {5.0, 1.0}) {
        SnowCellState state;
        state.S = 20;
        state.L = liquid;
        EXPECT_EQ(cell.snow->ComputeSnowCell(1, 1, state, -2, 1.0, false), 0);
        const double refrozen = std::min(liquid, 2.0);
        EXPECT_DOUBLE_EQ(state.S, 20 + refrozen);
        EXPECT_DOUBLE_EQ(state.L, liquid - refrozen);
    }
    // CRFR = 0: no refreezing at all
    cell.snow->CRFR = 0;
    SnowCellState state;
    state.S = 20;
    state.L = 5;
    cell.snow->ComputeSnowCell(1, 1, state, -2, 1.0, false);
    EXPECT_EQ(state.L, 5);
}

// Method 3 melts with the rain formula only above 2.4 mm per day; at the
// threshold the dry formula f * rmf * (T - T0) / spd applies, f = 1 without
// the radiation correction and (1 + rc) / 2 with it.  A warm formula
// below 0 degrees C (T0 = -3, T = -1, rain) would give a negative melt that
// makes liquid water out of nothing: it melts nothing.
TEST(SnowCell, RadiationIndexMeltAtTheRainThresholdAndBelowFreezing) {
    SnowSection section;
    section.method = 3;
    section.T0R = -3;
    section.T0 = -3;
    section.transzone = 0;
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    cell.snow->rmfOfDay = 2;
    cell.model.precipitation[1][1] = 2.4;
    SnowCellState state;
    state.S = 30;
    // dry: 2 * (4 - (-3)) / 1 = 14 mm
    EXPECT_DOUBLE_EQ(cell.snow->ComputeSnowCell(1, 1, state, 4, 1.0, false), 14);
    // with the radiation correction 0.6: (1 + 0.6) / 2 * 14
    double** correction = cell.model.AddGrid("radiation_correction", 0.6);
    cell.snow->SetRadiationCorrectionGrid(correction);
    state = SnowCellState();
    state.S = 30;
    EXPECT_DOUBLE_EQ(cell.snow->ComputeSnowCell(1, 1, state, 4, 1.0, false), 0.8 * 14);
    cell.snow->SetRadiationCorrectionGrid(nullptr);
    cell.model.precipitation[1][1] = 10;
    state = SnowCellState();
    state.S = 30;
    state.L = 2;
    EXPECT_EQ(cell.snow->ComputeSnowCell(1, 1, state, -1, 1.0, false), 0);
    cell.snow->RunTimeStep(24, 15, 1, 2021);
    EXPECT_GE(cell.Get("snowstorage_liquid"), 0);
}

// Snow age: the input must exceed 1 mm (cold, cover above 5 mm) to start it
// again.
TEST(SnowCell, FreshSnowAboveOneMillimetreResetsTheAge) {
    for (double input : {1.0, 1.01}) {
        SnowSection section;
        OneCell cell(section);
        ASSERT_NE(cell.snow, nullptr);
        cell.Set("snowstorage_solid", 20);
        cell.Set("snow_age", 4);
        cell.model.temperature[1][1] = -5;
        cell.model.precipitation[1][1] = input;
        cell.snow->RunTimeStep(24, 15, 1, 2021);
        EXPECT_EQ(cell.Get("snow_age"), input > 1 ? 0.0 : 5.0) << input;
    }
}

// Method 10 with deposition index 0.5, daily steps (a night and a day call),
// cold: P = 10 mm all snow, the index adds 5 mm, once over the step.  The
// input grid keeps its 10 mm, "snow_fraction" reports the 10 mm of the input
// and "deposited_snow" the 5 mm, with its own statistic.
TEST(SnowCell, DepositionIndexAddsSnowOnceWithoutRaisingTheInput) {
    SnowSection section;
    section.method = 10;
    section.statLine = " 2001";
    OneCell cell(section);
    ASSERT_NE(cell.snow, nullptr);
    cell.model.temperature[1][1] = -5;
    cell.model.precipitation[1][1] = 10;
    cell.Set("temperature_night", -5);
    for (int day = 1; day <= 2; day++) cell.snow->RunTimeStep(24, day, 1, 2021);
    EXPECT_EQ(cell.model.precipitation[1][1], 10);
    EXPECT_NEAR(cell.Get("snow_fraction"), 10, 1e-12);
    EXPECT_NEAR(cell.Get("deposited_snow"), 5, 1e-12);
    EXPECT_NEAR(cell.Get("snowstorage_solid"), 30, 1e-12);
    cell.snow->FlushStatistics();
    const std::string stat = frametest::ReadFile(cell.model.dir.File("snow.stat_deposited"));
    EXPECT_NE(stat.find("deposited_snow____"), std::string::npos) << stat;
    EXPECT_NE(stat.find("2021\t 1\t 2\t24\t5.000"), std::string::npos) << stat;
}

// ---------------------------------------------------------------------------
// energy balance
// ---------------------------------------------------------------------------

// The balance terms of one call by hand (W/m2), for T above 0 degrees C.
struct HandBalance {
    double B, QE;
};
HandBalance WarmBalance(double T, double RH, double N, double A, double I, double u,
                        double dt, double Ts) {
    const double TK = T + kMelting;
    const double ea = RH * 6.1078 * std::exp(17.08085 * T / (T + 234.175));
    const double k = N <= 0.2 ? 0.08 : (N < 0.6 ? 0.17 : 0.2);   // no precipitation
    const double LWin = (1 + k * N * N) * (0.61 + 0.05 * std::sqrt(ea)) * 5.67e-8 * std::pow(TK, 4);
    const double LWout = -5.67e-8 * std::pow(Ts, 4);
    const double SW = (1 - A) * I * 60 / dt;
    const double a = 0.098 * u + 0.18;
    const double QH = 18.85 * a * (TK - Ts);
    const double QE = 32.82 * a * (ea - 6.1071);
    return {SW + LWin + LWout + QH + QE + 1, QE};
}

// A positive balance heats the pack once: by B tau / (2100 S + 4180 L).
TEST(SnowEnergyBalance, WarmPackIsHeatedOnceWithBothHeatCapacities) {
    SnowSection section;
    section.method = 5;
    section.timeStep = 720;
    OneCell cell(section, true);
    ASSERT_NE(cell.snow, nullptr);
    cell.radiation[1][1] = 200;
    const HandBalance hand = WarmBalance(5, 0.9, 0.5, 0.2, 200, 2, 720, kMelting);
    ASSERT_GT(hand.B, 0);
    SnowCellState state;
    state.S = 50;
    state.L = 10;
    state.h = 220;
    state.Ts = 270;
    const double tau = 720 * 60;
    const double expected = 220 + hand.B * tau / (2100 * 50 + 4180 * 10);
    ASSERT_LT(expected, kMelting);   // no melt: the heat stays in the pack
    EXPECT_EQ(cell.snow->ComputeSnowCell(1, 1, state, 5, 1.0, false), 0);
    EXPECT_NEAR(state.h, expected, 1e-9);
    EXPECT_EQ(state.Ts, kMelting);
}

// A pack at the melting point turns the call's heat B tau into melt
// B tau / 337500; half the step gives half the melt, not a quarter.
TEST(SnowEnergyBalance, StepShareIsAppliedOnceToMeltAndSublimation) {
    SnowSection section;
    section.method = 5;
    section.timeStep = 720;
    OneCell cell(section, true);
    ASSERT_NE(cell.snow, nullptr);
    const HandBalance hand = WarmBalance(5, 0.9, 0.5, 0.2, 1000, 2, 720, kMelting);
    ASSERT_GT(hand.B, 0);
    for (double b : {1.0, 0.5, 0.25}) {
        SnowCellState state;
        state.S = 100;
        state.h = kMelting;
        state.Ts = kMelting;
        const double tau = 720 * 60 * b;
        EXPECT_NEAR(cell.snow->ComputeSnowCell(1, 1, state, 5, b, false),
                    hand.B * tau / 337500, 1e-9)
            << b;
        EXPECT_FALSE(state.evaporationSet);   // humid air: no evaporation applied
    }
    // Dry air at -2 degrees C above T0 = -5: the wet bulb is below 0, so the
    // heat sublimates: loss = -QE tau / 2835500 + B tau / 2835500.
    cell.snow->T0 = -5;
    cell.snow->T0R = -5;
    cell.humidity[1][1] = 0.3;
    cell.radiation[1][1] = 4000;
    const double T = -2;
    for (double b : {1.0, 0.5}) {
        const double TK = T + kMelting;
        const double ea = 0.3 * 6.1071 * std::exp(22.4429 * T / (T + 172.44));
        const double a = 0.098 * 2 + 0.18;
        const double QE = 32.82 * a * (ea - 6.1071);
        const double LWin = (1 + 0.17 * 0.25) * (0.61 + 0.05 * std::sqrt(ea)) * 5.67e-8 *
                            std::pow(TK, 4);
        const double B = 0.8 * 4000 * 60 / 720 + LWin - 5.67e-8 * std::pow(kMelting, 4) +
                         18.85 * a * (TK - kMelting) + QE + 1;
        ASSERT_GT(B, 0);
        SnowCellState state;
        state.S = 100;
        state.h = kMelting;
        state.Ts = kMelting;
        const double tau = 720 * 60 * b;
        EXPECT_EQ(cell.snow->ComputeSnowCell(1, 1, state, T, b, false), 0);
        const double loss = -QE * tau / 2835500 + B * tau / 2835500;
        EXPECT_NEAR(state.evaporation, loss, 1e-9) << b;
        EXPECT_NEAR(state.S, 100 - loss, 1e-9) << b;
    }
}

// A clear, calm, humid night below 0 degrees C: the surface cools below the
// air, the air's vapour pressure exceeds the surface's saturation pressure
// and water condenses onto the pack, so the pack grows by what the
// evaporation output reports as negative.
TEST(SnowEnergyBalance, ColdCondensationAddsToThePack) {
    SnowSection section;
    section.method = 5;
    section.timeStep = 720;
    OneCell cell(section, true);
    ASSERT_NE(cell.snow, nullptr);
    cell.humidity[1][1] = 1.0;
    cell.cloudiness[1][1] = 0;
    cell.radiation[1][1] = 0;
    SnowCellState state;
    state.S = 50;
    state.h = 265;
    state.Ts = 265;
    EXPECT_EQ(cell.snow->ComputeSnowCell(1, 1, state, -5, 1.0, false), 0);
    ASSERT_TRUE(state.evaporationSet);
    EXPECT_LT(state.Ts, -5 + kMelting);          // a surface colder than the air
    EXPECT_GE(state.Ts, -5 + kMelting - 13);     // at most 13 K colder
    EXPECT_LT(state.evaporation, 0);             // condensation
    EXPECT_GT(state.S, 50);
    EXPECT_NEAR(state.S - 50, -state.evaporation, 1e-12);
    // Dry air over the same pack sublimates it.
    cell.humidity[1][1] = 0.2;
    state = SnowCellState();
    state.S = 50;
    state.h = 265;
    state.Ts = 265;
    cell.snow->ComputeSnowCell(1, 1, state, -5, 1.0, false);
    EXPECT_GT(state.evaporation, 0);
    EXPECT_NEAR(50 - state.S, state.evaporation, 1e-12);
}

// Through the step: a day split into night and day writes the vapour of both
// calls into "snow_evaporation", and the pack's loss matches it.
TEST(SnowEnergyBalance, NightAndDayVapourAddUpInTheEvaporationGrid) {
    SnowSection section;
    section.method = 5;
    OneCell cell(section, true);
    ASSERT_NE(cell.snow, nullptr);
    cell.humidity[1][1] = 0.3;
    cell.Set("temperature_night", -8);
    cell.model.temperature[1][1] = -3;
    cell.Set("snowstorage_solid", 60);
    cell.snow->RunTimeStep(24, 15, 1, 2021);
    EXPECT_GT(cell.snow->nightFraction, 0);
    EXPECT_GT(cell.snow->daylightFraction, 0);
    const double after = cell.Get("snowstorage_solid") + cell.Get("snowstorage_liquid");
    EXPECT_NEAR(60 - after - cell.Get("snowcover_outflow"), cell.evaporation[1][1], 1e-12);
    EXPECT_GT(cell.evaporation[1][1], 0);
}

}  // namespace
