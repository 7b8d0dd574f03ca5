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
    struct Case {
        double z0, u, ra, tolerance;
    } const cases[] = {
        // z0 above 2 m: 25 / (1 + 0.54 x 2) = 25 / 2.08
        {2.5, 2, 12.01923, 1e-5},
        // 4.72 x ln(20 / 0.02)^2 / 2.08 = 4.72 x 47.71708 / 2.08
        {0.02, 2, 108.2811, 1e-3},
        // a negative wind counts as calm: 4.72 x ln(10)^2
        {2, -5, 25.02496, 1e-4},
        // a roughness length of 0 takes the least one, 0.01 m: 4.72 x ln(2000)^2
        {0, 0, 272.6919, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z0 " << c.z0 << ", u " << c.u);
        const double r = TopLayerAerodynamicResistance(c.z0, c.u);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_NEAR(r, c.ra, c.tolerance);
    }
}

// The weather of the worked examples below: T = 20 C, P = 1000 hPa,
// e = 12 hPa, S = 0.5, RSnet = 3000 Wh/m^2, c0 = 0.2, u = 2 m/s.
PenmanMonteithInput Weather() {
    PenmanMonteithInput in;
    in.T = 20;
    in.P = 1000;
    in.e = 12;
    in.S = 0.5;
    in.RSnet = 3000;
    in.c0 = 0.2;
    in.u = 2;
    return in;
}

// The values of one canopy layer.
struct Layer {
    double lai, vcf, rsc, rsi, z0;
};
void SetLayer(PenmanMonteithInput& in, const Layer& layer) {
    in.lai = layer.lai;
    in.vcf = layer.vcf;
    in.rsc = layer.rsc;
    in.rsi = layer.rsi;
    in.z0 = layer.z0;
}

// Day part of a daily step (b = 1, 1440 minutes) in the weather above.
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
    // the layers from the top down; the running values pass from one to the
    // next, the top layer's aerodynamic resistance stays
    struct Case {
        const char* label;
        bool top, lowest;
        Layer layer;
        double laiAbove;
        double transpiration, interception, soilEvaporation, restDay;
    } const cases[] = {
        {"upper", true, false, {3, 0.8, 80, 20, 1}, 0, 4.309574, 9.031773, 0, 1.015114},
        {"lower", false, true, {1, 0.5, 100, 30, 1}, 3, 1.227195, 3.885520, 2.285968,
         1.932609 * 0.4571874},
    };
    PenmanMonteithInput in = Weather();
    in.stepMinutes = 1440;
    in.rse = 200;
    PenmanMonteithRunning running;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        in.top = c.top;
        in.lowest = c.lowest;
        SetLayer(in, c.layer);
        in.laiAbove = c.laiAbove;
        const PenmanMonteithResult r = PenmanMonteithLayer(in, running);
        EXPECT_NEAR(r.transpiration, c.transpiration, 1e-5);
        EXPECT_NEAR(r.interception, c.interception, 1e-5);
        if (c.soilEvaporation == 0) {
            EXPECT_EQ(r.soilEvaporation, 0);
        } else {
            EXPECT_NEAR(r.soilEvaporation, c.soilEvaporation, 1e-5);
        }
        EXPECT_NEAR(running.raTop, 20.36501, 1e-5);
        EXPECT_NEAR(running.restDay, c.restDay, 1e-6);
        EXPECT_EQ(running.restNight, 0);
    }
}

// The night part has only the long-wave loss: E = -RL / L < 0, the absorbed
// share is negative and nothing is left for the layers below.
TEST(PenmanMonteith, NightPartLosesRadiation) {
    PenmanMonteithInput in = Weather();
    in.RSnet = 0;   // no short-wave radiation at night
    in.dayPart = false;
    in.fraction = 0.5;
    SetLayer(in, {3, 0.8, 80, 0, 1});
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
    PenmanMonteithInput in = Weather();
    in.openWater = true;
    in.lowest = true;
    SetLayer(in, {3, 1, 80, 20, 0.001});   // the leaf area is ignored on open water
    in.rse = 200;
    PenmanMonteithRunning running;
    const PenmanMonteithResult r = PenmanMonteithLayer(in, running);
    EXPECT_NEAR(r.transpiration, 2.350580, 1e-5);
    EXPECT_EQ(r.interception, 0);
    EXPECT_EQ(r.soilEvaporation, 0);
}

}  // namespace
