// Land-use parameter grids through the year: set-up of the grids, the daily
// update driven day by day, and the dynamic phenology with a constant
// temperature worked out by hand.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "frame/calendar.h"
#include "tables/landuse.h"
#include "tables/lugrids.h"
#include "tables/multilayer.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
// Month of day d of the year; day becomes the day of that month.
int64_t MonthOf(int64_t& day, int64_t year) {
    int64_t month = 1;
    while (day > DaysInMonth(year, month)) {
        day -= DaysInMonth(year, month);
        ++month;
    }
    return month;
}

double Line(double x1, double y1, double x2, double y2, double x) {
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

const char* const kMeadow =
    "7 meadow method = VariableDayCount; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3;\n"
    "  JDVegetationResetForBalance = 1; JDVegetationWriteForBalance = 330;\n"
    "  JulDays = 100 200 300; Albedo = 0.2 0.3 0.25; rsc = 50 60 70; LAI = 1 5 0;\n"
    "  Z0 = 0.1 0.2 0.3; VCF = 0.5 0.9 0.7; RootDepth = 0.2 0.6 0.005; AltDep = 0.025 0.025 -0.025;\n"
    "}\n";

const char* const kBeech =
    "3 beech method = DynamicPhenology_1; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 300;\n"
    "  JulDays = 1 -1 30 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0.5 0.5 4 4;\n"
    "  Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";


// A 2 x 2 model: zone grid, elevation, albedo, temperature and land use.
struct ParameterGridTest : ::testing::Test {
    TempDir dir;
    CapturedDiag diag{dir};
    TestModel model{diag.get(), 2, 2};
    landuse_class* table = nullptr;
    LanduseGrids grids;
    int32_t standardGrids = 0;
    double** zone = nullptr;
    double** elevation = nullptr;
    double** temperature = nullptr;

    ~ParameterGridTest() override { FreeLanduseTable(table); }

    void Build(const std::string& tableText, double landuseCode, bool withAlbedo = true) {
        TextFile f(dir, tableText);
        table = ReadLanduseTableBody(diag.get(), f.file, 2);
        zone = model.table[model.AddGrid("[zone_grid]", 1)].data;
        elevation = model.table[model.AddGrid("[elevation_model]", 400)].data;
        elevation[2][2] = 1400;
        model.AddGrid("landuse", landuseCode);
        if (withAlbedo) model.AddGrid("albedo", 0);
        temperature = model.table[model.AddGrid("temperature", 0)].data;
        grids.SetUpLayers(model, zone, table, nullptr, standardGrids);
    }
    void Generate(int64_t day, int64_t month, int64_t year) {
        grids.GenerateParameterGrids(model, table, zone, elevation, day, month, year, standardGrids);
    }
    // One daily step (hour 24, no step shift) at temperature T.
    void Day(int64_t day, int64_t month, int64_t year, double T) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) temperature[r][c] = T;
        grids.UpdateActualParameters(model, table, zone, elevation, 24, day, month, year, 1440);
    }
};

// The grids of every cell after the daily updates of days 91 to 150 of 2001
// (the vegetation starts within them) on a 100 x 100 model with the given
// thread count; elevations of 400 to 2394 m give every cell its own
// fix-point days.
std::vector<double> ParameterGridsAfterDailyUpdates(int threads) {
    constexpr int kSide = 100;
    TempDir dir;
    CapturedDiag diag{dir};
    TestModel model{diag.get(), kSide, kSide};
    TextFile f(dir, std::string("1\n") + kMeadow);
    landuse_class* table = ReadLanduseTableBody(diag.get(), f.file, 2);
    LanduseGrids grids;
    double** zone = model.table[model.AddGrid("[zone_grid]", 1)].data;
    double** elevation = model.table[model.AddGrid("[elevation_model]", 400)].data;
    for (int r = 1; r <= kSide; ++r)
        for (int c = 1; c <= kSide; ++c) elevation[r][c] = 400 + 2 * ((r * kSide + c) % 998);
    model.AddGrid("landuse", 7);
    model.AddGrid("albedo", 0);
    model.AddGrid("temperature", 10);
    int32_t standardGrids = 0;
    grids.SetUpLayers(model, zone, table, nullptr, standardGrids);
    grids.GenerateParameterGrids(model, table, zone, elevation, 1, 1, 2001, standardGrids);
    omp_set_num_threads(threads);
    for (int64_t d = 91; d <= 150; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        grids.UpdateActualParameters(model, table, zone, elevation, 24, day, month, 2001, 1440);
    }
    std::vector<double> values;
    for (const char* name : {"albedo", "SurfaceEvaporationResistance", "root_depth1",
                             "leaf_area_index1", "vegetation_coverage_degree1",
                             "SurfaceCanopyResistance1", "SurfaceIntercepResistance1",
                             "RoughnessLength1", "VegetationStart1", "VegetationStop1",
                             "VegetationDuration1"}) {
        double** g = model.Grid(name);
        for (int r = 1; r <= kSide; ++r) values.insert(values.end(), g[r] + 1, g[r] + kSide + 1);
    }
    FreeLanduseTable(table);
    return values;
}
}  // namespace

// The daily update runs over rows on the threads: every value is the same
// as on one thread.
TEST(ParameterGridThreads, DailyUpdateGivesTheSameGridsOnAnyThreadCount) {
    const int saved = omp_get_max_threads();
    const std::vector<double> one = ParameterGridsAfterDailyUpdates(1);
    const std::vector<double> four = ParameterGridsAfterDailyUpdates(4);
    omp_set_num_threads(saved);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_TRUE(one == four);
}

TEST_F(ParameterGridTest, AlbedoGridMustExist) {
    Build(std::string("1\n") + kMeadow, 7, false);
    EXPECT_EQ(CodeOf([&] { Generate(1, 1, 2001); }), 12);
    EXPECT_TRUE(diag.Contains(
        "FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
        "standard or variable grid (there, it can be created automatically)"));
}

TEST_F(ParameterGridTest, GridsFollowTheTimeCourseThroughTheYear) {
    Build(std::string("1\n") + kMeadow, 7);
    Generate(1, 1, 2001);
    for (const char* name : {"SurfaceEvaporationResistance", "root_depth1", "leaf_area_index1",
                             "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                             "SurfaceIntercepResistance1", "RoughnessLength1", "VegetationStart1",
                             "VegetationStop1", "VegetationDuration1"})
        EXPECT_NE(model.Grid(name), nullptr) << name;
    EXPECT_EQ(model.Grid("TemperatureAVG"), nullptr);
    EXPECT_EQ(standardGrids, 10);
    double** lai = model.Grid("leaf_area_index1");
    double** albedo = model.Grid("albedo");
    double** root = model.Grid("root_depth1");
    double** start = model.Grid("VegetationStart1");
    double** stop = model.Grid("VegetationStop1");
    double** duration = model.Grid("VegetationDuration1");
    // Start values on 1 January: the last fix point carried to day -66.
    EXPECT_DOUBLE_EQ(lai[1][1], Line(-66, 0, 100, 1, 1));
    EXPECT_DOUBLE_EQ(start[1][1], -1);
    EXPECT_DOUBLE_EQ(stop[1][1], -1);

    for (int64_t d = 1; d <= 365; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, 10);
        // Cell (1,1) at 400 m: fix points 100, 200, 300.
        double expected = d <= 100   ? Line(-66, 0, 100, 1, d)
                          : d <= 200 ? Line(100, 1, 200, 5, d)
                          : d <= 300 ? Line(200, 5, 300, 0, d)
                                     : Line(-66, 0, 100, 1, d - 366);
        ASSERT_NEAR(lai[1][1], std::max(0.0, expected), 1e-12) << d;
        // Cell (2,2) at 1400 m: fix points 125, 225, 275.
        expected = d <= 125 ? Line(-66, 0, 125, 1, d)
                   : d <= 225 ? Line(125, 1, 225, 5, d)
                   : d <= 275 ? Line(225, 5, 275, 0, d)
                              : Line(-66, 0, 125, 1, d - 366);
        ASSERT_NEAR(lai[2][2], std::max(0.0, expected), 1e-12) << d;
        if (d == 150) { EXPECT_DOUBLE_EQ(albedo[1][1], Line(100, 0.2, 200, 0.3, 150)); }
        if (d == 300) { EXPECT_DOUBLE_EQ(root[1][1], 0.01); }   // 0.005 raised to the minimum
        if (d == 199) { EXPECT_DOUBLE_EQ(start[1][1], -1); }
        if (d == 200) { EXPECT_DOUBLE_EQ(start[1][1], 200); }
        if (d == 225) { EXPECT_DOUBLE_EQ(start[2][2], 225); }
        if (d == 1) { EXPECT_EQ(model.table[1].vegreset, 1); }
        if (d == 329) { EXPECT_EQ(model.table[1].vegwrite, 0); }
        if (d == 330) { EXPECT_EQ(model.table[1].vegwrite, 1); }
    }
    EXPECT_DOUBLE_EQ(stop[1][1], 300);
    EXPECT_DOUBLE_EQ(stop[2][2], 275);
    // Steps from the start day up to the day before the stop.
    EXPECT_DOUBLE_EQ(duration[1][1], 100);
    EXPECT_DOUBLE_EQ(duration[2][2], 50);
}

TEST_F(ParameterGridTest, DynamicPhenologyStartsWhenTheForcingSumPassesTheThreshold) {
    Build(std::string("1\n") + kBeech, 3);
    Generate(1, 1, 2001);
    double** phenoStart = model.Grid("Pheno_start1");
    double** forcing = model.Grid("SumOfForcingUnits1");
    double** lai = model.Grid("leaf_area_index1");
    ASSERT_NE(phenoStart, nullptr);
    ASSERT_NE(model.Grid("TemperatureMOVAVG7"), nullptr);
    // At 18.4 degrees above the base temperature a day counts 28.4 / 2 = 14.2
    // units: 7 days from day 60 give 99.4, the 8th 113.6 > 100, so day 67.
    const double T = 5 + 18.4;
    for (int64_t d = 1; d <= 100; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, T);
        if (d == 59) { EXPECT_DOUBLE_EQ(forcing[1][1], 0); }
        if (d == 66) {
            EXPECT_DOUBLE_EQ(phenoStart[1][1], -1);
            EXPECT_NEAR(forcing[1][1], 7 * 14.2, 1e-9);
            EXPECT_DOUBLE_EQ(lai[1][1], 0.5);
        }
        if (d == 67) { EXPECT_DOUBLE_EQ(phenoStart[1][1], 67); }
        if (d == 80) { EXPECT_NEAR(lai[1][1], Line(67, 0.5, 97, 4, 80), 1e-12); }
    }
}

TEST_F(ParameterGridTest, PhenologyDayFollowsTheDatesOwnYear) {
    Build(std::string("1\n") + kBeech, 3);
    table[1].FStar = 10;   // the first forcing day starts the season
    table[1].DP1_t1_dorm = 61;
    Generate(1, 1, 2004);
    double** phenoStart = model.Grid("Pheno_start1");
    Day(1, 1, 2004, 23.4);
    Day(29, 2, 2004, 23.4);   // day 60
    EXPECT_DOUBLE_EQ(phenoStart[1][1], -1);
    Day(1, 3, 2004, 23.4);    // day 61 in a leap year
    EXPECT_DOUBLE_EQ(phenoStart[1][1], 61);
}

TEST_F(ParameterGridTest, SuppliedPhenologyGridsWithoutStacksGetTheirStacks) {
    TextFile f(dir, std::string("1\n") + kLarch);
    table = ReadLanduseTableBody(diag.get(), f.file, 2);
    zone = model.table[model.AddGrid("[zone_grid]", 1)].data;
    elevation = model.table[model.AddGrid("[elevation_model]", 400)].data;
    model.AddGrid("landuse", 6);
    model.AddGrid("albedo", 0);
    temperature = model.table[model.AddGrid("temperature", 0)].data;
    const int32_t movavg = model.AddGrid("TemperatureMOVAVG7", 0);
    const int32_t starts = model.AddGrid("MultipleStartTimes1", 0);
    grids.SetUpLayers(model, zone, table, nullptr, standardGrids);
    Generate(1, 1, 2001);
    ASSERT_NE(model.table[movavg].stack, nullptr);
    EXPECT_EQ(model.table[movavg].levels, 8);
    ASSERT_NE(model.table[starts].stack, nullptr);
    EXPECT_GE(model.table[starts].levels, 6);
    // Start times of the new stack: the fix-point days (no altitude shift at 400 m).
    EXPECT_DOUBLE_EQ(model.table[starts].stack[1][1][3], 30);
    EXPECT_DOUBLE_EQ(model.table[starts].stack[1][1][4], 280);
    Day(1, 1, 2001, 4);
    Day(2, 1, 2001, 8);
    // Second day: the mean of two daily means.
    EXPECT_DOUBLE_EQ(model.table[movavg].data[1][1], 6);
    EXPECT_DOUBLE_EQ(model.table[movavg].stack[1][1][2], 4);
    EXPECT_DOUBLE_EQ(model.table[movavg].stack[1][1][1], 8);
}

namespace {
const char* const kOak =
    "4 oak method = DynamicPhenology_2; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 300;\n"
    "  DP2_t0_dorm = 300; DP2_t1_dorm = 30; DP2_T_Bf = 4; DP2_T_Bc = 3; DP2_Par_a = 200;\n"
    "  DP2_Par_b = -0.01;\n"
    "  JulDays = 1 -1 30 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0.5 0.5 4 4;\n"
    "  Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";

const char* const kCrop =
    "5 crop method = DynamicPhenology_3; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  JulDays = 1 120 240 366; ForcingThreshold = -1 200 400 -1;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0 2 4 0; Z0 = 1 1 1 1;\n"
    "  VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";

}  // namespace

TEST_F(ParameterGridTest, ChillingSetsTheThresholdOnTheDayBeforeForcing) {
    Build(std::string("1\n") + kOak, 4);
    Generate(1, 1, 2001);
    EXPECT_FALSE(table[1].TStart_fixed);   // cleared by the chilling grid of a fresh run
    double** chill = model.Grid("SumOfChillingUnits1");
    double** fstar = model.Grid("FStar_ForcingThreshold1");
    // At DP2_T_Bc every day of the dormancy (d < 30) counts one chilling unit.
    for (int64_t d = 1; d <= 31; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, 3.0);
        if (d == 28) { EXPECT_DOUBLE_EQ(fstar[1][1], 0); }
        if (d == 29) {
            EXPECT_DOUBLE_EQ(chill[1][1], 29);
            EXPECT_DOUBLE_EQ(fstar[1][1], 200 * std::exp(-0.01 * 29));
        }
    }
    EXPECT_DOUBLE_EQ(chill[1][1], 29);
    EXPECT_DOUBLE_EQ(fstar[1][1], 200 * std::exp(-0.01 * 29));
}

TEST_F(ParameterGridTest, FixPointsReachedOneByOneByForcing) {
    Build(std::string("1\n") + kCrop, 5);
    Generate(1, 1, 2001);
    const int32_t index = model.FindGrid("MultipleStartTimes1");
    ASSERT_GT(index, 0);
    double* q = model.table[index].stack[1][1];
    EXPECT_DOUBLE_EQ(q[1], 1);
    EXPECT_DOUBLE_EQ(q[2], -1);   // waits for its forcing sum
    double** lai = model.Grid("leaf_area_index1");
    // 10 degree days a day from day 2 on (day 1 is the reset): the sum reaches
    // 200 on day 21 and 400 on day 41.
    for (int64_t d = 1; d <= 45; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, 15.0);
        if (d == 20) { EXPECT_DOUBLE_EQ(q[2], -1); }
        if (d == 21) { EXPECT_DOUBLE_EQ(q[2], 21); EXPECT_DOUBLE_EQ(q[0], 200); }
        // Day 30: sum 290, half way... from 200 to 400 it moves LAI from 2 to 4.
        if (d == 30) { EXPECT_DOUBLE_EQ(lai[1][1], 2 + 2 * (290 - 200) / 200.0); }
        if (d == 41) { EXPECT_DOUBLE_EQ(q[3], 41); EXPECT_DOUBLE_EQ(q[0], 400); }
    }
}

TEST_F(ParameterGridTest, LeafFallStartsOnTheFifthColdDay) {
    std::string larch = kLarch;
    larch.replace(larch.find("DP4_SPSLF = 3"), 13, "DP4_SPSLF = 4");
    Build("1\n" + larch, 6);
    Generate(1, 1, 2001);
    double* q = model.table[model.FindGrid("MultipleStartTimes1")].stack[1][1];
    double** leafFall = model.Grid("StartDayOfLeaveFall");
    double** phenoStart = model.Grid("Pheno_start1");
    // Warm until day 209, then 0 degrees.  Forcing from day 40 counts 16 units a
    // day against the threshold DP4_Par_a = 50 (no cold days): start on day 43,
    // which places fix point 2 there and fix point 3 30 days later.
    // The seven-day mean falls below 8 degrees on day 214 (5.71); the fifth such
    // day, 218, starts the leaf fall.
    for (int64_t d = 1; d <= 230; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, d < 210 ? 20.0 : 0.0);
        if (d == 43) { EXPECT_DOUBLE_EQ(phenoStart[1][1], 43); }
        if (d == 217) { EXPECT_DOUBLE_EQ(leafFall[1][1], 0); }
    }
    EXPECT_DOUBLE_EQ(leafFall[1][1], 218);
    EXPECT_DOUBLE_EQ(q[2], 43);
    EXPECT_DOUBLE_EQ(q[3], 73);
    EXPECT_DOUBLE_EQ(q[4], 218);
    EXPECT_DOUBLE_EQ(q[5], 366 + 218 - 280);
}

TEST_F(ParameterGridTest, EveryLayerHasItsOwnGrids) {
    TextFile f(dir, std::string("2\n") + kMeadow + kBeech);
    table = ReadLanduseTableBody(diag.get(), f.file, 2);
    TextFile m(dir, "1\n50 mixed { Landuse_Layers = 7, -9999; }\n", "ml.txt");
    multilayer_landuse_class* ml = ReadMultilayerLanduseBody(diag.get(), m.file);
    zone = model.table[model.AddGrid("[zone_grid]", 1)].data;
    elevation = model.table[model.AddGrid("[elevation_model]", 400)].data;
    model.AddGrid("landuse", 50);
    model.AddGrid("albedo", 0);
    temperature = model.table[model.AddGrid("temperature", 0)].data;
    grids.SetUpLayers(model, zone, table, ml, standardGrids);
    ASSERT_EQ(grids.layers.count, 2);
    Generate(30, 5, 2001);   // day 150
    double** lai1 = model.Grid("leaf_area_index1");
    double** lai2 = model.Grid("leaf_area_index2");
    ASSERT_TRUE(lai1 && lai2);
    EXPECT_NE(model.Grid("Pheno_start2"), nullptr);
    EXPECT_DOUBLE_EQ(lai1[1][1], 3);          // meadow at day 150
    EXPECT_DOUBLE_EQ(lai2[1][1], -9999);      // empty second layer
    EXPECT_DOUBLE_EQ(model.Grid("RoughnessLength2")[1][1], -9999);
    Day(31, 5, 2001, 10);
    EXPECT_DOUBLE_EQ(lai1[1][1], 1 + 4 * 51 / 100.0);
    EXPECT_DOUBLE_EQ(lai2[1][1], -9999);
    FreeMultilayerTable(ml);
}

TEST_F(ParameterGridTest, DroughtStressRaisesTheForcing) {
    std::string beech = kBeech;
    beech.replace(beech.find("HReduDry = 3;"), 13, "HReduDry = 50; StressFactorDynPhen = 0.5;");
    Build("1\n" + beech, 3);
    model.AddGrid("MeanThetaInRootZone", 100);   // half way from HReduDry to 150: factor 0.5
    Generate(1, 1, 2001);
    double** forcing = model.Grid("SumOfForcingUnits1");
    for (int64_t d = 1; d <= 60; ++d) {
        int64_t day = d;
        const int64_t month = MonthOf(day, 2001);
        Day(day, month, 2001, 5 + 18.4);
    }
    EXPECT_NEAR(forcing[1][1], 14.2 * (1 + 0.5 * 0.5), 1e-12);
}

// A season that starts late puts the fix point 30 days after the start
// beyond the year.  The daily update raises the fault of the first such cell
// in row order with the messages of the evaluation that needs the fix-point
// days first; with no evaluation needing them there is no fault.
TEST_F(ParameterGridTest, LateSeasonStartEndsTheDailyUpdateAtTheFirstFaultyCell) {
    const std::string fixPointMessage =
        "---ERROR--\ndynamic phenology (method 1 or 2 after TStart) resulted in a Julian day of "
        "369 for fix point 3 (JD should be between 1 and 366)";
    const std::string coordinates =
        "Coordinates: i=1, j=2\nLayer=1\nAltitude=400m\nJulday=339\nLanduse Code=3\nTStart=-1";
    struct Case {
        const char* internalParameters;
        bool fault;
        bool withCoordinates;   // the root depth is the first course evaluated
    } const cases[] = {
        {"11111111", true, false},   // albedo first
        {"01000000", true, true},    // root depth only
        {"00000000", false, false},  // nothing needs the fix-point days
    };
    const int saved = omp_get_max_threads();
    for (const Case& k : cases)
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(k.internalParameters) + " on " + std::to_string(threads));
            TempDir caseDir;
            CapturedDiag caseDiag{caseDir};
            TestModel caseModel{caseDiag.get(), 2, 2};
            std::string beech = kBeech;
            beech.replace(beech.find("F* = 100; DP1_t1_dorm = 60;"), 27,
                          "F* = 10; DP1_t1_dorm = 339;");
            beech.replace(beech.find("JDReset_TStart = 1; maxStartJDforDP1 = 300;"), 43,
                          std::string("JDReset_TStart = 338; maxStartJDforDP1 = 366; "
                                      "useInternalParameters = ") +
                              k.internalParameters + ";");
            TextFile f(caseDir, "1\n" + beech);
            landuse_class* beechTable = ReadLanduseTableBody(caseDiag.get(), f.file, 2);
            double** caseZone = caseModel.table[caseModel.AddGrid("[zone_grid]", 1)].data;
            double** caseElevation = caseModel.table[caseModel.AddGrid("[elevation_model]", 400)].data;
            caseModel.AddGrid("landuse", 3);
            caseModel.AddGrid("albedo", 0);
            double** T = caseModel.table[caseModel.AddGrid("temperature", 0)].data;
            LanduseGrids caseGrids;
            int32_t count = 0;
            caseGrids.SetUpLayers(caseModel, caseZone, beechTable, nullptr, count);
            caseGrids.GenerateParameterGrids(caseModel, beechTable, caseZone, caseElevation, 3, 12,
                                             2001, count);   // day 337
            // Day 338 resets the season; on day 339 cell (1,1) stays too cold
            // to start and the other three start.
            omp_set_num_threads(threads);
            caseGrids.UpdateActualParameters(caseModel, beechTable, caseZone, caseElevation, 24,
                                             4, 12, 2001, 1440);
            T[1][1] = -30;
            T[1][2] = T[2][1] = T[2][2] = 23.4;
            const int code = CodeOf([&] {
                caseGrids.UpdateActualParameters(caseModel, beechTable, caseZone, caseElevation,
                                                 24, 5, 12, 2001, 1440);
            });
            omp_set_num_threads(saved);
            const std::string text = caseDiag.Text();
            EXPECT_EQ(code, k.fault ? 152 : 0);
            EXPECT_DOUBLE_EQ(caseModel.Grid("Pheno_start1")[1][2], 339);
            const size_t at = text.find(fixPointMessage);
            EXPECT_EQ(at != std::string::npos, k.fault) << text;
            if (at != std::string::npos) {
                EXPECT_EQ(text.find(fixPointMessage, at + 1), std::string::npos) << text;
            }
            EXPECT_EQ(text.find(coordinates) != std::string::npos, k.withCoordinates) << text;
            EXPECT_EQ(text.find("Coordinates: i=2"), std::string::npos) << text;
            FreeLanduseTable(beechTable);
        }
}
