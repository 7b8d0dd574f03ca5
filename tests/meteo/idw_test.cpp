#include "meteo/idw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kN = 9998.0;  // station nodata: the invalid marker is -9999

IdwParameters Params(double weight, double radius, double xFactor = 1.0) {
    IdwParameters p;
    p.weight = weight;
    p.mode = IdwWeightModeOf(weight);
    p.maxDistance = UsesSquaredDistance(weight) ? radius * radius : radius;
    p.xFactor = xFactor;
    p.stationNodata = kN;
    return p;
}

}  // namespace

TEST(IdwWeightMode, SquaredModeAndRadiusUseOneTest) {
    EXPECT_EQ(IdwWeightModeOf(2.0), kIdwModeSquared);
    EXPECT_EQ(IdwWeightModeOf(2.0005), kIdwModeSquared);
    EXPECT_TRUE(UsesSquaredDistance(2.0005));  // radius squared as the distances are
    EXPECT_EQ(IdwWeightModeOf(1.0), kIdwModeLinear);
    EXPECT_FALSE(UsesSquaredDistance(1.999));
    EXPECT_EQ(IdwWeightModeOf(1.5), 1500);
}

TEST(InverseDistance, WeightsAndRadius) {
    // Stations on the x axis at 0, 1000 and 3000 m; the point at x = 2000.
    const double sx[] = {0, 0, 1000, 3000};
    const double sy[] = {0, 0, 0, 0};
    const double v[] = {0, 10, 20, 40};
    std::vector<double> scratch(4);

    struct Case {
        double weight, radius, expected;
    };
    // Distances 2000, 1000, 1000.
    const double w2 = 1.0 / 4e6, w1 = 1.0 / 1e6;
    const double l2 = 1.0 / 2000, l1 = 1.0 / 1000;
    const double p2 = std::pow(2000.0, -1.5), p1 = std::pow(1000.0, -1.5);
    const Case cases[] = {
        {2.0, 1e9, (10 * w2 + 20 * w1 + 40 * w1) / (w2 + 2 * w1)},
        {2.0, 1500, (20 + 40) / 2.0},  // station 1 beyond the radius
        {1.0, 1e9, (10 * l2 + 20 * l1 + 40 * l1) / (l2 + 2 * l1)},
        {1.5, 1e9, (10 * p2 + 20 * p1 + 40 * p1) / (p2 + 2 * p1)},
        {2.0, 999, -kN - 1},  // nothing within the radius
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(
            InverseDistanceValue(Params(c.weight, c.radius), 3, sx, sy, v, scratch.data(), 2000, 0),
            c.expected, 1e-9)
            << "weight " << c.weight << " radius " << c.radius;
    }
}

TEST(InverseDistance, RadiusBoundaryWithSquaredDistances) {
    // Weight 2 and radius 10000: 9000 m counts, 10001 m does not.
    const double sx[] = {0, 9000, -10001};
    const double sy[] = {0, 0, 0};
    const double v[] = {0, 5, 7};
    std::vector<double> scratch(3);
    const IdwParameters p = Params(2.0, 10000);
    EXPECT_DOUBLE_EQ(InverseDistanceValue(p, 2, sx, sy, v, scratch.data(), 0, 0), 5.0);
    EXPECT_EQ(scratch[2], 0.0);
}

TEST(InverseDistance, InvalidStationsAndStationAtTheCell) {
    const double sx[] = {0, 0, 500};
    const double sy[] = {0, 0, 0};
    std::vector<double> scratch(3);
    // The first station sits on the point: distance 1, weight 1.
    const double v[] = {0, 3, 6};
    const double w = 1.0 / 250000;
    EXPECT_NEAR(InverseDistanceValue(Params(2.0, 1e9), 2, sx, sy, v, scratch.data(), 0, 0),
                (3 * 1 + 6 * w) / (1 + w), 1e-12);
    // An invalid value (below -N) does not count.
    const double invalid[] = {0, -9999, 6};
    EXPECT_DOUBLE_EQ(
        InverseDistanceValue(Params(2.0, 1e9), 2, sx, sy, invalid, scratch.data(), 0, 0), 6.0);
    // -N itself is valid.
    const double edge[] = {0, -9998, -9998};
    EXPECT_DOUBLE_EQ(InverseDistanceValue(Params(2.0, 1e9), 2, sx, sy, edge, scratch.data(), 0, 0),
                     -9998.0);
    EXPECT_DOUBLE_EQ(InverseDistanceValue(Params(2.0, 1e9), 0, sx, sy, v, scratch.data(), 0, 0),
                     -kN - 1);
}

TEST(InverseDistance, AnisotropyShrinksXDifferences) {
    // Station 1 1000 m east, station 2 1000 m north of the point.  With ratio
    // 0.5 the east distance counts as 500 m: weights 1/250000 and 1/1000000.
    const double sx[] = {0, 1000, 0};
    const double sy[] = {0, 0, 1000};
    const double v[] = {0, 10, 20};
    std::vector<double> scratch(3);
    const double we = 1.0 / 250000, wn = 1.0 / 1e6;
    EXPECT_NEAR(InverseDistanceValue(Params(2.0, 1e9, 0.5), 2, sx, sy, v, scratch.data(), 0, 0),
                (10 * we + 20 * wn) / (we + wn), 1e-12);
    EXPECT_DOUBLE_EQ(InverseDistanceValue(Params(2.0, 1e9), 2, sx, sy, v, scratch.data(), 0, 0),
                     15.0);
}

TEST(RotatedFrame, TurnsAboutTheLowerLeftCorner) {
    RotatedFrame frame;
    frame.originX = 1000;
    frame.originY = 2000;
    frame.slope = 30 * kFrameDegreesToRadians;
    double xr, yr, r;
    // A point on the main axis (30 degrees) lands on the x axis.
    frame.Rotate(1000 + 200 * std::cos(kFramePi / 6), 2000 + 200 * std::sin(kFramePi / 6), xr, yr,
                 r);
    EXPECT_NEAR(xr, 1200, 1e-6);
    EXPECT_NEAR(yr, 2000, 1e-6);
    EXPECT_NEAR(r, 200, 1e-9);
    // Straight above the origin (dx = 0): 90 - 30 = 60 degrees.
    frame.Rotate(1000, 2100, xr, yr, r);
    EXPECT_NEAR(xr, 1000 + 100 * std::cos(kFramePi / 3), 1e-6);
    EXPECT_NEAR(yr, 2000 + 100 * std::sin(kFramePi / 3), 1e-6);
    // The origin itself stays.
    frame.Rotate(1000, 2000, xr, yr, r);
    EXPECT_NEAR(xr, 1000, 1e-9);
    EXPECT_NEAR(yr, 2000, 1e-9);
}

TEST(InverseDistance, RowRunGivesExactlyThePerCellResult) {
    // Random stations and points, some points on a station, some stations
    // beyond the radius, anisotropic and not; the run must match bit for bit.
    std::vector<double> sx(31), sy(31), v(31);
    unsigned state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % 100000 / 10.0;
    };
    for (int k = 1; k <= 30; ++k) {
        sx[k] = next();
        sy[k] = next();
        v[k] = next() / 100.0 - 20.0;
    }
    std::vector<double> x(23), y(23);
    for (int i = 0; i < 23; ++i) {
        x[i] = next();
        y[i] = next();
    }
    x[5] = sx[3];
    y[5] = sy[3];
    for (double xFactor : {1.0, 0.4}) {
        for (double radius : {1e9, 2500.0, 1.0}) {
            const IdwParameters p = Params(2.0, radius, xFactor);
            std::vector<double> run(23), scratch(31);
            InverseDistanceSquaredRun(p, 30, sx.data() + 1, sy.data() + 1, v.data() + 1, x.data(),
                                      y.data(), 23, run.data());
            for (int i = 0; i < 23; ++i) {
                EXPECT_EQ(run[i], InverseDistanceValue(p, 30, sx.data(), sy.data(), v.data(),
                                                       scratch.data(), x[i], y[i]))
                    << "point " << i << " radius " << radius << " factor " << xFactor;
            }
        }
    }
}

TEST(InverseDistance, NearestValidStationsBeyondTheRadius) {
    // Stations on the x axis at 0, 1000, 3000 and 5000 m; the point at
    // x = 2000 lies 1000 m from stations 2 and 3, whose mean is taken.
    const double sx[] = {0, 0, 1000, 3000, 5000};
    const double sy[] = {0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        double v2, v3, expected;
    };
    const Case cases[] = {
        {"two at the same distance: their mean", 20, 40, 30},
        {"one of them without a value: the other", -9999, 40, 40},
        {"both without a value: the next, 3000 m away", -9999, -9999, 10},
    };
    const double v1 = 10, v4 = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double v[] = {0, v1, c.v2, c.v3, v4};
        for (double weight : {2.0, 1.0, 1.5}) {
            EXPECT_DOUBLE_EQ(NearestValidStationsValue(Params(weight, 500), 4, sx, sy, v, 2000, 0),
                             c.expected);
        }
    }
    const double none[] = {0, -9999, -9999, -9999, -9999};
    EXPECT_EQ(NearestValidStationsValue(Params(2, 500), 4, sx, sy, none, 2000, 0), -9999);
}

TEST(InverseDistance, AnyStationWithinTheRadiusWhateverItsValue) {
    // Stations at 0 and 3000 m, the point at 1000: 1000 m from the nearest,
    // in every weight mode the same bound (the radius squared in mode 2).
    const double sx[] = {0, 0, 3000};
    const double sy[] = {0, 0, 0};
    for (double weight : {2.0, 1.0, 1.5}) {
        SCOPED_TRACE(weight);
        EXPECT_TRUE(AnyStationWithinRadius(Params(weight, 1000), 2, sx, sy, 1000, 0));
        EXPECT_FALSE(AnyStationWithinRadius(Params(weight, 999), 2, sx, sy, 1000, 0));
    }
    // Anisotropy: x differences count half, so 1000 m along x is 500.
    EXPECT_TRUE(AnyStationWithinRadius(Params(2, 600, 0.5), 2, sx, sy, 1000, 0));
    EXPECT_FALSE(AnyStationWithinRadius(Params(2, 600), 2, sx, sy, 1000, 0));
}
