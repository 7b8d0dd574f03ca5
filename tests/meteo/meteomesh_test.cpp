// The station-mesh methods: bilinear interpolation between look-up stations
// (5, 6) and bicubic splines (7, 8), on a model grid of 4 x 4 cells of 1000 m
// whose lower-left corners lie at x, y = 0, 1000, 2000, 3000.  The stations
// form a 3 x 3 mesh at x, y = 0, 1500, 3000, so the grid's eastern and
// northern cells lie on the mesh's edge.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "meteofixture.h"

namespace {

const double kMesh[] = {0, 1500, 3000};

// A station file of the 3 x 3 mesh with the values value(x, y); stations in
// rows from the south, west to east.
std::string MeshFile(const std::function<double(double, double)>& value, int skip = 0) {
    std::string alt = "YY MM DD HH", xs = alt, ys = alt, row = "2012 1 1 24";
    int k = 0;
    for (double y : kMesh) {
        for (double x : kMesh) {
            if (++k == skip) continue;
            alt += " 500";
            xs += " " + std::to_string(x);
            ys += " " + std::to_string(y);
            row += " " + std::to_string(value(x, y));
        }
    }
    return "mesh\n" + alt + "\n" + xs + "\n" + ys + "\nfree\n" + row + "\n";
}

double Linear(double x, double y) { return 1 + 0.001 * x + 0.002 * y; }

class MeteoMeshTest : public ::testing::Test {
protected:
    MeteoMeshTest() : model(4, 4, 1000) {}

    std::unique_ptr<meteointerpol> Build(int method, int expectedError = 0,
                                         const std::string& second = "") {
        InputSection s;
        s.method = method;
        s.stationLine = model.dir.path() + "/mesh.txt";
        if (!second.empty()) s.stationLine += "\n" + model.dir.path() + "/" + second;
        s.upperLimit = s.upperReplacement = 1000;
        int error = -1;
        auto m = model.Build(s.Text(), s.name, error, 1, 1);
        EXPECT_EQ(error, expectedError) << model.console.str();
        return m;
    }

    static void Step(meteointerpol& m) {
        int64_t h, d, mo, y;
        m.GetCurrentDate(h, d, mo, y);
        m.InterpolateStep(h, d, mo, y);
    }

    // Every cell against expected(x, y) at its lower-left corner.
    void ExpectCells(const meteointerpol& m,
                     const std::function<double(int, int, double, double)>& expected) {
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 4; ++c) {
                const double x = model.coordX[r][c], y = model.coordY[r][c];
                EXPECT_NEAR(m.ResultGrid[r][c], expected(r, c, x, y), 1e-9)
                    << "cell at x=" << x << ", y=" << y;
            }
        }
    }

    MeteoModel model;
};

TEST_F(MeteoMeshTest, BilinearReproducesALinearFieldUpToTheMeshEdges) {
    model.dir.Write("mesh.txt", MeshFile(Linear));
    auto m = Build(kMethodBilinear);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->AnisotropyRatio, 1);
    Step(*m);
    // Cells at x = 3000 or y = 3000 lie on the mesh's eastern or northern
    // edge and take their corners from the inner side.
    ExpectCells(*m, [](int, int, double x, double y) { return Linear(x, y); });
    // A point between the cells' corners: the blend of the corners of its
    // cell at the point itself, 1 + 1.25 + 2.5.
    std::vector<double> scratch(10);
    EXPECT_NEAR(m->PointValue(scratch.data(), 1250, 1250, 500), 4.75, 1e-9);
    m->DeleteModule();
}

TEST_F(MeteoMeshTest, BilinearCentreIsTheMeanOfItsCorners) {
    // A 2 x 2 mesh at 0 and 2000 with the values 0, 0, 0 and 8 (north-east):
    // the cell at (1000, 1000) in the middle gets the mean 2.
    model.dir.Write("mesh.txt",
                    "square\nYY MM DD HH 500 500 500 500\nYY MM DD HH 0 2000 0 2000\n"
                    "YY MM DD HH 0 0 2000 2000\nfree\n2012 1 1 24 0 0 0 8\n");
    auto m = Build(kMethodBilinear);
    ASSERT_TRUE(m);
    Step(*m);
    EXPECT_NEAR(m->ResultGrid[3][2], 2, 1e-12);
    // On the north-east station itself: its value.
    EXPECT_NEAR(m->ResultGrid[2][3], 8, 1e-12);
    m->DeleteModule();
}

TEST_F(MeteoMeshTest, BilinearWithASecondFileTimesTheElevation) {
    model.dir.Write("mesh.txt", MeshFile(Linear));
    model.dir.Write("gradient.txt", MeshFile([](double, double) { return 0.01; }));
    auto m = Build(kMethodBilinearRegression, 0, "gradient.txt");
    ASSERT_TRUE(m);
    Step(*m);
    // Every cell lies at 500 m: + 0.01 x 500.
    ExpectCells(*m, [](int, int, double x, double y) { return Linear(x, y) + 5; });
    m->DeleteModule();
}

TEST_F(MeteoMeshTest, BilinearFallsBackToIdwAroundAnInvalidCorner) {
    // The centre station (1500, 1500) reports no value.  It is a corner of
    // every cell of the 3 x 3 mesh, so every cell takes IDW of the others.
    model.dir.Write("mesh.txt", MeshFile([](double x, double y) {
                        return x == 1500 && y == 1500 ? -9999 : Linear(x, y);
                    }));
    auto m = Build(kMethodBilinear);
    ASSERT_TRUE(m);
    Step(*m);
    std::vector<double> scratch(10);
    ExpectCells(*m, [&](int, int, double x, double y) {
        return m->IdwValue(0, scratch.data(), x, y);
    });
    m->DeleteModule();
}

TEST_F(MeteoMeshTest, SplinesReproduceALinearField) {
    model.dir.Write("mesh.txt", MeshFile(Linear));
    auto m = Build(kMethodSpline);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->MeshRows, 3);
    EXPECT_EQ(m->MeshColumns, 3);
    Step(*m);
    // Every spline-grid column is evaluated at its own x, and the cells on
    // the northern and eastern knots take the splines' values there.
    ExpectCells(*m, [](int, int, double x, double y) { return Linear(x, y); });

    // Method 8: a second field of 0.01 times the elevation 500.
    model.dir.Write("gradient.txt", MeshFile([](double, double) { return 0.01; }));
    auto second = Build(kMethodSplineRegression, 0, "gradient.txt");
    ASSERT_TRUE(second);
    Step(*second);
    ExpectCells(*second, [](int, int, double x, double y) { return Linear(x, y) + 5; });
    m->DeleteModule();
    second->DeleteModule();
}

TEST_F(MeteoMeshTest, MissingStationSplitsTheSplines) {
    // The centre station is missing: the middle mesh column splits into its
    // southern and northern knots, and every row between them splits at the
    // middle column.  Cells strictly inside the mesh then have no spline
    // value and take IDW; the cells on the mesh's outer lines keep the
    // splines.
    model.dir.Write("mesh.txt", MeshFile([](double x, double y) {
                        return x == 1500 && y == 1500 ? -9999 : Linear(x, y);
                    }));
    auto m = Build(kMethodSpline);
    ASSERT_TRUE(m);
    Step(*m);
    std::vector<double> scratch(10);
    ExpectCells(*m, [&](int, int, double x, double y) {
        const bool inner = x > 0 && x < 3000 && y > 0 && y < 3000;
        return inner ? m->IdwValue(0, scratch.data(), x, y) : Linear(x, y);
    });
    m->DeleteModule();
}

TEST_F(MeteoMeshTest, MeshErrorsEndTheConstruction) {
    struct Case {
        const char* what;
        std::string stations;
        std::string message;
    };
    const Case cases[] = {
        {"a column one station short", MeshFile(Linear, 2),
         "accepts only station meshs;with an equal number"},
        {"no model cell in the mesh",
         "far\nYY MM DD HH 500 500 500 500\nYY MM DD HH 90000 92000 90000 92000\n"
         "YY MM DD HH 0 0 2000 2000\nfree\n2012 1 1 24 1 2 3 4\n",
         "no cell of the model grid lies within the station mesh of temperature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.dir.Write("mesh.txt", c.stations);
        const int before = model.Count(kLevelFatal, c.message);
        EXPECT_FALSE(Build(kMethodSpline, 70));
        EXPECT_EQ(model.Count(kLevelFatal, c.message), before + 1) << model.Text(kLevelFatal);
    }
}

TEST_F(MeteoMeshTest, SameResultsForAnyThreadCount) {
    // A field that no method reproduces exactly.
    model.dir.Write("mesh.txt", MeshFile([](double x, double y) {
                        return std::sin(x / 700) * 10 + y * y / 1e6;
                    }));
    for (int method : {kMethodBilinear, kMethodSpline, kMethodStationRegressionIdw}) {
        SCOPED_TRACE(method);
        std::vector<std::vector<double>> grids;
        for (int threads : {1, 3, 4}) {
            omp_set_num_threads(threads);
            InputSection s;
            s.method = method;
            s.stationLine = model.dir.path() + "/mesh.txt";
            s.methodLine = method == kMethodStationRegressionIdw ? "400 900 50 0 10" : "none";
            s.idwFraction = 0.5;
            int error = -1;
            auto m = model.Build(s.Text(), s.name, error, 1, 1);
            ASSERT_TRUE(m) << error;
            if (method == kMethodStationRegressionIdw) m->ComputeRegression(0);
            Step(*m);
            std::vector<double> cells;
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 4; ++c) cells.push_back(m->ResultGrid[r][c]);
            grids.push_back(cells);
            m->DeleteModule();
        }
        omp_set_num_threads(1);
        EXPECT_EQ(grids[0], grids[1]);
        EXPECT_EQ(grids[0], grids[2]);
    }
}

}  // namespace
