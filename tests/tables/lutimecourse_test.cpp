// Time courses of the land-use parameters, worked out by hand from the
// interpolation formula: fix points, altitude shifts, the year end, the start
// fix point of the dynamic phenology, per-cell start times and monthly values.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "tables/evalguard.h"
#include "tables/landuse.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
// Straight line through (x1, y1) and (x2, y2) at x.
double Line(double x1, double y1, double x2, double y2, double x) {
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

struct TimeCourseTest : ::testing::Test {
    TempDir dir;
    CapturedDiag diag{dir};
    landuse_class* table = nullptr;
    ~TimeCourseTest() override { FreeLanduseTable(table); }
    void Read(const std::string& text) {
        TextFile f(dir, text);
        table = ReadLanduseTableBody(diag.get(), f.file, 2);
    }
};

const char* const kTable =
    "3\n"
    // 1: fix points 100, 200, 300 with altitude shifts.
    "7 meadow method = VariableDayCount; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3;\n"
    "  JulDays = 100 200 300; Albedo = 0.2 0.3 0.25; rsc = 50 60 70; LAI = 1 5 3;\n"
    "  Z0 = 0.1 0.2 0.3; VCF = 0.5 0.9 0.7; RootDepth = 0.2 0.6 0.4; AltDep = 0.025 0.025 -0.025;\n"
    "  n-factor = 0.5 0.9 0.7;\n"
    "}\n"
    // 2: single-line entry with monthly resistances 0..110 (January 0, February 10, ...).
    "1 grass 0.2 0 10 20 30 40 50 60 70 80 90 100 110 80 120 240 300 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n"
    // 3: start fix point 2; fix point 3 lies 30 days after the start.
    "3 beech method = DynamicPhenology_1; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  JulDays = 60 -1 30 300; Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0.5 0.5 4 1;\n"
    "  Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";
}  // namespace

TEST(LanduseDates, GregorianDayOfYear) {
    EXPECT_EQ(landuse_class::DateToJulianDay(31, 12, 2000), 366);
    EXPECT_EQ(landuse_class::DateToJulianDay(31, 12, 1900), 365);
    EXPECT_EQ(landuse_class::DateToJulianDay(31, 12, 2100), 365);
    EXPECT_EQ(landuse_class::DateToJulianDay(31, 12, 2004), 366);
    EXPECT_EQ(landuse_class::DateToJulianDay(1, 3, 2004), 61);
    EXPECT_EQ(landuse_class::DateToJulianDay(1, 3, 2001), 60);
    EXPECT_EQ(CodeOf([] { landuse_class::DateToJulianDay(32, 12, 2004); }), 150);
}

TEST_F(TimeCourseTest, FixPointsAltitudeAndYearEnd) {
    Read(kTable);
    const landuse_class& e = table[1];
    cDiagStream* d = diag.get();
    // At 400 m the fix points stay at 100, 200, 300.
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 100, 1, 1, 1, 400), 1);
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 400), 3);
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 250, 1, 1, 1, 400), 4);
    // 1400 m: +25, +25, -25 days (fix points 125, 225, 275).
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 1400), Line(125, 1, 225, 5, 150));
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 250, 1, 1, 1, 1400), Line(225, 5, 275, 3, 250));
    // 0 m: -10, -10, +10 days (fix points 90, 190, 310).
    EXPECT_DOUBLE_EQ(e.VCFByJulianDay(d, 150, 1, 1, 1, 0), Line(90, 0.5, 190, 0.9, 150));
    // 399.5 m with 0.025 days per metre: the shift truncates to 0.
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 399.5), 3);
    // Before the first and after the last fix point: the last one carried to day -66.
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 20, 1, 1, 1, 400), Line(-66, 3, 100, 1, 20));
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 350, 1, 1, 1, 400), Line(-66, 3, 100, 1, 350 - 366));
    // Calendar form: 30 May 2001 is day 150; in 2004 it is day 151.
    EXPECT_DOUBLE_EQ(e.GetAlbedo(d, 30, 5, 2001, 1, 400, 1, 1), Line(100, 0.2, 200, 0.3, 150));
    EXPECT_DOUBLE_EQ(e.GetAlbedo(d, 30, 5, 2004, 1, 400, 1, 1), Line(100, 0.2, 200, 0.3, 151));
    // n-factor: unshifted days.
    EXPECT_DOUBLE_EQ(e.NFactorByJulianDay(d, 250), Line(200, 0.9, 300, 0.7, 250));
    EXPECT_DOUBLE_EQ(e.GetNFactor(d, 1, 1, 2001), Line(-66, 0.7, 100, 0.5, 1 - 0));
}

TEST_F(TimeCourseTest, VegetationPeriodTestsReportFixPointDays) {
    Read(kTable);
    const landuse_class& e = table[1];
    cDiagStream* d = diag.get();
    EXPECT_EQ(e.InVegetationPeriodByJulianDay(d, 200, 1, 1, 1, 400), 200);
    EXPECT_EQ(e.InVegetationPeriodByJulianDay(d, 150, 1, 1, 1, 400), -1);
    EXPECT_EQ(e.InVegetationPeriodByJulianDay(d, 100, 1, 1, 1, 400), -1);   // fix point 1 is before Start
    EXPECT_EQ(e.InVegetationPeriodByJulianDay(d, 340, 1, 1, 1, 400), -1);   // after the last fix point
    EXPECT_EQ(e.EndOfVegetationPeriodByJulianDay(d, 300, 1, 1, 1, 400), 300);
    EXPECT_EQ(e.EndOfVegetationPeriodByJulianDay(d, 299, 1, 1, 1, 400), -1);
    EXPECT_EQ(table[2].InVegetationPeriodByJulianDay(d, 150, 1, 1, 1, 400), 0);   // no Start
}

TEST_F(TimeCourseTest, MonthlyResistancesOfSingleLineEntries) {
    Read(kTable);
    const landuse_class& e = table[2];   // month m holds 10 (m - 1)
    cDiagStream* d = diag.get();
    EXPECT_DOUBLE_EQ(e.GetRsc(d, 15, 3, 2001, 1, 400, 1, 1), 20);
    // 1 April: L = 30, d' = 1 + 31 - 1 = 31.
    EXPECT_DOUBLE_EQ(e.GetRsc(d, 1, 4, 2001, 1, 400, 1, 1), 20.0 * 14 / 30 + 30.0 * 16 / 30);
    // 14 February: common year L = 28, d' = 44; leap year L = 29.
    EXPECT_DOUBLE_EQ(e.GetRsc(d, 14, 2, 2001, 1, 400, 1, 1), 0.0 * -1 / 28 + 10.0 * 29 / 28);
    EXPECT_DOUBLE_EQ(e.GetRsc(d, 14, 2, 2004, 1, 400, 1, 1), 0.0 * 0 / 29 + 10.0 * 29 / 29);
    // 1 March: d' = 1 + February's length - 1.
    EXPECT_DOUBLE_EQ(e.GetRsEvaporation(d, 1, 3, 2001, 1, 400, 1, 1), 10.0 * 18 / 31 + 20.0 * 13 / 31);
    EXPECT_DOUBLE_EQ(e.GetRsEvaporation(d, 1, 3, 2004, 1, 400, 1, 1), 10.0 * 17 / 31 + 20.0 * 14 / 31);
    // 20 December blends towards January (index 13).
    EXPECT_DOUBLE_EQ(e.GetRsc(d, 20, 12, 2001, 1, 400, 1, 1), 110.0 * 26 / 31 + 0.0 * 5 / 31);
    EXPECT_DOUBLE_EQ(e.GetRsInterception(d, 3, 7, 2001, 1, 400, 1, 1), 20);
    EXPECT_EQ(CodeOf([&] { e.GetRsc(d, 1, 13, 2001, 1, 400, 1, 1); }), 154);
}

TEST_F(TimeCourseTest, StartFixPointHoldsUntilTheStartDay) {
    Read(kTable);
    landuse_class& e = table[3];
    cDiagStream* d = diag.get();
    // No start day known: from fix point 1 on the value of fix point 1.
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 100, 1, 1, 1, 400), 0.5);
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 250, 1, 1, 1, 400), 0.5);
    // Start day 120 in the cell's "Pheno_start": fix point 3 at 150.
    double cellRow[2] = {0, 120};
    double& cell = cellRow[1];
    double* row[2] = {nullptr, cellRow};
    double** grid = row;
    double** layersArray[2] = {nullptr, grid};
    e.SetStartDayGrids(layersArray);
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 110, 1, 1, 1, 400), 0.5);
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 135, 1, 1, 1, 400), Line(120, 0.5, 150, 4, 135));
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 200, 1, 1, 1, 400), Line(150, 4, 300, 1, 200));
    // A start day that puts fix point 3 beyond day 366.
    cell = 350;
    EXPECT_EQ(CodeOf([&] { e.LAIByJulianDay(d, 200, 1, 1, 1, 400); }), 152);
    EXPECT_TRUE(diag.Contains("dynamic phenology (method 1 or 2 after TStart) resulted in a Julian day of 380 "
                              "for fix point 3 (JD should be between 1 and 366)"));
    EXPECT_EQ(CodeOf([&] { e.RootDepthByJulianDay(d, 200, 1, 1, 1, 400); }), 152);
    EXPECT_TRUE(diag.Contains("FATAL: Coordinates: i=1, j=1\nLayer=1\nAltitude=400m\nJulday=200\n"
                              "Landuse Code=3\nTStart=-1"));
    e.SetStartDayGrids(nullptr);
}

TEST_F(TimeCourseTest, StartTimesHoldInsteadOfExtrapolating) {
    Read(kTable);
    landuse_class& e = table[1];   // values LAI 1, 5, 3 at fix points 1..3
    e.method = kMethodDynamicPhenology4;
    double q[5] = {0, 100, -1, -1, 0};
    double* cols[2] = {nullptr, q};
    double** rows[2] = {nullptr, cols};
    double*** layersArray[2] = {nullptr, rows};
    e.SetStartTimeStacks(layersArray, 3);
    cDiagStream* d = diag.get();
    // Fix point 2 not yet reached: the value of fix point 1 is held (a straight
    // line towards (-1, 5) would give a negative value at day 150).
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 400), 1);
    q[2] = 200;
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 400), 3);
    q[3] = 300;
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 250, 1, 1, 1, 400), 4);
    // Beyond the last fix point the value stays at it.
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 350, 1, 1, 1, 400), 3);
    // Vegetation period from fix point 2 (Start) while the last reached lies before 3 (Stop).
    EXPECT_EQ(e.InVegetationPeriodByJulianDay(d, 250, 1, 1, 1, 400), 250);
    EXPECT_EQ(e.EndOfVegetationPeriodByJulianDay(d, 300, 1, 1, 1, 400), -1);

    // Method 5: fix point 2 reached by forcing follows the forcing sum.
    e.method = kMethodDynamicPhenology3;
    e.ForcingThreshold = new double[4]{-1, -1, 110, -1};
    double sumRow[2] = {0, 60};
    double& sum = sumRow[1];
    double* sumCols[2] = {nullptr, sumRow};
    double** sumRows[2] = {nullptr, sumCols};
    e.SetForcingSumGrids(sumRows);
    q[0] = 10;
    q[2] = -1;
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 400), (1.0 + 5.0) / 2);
    sum = 500;   // past the threshold before the day is set: held at fix point 2
    EXPECT_DOUBLE_EQ(e.LAIByJulianDay(d, 150, 1, 1, 1, 400), 5);
    e.SetStartTimeStacks(nullptr, 0);
    e.SetForcingSumGrids(nullptr);
}

TEST_F(TimeCourseTest, ParallelRowLoopGivesTheSameGridForAnyThreadCount) {
    Read(kTable);
    const landuse_class& e = table[1];
    const int rows = 64, cols = 50;
    auto evaluate = [&](int threads, std::vector<double>& out, ParallelEvalErrors& errors) {
        out.assign(rows * cols, 0);
        omp_set_num_threads(threads);
#pragma omp parallel for schedule(dynamic)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                LanduseEvalError err;
                double v = 0;
                const double z = 150.0 * r + c;   // up to 9499 m
                const int day = 1 + (r * cols + c) % 366;
                if (e.EvaluateByJulianDay(LanduseParameter::LAI, day, 1, r, c, z, v, err))
                    out[r * cols + c] = v;
                else
                    errors.Record(err);
            }
    };
    // Below 7040 m every evaluation succeeds; the rows above fail with code 152
    // (fix point 2 pushed beyond day 366) without leaving the parallel region.
    std::vector<double> one, eight;
    ParallelEvalErrors e1, e8;
    evaluate(1, one, e1);
    evaluate(8, eight, e8);
    EXPECT_EQ(one, eight);
    EXPECT_EQ(e1.Code(), 152);
    EXPECT_EQ(e8.Code(), 152);
    EXPECT_EQ(CodeOf([&] { e8.ReportAndThrow(diag.get()); }), 152);
    EXPECT_TRUE(diag.Contains("altitude correction resulted in a Julian day of"));
    EXPECT_DOUBLE_EQ(one[0 * cols + 0], e.LAIByJulianDay(diag.get(), 1, 1, 0, 0, 0));
}
