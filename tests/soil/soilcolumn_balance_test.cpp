// Water balance of one soil column over many sub-steps: a closed column
// keeps its water, a forced column accounts for every millimetre, and a
// column at rest stays at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "columnfixture.h"

using namespace columntest;

namespace {
// 1e-10 m of water in mm.
constexpr double kClosedTolerance = 1e-7;

struct ColumnBalance : ColumnFixture {
    // A profile out of equilibrium: a wet top over a dry middle.
    void Unsettled() {
        StartProfile(5);
        theta[1] = 0.40;
        theta[2] = 0.38;
        theta[3] = 0.12;
        theta[4] = 0.10;
    }
};
}  // namespace

// No input, no sinks, no outflow: over 1000 sub-steps the column keeps its
// water to 1e-10 m while the water moves, with one water step per sub-step
// and with dynamic steps (a soil conductive enough to need several).
TEST_F(ColumnBalance, ClosedColumnConservesWater) {
    for (int methode : {2, 3}) {
        SCOPED_TRACE(methode);
        Load(LoamEntry("", "4e-4 2e-4 1e-4"));
        set.methode = methode;
        set.dt_minutes = 1440;
        set.substeps = 4;
        set.min_step_seconds = 60;
        Unsettled();
        const double before = StorageMm();
        const double top = theta[1];
        ColumnOutputs out;
        int steps = 0;
        for (int s = 0; s < 1000; ++s) {
            ASSERT_EQ(Substep(out), kColumnOk);
            steps += out.water_steps;
        }
        EXPECT_NEAR(StorageMm(), before, kClosedTolerance);
        EXPECT_LT(theta[1], top - 0.05);  // the water did move
        if (methode == 3) EXPECT_GT(steps, 1000);
        else EXPECT_EQ(steps, 1000);
    }
}

// Rain, snow runoff, a pond with its overflow, macropores, transpiration and
// soil evaporation, interflow, drains and base flow over 3000 sub-steps:
// input = storage change + evapotranspiration + direct runoff + interflow
// (which carries the drain water) + base flow, step by step and in total.
TEST_F(ColumnBalance, ForcedColumnBalancesOverALongRun) {
    for (int methode : {2, 3}) {
        SCOPED_TRACE(methode);
        LoadForcedColumn();
        set.methode = methode;
        double input = 0, et = 0, runoff = 0, lateral = 0, base = 0, drains = 0;
        double macro = 0, overflowSteps = 0;
        const double before = StorageMm();
        ColumnOutputs out;
        for (int s = 0; s < 3000; ++s) {
            ForcedWeather(s);
            const double storage = StorageMm();
            ASSERT_EQ(Substep(out), kColumnOk);
            const double in_mm = in.input / set.substeps;
            const double out_mm = out.real_transpiration[0] + out.directflow + out.interflow + out.baseflow;
            ASSERT_NEAR(in_mm, StorageMm() - storage + out_mm, 1e-9) << "sub-step " << s;
            input += in_mm;
            et += out.real_transpiration[0];
            runoff += out.directflow;
            lateral += out.interflow;
            base += out.baseflow;
            drains += out.drainage_flow;
            macro += out.macropore_infiltration;
            if (out.directflow > 0 && st.ponding_storage == in.max_ponding) ++overflowSteps;
            EXPECT_LE(out.drainage_flow, out.interflow + 1e-12);
        }
        EXPECT_NEAR(input, StorageMm() - before + et + runoff + lateral + base, 1e-7);
        // Every path carried water.
        EXPECT_GT(et, 10);
        EXPECT_GT(runoff, 1);
        EXPECT_GT(lateral, 0.1);
        EXPECT_GT(drains, 0);
        EXPECT_GT(base, 1);
        EXPECT_GT(macro, 1);
        EXPECT_GT(overflowSteps, 0);
    }
}

// The forced column as a cell of a routed lake: what runs over the pond's
// maximum goes to the lake's outlet, never to direct runoff, and it is the
// direct runoff of the same cell outside a lake, sub-step by sub-step; the
// column itself runs as before and its pond never exceeds the maximum.
TEST_F(ColumnBalance, RoutedLakeCellSendsItsPondOverflowToTheLake) {
    constexpr int kSteps = 3000;
    std::vector<double> direct(kSteps), storage(kSteps);
    LoadForcedColumn();
    const ColumnState start = st;
    ColumnOutputs out;
    for (int s = 0; s < kSteps; ++s) {
        ForcedWeather(s);
        ASSERT_EQ(Substep(out), kColumnOk);
        direct[s] = out.directflow;
        storage[s] = StorageMm();
        EXPECT_EQ(out.lake_overflow, 0.0);
    }
    LoadForcedColumn();
    ColumnState again = start;
    again.theta = st.theta, again.flux = st.flux, again.head = st.head;
    again.elevation = st.elevation;
    st = again;
    in.routed_lake = true;
    double overflow = 0;
    for (int s = 0; s < kSteps; ++s) {
        SCOPED_TRACE(s);
        ForcedWeather(s);
        ASSERT_EQ(Substep(out), kColumnOk);
        EXPECT_EQ(out.directflow, 0.0);
        EXPECT_NEAR(out.lake_overflow, direct[s], 1e-12);
        EXPECT_EQ(StorageMm(), storage[s]);
        EXPECT_LE(st.ponding_storage, in.max_ponding);
        overflow += out.lake_overflow;
    }
    EXPECT_GT(overflow, 1);
}

// The start profile with no forcing and no base flow: nothing moves.
TEST_F(ColumnBalance, ColumnAtRestStaysAtRest) {
    for (int methode : {2, 3}) {
        SCOPED_TRACE(methode);
        Load();
        set.methode = methode;
        set.dt_minutes = 1440;
        StartProfile(4);
        const std::vector<double> start = theta;
        const double distance = st.groundwater_distance;
        ColumnOutputs out;
        for (int s = 0; s < 100; ++s) ASSERT_EQ(Substep(out), kColumnOk);
        for (int k = 1; k <= n; ++k) EXPECT_NEAR(theta[k], start[k], 1e-9) << "layer " << k;
        for (int k = 0; k <= n; ++k) EXPECT_NEAR(flux[k], 0, 1e-15) << "interface " << k;
        EXPECT_NEAR(st.groundwater_distance, distance, 1e-12);
        EXPECT_EQ(out.directflow, 0);
        EXPECT_EQ(out.interflow, 0);
    }
}
