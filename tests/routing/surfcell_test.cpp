// Surface routing kernel: water balance of the sub steps on a tilted plane,
// flow directions and shares worked out by hand, the two-pass cell balance
// that never lets a cell give more than it holds, and the flow resistance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "routing/surfcell.h"
#include "routing/surffield.h"

namespace {

using surffield::MakeField;
using surffield::RunHours;

// 5 x 5 plane falling 0.1 m per row towards the south, with a gentle fall
// towards the middle column, and a river cell at the outlet (row 5, column 3).
void TiltedPlane(SurfaceField& f, int32_t method) {
    std::vector<double> z;
    for (int32_t r = 1; r <= 5; r++)
        for (int32_t c = 1; c <= 5; c++) z.push_back(10.0 - 0.1 * r + 0.02 * std::abs(c - 3));
    MakeField(f, 5, 5, z, method);
    f.river[f.At(5, 3)] = 1;
    ComputePlanCurvature(f);
}

double SumOf(const SurfaceField& f, const std::vector<double>& v) {
    double s = 0;
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) s += v[f.At(r, c)];
    return s;
}

TEST(SurfaceBalance, TiltedPlaneConservesWaterAndDrainsToTheRiver) {
    for (int32_t method : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(method);
        SurfaceField f;
        TiltedPlane(f, method);
        // 20 mm on every cell: 25 x 20 = 500 mm in the sum over the cells
        for (int32_t r = 1; r <= 5; r++)
            for (int32_t c = 1; c <= 5; c++) f.directflow[f.At(r, c)] = 20.0;
        const double in = SumOf(f, f.directflow);
        const double out = RunHours(f, 48);
        const double stored = SumOf(f, f.directflow);   // handed back = what stays
        EXPECT_NEAR(in, out + stored, 1e-9 * in);
        EXPECT_GT(out, 0.0);
        for (int32_t r = 1; r <= 5; r++)
            for (int32_t c = 1; c <= 5; c++) EXPECT_GE(f.storage[f.At(r, c)], 0.0);
    }
}

TEST(SurfaceBalance, SameResultForOneAndSeveralThreads) {
    surffield::ExpectSameForOneAndSeveralThreads([] {
        SurfaceField f;
        surffield::RoughSlope(f, 100, 3, 0);
        for (int32_t r = 1; r <= f.rows; r++)
            for (int32_t c = 1; c <= f.cols; c++) f.directflow[f.At(r, c)] = 5.0 + (r + c) % 3;
        RunHours(f, 1);
        return f.storage;
    });
}

TEST(SurfaceBalance, IsolatedCellKeepsItsWater) {
    // a valid cell whose neighbours are all outside the model area
    SurfaceField f;
    MakeField(f, 3, 3, std::vector<double>(9, 5.0), 1);
    for (size_t k = 0; k < f.valid.size(); k++) f.valid[k] = 0;
    f.valid[f.At(2, 2)] = 1;
    f.elevation[f.At(2, 2)] = 9.0;
    f.directflow[f.At(2, 2)] = 7.0;
    TakeSurfaceInput(f);
    RunSubSteps(f, 3600);
    EXPECT_DOUBLE_EQ(f.storage[f.At(2, 2)], 7.0);
}

TEST(SurfaceBalance, CellNeverGivesMoreThanItHolds) {
    // Two cells, west one 1 m higher; with a sub step of 3600 s forced by
    // minSubTimeStep the flux over the step would move far more than the
    // 1 mm the cell holds.  The east cell is a river cell.
    SurfaceField f;
    MakeField(f, 1, 2, {11.0, 10.0}, 2);
    f.river[f.At(1, 2)] = 1;
    f.set.minSubTimeStep = 3600;
    f.set.maxSubTimeStep = 3600;
    f.directflow[f.At(1, 1)] = 1.0;
    TakeSurfaceInput(f);
    // a flux fixed by hand: 1 m3/s towards E over 3600 s is 3600 m3, while
    // the cell holds 1 mm x 100 m2 = 0.1 m3
    SurfaceLimitRows(f, 0, 0);
    f.flux[f.At(1, 1)][3] = 1.0;
    SurfaceRouteRows(f, 3600);
    // the river gets exactly the 1 mm, no more (no water created)
    EXPECT_NEAR(f.directflow[f.At(1, 2)], 1.0, 1e-12);
    EXPECT_NEAR(f.storage[f.At(1, 1)], 0.0, 1e-12);
    EXPECT_GE(f.storage[f.At(1, 1)], 0.0);
    EXPECT_NEAR(f.qout[f.At(1, 1)], 1.0, 1e-12);
}

TEST(SurfaceSubSteps, DryGridRunsLongestSubSteps) {
    // no velocity anywhere: dt = maxSubTimeStep = 600, 3600 / 600 = 6 sub steps
    SurfaceField f;
    MakeField(f, 2, 2, {1, 1, 1, 1}, 1);
    f.set.minSubTimeStep = 60;
    f.set.maxSubTimeStep = 600;
    TakeSurfaceInput(f);
    EXPECT_EQ(RunSubSteps(f, 3600), 6);
}

// Weights of the centre cell (2, 2) of a 3 x 3 DEM, after one limit pass.
std::array<double, 9> CentreWeights(const std::vector<double>& z, int32_t method) {
    SurfaceField f;
    MakeField(f, 3, 3, z, method);
    ComputePlanCurvature(f);
    for (int32_t r = 1; r <= 3; r++)
        for (int32_t c = 1; c <= 3; c++) f.directflow[f.At(r, c)] = 10;
    TakeSurfaceInput(f);
    SurfaceLimitRows(f, 0, 0);
    std::array<double, 9> w = f.weight[f.At(2, 2)];
    w[0] = f.velocity[f.At(2, 2)][0];   // main direction in slot 0
    return w;
}

TEST(SurfaceDirections, PlaneValleyAndPit) {
    // Plane falling towards the east by 1 m per 10 m cell, flat north-south:
    // drops E, NE, SE: 1/10, 1/14.14 each; the largest drop is E alone, so
    // the aspect is 90 degrees, sector 3, delta 0: g = cos 0 = 1,
    // a = 45 deg, L = |sin(45) * 1| = 0.7071, M = |cos(45) * 1| = 0.7071.
    // The plan curvature of a plane is 0 (<= 0), so NE and SE get the side
    // shares: weights 0.7071 / 2.4142 = 0.2929 (NE, SE), 1 / 2.4142 = 0.4142 (E).
    const std::vector<double> plane = {3, 2, 1, 3, 2, 1, 3, 2, 1};
    std::array<double, 9> w = CentreWeights(plane, 1);
    EXPECT_EQ(w[0], 3);
    EXPECT_NEAR(w[3], 1 / (1 + 2 * std::sqrt(0.5)), 1e-4);
    EXPECT_NEAR(w[2], std::sqrt(0.5) / (1 + 2 * std::sqrt(0.5)), 1e-4);
    EXPECT_NEAR(w[4], w[2], 1e-4);
    // method 2: the whole water to E
    w = CentreWeights(plane, 2);
    EXPECT_EQ(w[0], 3);
    EXPECT_DOUBLE_EQ(w[3], 1.0);
    EXPECT_DOUBLE_EQ(w[2] + w[4] + w[1] + w[5] + w[6] + w[7] + w[8], 0.0);

    // Valley along the middle column falling south: the centre (2,2) at 5,
    // S (3,2) at 4, the sides higher.  The largest drop is S alone (1/10), so
    // the aspect is 180 (sector 5).  Plan curvature: gx = (6 - 6) / 20 = 0,
    // gy = (7 - 4) / 20 = 0.15; 2 x ((6 + 6) / 2 - 5) / 100 x gy^2 / gy^2
    // = 0.02 > 0, so no side shares: everything goes S.
    const std::vector<double> valley = {7, 7, 7, 6, 5, 6, 5, 4, 5};
    w = CentreWeights(valley, 1);
    EXPECT_EQ(w[0], 5);
    EXPECT_DOUBLE_EQ(w[5], 1.0);

    // Pit: every neighbour higher; no drop, no weight, main direction 0.
    const std::vector<double> pit = {2, 2, 2, 2, 1, 2, 2, 2, 2};
    w = CentreWeights(pit, 1);
    EXPECT_EQ(w[0], 0);
    for (int32_t d = 1; d <= 8; d++) EXPECT_EQ(w[d], 0.0);
}

TEST(SurfaceDirections, HigherNeighbourLosesItsShare) {
    // Plane to the east, but NE raised above the centre: NE loses its side
    // share and E and SE share the rest: 0.4142 / 0.7071 and 0.2929 / 0.7071.
    const std::vector<double> z = {3, 2.0, 2.5, 3, 2, 1, 3, 2, 1};
    const std::array<double, 9> w = CentreWeights(z, 1);
    EXPECT_EQ(w[2], 0.0);
    EXPECT_NEAR(w[3], 0.4142 / 0.7071, 1e-3);
    EXPECT_NEAR(w[4], 0.2929 / 0.7071, 1e-3);
}

TEST(SurfaceFlux, OutflowOverLongestSubStepNeverExceedsTheWater) {
    // steep plane, fast "other" land use: the fluxes are capped so that the
    // cell gives at most c^2 x depth over maxSubTimeStep
    SurfaceField f;
    MakeField(f, 3, 3, {30, 20, 10, 30, 20, 10, 30, 20, 10}, 1);
    f.roughness[f.At(2, 2)].kst = 1000;
    f.directflow[f.At(2, 2)] = 50;
    TakeSurfaceInput(f);
    SurfaceLimitRows(f, 0, 0);
    double sum = 0;
    for (int32_t d = 1; d <= 8; d++) sum += f.flux[f.At(2, 2)][d];
    EXPECT_LE(sum * f.set.maxSubTimeStep, 100 * 0.05 * (1 + 1e-12));
    EXPECT_GT(sum, 0);
}

TEST(SurfaceResistance, LawsAndFloors) {
    SurfaceSettings set;
    // other land use: the Strickler coefficient
    SurfaceRoughness other;
    other.kst = 25;
    EXPECT_DOUBLE_EQ(RoughnessCoefficient(other, set, 0.2, 0.01, 0.1), 25);
    // a single-line entry without values takes the defaults: type 3, k_st 10
    SurfaceRoughness bare;
    bare.cultivation = 0;
    bare.kst = 0;
    CompleteRoughness(bare);
    EXPECT_EQ(bare.cultivation, kCultivationOther);
    EXPECT_DOUBLE_EQ(RoughnessCoefficient(bare, set, 0.2, 0.01, 0.1), 10);
    // conserving, cover 0.5, v = 0.1, h = 0.01: Re = 0.1 x 0.01 x 4e6 = 4000
    // (< 20000): k = 4000^0.142 / (0.0198 x 50^0.712)
    SurfaceRoughness cons;
    cons.cultivation = kCultivationConserving;
    cons.residueCoverage = 0.5;
    EXPECT_NEAR(RoughnessCoefficient(cons, set, 0.1, 0.01, 0.1),
                std::pow(4000, 0.142) / (0.0198 * std::pow(50, 0.712)), 1e-9);
    // cover 0: 0 in the denominator; the floor 0.001 instead of infinity
    cons.residueCoverage = 0;
    EXPECT_DOUBLE_EQ(RoughnessCoefficient(cons, set, 0.1, 0.01, 0.1), 0.001);
    // crops in rows at velocity 0: 0, not 0/0
    SurfaceRoughness rows;
    rows.cultivation = kCultivationRows;
    rows.stemDiameter = 0.01;
    EXPECT_EQ(RoughnessCoefficient(rows, set, 0.0, 0.01, 0.1), 0.0);
    // stems thinner than 1 mm add no drag: k_st
    rows.stemDiameter = 0.0005;
    EXPECT_NEAR(RoughnessCoefficient(rows, set, 0.1, 0.01, 0.1), 10, 1e-9);
    // with stems the coefficient is finite, positive and below k_st
    rows.stemDiameter = 0.01;
    const double k = RoughnessCoefficient(rows, set, 0.1, 0.01, 0.1);
    EXPECT_TRUE(std::isfinite(k));
    EXPECT_GT(k, 0);
    EXPECT_LT(k, 10);
}

TEST(SurfaceCurvature, NodataWindowTakesNeighbourMean) {
    // 4 x 4 DEM with a nodata corner: the inner cell (2,2) sees it in its
    // window and takes the mean of its valid neighbours' curvature
    SurfaceField f;
    std::vector<double> z = {-9999, 4, 4, 4, 4, 3, 3, 3, 2, 2, 1, 2, 1, 1, 1, 1};
    MakeField(f, 4, 4, z, 1);
    ComputePlanCurvature(f);
    // (2,3) and (3,3) have full windows; (3,2) too; (2,2) and the border are
    // filled from them
    const double c23 = f.curvature[f.At(2, 3)];
    const double c32 = f.curvature[f.At(3, 2)];
    const double c33 = f.curvature[f.At(3, 3)];
    EXPECT_NE(c23, -9999);
    EXPECT_NEAR(f.curvature[f.At(2, 2)], (c23 + c32 + c33) / 3, 1e-12);
}

}  // namespace
