#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meteo/idw.h"
#include "meteo/stationmesh.h"

namespace {

// A rows x cols mesh with spacing du along the direction angle (degrees) and
// dv across it; arrays indexed from 1.
void Mesh(int rows, int cols, double du, double dv, double degrees, std::vector<double>& x,
          std::vector<double>& y) {
    const double a = degrees * kPi / 180.0;
    x.assign(1, 0.0);
    y.assign(1, 0.0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double u = c * du, v = r * dv;
            x.push_back(5000 + u * std::cos(a) - v * std::sin(a));
            y.push_back(7000 + u * std::sin(a) + v * std::cos(a));
        }
    }
}

}  // namespace

TEST(MeshAngle, AlignedAndTurnedMeshes) {
    struct Case {
        double degrees, slope, ratio;
    };
    // Spacing 1000 along the direction, 1500 across: every nearest neighbour
    // lies along the direction.
    const Case cases[] = {{0, 0, 1}, {30, 30, kMeshRatio}, {60, -30, kMeshRatio}};
    for (const Case& c : cases) {
        std::vector<double> x, y;
        Mesh(4, 5, 1000, 1500, c.degrees, x, y);
        const MeshAngle m = EstimateMeshAngle(static_cast<int>(x.size()) - 1, x.data(), y.data());
        EXPECT_NEAR(m.slopeDegrees, c.slope, 1e-6) << c.degrees;
        EXPECT_EQ(m.ratio, c.ratio) << c.degrees;
    }
}

TEST(MeshAngle, StationWithoutNeighbourIsSkipped) {
    // Two stations: the second cannot take the first, which chose it.  It
    // must not contribute a direction read from a station -9999 (the fault
    // this guards against read outside the arrays).
    const double x[] = {0, 0, 1000 * std::cos(kPi / 6)};
    const double y[] = {0, 0, 1000 * std::sin(kPi / 6)};
    const MeshAngle m = EstimateMeshAngle(2, x, y);
    EXPECT_NEAR(m.slopeDegrees, 30, 1e-6);
    EXPECT_EQ(m.ratio, kMeshRatio);
    // A single station has no neighbour at all.
    const MeshAngle single = EstimateMeshAngle(1, x, y);
    EXPECT_EQ(single.slopeDegrees, 0);
    EXPECT_EQ(single.ratio, 1);
}

TEST(MeanSpacing, SquareMeshAndSingleColumn) {
    std::vector<double> x, y;
    Mesh(3, 3, 1000, 1000, 0, x, y);
    const MeanSpacing s = MeanStationSpacing(9, x.data(), y.data());
    EXPECT_DOUBLE_EQ(s.x, 1000);
    EXPECT_DOUBLE_EQ(s.y, 1000);
    // A single column: nobody has an eastern neighbour.
    const double cx[] = {0, 0, 0, 0};
    const double cy[] = {0, 0, 1000, 3000};
    const MeanSpacing c = MeanStationSpacing(3, cx, cy);
    EXPECT_EQ(c.x, kNoDistance);
    EXPECT_DOUBLE_EQ(c.y, (1000 + 2000) / 2.0);
}

TEST(StationBox, OpenBoundsAndFirstMatch) {
    const double x[] = {0, 1000, 750, 1100};
    const double y[] = {0, 0, 0, 100};
    const double t = kMeshTolerance, d = 1000;
    // East box of a station at (0, 0): 750 lies on the edge and is not found.
    EXPECT_EQ(FindStationInBox(3, x, y, 0, 0, (1 - t) * d, (1 + t) * d, -t * d, t * d), 1);
    EXPECT_EQ(FindStationInBox(1, x + 1, y + 1, 0, 0, -0.1, 0.1, -0.1, 0.1), 0);
    const double edge[] = {0, 750};
    const double zero[] = {0, 0};
    EXPECT_EQ(FindStationInBox(1, edge, zero, 0, 0, (1 - t) * d, (1 + t) * d, -t * d, t * d), 0);
    const int flags[] = {0, 0, 0, 3};
    EXPECT_EQ(AnyNonZero(flags, 2), 0);
    EXPECT_EQ(AnyNonZero(flags, 3), 1);
    EXPECT_EQ(AnyNonZero(flags, 0), 0);
}
