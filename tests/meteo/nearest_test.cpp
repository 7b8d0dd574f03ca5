/*
 * Checks picking the nearest station's value for a cell, first plainly and then with a correction
 * for elevation. The first test fixes which station wins a tie and what comes back when no station
 * is valid; the second runs a table of lapse cases through a single station, so that only the
 * elevation correction can change the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "meteo/nearest.h"

namespace {
constexpr double kN = 9998.0;
}

TEST(NearestStation, TiesAndInvalidValues) {
    // Two stations at equal distance from the origin, a third invalid one on it.
    const double sx[] = {0, -100, 100, 0};
    // Stations count from 1: element 0 is a filler, so a count of 3 needs arrays of four.
    const double sy[] = {0, 0, 0, 0};
    const double alt[] = {0, 500, 500, 500};
    const double v[] = {0, 1, 2, -9999};
    std::vector<double> scratch(4, -1);
    // Method 4: the later of two equal distances wins; scratch holds squared distances.
    EXPECT_EQ(NearestStationValue(3, sx, sy, v, kN, scratch.data(), 0, 0), 2.0);
    EXPECT_EQ(scratch[1], 10000.0);
    // Method 12: the earlier one wins.
    LapseParameters p;
    // The cell lies at 500 like the stations, so no lapse correction blurs which one was chosen.
    EXPECT_EQ(NearestStationLapseValue(3, sx, sy, alt, v, kN, 0, 0, 500, p), 1.0);
    // No valid station.
    const double none[] = {0, -9999, -10000, -9999};
    EXPECT_EQ(NearestStationValue(3, sx, sy, none, kN, scratch.data(), 0, 0), -kN - 1);
    EXPECT_EQ(NearestStationLapseValue(3, sx, sy, alt, none, kN, 0, 0, 500, p), -kN - 1);
}

TEST(NearestStation, LapseRateCases) {
    struct Case {
        const char* what;
        // Station value and elevation, cell elevation, then rate a below height H and rate b above
        // it. From 500 to 1200 with H at 800, 10 becomes 10 - 1.5 + 0.8 = 9.3.
        double v, h, e, a, H, b;
        bool pType;
        double expected;
    };
    const Case cases[] = {
        {"no inversion, 1000 m up", 10, 500, 1500, -0.005, kNotGiven, kNotGiven, false, 5},
        {"station below, cell above H", 10, 500, 1200, -0.005, 800, 0.002, false,
         10 + 300 * -0.005 + 400 * 0.002},
        {"both below H", 10, 500, 700, -0.005, 800, 0.002, false, 10 + 200 * -0.005},
        {"both above H", 10, 900, 1200, -0.005, 800, 0.002, false, 10 + 300 * 0.002},
        {"station above, cell below H", 10, 900, 600, -0.005, 800, 0.002, false,
         10 + -100 * 0.002 + -200 * -0.005},
        {"P-type keeps 0", 0, 500, 1500, 0.001, kNotGiven, kNotGiven, true, 0},
        {"P-type moves 0.1", 0.1, 500, 1500, 0.001, kNotGiven, kNotGiven, true, 1.1},
        {"without P-type 0 moves", 0, 500, 1500, 0.001, kNotGiven, kNotGiven, false, 1},
    };
    for (const Case& c : cases) {
        LapseParameters p;
        p.lapseRate = c.a;
        p.inversionHeight = c.H;
        p.upperLapseRate = c.b;
        p.pTypeLapse = c.pType;
        const double sx[] = {0, 0};
        const double sy[] = {0, 0};
        const double alt[] = {0, c.h};
        const double v[] = {0, c.v};
        // The tolerance absorbs rounding in the products and sums.
        EXPECT_NEAR(NearestStationLapseValue(1, sx, sy, alt, v, kN, 10, 10, c.e, p), c.expected,
                    1e-12)
            << c.what;
    }
}
