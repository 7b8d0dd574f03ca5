// The temperature pre-SpinUp of the soil model on its grids: a degree-day
// grid given beforehand is used and the missing ones are created beside it,
// and a pass that never had a step ends with its own message.
#include <gtest/gtest.h>

#include "soilfixture.h"

using namespace soiltest;

namespace {
struct SoilPreSpinUp : SoilSetupTest {
    // Heat transport with the default constants and the air at `air`.
    int BuildWithHeat(double air, bool givenFreezingGrid = false) {
        const std::string heat =
            "1\n11\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n2090\n"
            "334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stk\n0\n"
            "thaw.asc\n0\n";
        extraSections = {{"heat_transfer", heat}};
        AddStandardGrids();
        airGrid = AddGrid("temperature", {air});
        if (givenFreezingGrid) AddGrid("FreezingDegreeDays", {10});
        return Build();
    }
    double** airGrid = nullptr;
};
}  // namespace

// "FreezingDegreeDays" exists (read in beforehand, 10 everywhere): the pass
// adds to it and creates the other three.  Two daily steps at -4 degrees
// (the step ends at the stamp, so a day ends at hour 24) add 8; the annual
// sum is -8.  At the end the created grids are freed and their records
// released; the given grid stays where it was.
TEST_F(SoilPreSpinUp, GivenFreezingGridGetsTheOtherThree) {
    ASSERT_EQ(BuildWithHeat(-4, true), 0) << Console();
    part->AccumulateDegreeDays(24, 1, 1, 2020);
    part->AccumulateDegreeDays(24, 2, 1, 2020);
    for (const char* name : {"thawingDegreeDays", "DailyTemperature", "AnnualTemperature"})
        EXPECT_TRUE(HasGrid(name)) << name;
    EXPECT_EQ(At("FreezingDegreeDays", 1, 1), 18);
    EXPECT_EQ(At("thawingDegreeDays", 1, 1), 0);
    EXPECT_EQ(At("AnnualTemperature", 1, 1), -8);
    EXPECT_EQ(At("DailyTemperature", 1, 1), 0);
    EXPECT_EQ(At("AnnualTemperature", 3, 3), ND);  // not a soil cell
    part->FinishPreSpinUp();
    for (const char* name : {"thawingDegreeDays", "DailyTemperature", "AnnualTemperature"})
        EXPECT_FALSE(HasGrid(name)) << name;
    EXPECT_TRUE(HasGrid("FreezingDegreeDays"));
    EXPECT_TRUE(frametest::FileExists(dir.File("thawingDegreeDays")));
    EXPECT_TRUE(frametest::FileExists(dir.File("Soil_Temperature_Stack")));
    // Two days are 2/365 years: TTOP = (0 - 1 * lf * 18) / (lf * 2) = -9.  The
    // four 0.2 m layers lie within the top metre (m = 4): T[4] = TTOP, and
    // above it the line to the mean air temperature -4 at the surface, taken
    // at each layer's middle: T[1] = -4 - 5 * 0.1 / 0.7 = -4.714286,
    // T[3] = -4 - 5 * 0.5 / 0.7 = -7.571429.
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 4), -9, 1e-9);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 1), -4 - 5 * 0.1 / 0.7, 1e-9);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 3), -4 - 5 * 0.5 / 0.7, 1e-9);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 0), -4, 1e-9);
}

// The pass ended before its first step: nothing to average.
TEST_F(SoilPreSpinUp, PassWithoutStepsEndsWithItsMessage) {
    ASSERT_EQ(BuildWithHeat(3), 0) << Console();
    int code = 0;
    try {
        part->FinishPreSpinUp();
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 1040);
    EXPECT_TRUE(Says("pre-SpinUp of unsatzon_model ended without a single time step")) << Console();
}
