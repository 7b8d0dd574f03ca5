// Physical checks of the soil heat transport: a column at the temperature of
// its boundaries stays there; a warmer air diffuses downward within the
// bounds of the heat equation and ends in the linear profile between air and
// lower boundary; freezing a wet column holds it near 0 degrees while its
// water turns to ice, the heat lost through the surface paying for it, and
// thawing gives the water back.
#include <gtest/gtest.h>

#include <cmath>

#include "heatfixture.h"

using namespace columntest;

namespace {
struct HeatPhysics : HeatFixture {
    // Air and lower boundary for the heat steps.
    void Boundaries(double air, double lower) {
        in.heat.air = air;
        in.heat.lower = lower;
    }
    // Heat gained through the surface and the lower boundary in one implicit
    // step of `step` seconds, from the conductivities of the step and the
    // new temperatures (J/m2).
    double BoundaryGain(double step) const {
        const HeatWork& h = column->heat;
        const double top = 2 * h.lambda[1] / soil->thickness[1] * (in.heat.air * h.nf - temperature[1]);
        const double bottom = 2 * h.lambda[n] / soil->thickness[n] * (in.heat.lower - temperature[n]);
        return step * (top + bottom);
    }
};
}  // namespace

// Air, lower boundary and every layer at 3 degrees: nothing changes, with the
// explicit and the implicit scheme, dry or wet, and through whole sub-steps
// with the water moving (one water step or dynamic ones).
TEST_F(HeatPhysics, UniformTemperatureStays) {
    for (int method : {1, 11, 12}) {
        SCOPED_TRACE(method);
        LoadHeat(UniformEntry(), method);
        Uniform(3, 0.3);
        Boundaries(3, 3);
        HeatSteps(50, 1800);
        for (int k = 1; k <= n; ++k) EXPECT_NEAR(temperature[k], 3, 1e-12) << k;
    }
    for (int methode : {2, 3}) {
        SCOPED_TRACE(methode);
        LoadHeat(UniformEntry(), 12);
        set.methode = methode;
        set.dt_minutes = 60;
        set.min_step_seconds = 60;
        StartProfile(5);
        for (int k = 1; k <= n; ++k) temperature[k] = 3;
        Boundaries(3, 3);
        in.input = 2;  // rain at the air temperature
        ColumnOutputs out;
        for (int s = 0; s < 48; ++s) ASSERT_EQ(Substep(out), kColumnOk);
        EXPECT_GE(out.heat_steps, 2);  // at most 1800 s per heat step
        for (int k = 1; k <= n; ++k) EXPECT_NEAR(temperature[k], 3, 1e-9) << k;
    }
}

// The air warms from 0.5 to 10 degrees over a column at 0.5 with a lower
// boundary at 0.5.  The heat equation's maximum principle: every layer stays
// within [0.5, 10], warms monotonically in time, and the profile falls with
// depth.  After a long time the profile is the straight line between the air
// at the surface and the lower boundary half a layer below the last layer:
// T(z) = 10 + (0.5 - 10) z / D, D = 1.7 m (0.2 + 0.6 + 0.9), z the depth of a layer's middle
// (uniform conductivity, so the steady fluxes are equal only on that line).
TEST_F(HeatPhysics, StepChangeDiffusesToTheLinearProfile) {
    for (int method : {1, 11}) {
        SCOPED_TRACE(method);
        LoadHeat(UniformEntry(), method);
        Uniform(0.5, 0.3);  // just above freezing: no latent heat
        for (int k = 1; k <= n; ++k) temperature[k] = 0.5;
        Boundaries(10, 0.5);
        std::vector<double> before(temperature);
        for (int s = 0; s < 2000; ++s) {
            HeatSteps(1, 900);
            for (int k = 1; k <= n; ++k) {
                ASSERT_GE(temperature[k], before[k] - 1e-12) << "step " << s << " layer " << k;
                ASSERT_LE(temperature[k], 10 + 1e-12);
                ASSERT_GE(temperature[k], 0.5 - 1e-12);
                if (k > 1) {
                    ASSERT_LE(temperature[k], temperature[k - 1] + 1e-12);
                }
            }
            before = temperature;
        }
        EXPECT_GT(temperature[1], 5);  // the warmth did arrive
        // 1000 more days: the steady line
        HeatSteps(1000 * 24, 3600);
        const double D = Depth();
        ASSERT_NEAR(D, 1.7, 1e-12);
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(temperature[k], 10 + (0.5 - 10) * CentreDepth(k) / D, 1e-6) << k;
    }
}

// The implicit step keeps its own energy balance exactly: the heat the
// layers gain equals what enters through the surface and the lower boundary
// at the new temperatures (sum of dz C dT = dt (F_surface_in + F_bottom_in)),
// also with frozen layers, where C holds the latent heat.
TEST_F(HeatPhysics, ImplicitStepBalancesItsHeat) {
    LoadHeat(UniformEntry("0.3 0.9 1.6"), 11);
    for (int k = 1; k <= n; ++k) {
        temperature[k] = 4 - 1.1 * k;
        theta[k] = 0.2 + 0.02 * k;
    }
    Boundaries(-6, 2);
    for (int s = 0; s < 20; ++s) {
        const std::vector<double> old(temperature);
        HeatSteps(1, 3600);
        const HeatWork& h = column->heat;
        double gained = 0;
        for (int k = 1; k <= n; ++k)
            gained += soil->thickness[k] * h.capacity[k] * (temperature[k] - old[k]);
        EXPECT_NEAR(gained, BoundaryGain(3600), 1e-9 * std::fabs(gained) + 1e-6) << s;
    }
}

// A wet column at 0.5 degrees under air at -8 degrees (lower boundary in
// flux mode without flux): the layer at the freezing front releases its
// latent heat and stays near 0 degrees while the same layer of a dry column
// cools far below; the layers above it freeze through; and the heat lost
// through the surface matches the heat and latent heat the column gave up.
// Warm air afterwards thaws all of it again.
TEST_F(HeatPhysics, FreezingReleasesLatentHeatAndThawingTakesItBack) {
    LoadHeat(UniformEntry("0.58 0.58 0.58", "10", "3"), 11);  // a sand: sharp freezing curve
    in.heat.flux_mode = true;
    in.heat.lower_flux = 0;
    Boundaries(-8, 0);
    // dry: only the residual water, which never freezes in the model
    Uniform(0.5, soil->theta_res[1]);
    HeatSteps(5 * 48, 1800);
    const double dryFront = temperature[3];  // 0.3 m deep
    // wet
    Uniform(0.5, 0.38);
    const double H0 = StoredHeat();
    double lost = 0;
    for (int s = 0; s < 5 * 48; ++s) {
        HeatSteps(1, 1800);
        const HeatWork& h = column->heat;
        lost += 1800 * 2 * h.lambda[1] / soil->thickness[1] * (temperature[1] - in.heat.air * h.nf);
    }
    EXPECT_LT(dryFront, -3);
    // the wet layer at the freezing front is held just below 0 degrees,
    // partly frozen, while the layers above it have frozen through
    EXPECT_LT(temperature[3], 0);
    EXPECT_GT(temperature[3], -0.2);
    std::vector<double> fl(n + 1);
    soil->LiquidWaterFraction(fl.data(), temperature.data(), theta.data());
    EXPECT_GT(fl[3], 0.05);
    EXPECT_LT(fl[3], 0.95);
    EXPECT_LT(fl[1], 0.01);
    EXPECT_NEAR(fl[n], 1, 1e-12);          // the bottom is still thawed
    // The heat the column lost went out through the surface (within the
    // error of taking each step's heat capacity at its start).
    EXPECT_NEAR(H0 - StoredHeat(), lost, 0.03 * lost);
    // thawing
    Boundaries(12, 0);
    HeatSteps(40 * 48, 1800);
    soil->LiquidWaterFraction(fl.data(), temperature.data(), theta.data());
    for (int k = 1; k <= n; ++k) {
        EXPECT_GT(temperature[k], 0) << k;
        EXPECT_EQ(fl[k], 1) << k;
    }
}
