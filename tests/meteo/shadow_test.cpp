// Tests of the terrain shadow: rays from the sun-side edge over a wall of
// high cells, low and high sun, a cell exactly at the ray's height, cells
// outside the zones, a flat grid; and the shadow inside the radiation
// correction, the same for one and several threads.
#include "meteo/shadow.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "meteo/expokorr.h"
#include "meteofixture.h"

namespace {

constexpr double kNodata = -9999.0;
constexpr double kSouth = M_PI;     // sun due south: rays run north up the columns
constexpr double kEast = M_PI / 2;  // sun due east: rays run west along the rows

using Matrix = std::vector<std::vector<double>>;

// Grids of nrows x ncols, indexed [1..][1..] through row pointers.
struct Terrain {
    Terrain(int ncols, int nrows, double fillShadow = 0.0)
        : z(nrows + 1, std::vector<double>(ncols + 1, 0.0)),
          zone(nrows + 1, std::vector<double>(ncols + 1, 1.0)),
          shadow(nrows + 1, std::vector<double>(ncols + 1, fillShadow)) {
        for (int r = 0; r <= nrows; r++) {
            zRows.push_back(z[r].data());
            zoneRows.push_back(zone[r].data());
            shadowRows.push_back(shadow[r].data());
        }
        grids.elevation = zRows.data();
        grids.zone = zoneRows.data();
        grids.shadow = shadowRows.data();
        grids.ncols = ncols;
        grids.nrows = nrows;
        grids.cellsize = 100.0;
        grids.nodata = kNodata;
    }
    Matrix z, zone, shadow;
    std::vector<double*> zRows, zoneRows, shadowRows;
    ShadowGrids grids;
};

// A wall 100 m high across row 5 of a 3 x 7 grid; the sun due south.  A ray
// drops 100 m * tan h per row after the wall: at h = 10° 17.6 m, so rows 4
// to 1 lie below it (100 - 4 * 17.6 > 0); at h = 30° 57.7 m, so only row 4;
// at h = 60° 173 m, so none.  Rows 6 and 7 lie on the sun's side.
TEST(TerrainShadow, WallShadesTheCellsBehindItAtLowSunOnly) {
    struct Case {
        double degrees;
        std::vector<double> shadedRows;  // rows 1..6 of every column
    };
    const Case cases[] = {
        {10, {1, 1, 1, 1, 0, 0}}, {30, {0, 0, 0, 1, 0, 0}}, {60, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        Terrain t(3, 7);
        for (int col = 1; col <= 3; col++) t.z[5][col] = 100;
        CastTerrainShadow(t.grids, kSouth, c.degrees * M_PI / 180);
        for (int col = 1; col <= 3; col++)
            for (int row = 1; row <= 6; row++)
                EXPECT_EQ(t.shadow[row][col], c.shadedRows[row - 1])
                    << c.degrees << "° row " << row << " column " << col;
    }
    // The same wall along column 2 of a 5 x 3 grid with the sun due east:
    // at 10° the two columns west of it are shaded, at 60° none.
    for (double degrees : {10.0, 60.0}) {
        Terrain t(5, 3);
        for (int row = 1; row <= 3; row++) t.z[row][4] = 100;
        CastTerrainShadow(t.grids, kEast, degrees * M_PI / 180);
        for (int row = 1; row <= 3; row++) {
            EXPECT_EQ(t.shadow[row][1], degrees < 45 ? 1.0 : 0.0) << row;
            EXPECT_EQ(t.shadow[row][3], degrees < 45 ? 1.0 : 0.0) << row;
            EXPECT_EQ(t.shadow[row][4], 0.0) << row;
        }
    }
}

TEST(TerrainShadow, CellAtTheRayHeightIsLitAndCarriesItsHeight) {
    // Behind the wall of row 5 the ray reaches row 4 at 100 - d (d = 100 tan h);
    // a cell of exactly that height is lit, and the ray goes on from there:
    // row 3 at 100 - 2 d lies above the flat ground and is shaded.
    const double h = 0.2;
    const double d = 100.0 * std::tan(h);
    Terrain t(1, 7);
    t.z[5][1] = 100;
    t.z[4][1] = 100 - d;
    CastTerrainShadow(t.grids, kSouth, h);
    EXPECT_EQ(t.shadow[4][1], 0.0);
    EXPECT_EQ(t.shadow[3][1], 1.0);
}

TEST(TerrainShadow, ZoneNodataCellsKeepTheirValueAndTheRayPassesOver) {
    // The wall row 5, row 4 outside the zones: its shadow value stays 7, and
    // the ray loses d there too, so row 3 sees 100 - 2 d, row 2 100 - 3 d.
    // With h = 30° (d = 57.7) rows 3 and 2 are lit: the ray fell below 0.
    Terrain t(1, 7, 7.0);
    t.z[5][1] = 100;
    t.zone[4][1] = kNodata;
    CastTerrainShadow(t.grids, kSouth, 30 * M_PI / 180);
    EXPECT_EQ(t.shadow[4][1], 7.0);
    EXPECT_EQ(t.shadow[3][1], 0.0);
    // At 15° (d = 26.8) row 3 (100 - 53.6) is shaded.
    Terrain u(1, 7);
    u.z[5][1] = 100;
    u.zone[4][1] = kNodata;
    CastTerrainShadow(u.grids, kSouth, 15 * M_PI / 180);
    EXPECT_EQ(u.shadow[3][1], 1.0);
}

TEST(TerrainShadow, FlatGridIsLitForEverySunPosition) {
    for (double azimuth : {0.0, 0.4, 1.2, 2.0, 3.0, 3.5, 4.2, 5.0, 6.2}) {
        Terrain t(6, 5, 0.5);
        CastTerrainShadow(t.grids, azimuth, 0.05);
        int written = 0;
        for (int r = 1; r <= 5; r++) {
            for (int c = 1; c <= 6; c++) {
                EXPECT_NE(t.shadow[r][c], 1.0) << azimuth << " " << r << " " << c;
                if (t.shadow[r][c] == 0.0) written++;
            }
        }
        // every cell but those of the sun-side edges is reached by a ray
        EXPECT_GE(written, 4 * 5) << azimuth;
    }
}

// The radiation correction with shadow (method 1) on a grid large enough
// for its loops to run on several threads: a wall of 100 m across row 60 of
// 150 x 120 flat cells of 100 m.  At noon on 21 December (sun about 16.5°
// high, 100 m tan h = 30 m per row) the first row north of the wall lies in
// its shadow and gets no direct radiation (ratio 0), on 21 June (about 63°)
// it is lit like flat ground (ratio 1).
TEST(TerrainShadow, ShadedCellsGetNothingAndThreadsAgree) {
    const int ncols = 150, nrows = 120;
    std::vector<std::vector<double>> results[2];
    for (int run = 0; run < 2; run++) {
        const int threads = run == 0 ? 1 : 4;
        omp_set_num_threads(threads);
        MeteoModel m(ncols, nrows, 100.0);
        m.AddGrid("MPIRegions", 0);
        m.AddGrid("slope_angle", 0);
        m.AddGrid("slope_aspect", 0);
        for (int c = 1; c <= ncols; c++) m.elevation[60][c] = 600;  // 100 m above 500
        const std::string control = m.dir.Write(
            "control.ini",
            "[radiation_correction]\n1\n60\n1\nt.asc\n0\n1\nexkorr.asc\n0\nshape.asc\n0\n1\n1\n");
        int error = -1;
        expokorrklasse part(error, &m.diag, m.registry, kStatRegistryCount, "radiation_correction",
                            50.0, 15.0, 15.0, 0.0, 0.0, 0.0, 100.0, kNodata, control.c_str(), 0, 0,
                            nullptr, m.table, m.zoneIndex.data(), m.zones.data(), m.columns.data(),
                            1, 1, ncols, nrows, 1, nrows, 24, 1, 1, 2020, 0.0, nullptr, nullptr,
                            nullptr, true, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr);
        ASSERT_EQ(error, 0);
        double** f = part.GetCorrectionGrid();
        double** shadow = part.shadowGrid;
        part.RunTimeStep(13, 21, 12, 2020);
        EXPECT_EQ(shadow[59][75], 1.0);
        EXPECT_EQ(f[59][75], 0.0);
        EXPECT_NEAR(f[40][75], 1.0, 1e-12);
        std::vector<double> december, june;
        for (int r = 1; r <= nrows; r++)
            for (int c = 1; c <= ncols; c++) december.push_back(f[r][c]);
        part.RunTimeStep(13, 21, 6, 2020);
        EXPECT_EQ(shadow[59][75], 0.0);
        EXPECT_NEAR(f[59][75], 1.0, 1e-12);
        for (int r = 1; r <= nrows; r++)
            for (int c = 1; c <= ncols; c++) june.push_back(f[r][c]);
        results[run] = {december, june};
        part.DeleteModule();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
