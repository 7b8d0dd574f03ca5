// Silting-up model: the formulas of one cell, a few steps worked out by hand,
// the water balance, tracers, the section and the threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "siltingfixture.h"
#include "setup/hru.h"
#include "surface/siltingup.h"

using namespace surfacetest;

namespace {

// The section of a 60-minute step for zones 1 and 2; method line and tail given.
std::string Section(const std::string& methodLine = "", const std::string& rainPauses = "0.5 0.5",
                    const std::string& tail = "") {
    return "[SiltingUpModel]\n1\n60\n" + methodLine +
           "sdisp.stat 0\nqdsu.stat 0\n"
           "sdisp.asc\n0\nrainpause.asc\n0\nekin.asc\n0\ntsbb.asc\n0\nqdsu.asc\n0\n"
           "1 2\n" +
           rainPauses + "\n0\n" + tail;
}

class Silting : public BasinFixture {
protected:
    // Cell (1,1) tilled land use 1, cell (1,2) never tilled land use 2; the
    // second row is zone 2 (land use 1) and outside the model.
    void Basin(const std::vector<std::vector<double>>& zoneCodes = {{1, 1}, {2, -9999}}) {
        Zones(zoneCodes);
        landuse1 = AddGrid("landuse1", 1);
        landuse1[1][2] = 2;
        cover = AddGrid("vegetation_coverage_degree1", 0);
        AddGrid("soil_types", 1);
        storage = AddGrid("SurfStorSiltingUp", 0);
        water = AddGrid("precipitation", 0);
    }
    int Build(const std::string& section, const std::string& landuseText = TwoLanduses(),
              const std::string& soilText = OneSoil()) {
        ReadTables(landuseText, soilText);
        const std::string path = ControlFile(section);
        int32_t error = 0;
        part.reset(new siltingupclass(
            SURFACETEST_PART_HEAD(error, *this, "SiltingUpModel", path, indexOfCode.data(),
                                  zones.data(), zoneCount, largestCode),
            SURFACETEST_PART_TAIL(*this, nullptr)));
        if (error == 0) part->SelectInputGrid(false);
        return error;
    }
    void TearDown() override {
        if (part) {
            part->ClearTracers();
            part->DeleteModule();
            part.reset();
        }
        BasinFixture::TearDown();
    }
    // One step on 12 April 2001 (day 102: two days after tillage).
    void Step(int64_t hour = 1, int64_t day = 12) { part->RunTimeStep(hour, day, 4, 2001); }
    double G(siltingupclass::ResultGrid g, int r = 1, int c = 1) { return part->grids[g][r][c]; }

    std::unique_ptr<siltingupclass> part;
    double** landuse1 = nullptr;
    double** cover = nullptr;
    double** storage = nullptr;
    double** water = nullptr;
};

// Grain-size index of 50 % sand, 30 % silt, 20 % clay:
// exponent = -1.0969100130080562*0.2 + 2.1003620619491743*0.3 + 5.100385157531412*0.5
//          = 2.960919194748847, K = 10^(0.5 * exponent) = 30.23149312386917.
constexpr double kK = 30.23149312386917;
// Y = 12.2 * K^0.52 * 50^-0.64 = 5.872973193139465 mm/h
constexpr double kY = 5.872973193139465;
// SDISP = 0.013 * 50^-1.03 * K^0.7 * 2^-0.19 = 0.002203587330953315 (TSBB 2 days)
constexpr double kSdisp = 0.002203587330953315;
// 50 mm in an hour: W = 8.73 * log10(50) + 11.89 = 26.722008137853443,
// energy of the step without cover e = 50 * W * 1 h = 1336.1004068926723.
constexpr double kW50 = 26.722008137853443;
constexpr double kE50 = 1336.1004068926723;

}  // namespace

TEST(SiltingFormulas, GrainSizeIndexCapacityAndDisposition) {
    soil_class s;
    s.sand = 0.5, s.silt = 0.3, s.clay = 0.2;
    EXPECT_NEAR(GrainSizeIndex(s), kK, 1e-10);
    const SiltingParameters par;
    EXPECT_NEAR(SiltedCapacity(par, kK, 0.5), kY, 1e-10);
    EXPECT_NEAR(SiltingDisposition(par, kK, 0.5, 2.0), kSdisp, 1e-14);
    EXPECT_EQ(SiltingDisposition(par, kK, 0.5, 0.0), 0.0);
    // V = ((X - Y) exp(-SDISP EKIN) + Y) * 30/60; with EKIN 0 it is X/2.
    EXPECT_DOUBLE_EQ(InfiltrationCapacity(65, kY, kSdisp, 0, 30), 32.5);
}

TEST(SiltingFormulas, RainEnergyPerMmAtItsBounds) {
    struct Case {
        double p, w;
    } cases[] = {{0.0, 0.0},
                 {0.05, 0.0},                        // no rain
                 {10.0, 20.62},                      // 8.73 * 1 + 11.89
                 {50.0, kW50},
                 {76.2, 28.33},                      // heavy rain from here on
                 {200.0, 28.33}};
    for (const Case& c : cases) EXPECT_NEAR(RainEnergyPerMm(c.p), c.w, 1e-12) << c.p;
}

TEST(SiltingFormulas, TimeSinceTillage) {
    const int32_t days[] = {200 - 366, 100, 200};   // [0] = last day - 366
    const int32_t none[] = {-9999};
    struct Case {
        int64_t doy;
        double tsbb;
    } cases[] = {{100, 0.3},          // the tillage day itself
                 {101, 1.0},  {199, 99.0}, {200, 0.3}, {250, 50.0},
                 {50, 50.0 + 166.0}}; // before day 100: from day 200 of last year
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TimeSinceTillage(days, 2, c.doy), c.tsbb) << c.doy;
    EXPECT_EQ(TimeSinceTillage(none, 0, 150), 0.0);
}

// A soil without sand made the negative powers of the sand share infinite
// and the capacity (inf - inf) NaN; the sand share is now bounded below.
TEST(SiltingFormulas, NoSandGivesFiniteValues) {
    const SiltingParameters par;
    const double y = SiltedCapacity(par, 1.0, 0.0);
    const double s = SiltingDisposition(par, 1.0, 0.0, 2.0);
    // Bounded at 0.01 %: Y = 12.2 * 0.01^-0.64, SDISP = 0.013 * 0.01^-1.03 * 2^-0.19
    EXPECT_NEAR(y, 12.2 * std::pow(0.01, -0.64), 1e-9);
    EXPECT_NEAR(s, 0.013 * std::pow(0.01, -1.03) * std::pow(2.0, -0.19), 1e-12);
    for (double ekin : {0.0, 1.0, 1e6}) {
        const double v = InfiltrationCapacity(65, y, s, ekin, 60);
        EXPECT_TRUE(std::isfinite(v)) << ekin;
        const SiltingSplit split = SplitSurfaceWater(100, 0, v, true);
        EXPECT_TRUE(std::isfinite(split.directRunoff));
        EXPECT_DOUBLE_EQ(split.directRunoff + split.infiltrating, 100.0);
    }
}

// Method 1, tilled, vegetation cover 1, 60-minute step, 100 mm: the cover
// takes all energy (EKIN = 0), so V = X * 60/60 = 65 mm and QDSU = 100 - 65.
// The untilled cell keeps its water, with TSBB, EKIN and QDSU 0.
TEST_F(Silting, FullCoverTakesUpTheInitialCapacity) {
    Basin();
    ASSERT_EQ(Build(Section()), 0) << Console();
    EXPECT_EQ(part->method, 1);
    cover[1][1] = cover[1][2] = 1.0;
    water[1][1] = water[1][2] = 100.0;
    Step();
    EXPECT_DOUBLE_EQ(G(siltingupclass::kEkin), 0.0);
    EXPECT_DOUBLE_EQ(G(siltingupclass::kTsbb), 2.0);
    EXPECT_NEAR(G(siltingupclass::kQdsu), 35.0, 1e-12);
    EXPECT_NEAR(water[1][1], 65.0, 1e-12);
    EXPECT_DOUBLE_EQ(water[1][2], 100.0);
    EXPECT_EQ(G(siltingupclass::kQdsu, 1, 2), 0.0);
    EXPECT_EQ(G(siltingupclass::kTsbb, 1, 2), 0.0);
    EXPECT_EQ(G(siltingupclass::kEkin, 1, 2), 0.0);
}

// Three hourly steps of 50, 0 and 50 mm on bare tilled soil (values above):
//  1: RAINPAUSE 0, EKIN = 1336.1004, V = (65 - Y) exp(-SDISP * 1336.1) + Y
//     = 8.985622394262633, QDSU = 50 - V = 41.014377605737366
//  2: dry: RAINPAUSE = 1/24 day, below the minimum 0.5, EKIN kept, QDSU 0
//  3: EKIN = 2 * 1336.1004, V = (65 - Y) exp(-SDISP * 2672.2) + Y
//     = 6.036833707907113, QDSU = 43.963166292092886
// With a minimum pause of 0.01 day the dry hour resets EKIN, and step 3 has
// the values of step 1 again.
TEST_F(Silting, EnergyAccumulatesUntilAPauseReachesTheMinimum) {
    for (const char* pause : {"0.5 0.5", "0.01 0.01"}) {
        SCOPED_TRACE(pause);
        Basin();
        ASSERT_EQ(Build(Section("", pause)), 0) << Console();
        const bool longMinimum = std::string(pause) == "0.5 0.5";
        water[1][1] = 50;
        Step(1);
        EXPECT_NEAR(G(siltingupclass::kSdisp), kSdisp, 1e-14);
        EXPECT_EQ(G(siltingupclass::kRainPause), 0.0);
        EXPECT_NEAR(G(siltingupclass::kEkin), kE50, 1e-9);
        EXPECT_NEAR(G(siltingupclass::kQdsu), 41.014377605737366, 1e-9);
        EXPECT_NEAR(water[1][1], 8.985622394262633, 1e-9);

        water[1][1] = 0;
        Step(2);
        EXPECT_NEAR(G(siltingupclass::kRainPause), 1.0 / 24, 1e-15);
        EXPECT_NEAR(G(siltingupclass::kEkin), longMinimum ? kE50 : 0.0, 1e-9);
        EXPECT_EQ(G(siltingupclass::kQdsu), 0.0);

        water[1][1] = 50;
        Step(3);
        EXPECT_EQ(G(siltingupclass::kRainPause), 0.0);
        EXPECT_NEAR(G(siltingupclass::kEkin), longMinimum ? 2 * kE50 : kE50, 1e-9);
        EXPECT_NEAR(G(siltingupclass::kQdsu),
                    longMinimum ? 43.963166292092886 : 41.014377605737366, 1e-9);
        part->DeleteModule();
        part.reset();
        TearDown();
        SetUp();
    }
}

// With surface routing the surface storage joins the step's water; the total
// is split once and nothing stays stored, so over many steps the water in
// (rain plus what routing puts on the surface) is the water out (infiltrating
// plus QDSU).  Before, the storage kept the total and was counted again.
TEST_F(Silting, WaterBalanceOverManyStepsWithSurfaceStorage) {
    Basin();
    AddGrid("SurfaceRoutingWeights", 1);
    ASSERT_EQ(Build(Section()), 0) << Console();
    double in = 0, out = 0;
    for (int step = 1; step <= 48; ++step) {
        for (int c = 1; c <= 2; ++c) {
            water[1][c] = (step % 5) * 12.5;        // 0 .. 50 mm
            storage[1][c] = (step % 3) * 4.0;       // routed onto the surface
            in += water[1][c] + storage[1][c];
        }
        water[2][1] = 30;
        in += 30;
        Step(step % 24 + 1, 12 + step / 24);
        for (int c = 1; c <= 2; ++c) {
            out += water[1][c] + G(siltingupclass::kQdsu, 1, c);
            EXPECT_EQ(storage[1][c], 0.0);
            EXPECT_GE(G(siltingupclass::kQdsu, 1, c), 0.0);
        }
        out += water[2][1] + G(siltingupclass::kQdsu, 2, 1);
    }
    EXPECT_NEAR(in, out, 1e-9 * in);
    EXPECT_GT(in, 0.0);
}

// Without surface routing the storage is ignored (set to 0) at every step.
TEST_F(Silting, WithoutSurfaceRoutingTheStorageIsCleared) {
    Basin();
    ASSERT_EQ(Build(Section()), 0) << Console();
    cover[1][1] = 1.0;
    water[1][1] = 100.0;
    storage[1][1] = 40.0;
    Step();
    EXPECT_NEAR(G(siltingupclass::kQdsu), 35.0, 1e-12);
    EXPECT_EQ(storage[1][1], 0.0);
}

// A tracer that does not evaporate: 100 mm at concentration 2 bring a mass of
// 200; QDSU = 35 of the 100 mm takes its share 200 * 35/100 = 70 (below the
// limit 35 * max_conc = 3500), flux concentration 70/35 = 2; 130 stay.
TEST_F(Silting, TracerMassLeavesWithTheDirectRunoffShare) {
    Basin();
    AddGrid("concflux_tracer_1_input", 2.0);
    ASSERT_EQ(Build(Section()), 0) << Console();
    tracer_info tracers[2] = {};
    char nameText[] = "cl1", path[] = "", ext[] = "txt";
    tracers[1].name = nameText;
    tracers[1].path = path;
    tracers[1].statext = ext;
    tracers[1].gridext = ext;
    tracers[1].max_conc = 100;
    tracers[1].half_time = -9999;
    int32_t error = 0;
    part->InitTracers(error, 1, tracers, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    cover[1][1] = 1.0;
    water[1][1] = 100.0;
    Step();
    EXPECT_NEAR(part->tracerRecords[1].storageGrid[1][1], 130.0, 1e-10);
    EXPECT_NEAR(part->tracerRecords[1].fluxGrid[1][1], 2.0, 1e-12);
    // limited by max_conc: 35 * 1 = 35 of the mass leaves
    tracers[1].max_conc = 1;
    part->tracerRecords[1].storageGrid[1][1] = 0;
    water[1][1] = 100.0;
    Step(2);
    EXPECT_NEAR(part->tracerRecords[1].storageGrid[1][1], 200.0 - 35.0, 1e-10);
    EXPECT_NEAR(part->tracerRecords[1].fluxGrid[1][1], 1.0, 1e-12);
}

// Method 3: X, Y, Z and W before the energy, V after it.  With cover 0 and
// 50 mm: X = 65, Y = 5, Z = 0.001, W = 20, so EKIN = 50 * 20 = 1000; the
// last expression sees Q = 1000 (not the 0 of before the step):
// V = Q / 100 = 10, QDSU = 50 - 10 = 40.
TEST_F(Silting, ExpressionsRunInTwoParts) {
    Basin();
    const std::string block =
        "SiltingUpExpressions\n{\n X = 65;\n Y = 5 ;\n Z = 0.001;\n W = 20;\n V = Q / 100;\n}\n";
    ASSERT_EQ(Build(Section("3\n", "0.5 0.5", block)), 0) << Console();
    ASSERT_EQ(part->expressions.size(), 5u);
    water[1][1] = 50.0;
    Step();
    EXPECT_DOUBLE_EQ(G(siltingupclass::kSdisp), 0.001);
    EXPECT_DOUBLE_EQ(G(siltingupclass::kEkin), 1000.0);
    EXPECT_NEAR(G(siltingupclass::kQdsu), 40.0, 1e-12);
}

TEST_F(Silting, FailingExpressionEndsTheStepWithCode403) {
    Zones({{1, 1}, {2, 2}});
    landuse1 = AddGrid("landuse1", 1);
    AddGrid("vegetation_coverage_degree1", 0);
    AddGrid("soil_types", 1);
    AddGrid("SurfStorSiltingUp", 0);
    water = AddGrid("precipitation", 10);
    ASSERT_EQ(Build(Section("3\n", "0.5 0.5", "SiltingUpExpressions { X = 1; Y = UNKNOWN; }\n")),
              0)
        << Console();
    int code = 0;
    try {
        Step();
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 403);
    EXPECT_NE(Console().find("in instance SiltingUpModel\nexpression Y=UNKNOWN could not be "
                             "parsed correctly. Parser message: Error"),
              std::string::npos)
        << Console();
}

// An expression that gives no finite value ends the step (403) at the first
// cell, naming the key, the expression as written, the cell, the date and the
// variables it reads.  Step of 60 minutes on 12.4.2001 at hour 1; the soil
// gives no silting parameters, so A and B are 0; cell (2,1) gets 50 mm, so
// P = 50 mm/h there and 0 elsewhere.
TEST_F(Silting, ExpressionWithoutFiniteValueEndsTheStep) {
    struct Case {
        const char* label;
        std::string block;
        std::string fault;   // the text after "the expression "
    };
    const std::string rest = "; Y = 1; Z = 0; W = 0; V = 1; }\n";
    const std::string at11 = ", which is not a number, at the cell of row 1, column 1 on 12.4.2001 1 h";
    const std::vector<Case> cases = {
        {"0/0", "{ X = 0/0" + rest, "\"X = 0/0\" gives nan" + at11 + " (it reads no variable)"},
        {"1/0", "{ X = 1 / 0" + rest, "\"X = 1 / 0\" gives inf" + at11 + " (it reads no variable)"},
        {"LOG(0)", "{ X = LOG(0)" + rest, "\"X = LOG(0)\" gives -inf" + at11 + " (it reads no variable)"},
        {"SQRT(-1)", "{ X = SQRT(-1)" + rest, "\"X = SQRT(-1)\" gives nan" + at11 + " (it reads no variable)"},
        {"EXP(1000)", "{ X = EXP(1000)" + rest, "\"X = EXP(1000)\" gives inf" + at11 + " (it reads no variable)"},
        {"parameters the soil does not give", "{ X = A/B" + rest,
         "\"X = A/B\" gives nan" + at11 + "; its variables: A = 0, B = 0"},
        // V = nan took up no water before: the tilled cell shed nothing
        {"V = 0/0", "{ X = 1; Y = 1; Z = 0; W = 0; V = 0/0; }\n", "\"V = 0/0\" gives nan" + at11 + " (it reads no variable)"},
        {"only where it rains", "{ X = 1 / (P - 50)" + rest,
         "\"X = 1 / (P - 50)\" gives inf, which is not a number, at the cell of row 2, column 1 on "
         "12.4.2001 1 h; its variables: P = 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        Basin();
        ASSERT_EQ(Build(Section("3\n", "0.5 0.5", "SiltingUpExpressions\n" + c.block)), 0) << Console();
        water[2][1] = 50.0;
        int code = 0;
        try {
            Step();
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, 403);
        EXPECT_NE(Console().find("error in control file " + dir + "/model.ctl, [SiltingUpModel], "
                                 "SiltingUpExpressions: the expression " + c.fault),
                  std::string::npos)
            << Console();
    }
}

// The first failing cell is the lowest row, then column, whatever thread
// meets a failing cell first: 1600 cells run on several threads; P = 2 mm/h
// (1/0) in cells (31,2), (12,40) and (12,7).
TEST_F(Silting, FirstFailingCellIsTheSameForAnyThreadCount) {
    const int threadsBefore = omp_get_max_threads();
    std::vector<std::string> messages;
    for (int threads : {1, 4}) {
        TearDown();
        SetUp();
        std::vector<std::vector<double>> codes(40, std::vector<double>(40, 1));
        codes[39].assign(40, 2);
        Zones(codes);
        AddGrid("landuse1", 1);
        AddGrid("vegetation_coverage_degree1", 0);
        AddGrid("soil_types", 1);
        AddGrid("SurfStorSiltingUp", 0);
        water = AddGrid("precipitation", 10);
        water[31][2] = water[12][40] = water[12][7] = 2.0;
        ASSERT_EQ(Build(Section("3\n", "0.5 0.5", "SiltingUpExpressions { X = 1/(P-2); Y = 1; Z = 0; V = 1; }\n")),
                  0)
            << Console();
        omp_set_num_threads(threads);
        int code = 0;
        try {
            Step();
        } catch (int thrown) {
            code = thrown;
        }
        omp_set_num_threads(threadsBefore);
        EXPECT_EQ(code, 403);
        const std::string out = Console();
        const size_t at = out.find("at the cell of");
        ASSERT_NE(at, std::string::npos) << out;
        messages.push_back(out.substr(at, out.find(';', at) - at));
    }
    EXPECT_EQ(messages[0], "at the cell of row 12, column 7 on 12.4.2001 1 h");
    EXPECT_EQ(messages[1], messages[0]);
}

TEST_F(Silting, SectionMethodsAndParameters) {
    // Method 2 reads its own A to H.
    Basin();
    ASSERT_EQ(Build(Section("2\n", "0.5 0.5", "60\n12\n0.5\n-0.6\n0.01\n-1\n0.7\n-0.2\n")), 0)
        << Console();
    EXPECT_EQ(part->method, 2);
    EXPECT_EQ(part->parameters.A, 60.0);
    EXPECT_EQ(part->parameters.H, -0.2);
    EXPECT_EQ(part->minRainPause[2], 0.5);
}

TEST_F(Silting, SubbasinRainPauses) {
    struct Case {
        std::string codes, values;
        std::vector<double> expected;   // positions 1..8
    } cases[] = {{"1 8", "0.4 0.1", {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.1}},
                 {"3 8", "0.4 0.1", {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.1}},
                 {"2\n5 8", "0.2 0.5\n0.8", {0.2, 0.2, 0.2, 0.2, 0.5, 0.5, 0.5, 0.8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        Zones({{1, 2, 3, 4}, {5, 6, 7, 8}});
        AddGrid("landuse1", 1);
        AddGrid("vegetation_coverage_degree1", 0);
        AddGrid("soil_types", 1);
        AddGrid("SurfStorSiltingUp", 0);
        AddGrid("precipitation", 0);
        const std::string section = "[SiltingUpModel]\n1\n60\nsdisp.stat 0\nqdsu.stat 0\n"
                                    "a\n0\nb\n0\nc\n0\nd\n0\ne\n0\n" +
                                    c.codes + "\n" + c.values + "\n0\n";
        ASSERT_EQ(Build(section), 0) << Console();
        for (int z = 1; z <= 8; ++z) EXPECT_EQ(part->minRainPause[z], c.expected[z - 1]) << z;
        part->DeleteModule();
        part.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(Silting, SetUpErrors) {
    struct Case {
        const char* label;
        std::string section;
        const char* grid;   // an extra grid, or null
        int code;
        const char* text;
    } cases[] = {
        {"glacier grid", Section(), "GlacierCodes", 2,
         "Silting-Up module cannot be used when glacier model is active"},
        {"codes stop early", "[SiltingUpModel]\n1\n60\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1\n",
         nullptr, 10, "error reading code[1] for SiltingUpModel\npossible error"},
        {"no such zone", Section("", "0.5 0.5").replace(Section().find("1 2\n"), 4, "1 5 2\n"),
         nullptr, 10, "error! there is no code 5 (from "},
        {"missing pause",
         "[SiltingUpModel]\n1\n60\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1 2\n0.5\n", nullptr, 10,
         "error reading RainPause[2] for SiltingUpModel (minimum rainpause)\npossible error"},
        // 2^32 + 1 was cut to the code 1
        {"code beyond 32 bits",
         "[SiltingUpModel]\n1\n60\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n4294967297 2\n",
         nullptr, 10, "subbasin code is 4294967297, which is above 2147483647"},
        {"code beyond 64 bits",
         "[SiltingUpModel]\n1\n60\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n"
         "1 -99999999999999999999\n",
         nullptr, 10,
         "subbasin code is below -9223372036854775808, which does not fit a 64-bit integer"},
        {"negative pause", Section("", "0.5 -1"), nullptr, 10,
         "[SiltingUpModel]: RainPause[2] is -1, which is below 0"},
        {"pause nan", Section("", "nan 0.5"), nullptr, 10,
         "[SiltingUpModel]: RainPause[1] is nan, which is not a finite number"},
        // a line of blanks is an empty line: it ends the search
        {"a line of blanks before the keyword",
         Section("3\n", "0.5 0.5", " \t\nSiltingUpExpressions {X=1;}\n\n"), nullptr, 402,
         "no SiltingUpExpressios found"},
        {"no opening brace", Section("3\n", "0.5 0.5", "SiltingUpExpressions\nX=1;}\n"), nullptr,
         400, "error looking for opening bracket \"{\""},
        {"no closing brace", Section("3\n", "0.5 0.5", "SiltingUpExpressions {X=1;\nY=2;\n"),
         nullptr, 401, "error looking for closing bracket \"}\""},
        // the next section ends an open block: its brace is not looked for there
        {"no closing brace before the next section",
         Section("3\n", "0.5 0.5", "SiltingUpExpressions {X=1;\nY=2;\n[next_section]\n}\n"),
         nullptr, 401, "error looking for closing bracket \"}\""},
        // method 2: a negative capacity, an exponent that overflows the power law
        {"negative capacity",
         Section("2\n", "0.5 0.5", "60\n-12\n0.5\n-0.6\n0.01\n-1\n0.7\n-0.2\n"), nullptr, 17,
         "parameter B for method 2 (I_inf) is -12, which is below 0"},
        {"huge exponent",
         Section("2\n", "0.5 0.5", "60\n12\n0.5\n1e308\n0.01\n-1\n0.7\n-0.2\n"), nullptr, 17,
         "parameter D for method 2 (I_inf) is 1e+308, which is above 10"},
        {"writecode", "[SiltingUpModel]\n1\n60\ns 0\nq 0\na\nx\n", nullptr, 17,
         "Writegrid for silting-up-disposition-grid, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Basin();
        if (c.grid) AddGrid(c.grid, 1);
        EXPECT_EQ(Build(c.section), c.code);
        EXPECT_NE(Console().find(c.text), std::string::npos) << Console();
        part.reset();
        TearDown();
        SetUp();
    }
}

// The block { X = 1 ; Y = 2 ; Z = 3 } has two expressions: text after the
// last semicolon is not one.
TEST_F(Silting, ExpressionBlockPieces) {
    Basin();
    ASSERT_EQ(Build(Section("3\n", "0.5 0.5", "other line\nSiltingUpExpressions { X = 1 ; Y = 2 ; Z = 3 }\n")),
              0)
        << Console();
    ASSERT_EQ(part->expressions.size(), 2u);
    EXPECT_EQ(part->expressions[0], "X=1");
    EXPECT_EQ(part->expressions[1], "Y=2");
}

// The keyword indented, with tabs, and its brace on a later line: the same
// expressions as written plain.
TEST_F(Silting, ExpressionBlockAsPeopleWriteIt) {
    for (const char* block : {"SiltingUpExpressions\n{\n X = 65;\n Y = 5 ;\n}\n",
                              "  SiltingUpExpressions\n{\n X = 65;\n Y = 5 ;\n}\n",
                              "\tSiltingUpExpressions\t{ X = 65;\n\tY = 5 ;\t}\n",
                              "SiltingUpExpressions\n\n \t\n  {\n X = 65;\n\n Y = 5 ;\n}\n"}) {
        SCOPED_TRACE(block);
        TearDown();
        SetUp();
        Basin();
        ASSERT_EQ(Build(Section("3\n", "0.5 0.5", block)), 0) << Console();
        ASSERT_EQ(part->expressions.size(), 2u);
        EXPECT_EQ(part->expressions[0], "X=65");
        EXPECT_EQ(part->expressions[1], "Y=5");
    }
}

// The cells computed on one thread and on several give the same grids.
TEST_F(Silting, SameResultsOnOneAndSeveralThreads) {
    const int n = 64;   // 64 x 64 cells: enough work for the threads
    std::vector<std::vector<double>> codes(n, std::vector<double>(n, 1));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) codes[r][c] = r < n / 2 ? 1 : 2;
    std::vector<std::vector<double>> results[2];
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : 4);
        Basin(codes);
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= n; ++c) {
                landuse1[r][c] = (r + c) % 3 == 0 ? 2 : 1;
                cover[r][c] = (r % 5) * 0.2;
            }
        ASSERT_EQ(Build(Section()), 0) << Console();
        for (int step = 1; step <= 3; ++step) {
            for (int r = 1; r <= n; ++r)
                for (int c = 1; c <= n; ++c) water[r][c] = (r * c + step) % 60;
            Step(step);
        }
        for (int g = 0; g < siltingupclass::kResultGrids; ++g)
            for (int r = 1; r <= n; ++r)
                results[run].emplace_back(part->grids[g][r] + 1, part->grids[g][r] + n + 1);
        for (int r = 1; r <= n; ++r) results[run].emplace_back(water[r] + 1, water[r] + n + 1);
        part->DeleteModule();
        part.reset();
        TearDown();
        SetUp();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(results[0], results[1]);
}

// With hydrologic response units only master cells are computed; the other
// cells of a unit take the master's values.
TEST_F(Silting, ResponseUnitCellsTakeTheirMastersValues) {
    Basin();
    double** units = AddGrid("HydrologicResponseUnits", 1);
    double** masters = AddGrid("MasterHydrologicResponseUnits", -9999);
    masters[1][1] = 1;   // cell (1,1) is the master of unit 1, every other cell a member
    units[2][2] = -9999;
    HRU list[2] = {};
    ReadTables(TwoLanduses(), OneSoil());
    const std::string path = ControlFile(Section());
    int32_t error = 0;
    part.reset(new siltingupclass(
        SURFACETEST_PART_HEAD(error, *this, "SiltingUpModel", path, indexOfCode.data(),
                              zones.data(), zoneCount, largestCode),
        SURFACETEST_PART_TAIL(*this, list)));
    ASSERT_EQ(error, 0) << Console();
    part->SelectInputGrid(false);
    cover[1][1] = 1.0;
    water[1][1] = 100.0;
    water[1][2] = 7.0;   // never computed: it takes the master's 65 mm
    Step();
    EXPECT_NEAR(G(siltingupclass::kQdsu), 35.0, 1e-12);
    EXPECT_NEAR(G(siltingupclass::kQdsu, 1, 2), 35.0, 1e-12);
    EXPECT_NEAR(water[1][2], 65.0, 1e-12);
    EXPECT_DOUBLE_EQ(G(siltingupclass::kTsbb, 2, 1), 2.0);
}
