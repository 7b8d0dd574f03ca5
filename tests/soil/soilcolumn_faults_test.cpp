// Faults of the column water flow that lost or created water or gave
// senseless values, each shown on a small column.
#include <gtest/gtest.h>

#include <cmath>

#include "columnfixture.h"
#include "soil/columnsinks.h"

using namespace columntest;

namespace {
struct ColumnFault : ColumnFixture {
    // Runs one sub-step and checks its water balance: input = storage change
    // + evapotranspiration + direct runoff + interflow + base flow.
    ColumnOutputs BalancedSubstep(double tolerance = 1e-10) {
        const double before = StorageMm();
        ColumnOutputs out;
        EXPECT_EQ(Substep(out), kColumnOk);
        const double input = in.input / set.substeps +
                             (in.silting_mode != 0 ? in.silting : 0.0);
        EXPECT_NEAR(input, StorageMm() - before + out.real_transpiration[0] + out.directflow +
                               out.interflow + out.baseflow,
                    tolerance);
        return out;
    }
    void Hourly() {
        set.dt_minutes = 60;
        set.substeps = 1;
    }
};
}  // namespace

// Macropore water, uptake, evaporation and base-flow drainage change the
// contents before the Picard iteration; the balance keeps them.
TEST_F(ColumnFault, ChangesBeforeTheIterationStayInTheBalance) {
    Load();
    Hourly();
    StartProfile(5);
    in.input = 30;  // 30 mm/h, far above the 5 mm/h macropore threshold
    in.Q0 = 0.5;
    in.kelsqlat = 0.5;
    in.potential_evaporation = 0.2;
    in.landuse[1].valid = true;
    in.landuse[1].root_depth = 0.4;
    in.landuse[1].pot_transpiration = 0.3;
    in.landuse[1].TReduWet = 1;
    const ColumnOutputs out = BalancedSubstep();
    EXPECT_GT(out.macropore_infiltration, 1);
    EXPECT_GT(out.baseflow, 0);
    EXPECT_GT(out.real_transpiration[1], 0);
}

// Negative base flow fills the column from below; what finds no room
// reaches the surface and runs off.
TEST_F(ColumnFault, RisingGroundwaterIsBooked) {
    Load();
    Hourly();
    StartProfile(5);
    in.Q0 = -400;  // mm per time step entering from below
    const ColumnOutputs out = BalancedSubstep(1e-9);
    EXPECT_NEAR(out.baseflow, -400, 1e-9);
    EXPECT_GT(out.directflow, 0);
    for (int k = 1; k <= n; ++k) EXPECT_NEAR(theta[k], soil->theta_sat[k], 1e-3) << k;
}

// The pond overflows with what is left after infiltration and macropores.
TEST_F(ColumnFault, PondOverflowComesAfterInfiltration) {
    Load();
    Hourly();
    StartProfile(5);
    in.max_ponding = 4;
    in.input = 200;
    const ColumnOutputs out = BalancedSubstep();
    // Surface water of the step: 200 mm; the soil took the macropore water and
    // the matrix infiltration; the pond keeps 4 mm; the rest runs off.
    const double left = 200 - out.macropore_infiltration - out.total_infiltration;
    ASSERT_GT(left, 4);
    EXPECT_NEAR(st.ponding_storage, 4, 1e-12);
    EXPECT_NEAR(out.directflow, left - 4, 1e-9);
    EXPECT_EQ(out.infiltration_excess, 0);
}

// Water the redistribution pushes into a layer near the water table must
// be booked in that layer: a closed wet column over a shallow table keeps
// its water in every sub-step.
TEST_F(ColumnFault, RedistributionStaysInsideTheUpdatedLayers) {
    Load(LoamEntry("", "4e-4 2e-4 1e-4"));
    set.dt_minutes = 1440;
    StartProfile(3);
    theta[1] = 0.449;
    theta[2] = 0.449;
    theta[3] = 0.419;
    for (int s = 0; s < 50; ++s) BalancedSubstep(1e-9);
    // Layers below the iteration's range hold more than saturation: their
    // excess must not be pushed into the updated layers unbooked.
    StartProfile(3);
    theta[6] = soil->theta_sat[6] + 0.005;
    theta[7] = soil->theta_sat[7] + 0.005;
    for (int s = 0; s < 5; ++s) BalancedSubstep(1e-9);
}

// A layer the fluxes overfill near the surface returns water through the
// surface; that water runs off instead of vanishing.
TEST_F(ColumnFault, WaterReturnedThroughTheSurfaceRunsOff) {
    Load();
    Hourly();
    StartProfile(5);
    // A saturated column whose top layer holds 2 mm too much: the water
    // cannot go down and leaves through the surface.
    for (int k = 1; k <= n; ++k) theta[k] = soil->theta_sat[k];
    theta[1] += 0.02;
    const ColumnOutputs out = BalancedSubstep();
    EXPECT_NEAR(out.directflow, 2.0, 1e-6);
}

// Below a permafrost thaw depth inside layer 1 the surface passes only the
// reduced conductivity; the rest of the input runs off.
TEST_F(ColumnFault, FrozenTopLayerSendsTheRestOfTheInputToRunoff) {
    Load();
    Hourly();
    StartProfile(5);
    in.has_thaw_depth = true;
    in.thaw_depth = 0.05;
    in.input = 3;  // below the macropore threshold
    const ColumnOutputs out = BalancedSubstep();
    // 1e-9 m/s over 3600 s: 0.0036 mm at most.
    EXPECT_LE(out.total_infiltration, 1e-9 * 3600 * 1000 + 1e-12);
    EXPECT_NEAR(out.directflow, 3 - out.total_infiltration, 1e-9);
}

// Roots in layers below their residual content and soil evaporation below
// the root zone: no water is created, all that is booked is taken.
TEST_F(ColumnFault, UptakeAndEvaporationTakeOnlyWhatIsThere) {
    Load();
    table[1].EvapMaxDepth = 0.35;
    Hourly();
    StartProfile(5);
    theta[2] = soil->theta_res[2] - 0.01;
    theta[3] = soil->theta_res[3] - 0.005;
    in.potential_evaporation = 2;
    in.landuse[1].valid = true;
    in.landuse[1].root_depth = 0.25;
    in.landuse[1].coverage = 0.3;
    in.landuse[1].pot_transpiration = 1;
    in.landuse[1].TReduWet = 1;
    BalancedSubstep();
    // The uptake and evaporation themselves, on the same start.
    StartProfile(5);
    theta[2] = soil->theta_res[2] - 0.01;
    theta[3] = soil->theta_res[3] - 0.005;
    const std::vector<double> before = theta;
    SoilColumn& w = *column;
    w.water_steps = 1;
    w.dt_w = 3600;
    w.c = 1000 * 3600;
    w.g = 5;
    w.transp_demand[1] = 1;
    w.transp_real[1] = 0;
    w.evaporation = 0;
    RootUptakeAndEvaporation(w);
    double taken = 0;
    for (int k = 1; k <= n; ++k) {
        EXPECT_LE(theta[k], before[k]) << k;
        EXPECT_GE(w.uptake[k], 0) << k;
        taken += (before[k] - theta[k]) * soil->thickness[k] * 1000;
    }
    EXPECT_EQ(w.uptake[2], 0);  // below its residual content: no uptake
    EXPECT_GT(w.soil_evap[3], 0);  // layer 3 lies above EvapMaxDepth, below the roots
    EXPECT_LT(theta[3], before[3]);
    EXPECT_NEAR(taken, w.transp_real[1] + w.evaporation, 1e-12);
}

// Base flow drains only water above field capacity: a table layer at or
// below it gives nothing and is not raised.
TEST_F(ColumnFault, BaseFlowTakesNothingBelowFieldCapacity) {
    Load();
    Hourly();
    for (int k = 1; k <= n; ++k) theta[k] = soil->ThetaFromSuction(k, 3.45) - 0.01;
    in.Q0 = 1;
    column->water_steps = 1;
    column->dt_w = 3600;
    column->c = 1000 * 3600;
    const std::vector<double> before = theta;
    BaseFlowAndTableLayer(*column);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(theta[k], before[k]) << k;
    EXPECT_EQ(column->baseflow_rate, 0);
    EXPECT_EQ(column->g, n);
    // Part of a layer above field capacity drains down to it, and no further.
    const double fc = soil->ThetaFromSuction(n, 3.45);
    theta[n] = fc + 0.001;
    BaseFlowAndTableLayer(*column);
    EXPECT_DOUBLE_EQ(theta[n], fc);
    EXPECT_NEAR(column->baseflow_rate * 3600, 0.001 * soil->thickness[n], 1e-15);
}

// Empty and thin depth ranges and the root-zone values.
TEST_F(ColumnFault, SmallDepthRangesGiveSensibleValues) {
    Load();
    StartProfile(5);
    const double nodata = -9999;
    EXPECT_EQ(DepthIntegral(*soil, theta.data(), 1, 0, 1e-9, nodata), 0);
    EXPECT_DOUBLE_EQ(DepthIntegral(*soil, theta.data(), 0, 0, 1e-9, nodata),
                     theta[1] / soil->theta_sat[1]);
    EXPECT_EQ(RootZoneWaterContent(*soil, theta.data(), 1e-9, nodata), theta[1]);
    EXPECT_EQ(DepthIntegral(*soil, theta.data(), 1, 0, 0, nodata), nodata);
    EXPECT_EQ(DepthIntegral(*soil, theta.data(), 1, -0.01, 1, nodata), nodata);
    // 0.25 m: layers 1 and 2 (0.1 m each) and half of layer 3 (0.1 m).
    const double water = theta[1] * 0.1 + theta[2] * 0.1 + theta[3] * 0.05;
    EXPECT_NEAR(DepthIntegral(*soil, theta.data(), 1, 0, 0.25, nodata), water, 1e-15);
    EXPECT_NEAR(RootZoneWaterContent(*soil, theta.data(), 0.25, nodata), water / 0.25, 1e-15);
    const double relative = (theta[1] / 0.45 * 0.1 + theta[2] / 0.45 * 0.1 + theta[3] / 0.42 * 0.05) / 0.25;
    EXPECT_NEAR(DepthIntegral(*soil, theta.data(), 0, 0, 0.25, nodata), relative, 1e-15);
    // 9999: the whole profile (0.2 + 0.6 + 0.9 m).
    double all = 0;
    for (int k = 1; k <= n; ++k) all += theta[k] * soil->thickness[k];
    EXPECT_NEAR(DepthIntegral(*soil, theta.data(), 1, 0, 9999, nodata), all, 1e-7);
    // The root-zone suction is the suction of the mean water content.
    Hourly();
    in.landuse[1].valid = true;
    in.landuse[1].root_depth = 0.25;
    ColumnOutputs out;
    ASSERT_EQ(Substep(out), kColumnOk);
    EXPECT_DOUBLE_EQ(out.mean_suction_root_zone, soil->SuctionFromTheta(1, out.sb1));
    EXPECT_NEAR(out.sb1, RootZoneWaterContent(*soil, theta.data(), 0.25, nodata), 1e-15);
    EXPECT_DOUBLE_EQ(out.root, 250);
}

// "groundwater_level" in one convention: the set-up's top saturated layer
// converts to the deepest unsaturated layer the water step keeps, so a run
// and a restart from its state go on alike.
TEST_F(ColumnFault, GroundwaterLevelHasOneMeaning) {
    EXPECT_EQ(GroundwaterLevelFromScan(0, 8), 8);
    EXPECT_EQ(GroundwaterLevelFromScan(1, 8), 1);
    EXPECT_EQ(GroundwaterLevelFromScan(6, 8), 5);
    Load();
    Hourly();
    StartProfile(5);
    ASSERT_EQ(st.groundwater_level, 5);
    in.Q0 = 0.01;
    in.kelsqlat = 1;
    in.input = 2;
    ColumnOutputs out;
    ASSERT_EQ(Substep(out), kColumnOk);
    EXPECT_EQ(st.groundwater_level, GroundwaterTableLayer(*soil, theta.data(), n));
    // Continue directly, and from a copy of the saved state.
    const std::vector<double> t = theta, f = flux, h = head;
    const ColumnState saved = st;
    ASSERT_EQ(Substep(out), kColumnOk);
    const std::vector<double> direct = theta;
    theta = t;
    flux = f;
    head = h;
    st = saved;
    st.theta = theta.data();
    st.flux = flux.data();
    st.head = head.data();
    st.elevation = elevation.data();
    ASSERT_EQ(Substep(out), kColumnOk);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(theta[k], direct[k]) << k;
}

// Values the column divides by are checked where the tables are read.
TEST_F(ColumnFault, DivisorsAreRejected) {
    EXPECT_FALSE(DrainSpacingValid(0));
    EXPECT_FALSE(DrainSpacingValid(-5));
    EXPECT_TRUE(DrainSpacingValid(20));
    Load();
    EXPECT_EQ(CheckColumnSoil(*soil), "");
    soil_class& s = table[1];
    struct Case { double* field; double bad; const char* says; };
    const Case cases[] = {{&s.thickness[3], 0, "thickness of layer 3"},
                          {&s.theta_sat[2], 0.05, "theta_sat of layer 2"},
                          {&s.maxratio, 0, "maxratio"},
                          {&s.ksat[4], -1e-5, "ksat of layer 4"}};
    for (const Case& c : cases) {
        const double keep = *c.field;
        *c.field = c.bad;
        EXPECT_NE(CheckColumnSoil(s).find(c.says), std::string::npos) << c.says;
        *c.field = keep;
    }
    // Drains with no usable spacing drain nothing and produce no NaN.
    Hourly();
    StartProfile(3);
    in.drainage_level = 1;
    in.drain_spacing = 0;
    in.input = 2;
    const ColumnOutputs out = BalancedSubstep();
    EXPECT_EQ(out.drainage_flow, 0);
    for (int k = 1; k <= n; ++k) EXPECT_TRUE(std::isfinite(theta[k]));
}

// Silting-up water as direct runoff or as surface storage, on cells with and
// without a pond: every case balances.
TEST_F(ColumnFault, SiltingUpWaterIsBooked) {
    struct Case { int mode; double pond; };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{1, 3}, Case{2, 3}}) {
        SCOPED_TRACE(c.mode * 10 + c.pond);
        Load();
        Hourly();
        StartProfile(5);
        in.silting_mode = c.mode;
        in.silting = 6;
        in.max_ponding = c.pond;
        in.input = 2;
        in.landuse[1].valid = true;
        in.landuse[1].root_depth = 0.3;
        in.landuse[1].pot_transpiration = 0.5;
        const ColumnOutputs out = BalancedSubstep();
        if (c.mode == 1 && c.pond == 0) {
            EXPECT_GE(out.directflow, 6 - 1e-12);
        }
        if (c.mode == 2) {
            EXPECT_NEAR(out.real_transpiration[1], 0.5, 1e-12);
        }
    }
}
