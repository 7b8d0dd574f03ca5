// The Penman-Monteith layer model against values worked out by hand from its
// formulas: resistances, a two-layer canopy and an open-water cell.
#include <gtest/gtest.h>

#include <cmath>

#include "surface/penmon.h"

namespace {

TEST(PenmanMonteith, SurfaceResistanceByDayAndNight) {
    struct Case {
        double lai, vcf, rsc;
        bool day, openWater;
        double rs;
    } const cases[] = {
        // 80 / (1 - 0.6^3) = 80 / 0.784
        {3, 1, 80, true, false, 102.0408},
        // 1 / (0.0004 x 3 x 1)
        {3, 1, 80, false, false, 833.3333},
        // open water is scaled as by day
        {3, 1, 80, false, true, 102.0408},
        // a bare canopy layer
        {0, 1, 80, true, false, 2500},
        // no canopy resistance at all
        {2, 0.5, 0, true, false, 0},
        {2, 0.5, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lai << " " << c.vcf << " " << c.rsc << " " << c.day);
        EXPECT_NEAR(SurfaceResistance(c.lai, c.vcf, c.rsc, c.day, c.openWater), c.rs, 1e-4);
    }
}

TEST(PenmanMonteith, AerodynamicResistanceOfTheTopLayer) {
    // z0 above 2 m: 25 / (1 + 0.54 x 2) = 25 / 2.08
    EXPECT_NEAR(TopLayerAerodynamicResistance(2.5, 2), 12.01923, 1e-5);
    // 4.72 x ln(20 / 0.02)^2 / 2.08 = 4.72 x 47.71708 / 2.08
    EXPECT_NEAR(TopLayerAerodynamicResistance(0.02, 2), 108.2811, 1e-3);
    // a negative wind counts as calm: 4.72 x ln(10)^2
    EXPECT_NEAR(TopLayerAerodynamicResistance(2, -5), 25.02496, 1e-4);
    // a roughness length of 0 takes the least one, 0.01 m: 4.72 x ln(2000)^2
    const double r = TopLayerAerodynamicResistance(0, 0);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_NEAR(r, 272.6919, 1e-3);
}

// Day part of a daily step (b = 1, 1440 minutes) at T = 20 C, P = 1000 hPa,
// e = 12 hPa, S = 0.5, RSnet = 3000 Wh/m^2, c0 = 0.2, u = 2 m/s.
//   es = 6.1078 exp(17.269 x 20 / 257.3) = 23.38023 hPa; VPD = 11.38023
//   L  = 694.67 - 0.6589 x 20 = 681.492
//   RL = (0.48 - 0.065 sqrt 12) (0.2 + 0.8 x 0.5) x 5.67e-8 x 24 x 293.15^4 = 1536.602
//   E  = (3000 - 1536.602) x 0.9 / 681.492 = 1.932609 mm
//   D  = [25029 e^(17.26 x 20 / 257.3) / 257.3^2] / [1.6158 x 1000 / 2453.36]
//      = 1.446186 / 0.658607 = 2.195825
// Layer 1: LAI 3, vcf 0.8, rsc 80, rsi 20, z0 1 m.
//   ra1 = 4.72 ln(20)^2 / 2.08 = 20.36501;  tau1 = e^-0.9 = 0.4065697
//   A1 = 0.8 x 1.932609 x 0.5934303 = 0.9174953;  rest = 1.015114
//   K1 = 86400 x 0.216876 x 11.38023 / 293.15 / 20.36501 = 35.71920
//   rs1 = 80 / (1 - 0.6^2.4) = 113.2294
//   transpiration = (A1 D + K1) / (D + 1 + rs1/ra1) = 4.309574
//   interception  = (A1 D + K1) / (1 + D + 20/ra1)  = 9.031773
// Layer 2 (lowest): LAI 1, vcf 0.5, rsc 100, rsi 30, rse 200.
//   ra2 = 20.36501 + 10 x 3 = 50.36501;  K2 = 14.44300
//   A2 = 0.5 x 1.015114 x (1 - e^-0.3) = 0.1315496;  M = 0.8835647
//   rs2 = 100 / (1 - 0.6^0.5) = 443.6492
//   transpiration = 1.227195, interception = 3.885520
//   soil evaporation = (M D + K2) / (1 + D + 200/ra2) = 2.285968
//   M / E = (1 - 0.8 (1 - tau1)) (1 - 0.5 (1 - tau2)) = 0.4571874
TEST(PenmanMonteith, TwoLayerCanopyByDay) {
    PenmanMonteithInput in;
    in.T = 20;
    in.P = 1000;
    in.e = 12;
    in.S = 0.5;
    in.RSnet = 3000;
    in.c0 = 0.2;
    in.u = 2;
    in.stepMinutes = 1440;
    in.rse = 200;

    PenmanMonteithRunning running;
    in.top = true;
    in.lowest = false;
    in.lai = 3;
    in.vcf = 0.8;
    in.rsc = 80;
    in.rsi = 20;
    in.z0 = 1;
    const PenmanMonteithResult upper = PenmanMonteithLayer(in, running);
    EXPECT_NEAR(upper.transpiration, 4.309574, 1e-5);
    EXPECT_NEAR(upper.interception, 9.031773, 1e-5);
    EXPECT_EQ(upper.soilEvaporation, 0);
    EXPECT_NEAR(running.raTop, 20.36501, 1e-5);
    EXPECT_NEAR(running.restDay, 1.015114, 1e-6);
    EXPECT_EQ(running.restNight, 0);

    in.top = false;
    in.lowest = true;
    in.lai = 1;
    in.vcf = 0.5;
    in.rsc = 100;
    in.rsi = 30;
    in.laiAbove = 3;
    const PenmanMonteithResult lower = PenmanMonteithLayer(in, running);
    EXPECT_NEAR(lower.transpiration, 1.227195, 1e-5);
    EXPECT_NEAR(lower.interception, 3.885520, 1e-5);
    EXPECT_NEAR(lower.soilEvaporation, 2.285968, 1e-5);
    EXPECT_NEAR(running.restDay, 1.932609 * 0.4571874, 1e-6);
    EXPECT_NEAR(running.raTop, 20.36501, 1e-5);
}

// The night part has only the long-wave loss: E = -RL / L < 0, the absorbed
// share is negative and nothing is left for the layers below.
TEST(PenmanMonteith, NightPartLosesRadiation) {
    PenmanMonteithInput in;
    in.dayPart = false;
    in.T = 20;
    in.P = 1000;
    in.e = 12;
    in.S = 0.5;
    in.c0 = 0.2;
    in.u = 2;
    in.fraction = 0.5;
    in.lai = 3;
    in.vcf = 0.8;
    in.rsc = 80;
    in.z0 = 1;
    in.lowest = false;
    PenmanMonteithRunning running;
    running.restDay = 7;
    PenmanMonteithLayer(in, running);
    EXPECT_EQ(running.restNight, 0);
    EXPECT_EQ(running.restDay, 7);   // the day part's value is left alone
}

// Open water (lowest layer of a lake cell, z0 0.001 m): no canopy, so all
// radiation energy reaches the water, rs = 0, and the whole evaporation is
// the transpiration result: (E D + K) / (D + 1) with the values above and
//   ra = 4.72 ln(20000)^2 / 2.08 = 222.5640, K = 86400 x 0.216876 x 11.38023 / 293.15 / ra
//   = 3.268214, giving (1.932609 x 2.195825 + 3.268214) / 3.195825 = 2.350580.
TEST(PenmanMonteith, OpenWaterEvaporatesEverything) {
    PenmanMonteithInput in;
    in.T = 20;
    in.P = 1000;
    in.e = 12;
    in.S = 0.5;
    in.RSnet = 3000;
    in.c0 = 0.2;
    in.u = 2;
    in.openWater = true;
    in.lowest = true;
    in.lai = 3;   // ignored on open water
    in.vcf = 1;
    in.rsc = 80;
    in.rsi = 20;
    in.rse = 200;
    in.z0 = 0.001;
    PenmanMonteithRunning running;
    const PenmanMonteithResult r = PenmanMonteithLayer(in, running);
    EXPECT_NEAR(r.transpiration, 2.350580, 1e-5);
    EXPECT_EQ(r.interception, 0);
    EXPECT_EQ(r.soilEvaporation, 0);
}

}  // namespace
