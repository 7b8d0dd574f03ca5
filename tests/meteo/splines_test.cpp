// TSplines on its own: a 3 x 3 mesh at x, y = 0, 1500, 3000 and a row of
// five 1000 m cells at y = 2000 (x = 0 .. 4000), with a grid nodata value
// other than -9999.
#include "meteo/splines.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"

namespace {

constexpr double kGridNodata = -1;
constexpr double kInvalid = -101;  // invalid marker of the station nodata 100
const double kMesh[] = {0, 1500, 3000};

double Linear(double x, double y) { return 1 + 0.001 * x + 0.002 * y; }

struct SplineCase {
    // Mesh matrices (3 + 1) x (3 + 1), row 1 the north, column 1 the west.
    std::vector<double> x = std::vector<double>(16), y = x, values = x, second = x;
    std::vector<double> cellX = std::vector<double>(6), cellY = cellX, zone = cellX, out = cellX;
    double* rowsX[2] = {nullptr, cellX.data()};
    double* rowsY[2] = {nullptr, cellY.data()};
    double* rowsZone[2] = {nullptr, zone.data()};
    double* rowsOut[2] = {nullptr, out.data()};

    SplineCase() {
        for (int r = 1; r <= 3; ++r) {
            for (int c = 1; c <= 3; ++c) {
                x[r * 4 + c] = kMesh[c - 1];
                y[r * 4 + c] = kMesh[3 - r];
                values[r * 4 + c] = Linear(kMesh[c - 1], kMesh[3 - r]);
            }
        }
        for (int c = 1; c <= 5; ++c) {
            cellX[c] = (c - 1) * 1000.0;
            cellY[c] = 2000;
            zone[c] = 1;
        }
    }

    std::vector<double> Run() {
        frametest::TempDir dir;
        cDiagStream diag(dir.File("diag.xml"), 4);
        SplineGridShape shape;
        shape.meshRows = shape.meshColumns = 3;
        shape.meshX = x.data();
        shape.meshY = y.data();
        shape.cellX = rowsX;
        shape.cellY = rowsY;
        shape.zoneGrid = rowsZone;
        shape.firstRow = shape.lastRow = 1;
        shape.ncols = 5;
        shape.cellsize = 1000;
        shape.gridNodata = kGridNodata;
        shape.meshNodata = kInvalid;
        TSplines splines(shape, &diag, "temperature");
        splines.SplineAlongColumns(values.data(), second.data());
        splines.SplineToGrid(values.data(), second.data(), rowsOut);
        return std::vector<double>(out.begin() + 1, out.end());
    }
};

TEST(SplinesTest, UnreachedCellsHoldTheGridNodataValue) {
    SplineCase s;
    const std::vector<double> out = s.Run();
    // The cell at x = 4000 lies beyond the mesh.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], Linear(c * 1000.0, 2000), 1e-9) << c;
    EXPECT_EQ(out[4], kGridNodata);
}

TEST(SplinesTest, InvalidStationValuesNeverEnterASpline) {
    // The eastern column's middle station holds the invalid marker -101: the
    // eastern column has no value at y = 2000, so the row spline ends at the
    // middle column; the cells east of it get the grid nodata value.
    SplineCase s;
    s.values[2 * 4 + 3] = kInvalid;
    const std::vector<double> out = s.Run();
    EXPECT_NEAR(out[0], Linear(0, 2000), 1e-9);
    EXPECT_NEAR(out[1], Linear(1000, 2000), 1e-9);
    EXPECT_EQ(out[2], kGridNodata);
    EXPECT_EQ(out[3], kGridNodata);
    EXPECT_EQ(out[4], kGridNodata);
}

TEST(SplinesTest, SplineValueOnTheKnotsAndBetween) {
    // Knots of y = x^2 at 0, 1, 2, 3: the natural spline passes through every
    // knot, the last one included, and gives nothing outside.
    const double x[] = {0, 1, 2, 3}, y[] = {0, 1, 4, 9};
    double y2[4];
    SplineSecondDerivatives(x, y, 4, y2);
    EXPECT_EQ(y2[0], 0);
    EXPECT_EQ(y2[3], 0);
    for (int k = 0; k < 4; ++k) {
        double v = -1;
        ASSERT_TRUE(SplineValue(x, y, y2, 4, x[k], v));
        EXPECT_NEAR(v, y[k], 1e-12) << k;
    }
    double v;
    EXPECT_FALSE(SplineValue(x, y, y2, 4, 3.0001, v));
    EXPECT_FALSE(SplineValue(x, y, y2, 4, -0.0001, v));
    // Coinciding knots: code 82.
    const double same[] = {0, 1, 1};
    try {
        SplineSecondDerivatives(same, y, 3, y2);
        ADD_FAILURE() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, 82);
    }
}

}  // namespace
