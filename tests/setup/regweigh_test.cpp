// Region weight grids: own region, nearest other regions and their weights.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setup/regweigh.h"
#include "setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;

namespace {

using Rows = std::vector<std::vector<double>>;

// Zone grid of the given shape (all cells in zone 1 except where regions is
// nodata), optional region grid, transition distance section; runs
// MakeRegionWeightGrids and returns the thrown code.
int MakeWeights(SetupHarness& h, const Rows& zones, const Rows& regions,
                const std::string& section) {
    EXPECT_EQ(h.Construct(), 0);
    h.InstallZoneGrid(zones);
    h.ini->RegisterGrid(2, h.Path("dem.asc").c_str(), h.MakeGrid(zones), nullptr, 0,
                        "[elevation_model]", 0, 1, h.ini->nrows);
    h.ini->RankZones(h.table, nullptr, h.ini->ncols, h.ini->nrows, kND);
    if (!regions.empty()) h.AddStandardGrid("regression_regions", regions, "regions");
    setuptest::WriteText(h.Path("copy.ctl"), "[other]\n1\n" + section);
    std::strcpy(h.ini->controlFilePath, h.Path("copy.ctl").c_str());
    try {
        h.ini->MakeRegionWeightGrids();
    } catch (int code) {
        return code;
    }
    return 0;
}

}  // namespace

TEST(RegionWeights, Formulas) {
    EXPECT_DOUBLE_EQ(OwnRegionWeight(1, 5), 0.6);
    EXPECT_DOUBLE_EQ(OwnRegionWeight(3, 5), 0.8);
    EXPECT_DOUBLE_EQ(OwnRegionWeight(5, 5), 1.0);
    EXPECT_DOUBLE_EQ(OwnRegionWeight(7, 5), 1.0);
    EXPECT_DOUBLE_EQ(OwnRegionWeight(0, 5), 0.5);
    // m 5, d2 1, d3 2: u 4, v 6, w 7, t = 0.8 * pi/2, s = (0.9 - 0.5 cos t) / 10
    double w1, w2, w3;
    ThreeRegionWeights(5, 1, 2, w1, w2, w3);
    EXPECT_NEAR(w1, 0.5223673670578554, 1e-7);
    EXPECT_NEAR(w2, 0.2742601977944202, 1e-7);
    EXPECT_NEAR(w3, 0.2033724351477244, 1e-7);
    EXPECT_DOUBLE_EQ(w1 + w2 + w3, 1.0);
}

TEST(RegionWeights, TwoRegionsAtKnownDistances) {
    // one row of ten cells: region 3 in columns 1..5, region 8 in 6..10;
    // transition distance 5 cells
    SetupHarness h;
    const Rows zones = {std::vector<double>(10, 1)};
    const Rows regions = {{3, 3, 3, 3, 3, 8, 8, 8, 8, 8}};
    ASSERT_EQ(MakeWeights(h, zones, regions, "[region_transition_distance]\n5000\n"), 0)
        << h.Console();
    const defaultini& ini = *h.ini;
    ASSERT_EQ(ini.regionCount, 2);
    ASSERT_NE(ini.regions2Data, nullptr);
    EXPECT_EQ(ini.regions3Data, nullptr);
    // distance to the other region: 5 4 3 2 1 | 1 2 3 4 5
    const double expected1[] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.6, 0.7, 0.8, 0.9, 1.0};
    for (int c = 1; c <= 10; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(ini.weights1Data[1][c], expected1[c - 1], 1e-12);
        EXPECT_NEAR(ini.weights2Data[1][c], 1 - expected1[c - 1], 1e-12);
        EXPECT_EQ(ini.regions2Data[1][c], c <= 5 ? 8 : 3);
    }
    EXPECT_EQ(std::string(h.table[ini.weights1Index].path), h.Path("regions.$rw1"));
    EXPECT_EQ(std::string(h.table[ini.regions2Index].path), h.Path("regions.$r2"));
    EXPECT_EQ(std::string(h.table[ini.weights2Index].path), h.Path("regions.$w2"));
    EXPECT_NE(h.Console().find("generating region weight grids."), std::string::npos);
}

// A transition distance far beyond the grid scans the whole grid and keeps
// the formula's weights: w1 = d / (2m) + 0.5 with m the distance in cells
// (cells of 1000 map units), d the truncated distance to the other region.
TEST(RegionWeights, DistanceBeyondTheGrid) {
    for (const double distance : {2.2e12, 1e308}) {
        SCOPED_TRACE(distance);
        SetupHarness h;
        const Rows zones = {std::vector<double>(10, 1)};
        const Rows regions = {{3, 3, 3, 3, 3, 8, 8, 8, 8, 8}};
        char section[100];
        std::snprintf(section, sizeof section, "[region_transition_distance]\n%.17g\n", distance);
        ASSERT_EQ(MakeWeights(h, zones, regions, section), 0) << h.Console();
        const double m = distance / 1000;
        const int d[] = {5, 4, 3, 2, 1, 1, 2, 3, 4, 5};
        for (int c = 1; c <= 10; ++c) {
            EXPECT_DOUBLE_EQ(h.ini->weights1Data[1][c], d[c - 1] / (2 * m) + 0.5) << c;
            EXPECT_EQ(h.ini->regions2Data[1][c], c <= 5 ? 8 : 3) << c;
        }
    }
}

// A distance that is not a finite number ends the set-up with code 17 and
// names the section.
TEST(RegionWeights, DistanceNotFinite) {
    for (const char* value : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(value);
        SetupHarness h;
        EXPECT_EQ(MakeWeights(h, {{1, 1}}, {{1, 2}},
                              std::string("[region_transition_distance]\n") + value + "\n"),
                  17);
        EXPECT_NE(h.Console().find("copy.ctl, [region_transition_distance]: transition distance "
                                   "(if or if not using a region grid) is " + std::string(value) +
                                   ", which is not a finite number"),
                  std::string::npos)
            << h.Console();
    }
}

TEST(RegionWeights, WithoutRegionGrid) {
    SetupHarness h;
    const Rows zones = {{1, 1, kND}, {2, 2, 2}};
    ASSERT_EQ(MakeWeights(h, zones, {}, "[region_transition_distance]\n0\n"), 0) << h.Console();
    const defaultini& ini = *h.ini;
    EXPECT_EQ(ini.regionCount, 1);
    EXPECT_DOUBLE_EQ(ini.transitionDistance, 0.01);
    EXPECT_EQ(std::string(h.table[ini.regionGridIndex].path), h.Path("zone.$r1"));
    EXPECT_EQ(std::string(h.table[ini.weights1Index].path), h.Path("zone.$w1"));
    EXPECT_EQ(ini.regions2Data, nullptr);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            const bool inside = zones[r - 1][c - 1] != kND;
            EXPECT_EQ(ini.regionGridData[r][c], inside ? 1 : kND);
            if (inside) {
                EXPECT_EQ(ini.weights1Data[r][c], 1);
            }
        }
}

TEST(RegionWeights, ThreeRegions) {
    // region 1 on the left, 2 on the right, 3 in the far bottom corner;
    // transition distance 3 cells
    SetupHarness h;
    const Rows zones(4, std::vector<double>(8, 1));
    const Rows regions = {{1, 1, 1, 1, 2, 2, 2, 2},
                          {1, 1, 1, 1, 2, 2, 2, 2},
                          {1, 1, 1, 1, 2, 2, 2, 2},
                          {1, 1, 1, 1, 2, 2, 2, 3}};
    ASSERT_EQ(MakeWeights(h, zones, regions, "[region_transition_distance]\n3000\n"), 0)
        << h.Console();
    const defaultini& ini = *h.ini;
    ASSERT_EQ(ini.regionCount, 3);
    // (1,1): region 2 lies 4 cells away, beyond m: no other region
    EXPECT_EQ(ini.regions2Data[1][1], 0);
    EXPECT_EQ(ini.weights2Data[1][1], 0);
    EXPECT_EQ(ini.regions3Data[1][1], 0);
    EXPECT_EQ(ini.weights3Data[1][1], 0);
    EXPECT_DOUBLE_EQ(ini.weights1Data[1][1], 1.0);
    // (1,4): region 2 at distance 1
    EXPECT_DOUBLE_EQ(ini.weights1Data[1][4], 1.0 / 6 + 0.5);
    EXPECT_EQ(ini.regions3Data[1][4], 0);
    // (4,5) in region 2: region 1 at (4,4), region 3 at (4,8), d2 = 1, d3 = 3
    EXPECT_EQ(ini.regions2Data[4][5], 1);
    EXPECT_EQ(ini.regions3Data[4][5], 3);
    double w1, w2, w3;
    ThreeRegionWeights(3, 1, 3, w1, w2, w3);
    EXPECT_DOUBLE_EQ(ini.weights1Data[4][5], w1);
    EXPECT_DOUBLE_EQ(ini.weights2Data[4][5], w2);
    EXPECT_DOUBLE_EQ(ini.weights3Data[4][5], w3);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 8; ++c)
            EXPECT_NEAR(ini.weights1Data[r][c] + ini.weights2Data[r][c] + ini.weights3Data[r][c],
                        1.0, 1e-12);
}

TEST(RegionWeights, MissingTransitionDistance) {
    SetupHarness h;
    EXPECT_EQ(MakeWeights(h, {{1, 1}}, {}, ""), 17);
    EXPECT_NE(h.Console().find("[region_transition_distance]; (EOF)not found!"), std::string::npos);
}
