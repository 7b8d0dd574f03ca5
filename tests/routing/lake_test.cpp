// Lakes: a reservoir whose water lies on its lake cells with one flat level,
// read back from the cells every step; the checks of the lake cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "routfixture.h"
#include "routing/lakefile.h"

using routtest::CodeOf;
using routtest::RoutingFixture;
using routtest::RoutingHead;

namespace {

constexpr double kNo = -9999;
const std::string kZeroC0 = "C0 = 0 0 0 0 0 0 0 0 0";
const std::string kLakeModel = "[lake_model]\n1 switch\n2\n3\n4\n0 readgrids\n";
const std::string kRules = "[abstraction_rule_reservoir_1]\n2\n0 0\n100000 1\n\n";

// The 2 x 2 grid of the fixture (cells of 100 m): row 1 is the lake, its
// cells at 100 m and 101 m with a common top of 103 m.
struct LakeGrids {
    explicit LakeGrids(RoutingFixture& f)
        : fixture(f),
          registrar(&f.diag, "", 0, false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr) {
        registrar.memoryGrids = f.table;
        const char* names[] = {"lake_codes",         "ponding_storage",   "max_ponding_storage",
                               "zonegrid_soilmodel", "[elevation_model]", "real_transpiration0",
                               "q_downext",          "baseflow"};
        for (int g = 0; g < kGrids; g++) {
            grid[g] = registrar.matrix(1, 2, 0, 2, 2);
            registrar.RegisterGrid(g + 1, names[g], grid[g], nullptr, 0, names[g], 0, 1, 2);
        }
        Set(codes(), {{1, 1}, {kNo, kNo}});
        Set(maxPonding(), {{3000, 2000}, {0, 0}});
        Set(zones(), {{1, 1}, {1, 1}});
        Set(elevation(), {{100, 101}, {99, 99}});
    }
    // The routing goes first: it releases "PrecOnLakes" and flushes.
    ~LakeGrids() {
        fixture.part.reset();
        for (int g = 0; g < kGrids; g++) {
            registrar.ReleaseGrid(g + 1);
            registrar.free_matrix(grid[g], 1, 2, 0, 2, 2);
        }
    }
    static void Set(double** g, std::vector<std::vector<double>> rows) {
        for (int r = 1; r <= 2; r++)
            for (int c = 1; c <= 2; c++) g[r][c] = rows[r - 1][c - 1];
    }
    double** codes() { return grid[0]; }
    double** ponding() { return grid[1]; }
    double** maxPonding() { return grid[2]; }
    double** zones() { return grid[3]; }
    double** elevation() { return grid[4]; }
    double** baseflow() { return grid[7]; }
    static constexpr int kGrids = 8;
    RoutingFixture& fixture;
    modelobject registrar;
    double** grid[kGrids] = {};
};

std::string Lake() {
    return "TG 1 (A=0.04, v=1)\nSP 1 (file = lake1.txt V0 = 15000, " + kZeroC0 + ")\n\n";
}

// V0 = 15 000 m³ on cells of 10 000 m² at 100 m and 101 m: both are wet at
// a level h above 101 m, 10 000 (h - 100) + 10 000 (h - 101) = 15 000, so
// h = 101.25 m: 1250 mm and 250 mm of ponding water.
TEST(Lake, StartLevelAndOneBalanceStep) {
    RoutingFixture f({1}, {1}, 0.04);
    LakeGrids g(f);
    ASSERT_EQ(f.Build(RoutingHead(), Lake(), kLakeModel + kRules), 0) << f.Console();
    EXPECT_NEAR(g.ponding()[1][1], 1250, 1e-6);
    EXPECT_NEAR(g.ponding()[1][2], 250, 1e-6);
    EXPECT_EQ(g.ponding()[2][1], 0);
    SP_class& lake = f.Element(1).reservoirs[1];
    // 3 m from the lowest cell to the top: 300 rows at 0.01 m and the bottom
    EXPECT_EQ(lake.table.Rows(), 301);
    const auto rows = routtest::LevelVolumeRows(f.File("W_V_Table_01.dat"), 1);
    ASSERT_EQ(rows.size(), 301u);
    EXPECT_EQ(rows[0], "103\t50000");
    EXPECT_NEAR(lake.LevelFromVolume(15000), 101.25, 1e-9);

    // 10 mm of rain on both cells since the last step, 200 m³ more, and
    // 2 mm of base flow out of the first cell (no flux across the lower
    // boundary): 2 / 1000 m x 10 000 m² = 20 m³ less
    g.ponding()[1][1] += 10 - 2;
    g.ponding()[1][2] += 10;
    g.baseflow()[1][1] = 2;
    f.part->PrecOnLakes[1][1] = f.part->PrecOnLakes[1][2] = 10;
    routingflows flows;
    flows.subbasin.assign(1, std::vector<double>(2, 0.0));
    std::vector<AL_class> none(1);
    lake.Balance(flows, none, 0, 0, 0, 2020, 1, 1, 12);
    EXPECT_NEAR(lake.terms[kPrec].m3, 200, 1e-9);
    EXPECT_EQ(lake.area, 20000);
    EXPECT_NEAR(lake.terms[kQgw].m3, -20, 1e-9);
    EXPECT_NEAR(lake.S[0], 15180 - lake.terms[kQout].m3, 1e-6);
    EXPECT_GT(lake.terms[kQout].m3, 0);
    EXPECT_NEAR(lake.terms[kErr].m3, 0, 1e-6);
    // the cells hold the new volume at one level
    const double h = lake.LevelFromVolume(lake.S[0]);
    EXPECT_NEAR(g.ponding()[1][1], (h - 100) * 1000, 1e-6);
    EXPECT_NEAR(g.ponding()[1][2], (h - 101) * 1000, 1e-6);
    EXPECT_NEAR((g.ponding()[1][1] + g.ponding()[1][2]) * 10, lake.S[0], 1e-6);
}

// Above the top of a volume-keyed rule table (10 000 m³ -> 1 m³/s, slope
// 1e-4 per s) a lake extends the last segment; once its level stands more
// than 0.5 m above the level of the table's top volume (101 m, from the
// lake's own table) it passes at least its inflow.  One sub-step of 3600 s:
//   V 15 000, no inflow: level 101.25, Q = 1 + 1e-4 x 5000 = 1.5
//   V 25 000, no inflow: level 101.75, Q = 1 + 1e-4 x 15 000 = 2.5 (inflow 0)
//   V 25 000, inflow 50: w = 205 000, Q = 1 + 1e-4 x 195 000 = 20.5 < 50 -> 50
TEST(Lake, RulesAboveTheTopOfTheTable) {
    RoutingFixture f({1}, {1}, 0.04);
    LakeGrids g(f);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=0.04, v=1)\nSP 1 (file = lake1.txt V0 = 15000, " + kZeroC0 +
                          ", dTmin = 3600)\n\n",
                      kLakeModel + "[abstraction_rule_reservoir_1]\n2\n0 0\n10000 1\n\n"),
              0)
        << f.Console();
    SP_class& lake = f.Element(1).reservoirs[1];
    routingflows flows;
    std::vector<AL_class> none(1);
    EXPECT_NEAR(lake.EvaluateRules(flows, none, 2020, 1, 1, 12, 0), 1.5, 1e-12);
    lake.S[0] = 25000;
    EXPECT_NEAR(lake.EvaluateRules(flows, none, 2020, 1, 1, 12, 0), 2.5, 1e-12);
    EXPECT_NEAR(lake.EvaluateRules(flows, none, 2020, 1, 1, 12, 50), 50, 1e-12);
}

TEST(Lake, CellFaultsEndTheSetUp) {
    struct Case {
        const char* label;
        double maxPonding2, zone2;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"tops 9 mm apart", 2009, 1, 0, ""},
        {"tops 11 mm apart", 2011, 1, 213,
         "Error in initialization for lake 1.All Cells for a lake must have the same Altitude "
         "value for DEM + MAXPOND\nValue at row 1, col 2 is 103.011"},
        {"cell in another subbasin", 2000, 2, 224,
         "FATAL:  error in routing description or LAKE grid:\n Lake 1 must be located completely "
         "within subbasin 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1, 2}, {0.5, 0.5}, 0.04);
        LakeGrids g(f);
        g.maxPonding()[1][2] = c.maxPonding2;
        g.zones()[1][2] = c.zone2;
        EXPECT_EQ(f.Build(RoutingHead(), Lake(), kLakeModel + kRules), c.code);
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
    // a lake without depth below its top has no level-volume relation
    RoutingFixture f({1}, {1}, 0.04);
    LakeGrids g(f);
    LakeGrids::Set(g.maxPonding(), {{0, 0}, {0, 0}});
    LakeGrids::Set(g.elevation(), {{100, 100}, {99, 99}});
    EXPECT_EQ(f.Build(RoutingHead(), Lake(), kLakeModel + kRules), 226);
    EXPECT_TRUE(f.Shows("FATAL: lake 1: its cells hold no water below their common top"));
}

// A lake deeper than any on earth would need a table beyond 32-bit rows (a
// top of 1e300 m over a cell at 0 m: some 2e301 rows of 0.05 m); 11 km is
// still a table of some 220 000 rows.
TEST(Lake, DepthBeyondAnyLakeEndsTheSetUp) {
    struct Case {
        const char* label;
        double maxPonding, elevation2;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"11 km deep", 11000 * 1000.0, 100, 0, ""},
        {"a top of 1e300 m", 1e303, 0, 226,
         "FATAL: error in the cells of lake 1 (DEM + MAXPOND): the depth from the lowest cell to "
         "the common top is 1e+300, which is above 11000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 0.04);
        LakeGrids g(f);
        // both cells share the top: the first at 100 m, the second as given
        g.elevation()[1][1] = 100;
        g.elevation()[1][2] = c.elevation2;
        g.maxPonding()[1][1] = c.maxPonding;
        g.maxPonding()[1][2] = c.maxPonding + (100 - c.elevation2) * 1000;
        EXPECT_EQ(f.Build(RoutingHead(), Lake(), kLakeModel + kRules), c.code) << f.Console();
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
}

}  // namespace
