// Elevation regression: evaluation of a set and the fit to station values,
// against values worked out by hand.
#include "meteo/regression.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kN = 9998;         // station nodata
constexpr double kInvalid = -9999;  // -N - 1
constexpr double kGridNodata = -9999;

// Stations 1..4 at the corners of a 1000 m square (entry 0 not used).
const double kX[] = {0, 0, 1000, 0, 1000};
const double kY[] = {0, 0, 0, 1000, 1000};

RegressionFitParameters Fit(double lower, double upper, double tolerance, double cluster,
                            int overlap = 0, double lapse = -9999) {
    RegressionFitParameters p;
    p.lower = lower;
    p.upper = upper;
    p.tolerance = tolerance;
    p.cluster = cluster;
    p.overlap = overlap;
    p.lapseRate = lapse;
    return p;
}

double At(const RegressionSet& s, double e, double x = 500, double y = 500) {
    return RegressionSetValue(s, kN, kGridNodata, x, y, e);
}

TEST(RegressionSetTest, ThreeZonesAndThePlane) {
    // Row: zone 1 10 - 0.01 e below 500; zone 2 12 - 0.014 e up to 1500;
    // zone 3 6 - 0.01 e above; plane 20 + 0.001 x - 0.002 y.
    const double row[kRegressionCoefficients] = {10, -0.01, 500, 12, -0.014, 1500,
                                                 6,  -0.01, 20,  0.001, -0.002};
    RegressionSet s;
    s.FromRow(row);
    struct Case {
        double e, withoutPlane;
    };
    // 200: 10 - 2; 500 (top 1, zone 2): 12 - 7; 1000: 12 - 14; 1500 (top 2,
    // zone 2): 12 - 21; 2000: 6 - 20.
    const Case cases[] = {{200, 8}, {500, 5}, {1000, -2}, {1500, -9}, {2000, -14}};
    for (const Case& c : cases) {
        // The plane at (1000, 500) replaces the zone-1 intercept 10 by
        // 1 + 20 - 1 = 20: every value rises by 10.
        EXPECT_NEAR(At(s, c.e, 1000, 500), c.withoutPlane + 10, 1e-12) << c.e;
        // A point without coordinates takes no plane.
        EXPECT_NEAR(At(s, c.e, kGridNodata, 500), c.withoutPlane, 1e-12) << c.e;
    }
    s.trend0 = kInvalid;
    EXPECT_NEAR(At(s, 1000, 1000, 500), -2, 1e-12);
    s.intercept[1] = kInvalid;
    EXPECT_EQ(At(s, 1000), kInvalid);
}

TEST(RegressionFitTest, ExactlyLinearStationsAreReproduced) {
    // v = 20 - 0.005 h at 200, 400 (below L = 800) and 1200, 1600: both lines
    // are that line, they never cross, so the zone top is L and the set is
    // two zones; the residuals are all 20, so the plane is flat.
    const double h[] = {0, 200, 400, 1200, 1600};
    const double v[] = {0, 19, 18, 14, 12};
    const RegressionSet s = FitRegression(Fit(800, 1500, 100, 50), 4, h, kX, kY, v, kN);
    EXPECT_EQ(s.zoneTop1, 0);
    EXPECT_EQ(s.zoneTop2, 800);
    EXPECT_NEAR(s.trendX, 0, 1e-12);
    EXPECT_NEAR(s.trendY, 0, 1e-12);
    for (double e : {0.0, 300.0, 800.0, 1000.0, 2500.0}) {
        EXPECT_NEAR(At(s, e, 123, 456), 20 - 0.005 * e, 1e-9) << e;
    }
    // Below elevation 0 the value stays at the line's value at 0.
    EXPECT_NEAR(At(s, -100), 20, 1e-9);
}

TEST(RegressionFitTest, LinesCrossingOutsideTheInversionsGiveThreeZones) {
    // Lower line 20 - 0.005 h (19 at 200, 18 at 400), upper line 4 + 0.005 h
    // (10 at 1200, 12 at 1600). They cross at 16 / 0.01 = 1600 > U + T =
    // 1100, so the zones are bounded by L = 800 and U = 1000 and zone 2 runs
    // from the lower line at 800 (16) to the upper line at 1000 (9):
    // slope -7 / 200 = -0.035, intercept 16 + 0.035 x 800 = 44.
    const double h[] = {0, 200, 400, 1200, 1600};
    const double v[] = {0, 19, 18, 10, 12};
    const RegressionSet s = FitRegression(Fit(800, 1000, 100, 50), 4, h, kX, kY, v, kN);
    EXPECT_EQ(s.zoneTop1, 800);
    EXPECT_EQ(s.zoneTop2, 1000);
    EXPECT_NEAR(s.slope[2], -0.035, 1e-12);
    EXPECT_NEAR(s.intercept[2], 44, 1e-9);
    EXPECT_NEAR(At(s, 500), 17.5, 1e-9);   // zone 1: 20 - 2.5
    EXPECT_NEAR(At(s, 900), 12.5, 1e-9);   // zone 2: 44 - 31.5
    EXPECT_NEAR(At(s, 1300), 10.5, 1e-9);  // zone 3: 4 + 6.5

    // A lapse rate above U keeps zone 3's value 9 at 1000: 9 - 0.006 x 300
    // (the stations above U now leave residuals for the plane, so the
    // profile is read without it).
    const RegressionSet lapse =
        FitRegression(Fit(800, 1000, 100, 50, 0, -0.006), 4, h, kX, kY, v, kN);
    EXPECT_NEAR(At(lapse, 1300, kGridNodata, 0), 7.2, 1e-9);
    EXPECT_NEAR(At(lapse, 900, kGridNodata, 0), 12.5, 1e-9);
}

TEST(RegressionFitTest, TwoStationsAroundTheLowerInversion) {
    // 700 m: 10, 900 m: 14 with L = 800.  Each joins the other group as its
    // single neighbour across L, so both groups hold both stations.
    const double h[] = {0, 700, 900};
    const double v[] = {0, 10, 14};
    // Closer than C = 500: one point, a constant profile at the mean 12.
    const RegressionSet close = FitRegression(Fit(800, 1500, 100, 500), 2, h, kX, kY, v, kN);
    for (double e : {-50.0, 400.0, 800.0, 2000.0}) EXPECT_NEAR(At(close, e), 12, 1e-12) << e;
    // C = 100: one line through both, -4 + 0.02 h, constant below 0.
    const RegressionSet apart = FitRegression(Fit(800, 1500, 100, 100), 2, h, kX, kY, v, kN);
    EXPECT_NEAR(At(apart, 1000), 16, 1e-9);
    EXPECT_NEAR(At(apart, 750), 11, 1e-9);
    EXPECT_NEAR(At(apart, -100), -4, 1e-9);
}

TEST(RegressionFitTest, OneStationBelowJoinsTheUpperLineAtL) {
    // One station below L = 800 (200 m: 30) and three above on the line
    // 10 - 0.01 (h - 1000); with Overlap 0 the lowest station above L
    // (1000 m) joins the lower group, so the lower line runs through (200,
    // 30) and (1000, 10): slope -0.025.  At 600: 30 - 10 = 20.
    const double h[] = {0, 200, 1000, 1200, 1400};
    const double v[] = {0, 30, 10, 8, 6};
    const RegressionSet s = FitRegression(Fit(800, 1500, 1000, 50), 4, h, kX, kY, v, kN);
    EXPECT_NEAR(At(s, 600), 20, 1e-9);
    EXPECT_NEAR(At(s, 1300), 7, 1e-9);
}

TEST(RegressionFitTest, PlaneThroughTheResiduals) {
    // Four stations at one elevation (one cluster point, a constant profile
    // at the mean 9.5) whose values follow 10 + 0.001 x - 0.002 y: the plane
    // takes that trend exactly.
    const double h[] = {0, 500, 500, 500, 500};
    const double v[] = {0, 10, 11, 8, 9};
    const RegressionSet s = FitRegression(Fit(800, 1500, 100, 50), 4, h, kX, kY, v, kN);
    EXPECT_NEAR(s.trend0, 10, 1e-9);
    EXPECT_NEAR(s.trendX, 0.001, 1e-12);
    EXPECT_NEAR(s.trendY, -0.002, 1e-12);
    EXPECT_NEAR(At(s, 300, 2000, 0), 12, 1e-9);
    EXPECT_NEAR(At(s, 300, 500, 500), 9.5, 1e-9);

    // Three stations give no plane; neither do four on one straight line,
    // whose plane is undetermined (no division by a zero determinant).
    const RegressionSet three = FitRegression(Fit(800, 1500, 100, 50), 3, h, kX, kY, v, kN);
    EXPECT_EQ(three.trend0, kInvalid);
    const double lineX[] = {0, 0, 1000, 2000, 3000};
    const double lineY[] = {0, 5, 5, 5, 5};
    const RegressionSet line = FitRegression(Fit(800, 1500, 100, 50), 4, h, lineX, lineY, v, kN);
    EXPECT_EQ(line.trend0, kInvalid);
    EXPECT_EQ(line.trendX, kInvalid);
    EXPECT_NEAR(At(line, 300, 700, 5), 9.5, 1e-12);
}

TEST(RegressionFitTest, NoValidStationLeavesEverythingMissing) {
    const double h[] = {0, 200, 900};
    const double v[] = {0, kInvalid, -9998.5};
    const RegressionSet s = FitRegression(Fit(800, 1500, 100, 50), 2, h, kX, kY, v, kN);
    EXPECT_EQ(s.intercept[1], kInvalid);
    EXPECT_EQ(s.zoneTop2, kInvalid);
    EXPECT_EQ(At(s, 500), kInvalid);
}

TEST(RegressionFitTest, Determinant) {
    const double a[] = {1, 0, 0}, b[] = {0, 2, 0}, c[] = {0, 0, 3};
    EXPECT_EQ(Determinant3(a, b, c), 6);
    EXPECT_EQ(Determinant3(b, a, c), -6);
    const double d[] = {2, 1, 0}, e[] = {1, 3, 1}, f[] = {0, 1, 4};
    // 2 (12 - 1) - 1 (4 - 0) + 0 = 18
    EXPECT_EQ(Determinant3(d, e, f), 18);
}

}  // namespace
