// Glacier records, elevation bands and the yearly glacier update: the
// volume-area relation, the bands and the margin cells changed per band of a
// made-up glacier worked out by hand, growth into new cells and the errors
// of the glacier set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glacierfixture.h"
#include "snowfixture.h"

using glaciertest::IceFirnSection;
using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

// ---------------------------------------------------------------------------
// the records alone
// ---------------------------------------------------------------------------

TEST(GlacierRecord, VolumeAreaRelationWithItsFloors) {
    glacierrecord g;   // 28.5, 1.36
    g.area = 2;
    g.VolumeFromArea();
    // 28.5 * 2^1.36 = 28.5 * 2.56685 = 73.155
    EXPECT_NEAR(g.volume, 73.155, 1e-3);
    // a volume below the smallest glacier's keeps its own area, (0.05 / 28.5)^(1 / 1.36)
    // = 0.00941 km2; no volume has no area
    g.volume = 0.05;
    g.AreaFromVolume();
    EXPECT_EQ(g.volume, 0.05);
    EXPECT_NEAR(g.area, 0.00941, 1e-5);
    for (double none : {0.0, -0.01}) {
        g.volume = none;
        g.AreaFromVolume();
        EXPECT_EQ(g.area, 0);
    }
    // the start keeps the smallest area
    g.area = 0.005;
    g.VolumeFromArea();
    EXPECT_EQ(g.area, kGlacierMinArea);
}

TEST(GlacierRecord, BandsAndThePlacingOfCells) {
    // 3 bands over 200..800 m: [200, 400), [400, 600), [600, 800)
    glacierrecord g(1, 3, 0, 1, 28.5, 1.36, 0, 0, 100);
    g.AddCell(true, 10000, 200, 1);
    g.AddCell(true, 10000, 800, 1);
    g.MakeElevationBands();
    ASSERT_EQ(g.bands.size(), 3u);
    EXPECT_EQ(g.bands[1]->lowerElevation, 400);
    EXPECT_EQ(g.bands[1]->upperElevation, 600);
    double f[4] = {0.5, 0.5, 0.5, 0.5}, code[4] = {1, 1, 1, 1};
    g.AddCellToBand(&f[0], &code[0], 800);   // the top goes to the last band
    g.AddCellToBand(&f[1], &code[1], 150);   // below the range: band 0
    g.AddCellToBand(&f[2], &code[2], 400);
    g.AddCellToBand(&f[3], &code[3], 599.9);
    EXPECT_EQ(g.bands[0]->cellCount, 1);
    EXPECT_EQ(g.bands[1]->cellCount, 2);
    EXPECT_EQ(g.bands[2]->cellCount, 1);
    EXPECT_EQ(g.bandCellCount, 4);
    // cell size 100 m: a gain of 0.05 km2 is 5 cells
    g.area = g.referenceArea + 0.05;
    g.ComputeCellsToChange();
    EXPECT_NEAR(g.cellsToChange, 5, 1e-9);
}

TEST(GlacierRecord, WeightedChangeOverTheBands) {
    // 3 bands holding 4, 2 and 2 changeable cells (fraction 0), extra weight 1:
    // d = 5 / (1*4*3 + 4*3 + 2*2 + 2*1) = 5/30.  Band 0 is changed 3 * 2 = 6
    // times (+1 per cell), band 1 twice (+1/3), band 2 once (+1/6):
    // 4 + 2/3 + 1/3 = 5 cells, nothing left.
    glacierrecord g(1, 3, 1, 1, 28.5, 1.36, 0, 0, 100);
    g.AddCell(true, 10000, 0, 0);
    g.AddCell(true, 10000, 300, 0);
    g.MakeElevationBands();
    std::vector<double> f(8, 0.0), code(8, 1.0);
    const double z[8] = {0, 50, 60, 70, 150, 160, 250, 260};
    for (int i = 0; i < 8; i++) g.AddCellToBand(&f[i], &code[i], z[i]);
    EXPECT_EQ(g.CountChangeableCells(5), 8);
    const double d = g.ChangePerWeightedCell(5);
    EXPECT_NEAR(d, 5.0 / 30, 1e-12);
    double left = 0;
    for (int G = 0; G < 3; G++) left += g.ChangeSweep(G, d);
    EXPECT_NEAR(left, 0, 1e-12);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(f[i], 1, 1e-12);
    for (int i = 4; i < 6; i++) EXPECT_NEAR(f[i], 1.0 / 3, 1e-12);
    for (int i = 6; i < 8; i++) EXPECT_NEAR(f[i], 1.0 / 6, 1e-12);
}

TEST(GlacierRecord, ARemovalBelowZeroTakesTheCellOffTheGlacier) {
    // Band of fractions 0.1 and 0.9, change -0.6 per cell (-1.2 in all):
    // pass 1: 0.1 - 0.6 < 0 gives 0 (code -9999, 0.1 placed), 0.9 - 0.6 = 0.3;
    // 0.5 left over the one cell that took its share: 0.3 - 0.5 < 0 gives 0,
    // 0.2 placed by no cell remains.
    elevationband band(0, 100);
    double f[2] = {0.1, 0.9}, code[2] = {3, 3};
    band.AddCell(&f[0], &code[0]);
    band.AddCell(&f[1], &code[1]);
    EXPECT_EQ(band.CountChangeable(-1), 2);
    const double left = band.ChangeCells(-0.6);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(code[0], -9999);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(code[1], -9999);
    EXPECT_NEAR(left, -0.2, 1e-12);
}

// ---------------------------------------------------------------------------
// a made-up glacier in the snow model
// ---------------------------------------------------------------------------

// Glacier 5 on rows and columns 2..7 of an 8 x 8 grid of 1 km cells: its ring
// of 20 cells at fraction 0.5, 16 inner cells at 1 (area 26 km2); elevation
// 1000 + 100 * (8 - row), so rows 7..2 lie at 1100..1600 m.
struct MadeUpGlacier {
    SnowModel model{8, 8};
    double** glacier;
    double** codes;
    schneemodellklasse* snow = nullptr;
    MadeUpGlacier() {
        glacier = model.AddGrid("GlacierizedCells", 0);
        codes = model.AddGrid("GlacierCodes", -9999);
        for (int r = 1; r <= 8; r++) {
            for (int c = 1; c <= 8; c++) {
                model.elevation[r][c] = 1000 + 100.0 * (8 - r);
                if (r < 2 || r > 7 || c < 2 || c > 7) continue;
                const bool ring = r == 2 || r == 7 || c == 2 || c == 7;
                glacier[r][c] = ring ? 0.5 : 1.0;
                codes[r][c] = 5;
            }
        }
    }
    void Build(const std::string& firnLine = "3 5000 0.05", const std::string& va = "1 1.36 3 0") {
        IceFirnSection ice;
        ice.firnLine = firnLine;
        ice.vaLine = va;
        int error = 0;
        snow = model.Build(SnowSection().Text(), error, ice.Text());
        ASSERT_EQ(error, 0) << model.TakeConsole();
    }
    double FractionSum() const {
        double sum = 0;
        for (int r = 1; r <= 8; r++)
            for (int c = 1; c <= 8; c++)
                if (codes[r][c] == 5 && glacier[r][c] > 0) sum += glacier[r][c];
        return sum;
    }
    // A uniform mass balance change over the glacier that turns its area into target (km2):
    // V = A^1.36 (VAscaling 1), dV = dB / 0.85 / 1000 * 26 km2.
    void BalanceFor(double target) {
        const double dB = (std::pow(target, 1.36) - std::pow(26.0, 1.36)) * 850 / 26;
        for (int r = 1; r <= 8; r++)
            for (int c = 1; c <= 8; c++) {
                snow->glacierMassBalance[r][c] = glacier[r][c] > 0 ? dB : 0;
                snow->oldGlacierMassBalance[r][c] = 0;
            }
    }
    void NextYear() {
        for (int r = 1; r <= 8; r++)
            for (int c = 1; c <= 8; c++)
                snow->oldGlacierMassBalance[r][c] = snow->glacierMassBalance[r][c];
    }
};

TEST(GlacierList, TheListBandsAndMarginCellsOfTheMadeUpGlacier) {
    MadeUpGlacier g;
    g.Build();
    schneemodellklasse& snow = *g.snow;
    ASSERT_EQ(snow.glaciers.size(), 1u);
    const glacierrecord& rec = *snow.glaciers[0];
    EXPECT_EQ(rec.code, 5);
    EXPECT_EQ(rec.cellCount, 36);
    EXPECT_NEAR(rec.area, 26, 1e-12);            // 16 + 20 * 0.5
    EXPECT_NEAR(rec.volume, std::pow(26.0, 1.36), 1e-9);   // 84.02
    EXPECT_NEAR(rec.referenceArea, 26, 1e-9);
    EXPECT_EQ(rec.minElevation, 1100);
    EXPECT_EQ(rec.maxElevation, 1600);
    // bands of 500/3 m: rows 7, 6 | 5, 4 | 3, 2; the margin is the ring
    ASSERT_EQ(rec.bands.size(), 3u);
    EXPECT_EQ(rec.bands[0]->cellCount, 8);   // row 7 (6) and row 6 (2)
    EXPECT_EQ(rec.bands[1]->cellCount, 4);   // rows 5 and 4 (2 each)
    EXPECT_EQ(rec.bands[2]->cellCount, 8);   // row 3 (2) and row 2 (6)
}

TEST(GlacierList, ShrinkingRemovesMostAtTheLowestBand) {
    // From 26 to 22 km2: w = -4 cells over 8, 4 and 8 changeable margin cells
    // with weights 3, 2, 1: d = -4 / (24 + 8 + 8) = -0.1.  Band 0 loses 0.3 per
    // cell (0.5 -> 0.2), band 1 0.2 (-> 0.3), band 2 0.1 (-> 0.4).
    MadeUpGlacier g;
    g.Build();
    g.BalanceFor(22);
    g.snow->UpdateGlaciers();
    EXPECT_NEAR(g.glacier[7][4], 0.2, 1e-9);
    EXPECT_NEAR(g.glacier[6][2], 0.2, 1e-9);
    EXPECT_NEAR(g.glacier[5][7], 0.3, 1e-9);
    EXPECT_NEAR(g.glacier[3][2], 0.4, 1e-9);
    EXPECT_NEAR(g.glacier[2][5], 0.4, 1e-9);
    EXPECT_EQ(g.glacier[4][4], 1.0);
    EXPECT_NEAR(g.FractionSum(), 22, 1e-6);
    EXPECT_NEAR(g.snow->glaciers[0]->referenceArea, 22, 1e-9);
}

TEST(GlacierList, GrowingBeyondTheMarginClaimsNewCellsAndKeepsTheAreaOfTheRelation) {
    // From 26 to 38 km2: the ring takes 10 (all at 1), the glacier then grows
    // into the 24 cells around it for the last 2.  The next year starts from
    // the 38 km2 of the relation, so an unchanged balance changes nothing.
    MadeUpGlacier g;
    g.Build();
    g.BalanceFor(38);
    g.snow->UpdateGlaciers();
    EXPECT_NEAR(g.FractionSum(), 38, 1e-4);
    EXPECT_EQ(g.glacier[2][2], 1.0);
    EXPECT_EQ(g.codes[1][4], 5);          // a claimed cell
    EXPECT_EQ(g.codes[1][1], -9999);      // a corner touches no covered cell
    EXPECT_GT(g.glacier[1][4], 0);
    EXPECT_NEAR(g.snow->glaciers[0]->referenceArea, 38, 1e-9);
    std::vector<double> before;
    for (int r = 1; r <= 8; r++)
        for (int c = 1; c <= 8; c++) before.push_back(g.glacier[r][c]);
    g.NextYear();
    g.snow->UpdateGlaciers();
    std::vector<double> after;
    for (int r = 1; r <= 8; r++)
        for (int c = 1; c <= 8; c++) after.push_back(g.glacier[r][c]);
    EXPECT_EQ(before, after);
}

TEST(GlacierList, NewGlacierCellsStartWithoutFirn) {
    // Every glacier cell holds firn (firn_base 0), so growth beside firn
    // claims cells without copying the neighbour's firn; also with no firn layer.
    for (const char* firn : {"3 0 0.05", "0 0 0.05"}) {
        SCOPED_TRACE(firn);
        MadeUpGlacier g;
        for (int r = 2; r <= 7; r++)
            for (int c = 2; c <= 7; c++) g.glacier[r][c] = 1;
        g.Build(firn);
        schneemodellklasse& snow = *g.snow;
        snow.GrowGlacier(5);
        int claimed = 0;
        for (int r = 1; r <= 8; r++) {
            for (int c = 1; c <= 8; c++) {
                if (r >= 2 && r <= 7 && c >= 2 && c <= 7) continue;
                if (g.codes[r][c] != 5) continue;
                claimed++;
                EXPECT_EQ(snow.firnWE[r][c], 0);
                for (int l = 0; l <= snow.firn_levels; l++) EXPECT_EQ(snow.firnStack[r][c][l], 0);
            }
        }
        EXPECT_EQ(claimed, 24);
    }
}

// The glacier of 26 cell units (20 ring cells at 0.5, 16 inner cells at 1)
// before the update, every cell with a balance of 0 unless said otherwise.
TEST(GlacierList, TheRemainingCellsKeepTheGlaciersMeanBalance) {
    struct Case {
        const char* label;
        void (*change)(MadeUpGlacier&);
        double expected;   // the balance of the inner cell (4, 4) after the update
    };
    const Case cases[] = {
        // (7, 4) leaves with -600 at 0.5: the mean before is -300 / 26, after
        // 0 over 25.5; every remaining cell moves by -300 / 26
        {"a ring cell leaves",
         [](MadeUpGlacier& g) {
             g.glacier[7][4] = 0;
             g.codes[7][4] = -9999;
             g.snow->glacierMassBalance[7][4] = -600;
         },
         -300.0 / 26},
        // every cell at -2000 and all but 0.001 of (4, 4) gone: the mean
        // before and after is -2000, so the sliver keeps -2000 (spread per
        // unit of the remaining fraction it had been -2000 * 25.999 / 0.001)
        {"the glacier shrinks to a sliver",
         [](MadeUpGlacier& g) {
             for (int r = 1; r <= 8; r++) {
                 for (int c = 1; c <= 8; c++) {
                     if (g.codes[r][c] != 5) continue;
                     g.snow->glacierMassBalance[r][c] = -2000;
                     if (r == 4 && c == 4) {
                         g.glacier[r][c] = 0.001;
                     } else {
                         g.glacier[r][c] = 0;
                         g.codes[r][c] = -9999;
                     }
                 }
             }
         },
         -2000},
        // a cell new to the glacier brings no balance: (1, 4) joins at 0.5
        // with -700 left from before; the mean before is 0, after it would be 0
        {"a cell joins",
         [](MadeUpGlacier& g) {
             g.glacier[1][4] = 0.5;
             g.codes[1][4] = 5;
             g.snow->glacierMassBalance[1][4] = -700;
         },
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        MadeUpGlacier g;
        g.Build();
        schneemodellklasse& snow = *g.snow;
        k.change(g);
        snow.RedistributeMassBalance(-1);
        EXPECT_NEAR(snow.glacierMassBalance[4][4], k.expected, 1e-9);
        if (std::string(k.label) == "a cell joins") {
            EXPECT_EQ(snow.glacierMassBalance[1][4], 0);
        }
    }
}

// A glacier whose every cell leaves takes its balance with it: nothing is
// spread anywhere.
TEST(GlacierList, AGlacierWithoutShareTakesItsBalanceWithIt) {
    MadeUpGlacier g;
    g.Build();
    schneemodellklasse& snow = *g.snow;
    for (int r = 1; r <= 8; r++) {
        for (int c = 1; c <= 8; c++) {
            snow.glacierMassBalance[r][c] = g.codes[r][c] == 5 ? -900 : 0;
            g.glacier[r][c] = 0;
            g.codes[r][c] = -9999;
        }
    }
    snow.RedistributeMassBalance(-1);
    EXPECT_EQ(snow.glaciers[0]->balanceShift, 0);
    EXPECT_EQ(snow.glacierMassBalance[4][4], -900);   // the update sets it to 0 with its share
}

// ---------------------------------------------------------------------------
// set-up errors
// ---------------------------------------------------------------------------

TEST(GlacierSetup, ErrorsWithCodeAndText) {
    struct Case {
        const char* label;
        void (*change)(MadeUpGlacier&, IceFirnSection&);
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"method 3", [](MadeUpGlacier&, IceFirnSection& s) { s.method = 3; }, 80,
         "Method for glacier melt must be 1(resp 11 for dynamic model; t-index)"},
        {"glacier cell without code",
         [](MadeUpGlacier& g, IceFirnSection&) { g.codes[3][4] = -9999; }, 80,
         "having no valid value in \nGlacierCodes (must be an integer ID for each separate "
         "glacier) at row 3 and col 4"},
        {"no glacier cells",
         [](MadeUpGlacier& g, IceFirnSection&) {
             for (int r = 1; r <= 8; r++)
                 for (int c = 1; c <= 8; c++) g.glacier[r][c] = 0;
         },
         80, "There are no glacierized cells in GlacierizedCells-grid (all nodata or equal to 0)!"},
        {"two firn values", [](MadeUpGlacier&, IceFirnSection& s) { s.firnLine = "3 0"; }, 80,
         "Could not read the three parameters firn_levels (int),\nfirn_base (double), and "
         "deltafirnper100m (double)  \nfor dynamic glacier modelling "},
        {"one date value", [](MadeUpGlacier&, IceFirnSection& s) { s.evalLine = "30"; }, 80,
         "Could not read the two parameters GMBEvalDay"},
        {"three VA values", [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "1 1.36 3"; }, 80,
         "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
         "extraWeightFactorBand0\nfor Volume-Area-Relation in dynamic glacier modelling "},
        // ranges by meaning: a stack of 2^31 - 1 layers or bands cannot be made, a
        // date must exist, the volume-area relation must give a finite volume
        {"firn levels beyond any stack",
         [](MadeUpGlacier&, IceFirnSection& s) { s.firnLine = "2147483647 0 1"; }, 80,
         "[ice_firn]: firn_levels is 2147483647, which is above 10000"},
        {"firn levels beyond 32 bits",
         [](MadeUpGlacier&, IceFirnSection& s) { s.firnLine = "4294967299 0 1"; }, 80,
         "[ice_firn]: firn_levels is 4294967299, which is above 10000"},
        {"firn base nan", [](MadeUpGlacier&, IceFirnSection& s) { s.firnLine = "3 nan 1"; }, 80,
         "[ice_firn]: firn_base is nan, which is not a finite number"},
        {"day 32", [](MadeUpGlacier&, IceFirnSection& s) { s.evalLine = "32 9"; }, 80,
         "[ice_firn]: GMBEvalDay is 32, which is above 31"},
        {"month 0", [](MadeUpGlacier&, IceFirnSection& s) { s.evalLine = "30 0"; }, 80,
         "[ice_firn]: GMBEvalMonth is 0, which is below 1"},
        {"VA scaling 0", [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "0 1.36 3 1"; }, 80,
         "[ice_firn]: VAscaling is 0, which is not above 0"},
        {"VA exponent 1e308",
         [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "28.5 1e308 3 1"; }, 80,
         "[ice_firn]: VAexponent is 1e+308, which is above 10"},
        // measured exponents are 1.2 to 1.4; 1e-300 overflowed the area of a volume
        {"VA exponent 1e-300",
         [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "28.5 1e-300 3 1"; }, 80,
         "[ice_firn]: VAexponent is 1e-300, which is below 0.5"},
        {"no elevation band", [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "28.5 1.36 0 1"; },
         80, "[ice_firn]: numElevBands is 0, which is below 1"},
        {"negative band weight",
         [](MadeUpGlacier&, IceFirnSection& s) { s.vaLine = "28.5 1.36 3 -1"; }, 80,
         "[ice_firn]: extraWeightFactorBand0 is -1, which is below 0"},
        // melt factors and recession constants of 1e308 gave infinite melt
        // and glacier runoff
        {"DDFice 1e308", [](MadeUpGlacier&, IceFirnSection& s) { s.DDFice = 1e308; }, 17,
         "DDFice  for [snow_model] is 1e+308, which is above 1000"},
        {"negative MF", [](MadeUpGlacier&, IceFirnSection& s) { s.MF = -2; }, 17,
         "MF  for [snow_model] is -2, which is below 0"},
        {"kice 1e308", [](MadeUpGlacier&, IceFirnSection& s) { s.kice = 1e308; }, 17,
         "kice_els for [snow_model] is 1e+308, which is above 1e+06"},
        {"negative start outflow", [](MadeUpGlacier&, IceFirnSection& s) { s.Qfirn0 = -1; }, 17,
         "initial Qfirn_els [snow_model] is -1, which is below 0"},
        {"debris scaling 1e308",
         [](MadeUpGlacier&, IceFirnSection& s) { s.debrisScaling = 1e308; }, 17,
         "global debris scaling factor (requirede when using a debris_on_glaciers grid) "
         "[snow_model] is 1e+308, which is above 1000"},
        {"two subbasins",
         [](MadeUpGlacier& g, IceFirnSection&) {
             double** sub = g.model.Grid("zonegrid_soilmodel");
             for (int r = 5; r <= 8; r++)
                 for (int c = 1; c <= 8; c++) sub[r][c] = 4;
         },
         84, "glacier 5 is located in more than one subbasin:\nFirst cell was found in subbasin "
             "1,\nwhereas the cell in row 5 and col 2 belongs to subbasin 4.000000.\nPlease make "
             "sure that each single glacier belongs to one specific subbasin only."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        MadeUpGlacier g;
        IceFirnSection ice;
        k.change(g, ice);
        int error = 0;
        g.model.Build(SnowSection().Text(), error, ice.Text());
        EXPECT_EQ(error, k.code);
        const std::string console = g.model.TakeConsole();
        EXPECT_NE(console.find(k.message), std::string::npos) << console;
    }
}

TEST(GlacierSetup, StaticMethodsReadTwentyTwoRowsAndNameTheSnowStatistic) {
    SnowModel model(2, 1);
    double** iceFirn = model.AddGrid("ice_firn", 0);
    iceFirn[1][1] = 2;
    IceFirnSection ice;
    ice.method = 1;
    ice.glacName = "glacier.txt";
    ice.statLine = " 1001";
    int error = 0;
    // the section ends at row 22: a following section is not read
    schneemodellklasse* snow =
        model.Build(SnowSection().Text(), error, ice.Text() + "[other]\nx\n");
    ASSERT_EQ(error, 0) << model.TakeConsole();
    EXPECT_NE(snow->fileNames[kSnowOnGlacStatFile].find("glacier_qsgl_.txt"), std::string::npos);
    EXPECT_EQ(snow->codes[kSnowOnGlacStatFile], 1001);
    EXPECT_EQ(snow->firnStack, nullptr);
    EXPECT_NE(model.Grid("melt_from_firn"), nullptr);
    EXPECT_EQ(model.Grid("GlacierMassBalance"), nullptr);
    // a firn cell (value 2) melts firn: DDFfirn * 5 = 25
    model.temperature[1][1] = 5;
    snow->RunTimeStep(24, 1, 7, 2021);
    EXPECT_NEAR(snow->meltFromFirn[1][1], 25, 1e-12);
}

TEST(GlacierSetup, PermafrostMethodTwoIsRefused) {
    SnowModel model(1, 1);
    model.AddGrid("ThawCoeffPermaFrost", 0.2);
    model.AddGrid("PermafrostThawDepth", 0);
    model.AddGrid("root_depth1", 1.5);
    glaciertest::PermafrostSection permafrost;
    permafrost.method = 2;
    int error = 0;
    model.Build(SnowSection().Text(), error, permafrost.Text());
    EXPECT_EQ(error, 80);
    EXPECT_NE(model.TakeConsole().find(
                  "method for permafrost melt must be 1 (alpha*sqrt(time))"),
              std::string::npos);
}

}  // namespace
