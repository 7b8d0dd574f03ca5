// Set-up of the soil model on a 3 x 3 grid: the start profile against the
// van Genuchten curve worked out by hand, the per-subbasin block with its
// grouping, conversions and faults, the lower heat boundary, maximum pumping,
// the external groundwater table, lake cells, response units and river links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "frame/writtenforms.h"
#include "soilfixture.h"

using namespace soiltest;

namespace {

// van Genuchten with alpha 2 1/m, n 2 (m 0.5), theta_s 0.45, theta_r 0.05.
double Theta(double suction) {
    return 0.05 + 0.4 / std::sqrt(1.0 + (2.0 * suction) * (2.0 * suction));
}

// Column of the default set-up: four layers of 0.2 m, ini_gw_level 2, so
// k = floor(3 / 2) + 1 = 2 layers lie above the table, which sits on top of
// layer 3, 0.4 m below the surface.  Layer 1 (middle 0.1 m deep) lies 0.3 m
// above it, layer 2 (middle 0.3 m) 0.1 m above it.
const double kTheta1 = Theta(0.3);   // 0.05 + 0.4 / sqrt(1.36) = 0.392997
const double kTheta2 = Theta(0.1);   // 0.05 + 0.4 / sqrt(1.04) = 0.442232

}  // namespace

TEST_F(SoilSetupTest, StartProfileIsInEquilibriumWithTheTableTheScanSets) {
    ASSERT_EQ(Build(), 0) << Console();
    const double z0 = 500;   // cell (1, 1)
    // geodetic heads: bottoms of the layers
    for (int j = 0; j <= 4; j++) EXPECT_NEAR(At("geodetic_heads", 1, 1, j), z0 - 0.2 * j, 1e-12);
    // water contents: two layers on the retention curve, two saturated
    EXPECT_NEAR(At("theta", 1, 1, 0), 0.45, 1e-12);
    EXPECT_NEAR(At("theta", 1, 1, 1), kTheta1, 1e-9);
    EXPECT_NEAR(At("theta", 1, 1, 2), kTheta2, 1e-9);
    EXPECT_NEAR(At("theta", 1, 1, 3), 0.45, 1e-12);
    EXPECT_NEAR(At("theta", 1, 1, 4), 0.45, 1e-12);
    // the scan: layer 3 is the uppermost saturated layer (layer 2 stays below
    // 0.9995 x 0.45), so the table lies on its top, 0.4 m below the surface;
    // the table layer is layer 2, the deepest one that is not saturated
    EXPECT_EQ(At("groundwater_level", 1, 1), 2);
    EXPECT_NEAR(At("groundwater_distance", 1, 1), -0.4, 1e-12);
    EXPECT_NEAR(At("Theta_in_GWLEVEL", 1, 1), kTheta2, 1e-9);
    // equilibrium: the hydraulic head of every unsaturated layer equals the
    // elevation of that table, so no water moves between them
    EXPECT_NEAR(At("hydraulic_heads", 1, 1, 1), z0 - 0.4, 1e-9);
    EXPECT_NEAR(At("hydraulic_heads", 1, 1, 2), z0 - 0.4, 1e-9);
    // saturated layers: the middle of the layer (no suction)
    EXPECT_NEAR(At("hydraulic_heads", 1, 1, 3), z0 - 0.5, 1e-9);
    EXPECT_NEAR(At("hydraulic_heads", 1, 1, 0), z0, 1e-12);
    // the cell outside the model
    EXPECT_EQ(At("theta", 3, 3, 2), ND);
    EXPECT_EQ(At("groundwater_level", 3, 3), ND);
    // slope 9 degrees in radians with the model's pi
    EXPECT_NEAR(At("tangens_beta", 2, 2), 9 * 3.141592653 / 180, 1e-15);
    // start-up lines: every cell holds 0.2 x (theta1 + theta2 + 0.45 + 0.45)
    const double column = 0.2 * (kTheta1 + kTheta2 + 0.9);   // 0.347046 m
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "mean soil water content for all cells at model-start: %lf m^3/m^2\n", column);
    const std::string log = frametest::ReadFile(dir.File("modell_0.log"));
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("mean soil water content for partly or completely glacierized cells at "
                       "model-start: 0.000000 m^3/m^2\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(Says("compiled at")) << Console();
    EXPECT_TRUE(Says("There was no flow travel time grid")) << Console();
}

TEST_F(SoilSetupTest, ColumnStartedAtRestStaysAtRest) {
    // no input, no demand, no base flow (Q0 = 0): the start profile is in
    // equilibrium with its table, so the first steps move no water
    section.block = "1 2\n12 12\n24 24\n1 1\n100 100\n0 0\n0.5 0.5\n";
    AddStandardGrids();
    AddGrid("gw_storage_coeff_1", {0});
    ASSERT_EQ(Build(), 0) << Console();
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    for (int stepNo = 1; stepNo <= 3; stepNo++) {
        part->BeginStep(24, stepNo, 1, 2020);
        part->RunTimeStep(24, stepNo, 1, 2020);
        part->EndStep(24, stepNo, 1, 2020);
    }
    // (a table at the middle of layer 3 instead would pull water down by a
    // head difference of 0.1 m, changing the contents by about 1e-2 a day;
    // what remains here is the solver's tolerance)
    EXPECT_NEAR(At("theta", 1, 1, 1), kTheta1, 1e-7);
    EXPECT_NEAR(At("theta", 1, 1, 2), kTheta2, 1e-7);
    EXPECT_NEAR(At("theta", 1, 1, 3), 0.45, 1e-12);
    EXPECT_NEAR(At("groundwater_distance", 1, 1), -0.4, 1e-7);
    EXPECT_NEAR(part->GetQg()[0][1], 0, 1e-12);
    EXPECT_NEAR(part->GetQg()[0][2], 0, 1e-12);
    // the aquifer's storage coefficient follows the table layer 2:
    // theta_s - field capacity = 0.45 - theta(3.45)
    EXPECT_NEAR(At("gw_storage_coeff_1", 1, 1), 0.45 - Theta(3.45), 1e-9);
}

TEST_F(SoilSetupTest, ReadTableDepthSetsTheLayersAboveIt) {
    // readgrid 2: a read table 0.5 m deep leaves layers 1 and 2 (bottoms 0.2
    // and 0.4 m) above it, layer 3 (bottom 0.6 m) reaches below it; the read
    // distance stays as read.
    section.readgrid = 2;
    const std::string path = dir.File("gwst.asc");
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n"
               "-0.5 -0.5 -0.5\n-0.5 -0.5 -0.5\n-0.5 -0.5 -9999\n",
               f);
    std::fclose(f);
    // a table below the column never makes the reference layer lie past it
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_NEAR(At("theta", 1, 1, 1), kTheta1, 1e-9);
    EXPECT_NEAR(At("theta", 1, 1, 2), kTheta2, 1e-9);
    EXPECT_NEAR(At("groundwater_distance", 1, 1), -0.5, 1e-12);
}

TEST_F(SoilSetupTest, SubbasinParametersAreGroupedAndConverted) {
    // subbasins 2, 5 and 9; the codes row lists 2 and 9, so 5 copies 2
    zone = {2, 2, 5, 2, 5, 9, 9, 9, ND};
    section.block =
        "2 9 # first and last\n"
        "0.0005 2\n"      // kelsqd h: below 0.001 h -> 0.06 min; 2 h -> 120 min
        "3 0.001\n"       // kelsqi h: 180 min; 0.001 h is kept -> 0.06 min
        "1.5 2.5\n"       // flussdichte as read
        "4 -1\n"          // kelsqlat: 1/4; negative -> 0
        "100 200\n0.2 0.3\n";
    ASSERT_EQ(Build(), 0) << Console();
    ASSERT_EQ(part->subbasinCount, 3);
    const double* kd = part->GetKelsqd();
    const double* ki = part->GetKelsqi();
    ASSERT_NE(kd, nullptr);
    EXPECT_DOUBLE_EQ(kd[1], 0.06);
    EXPECT_DOUBLE_EQ(kd[2], 0.06);   // subbasin 5 copies the converted value of 2
    EXPECT_DOUBLE_EQ(kd[3], 120.0);
    EXPECT_DOUBLE_EQ(ki[1], 180.0);
    EXPECT_DOUBLE_EQ(ki[3], 0.06);
    EXPECT_DOUBLE_EQ(part->flussdichte[2], 1.5);
    EXPECT_DOUBLE_EQ(part->kelsqlat[1], 0.25);
    EXPECT_DOUBLE_EQ(part->kelsqlat[3], 0.0);
    EXPECT_DOUBLE_EQ(part->Q0[2], 100.0);
    EXPECT_DOUBLE_EQ(part->SR_Anteil[3], 0.3);
    EXPECT_DOUBLE_EQ(part->subbasinCodes[2], 5.0);
    EXPECT_STREQ(part->GetStorageFileName(), "storage.txt_0");
}

TEST_F(SoilSetupTest, FaultsOfTheSubbasinBlockStopTheSetUp) {
    const std::string hint = "\npossible error by using the same parameters\nfor groups";
    struct Case {
        const char* label;
        const char* block;
        const char* message;
        bool hint = true;
        bool head = true;   // in the block's own frame (a range check has its own)
    };
    // subbasins 2, 5 and 9
    const Case cases[] = {
        // the codes row: the control file, its line and the rule, no template
        {"unknown code", "2 7 9\n", "[unsatzon_model]: there is no subbasin of code 7 in the zone grid ",
         false, false},
        {"code above the largest", "2 10\n", "there is no subbasin of code 10 in the zone grid ",
         false, false},
        {"first subbasin missing (later rows would shift)", "5 9\n1 1\n",
         "[unsatzon_model]: the subbasin codes must ascend from the smallest code 2 to the largest "
         "code 9, but code 5 comes first; the codes row names the smallest subbasin code 2, then "
         "in ascending order every code with values of its own, up to the largest code 9 (a "
         "subbasin not named takes the values of the next smaller code named)",
         false, false},
        {"codes not ascending", "2 5 2 9\n",
         "the subbasin codes must ascend from the smallest code 2 to the largest code 9, but "
         "code 2 follows 5",
         false, false},
        {"codes row broken off", "2 5 end\n",
         "the codes row ends after code 5 before the largest code 9", false, false},
        // 2^32 + 2 was cut to the code 2
        {"code beyond 32 bits", "4294967298 5 9\n",
         "[unsatzon_model]: subbasin code is 4294967298, which is above 2147483647", false, false},
        {"code beyond 64 bits", "2 5 99999999999999999999\n",
         "[unsatzon_model]: subbasin code is above 9223372036854775807, which does not fit a "
         "64-bit integer",
         false, false},
        {"a value missing", "2 9\n1 1\n1 1\n1 1\n1 x\n", "error reading kelsqlat[9] for unsatzon_model"},
        {"kelsqlat 0", "2 9\n1 1\n1 1\n1 1\n0 1\n1 1\n1 1\n",
         "kelsqlat[2] for unsatzon_model is 0: the recession constant of base flow must not be 0",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Release();
        console.str("");
        zone = {2, 2, 5, 2, 5, 9, 9, 9, ND};
        for (int i = 1; i < kMemoryGridFull; i++)
            if (table[i].name) host->ReleaseGrid(i);
        section.block = c.block;
        EXPECT_EQ(Build(), 10);
        EXPECT_TRUE(Says(c.message)) << Console();
        EXPECT_EQ(Says("\n-----------------error------------\n"), c.head) << Console();
        EXPECT_EQ(Says(hint), c.hint) << Console();
    }
}

TEST_F(SoilSetupTest, ChecksOfTheModelSection) {
    struct Case {
        const char* label;
        void (*change)(ModelSection&, std::string& soil);
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"control row", [](ModelSection& s, std::string&) { s.controlPoint = "4 1"; }, 8,
         "row index (4) for output-cell must be between 1 and 3 (Input as row col) or 0 0 "},
        {"control column", [](ModelSection& s, std::string&) { s.controlPoint = "1 -1"; }, 9,
         "column index (-1) for output-cell must be between 1 and 3 (Input as row col) "},
        {"method", [](ModelSection& s, std::string&) { s.methode = 4; }, 91,
         "invalid method (4)\npossible values are:\n 2 for Finite Differences with fixed "
         "timestep\n 3 for Finite Differences with dynamically calculated timestep\n"},
        {"missing value", [](ModelSection& s, std::string&) { s.kSatClay = "x"; }, 17,
         "soil.ctl,  k_sat. for clay  ; unsatzon_modelnot found!"},
        {"ini_gw_level 1", [](ModelSection& s, std::string&) { s.iniGwLevel = "1"; }, 10,
         "ini_gw_level (1) must be greater than 1"},
        {"one layer", [](ModelSection&, std::string& soil) { soil = SoilTableText(1); }, 10,
         "the soil column has 1 layer(s), but at least 2 are needed"},
        {"no minimum step", [](ModelSection& s, std::string&) {
             s.methode = 3;
             s.dynamicEntries = "0\nsubsteps.stat 0\nsubsteps.asc\n0\n";
         }, 10, "dParameterMinStep must be greater than 0 (read 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Release();
        console.str("");
        section = ModelSection();
        soilText = SoilTableText();
        c.change(section, soilText);
        FreeSoilTable(soil);
        EXPECT_EQ(Build(), c.code);
        EXPECT_TRUE(Says(c.message)) << Console();
    }
}

// The constants of "[heat_transfer]" have the ranges of their meaning; a
// latent heat of 1e308 or a negative conductivity went into the heat flow.
TEST_F(SoilSetupTest, HeatConstantsOutsideTheirRangeEndTheSetUp) {
    const struct {
        int line;   // of the constant among the nineteen, from 0
        const char* value;
        const char* says;
    } cases[] = {
        {0, "1e308", "[heat_transfer]: dTModLowBoundBase is 1e+308, which is above 100"},
        {4, "-0.58", "[heat_transfer]: dTModLamDrySoil is -0.58, which is not above 0"},
        {11, "1e308", "[heat_transfer]: dTModLatHeat is 1e+308, which is above 1e+09"},
        {14, "2", "[heat_transfer]: dTModSEForStat is 2, which is above 1"},
        {17, "-1", "[heat_transfer]: dTModNFactorFreezing is -1, which is below 0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        std::vector<std::string> constants = {"12",   "-0.007", "800",  "1500", "0.58",
                                              "1e-10", "0.5562", "2.33", "4187", "1940",
                                              "2090", "334000", "1000", "1.22", "0.5",
                                              "60",   "1800",   "1",    "1"};
        constants[static_cast<size_t>(k.line)] = k.value;
        std::string heat = "1\n1\n0\n0\n";
        for (const std::string& c : constants) heat += c + "\n";
        heat += "temper.txt\nthaw.stat 0\ntemper.stk\n0\nthaw.asc\n0\n";
        extraSections = {{"heat_transfer", heat}};
        AddStandardGrids();
        AddGrid("temperature", {5});
        EXPECT_EQ(Build(), 17);
        EXPECT_TRUE(Says(k.says)) << Console();
        Release();
    }
}

TEST_F(SoilSetupTest, HeatStepBoundsTuningAndPermafrost) {
    // heat transfer with a shortest step of 0 would never end its sub-steps
    const std::string heat =
        "1\n1\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n2090\n334000\n"
        "1000\n1.22\n0.5\n";
    const std::string outputs = "1800\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stk\n0\nthaw.asc\n0\n";
    extraSections = {{"heat_transfer", heat + "0\n" + outputs}};
    AddStandardGrids();
    AddGrid("temperature", {5});
    EXPECT_EQ(Build(), 10);
    EXPECT_TRUE(Says("dTModShortestStep must be greater than 0 (read 0)")) << Console();

    // valid bounds: the lower boundary is 12 - 0.007 x elevation and written
    Release();
    extraSections = {{"heat_transfer", heat + "60\n" + outputs},
                     // a key named in a line's comment is no key of that line
                     {"unsatzon_tuning", "  max_iterations = 250   more than max_error allows\n"
                                         "\tmax_error=0.0001\n\n  free text after the list\n"}};
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_NEAR(At("T_Lower_Boundary_Condition", 1, 1), 12 - 0.007 * 500, 1e-12);   // 8.5
    EXPECT_NEAR(At("T_Lower_Boundary_Condition", 2, 3), 12 - 0.007 * 550, 1e-12);   // 8.15
    EXPECT_TRUE(frametest::FileExists(dir.File("T_Lower_Boundary_Condition")));
    EXPECT_DOUBLE_EQ(part->max_iterations, 250);
    EXPECT_DOUBLE_EQ(part->max_error, 0.0001);
    EXPECT_DOUBLE_EQ(part->reduced_k_sat, 1e-9);
    EXPECT_EQ(At("Soil_Temperature_Stack", 1, 1, 2), 0);
    // the first step starts the profile between the air (5 degrees) and the
    // lower boundary (8.5 at cell (1,1)) by depth: layer 1's middle lies at
    // 0.1 of the 0.8 m column, A = 0.125: 8.5 x 0.125 + 5 x 0.875 = 5.4375;
    // layer 4 (A = 0.875): 8.5 x 0.875 + 5 x 0.125 = 8.0625
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    part->BeginStep(24, 1, 1, 2020);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 0), 8.5, 1e-12);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 1), 5.4375, 1e-12);
    EXPECT_NEAR(At("Soil_Temperature_Stack", 1, 1, 4), 8.0625, 1e-12);
    EXPECT_EQ(At("Soil_Temperature_Stack", 3, 3, 1), ND);
}

TEST_F(SoilSetupTest, PermafrostEntryIsReadWhenItsGridsExist) {
    AddStandardGrids();
    for (const char* g : {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"})
        AddGrid(g, {0});
    extraSections = {{"permafrost", "1\n5\n100\nthaw.stat 0\n2e-9\n"}};
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_DOUBLE_EQ(part->reduced_k_sat, 2e-9);
    EXPECT_NE(part->permafrostThawGrid, nullptr);
}

TEST_F(SoilSetupTest, MaximumPumpingIsTheDrainableWaterBelowTheTable) {
    irrigation = new irrigation_rule[2]();
    irrigation[0].code = 1;
    irrigation[1].method = 1;
    irrigation[1].psi_dry = 3.45;
    irrigation[1].psi_wet = 0.3;
    AddStandardGrids();
    AddGrid("irrigation_codes", {1});
    ASSERT_EQ(Build(), 0) << Console();
    part->ComputeMaxPumping();
    // table layer g = 3, n = 4: only layer 3 counts (layer n never does):
    // 1000 x 0.2 x (0.45 - theta(3.45)); theta(3.45) = 0.05 + 0.4 / sqrt(1 + 6.9^2)
    const double expected = 1000 * 0.2 * (0.45 - Theta(3.45));   // 68.5257 mm
    EXPECT_NEAR(At("Max_Pumping", 2, 2), expected, 1e-9);
    EXPECT_EQ(At("Max_Pumping", 3, 3), ND);
    // thresholds of the rule in layer 2
    EXPECT_NEAR(At("SBLOW_grid", 1, 1), Theta(3.45), 1e-9);
    EXPECT_NEAR(At("SBHIGH_grid", 1, 1), Theta(0.3), 1e-9);
    // relative root-zone moisture: root depth 0.3 m holds 0.2 x theta1 +
    // 0.1 x theta2, divided by the root depth
    EXPECT_NEAR(At("SB_1_grid", 1, 1), (0.2 * kTheta1 + 0.1 * kTheta2) / 0.3, 1e-9);
    EXPECT_EQ(At("ETR2ETP", 1, 1), 1);
    EXPECT_EQ(part->configurationTag, "+ir,");
}

TEST_F(SoilSetupTest, ExternalTableCountsExactlyTheWaterItMoves) {
    ASSERT_EQ(Build(), 0) << Console();
    const double fc = Theta(3.45);
    // (1,1): surface 500, table 499.6 on top of layer 3.
    // (1,2): a table above the surface fills layers 1..3 to saturation.
    // (1,3): a table below the column drains layer 3 to field capacity; the
    //        lowest layer drains too, down to the column bottom.
    // (2,1): no external value: nothing changes.
    double** ext = Data("GWTableExtern");
    ext[1][1] = 499.7;   // rises 0.1 m into layer 2 (top 499.8, bottom 499.6)
    ext[1][2] = 512.0;   // 2 m above the surface 510
    ext[1][3] = 500.0;   // below the column bottom 520 - 0.8 = 519.2
    ext[2][1] = ND;
    double before[4][4][5];
    for (int r = 1; r <= 3; r++)
        for (int c = 1; c <= 3; c++)
            for (int j = 0; j <= 4; j++) before[r][c][j] = At("theta", r, c, j);
    part->ApplyExternalGWTable(0);
    auto stored = [&](int r, int c) {
        double sum = 0;
        for (int j = 1; j <= 4; j++) sum += (At("theta", r, c, j) - before[r][c][j]) * 0.2;
        return 1000 * sum;
    };
    // (1,1): layer 2 rises by (0.45 - theta2) x 0.1 m -> theta2 + (0.45 - theta2) / 2
    EXPECT_NEAR(At("theta", 1, 1, 2), kTheta2 + (0.45 - kTheta2) * 0.1 / 0.2, 1e-12);
    EXPECT_NEAR(At("Balance", 1, 1), 1000 * (0.45 - kTheta2) * 0.1, 1e-9);
    EXPECT_NEAR(At("groundwater_distance", 1, 1), -0.3, 1e-9);
    // (1,2): the table layer becomes 1, no layer above saturation, and the
    // balance is the water the column really took up
    EXPECT_EQ(At("groundwater_level", 1, 2), 1);
    for (int j = 1; j <= 4; j++) EXPECT_LE(At("theta", 1, 2, j), 0.45 + 1e-15);
    EXPECT_NEAR(At("Balance", 1, 2), 1000 * 0.2 * ((0.45 - kTheta1) + (0.45 - kTheta2)), 1e-9);
    EXPECT_NEAR(At("Balance", 1, 2), stored(1, 2), 1e-9);
    EXPECT_NEAR(At("groundwater_distance", 1, 2), 2.0, 1e-9);
    // (1,3): drained to field capacity in layers 3 and 4, table at the bottom
    EXPECT_NEAR(At("theta", 1, 3, 3), fc, 1e-12);
    EXPECT_NEAR(At("theta", 1, 3, 4), fc, 1e-12);
    EXPECT_NEAR(At("Balance", 1, 3), -1000 * 2 * 0.2 * (0.45 - fc), 1e-9);
    EXPECT_NEAR(At("Balance", 1, 3), stored(1, 3), 1e-9);
    EXPECT_EQ(At("groundwater_level", 1, 3), 4);
    EXPECT_NEAR(At("GWTableExtern", 1, 3), 519.2, 1e-9);
    EXPECT_EQ(At("baseflow", 1, 3), 0);
    // (2,1) untouched, (3,3) outside the model
    EXPECT_EQ(At("Balance", 2, 1), 0);
    EXPECT_NEAR(At("theta", 2, 1, 2), kTheta2, 1e-9);
    EXPECT_EQ(At("Balance", 3, 3), ND);
    // an unchanged table moves nothing
    ext[1][1] = At("groundwater_distance", 1, 1) + 500;
    part->ApplyExternalGWTable(0);
    EXPECT_NEAR(At("Balance", 1, 1), 0, 1e-12);
}

TEST_F(SoilSetupTest, LakeMethodTwoLowersTheSurfaceUnderTheColumn) {
    section.pond = 1;
    AddStandardGrids();
    AddGrid("max_ponding_storage", {0.05});   // m, 50 mm after set-up
    AddGrid("lake_codes", {ND, ND, ND, ND, 1, ND, ND, ND, ND});
    extraSections = {{"lake_model", "1\n2\n"}};
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_DOUBLE_EQ(At("max_ponding_storage", 1, 1), 50);
    // the lake cell (2,2): surface 540 lowered by 0.05 m; the column hangs
    // from the lowered surface
    EXPECT_NEAR(At("[elevation_model]", 2, 2), 539.95, 1e-9);
    EXPECT_NEAR(At("geodetic_heads", 2, 2, 0), 539.95, 1e-9);
    EXPECT_NEAR(At("geodetic_heads", 2, 2, 4), 539.95 - 0.8, 1e-9);
    // initialised: saturated down to layer n - 1, table at the surface
    for (int j = 1; j <= 3; j++) EXPECT_NEAR(At("theta", 2, 2, j), 0.45, 1e-12);
    EXPECT_NEAR(At("theta", 2, 2, 4), 0.45, 1e-12);
    EXPECT_EQ(At("groundwater_distance", 2, 2), 0);
    EXPECT_EQ(At("groundwater_level", 2, 2), 1);
    EXPECT_EQ(At("slope_angle", 2, 2), 0);
    EXPECT_EQ(At("tangens_beta", 2, 2), 0);
    EXPECT_NEAR(At("hydraulic_heads", 2, 2, 1), 539.95 - 0.1, 1e-9);
    // other cells keep their surface
    EXPECT_EQ(At("[elevation_model]", 1, 1), 500);
    EXPECT_EQ(part->configurationTag, "+po,");
}

TEST_F(SoilSetupTest, LakeSetUpFaults) {
    AddStandardGrids();
    AddGrid("lake_codes", {1});
    extraSections = {{"lake_model", "1\n2\n"}};
    EXPECT_EQ(Build(), 215);   // lakes without ponding
    EXPECT_TRUE(Says("pond_use must be set in unsatzon_model")) << Console();
    Release();
    section.pond = 1;
    AddGrid("max_ponding_storage", {0.05});
    extraSections = {{"lake_model", "1\n3\n"}};
    EXPECT_EQ(Build(), 215);
    EXPECT_TRUE(Says("Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)."))
        << Console();
}

TEST_F(SoilSetupTest, ResponseUnitOutsideTheTableEndsTheSetUp) {
    hruCount = 3;   // placeholder and units 1, 2
    hrus = static_cast<HRU*>(std::calloc(3, sizeof(HRU)));
    hrus[1] = HRU{1, nullptr, 1, 1};
    hrus[2] = HRU{2, nullptr, 2, 2};
    AddStandardGrids();
    AddGrid("HydrologicResponseUnits", {1, 1, 2, 1, 2, 2, 1, 3, ND});
    AddGrid("MasterHydrologicResponseUnits", {1, ND, ND, ND, 2, ND, ND, ND, ND});
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_EQ(CodeOf([&] { part->CheckResponseUnits(hruCount); }), 1032);
    EXPECT_TRUE(Says("the hydrologic response unit 3 of the cell at row 3, column 2 is outside "
                     "the table of hydrologic response units (1 to 2)"))
        << Console();
}

TEST_F(SoilSetupTest, RunoffArraysAndRiverRecords) {
    ASSERT_EQ(Build(), 0) << Console();
    // before the tracer set-up the arrays do not exist: a wiring fault
    EXPECT_EQ(CodeOf([&] { part->GetQg(); }), 57);
    EXPECT_TRUE(Says("Qg not initialized (may be, tracer module not linked? -> programmers error!)"));
    int32_t error = -1;
    TracerList tracers(2, dir.path() + "/");
    AddGrid("concflux_tracer_1_input", {0.0});
    AddGrid("concflux_tracer_2_snow_model", {0.0});
    part->InitTracers(error, 2, tracers.table(), registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    // two tracers: rows 0..2 of subbasins 0..2; the initial total runoff is
    // the base flow of a table 0.4 m deep: Q0 x exp(-0.4 x kelsqlat) with
    // Q0 = 5 and kelsqlat = 1 / 100, so 5 x exp(-0.004) = 4.98004 mm
    double** qg = part->GetQg();
    for (int s = 1; s <= 2; s++) EXPECT_NEAR(qg[0][s], 5 * std::exp(-0.004), 1e-12);
    EXPECT_NEAR(At("baseflow", 2, 2), 5 * std::exp(-0.004), 1e-12);
    for (int t = 1; t <= 2; t++)
        for (int s = 0; s <= 2; s++) EXPECT_EQ(qg[t][s], 0);
    EXPECT_NE(part->GetQBb(), nullptr);
    EXPECT_NE(part->GetQD(), nullptr);
    EXPECT_NE(part->GetQI(), nullptr);
    EXPECT_EQ(part->GetRiverflowTable(), nullptr);   // groundwater flow off
}

TEST_F(SoilSetupTest, RiverLinksAreCheckedOnceAtSetUp) {
    section.interaction = 2;
    AddStandardGrids();
    for (const char* g : {"river_depth", "river_width", "kolmation"}) AddGrid(g, {1});
    AddGrid("river_links", {1, ND, 2, ND, 7, ND, ND, ND, ND});
    ASSERT_EQ(Build(), 0) << Console();
    part->groundwaterFlowOn = 1;
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    EXPECT_EQ(error, 199);
    EXPECT_TRUE(Says("There is a river link \"7\" from the river link grid\n")) << Console();

    // valid links: the records exist, one per subbasin, zeroed
    Release();
    Data("river_links")[2][2] = 2;
    ASSERT_EQ(Build(), 0) << Console();
    part->groundwaterFlowOn = 1;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    ASSERT_NE(part->GetRiverflowTable(), nullptr);
    EXPECT_EQ(part->GetRiverflowTable()[2].infiltm3s, 0);
    EXPECT_TRUE(HasGrid("river_infiltration"));
    EXPECT_EQ(At("river_exfiltration", 1, 1), 0);
    EXPECT_EQ(part->configurationTag, "+srf2,");
}

TEST_F(SoilSetupTest, SwitchedOffPartAnswersNull) {
    section.head = "0\n1440\n";
    ASSERT_EQ(Build(), 0) << Console();
    EXPECT_EQ(part->GetQg(), nullptr);
    EXPECT_EQ(part->GetQBb(), nullptr);
    EXPECT_EQ(part->GetKelsqd(), nullptr);
    EXPECT_EQ(part->GetStorageFileName(), nullptr);
    EXPECT_EQ(part->GetRiverflowTable(), nullptr);
    part->SetSurfaceRoutingActive(1);
    part->SetDumpMode(true, false);
    EXPECT_EQ(part->surface_routing_active, 1);
    EXPECT_EQ(part->dump_mode, 1);
    EXPECT_FALSE(HasGrid("theta"));
}

TEST(SoilGlacierFile, ImmoMarkBeforeTheLastDotOrAtTheEnd) {
    EXPECT_EQ(GlacierChangeFileName("sb2.stat"), "sb2_immo.stat");
    EXPECT_EQ(GlacierChangeFileName("out/a.b/sb2.x.stat"), "out/a.b/sb2.x_immo.stat");
    EXPECT_EQ(GlacierChangeFileName("out/a.b/sb2"), "out/a.b/sb2_immo");
    EXPECT_EQ(GlacierChangeFileName("sb2"), "sb2_immo");
}

TEST_F(SoilSetupTest, ControlPointFileThatCannotBeCreatedEndsTheSetUp) {
    section.controlPoint = "2 2";
    outputDir = "/nonexistent-flumo-dir/";
    EXPECT_EQ(Build(), 62);
    EXPECT_TRUE(Says("error opening file for hydraulic head (single point) \n-> check disk "
                     "space or user rights\nerror opening /nonexistent-flumo-dir/"))
        << Console();
    EXPECT_TRUE(Says(": No such file or directory")) << Console();
}

// Conductivities, the tuning of the soil-water iteration and the permafrost
// conductivity have the ranges of their meaning: a conductivity is at least 0
// and below 10 m/s (gravel stays below 1 m/s), the iteration limit below a
// million (a run needing more would not finish).
TEST_F(SoilSetupTest, SoilNumbersOutsideTheirRangeEndTheSetUp) {
    const struct {
        const char* label;
        std::function<void(ModelSection&, std::vector<std::pair<std::string, std::string>>&)>
            change;
        const char* says;
    } cases[] = {
        {"negative clay conductivity",
         [](ModelSection& s, auto&) { s.kSatClay = "-1e-8"; },
         "[unsatzon_model]: k_sat. for clay is -1e-08, which is below 0"},
        {"clay conductivity 1e308", [](ModelSection& s, auto&) { s.kSatClay = "1e308"; },
         "[unsatzon_model]: k_sat. for clay is 1e+308, which is above 10"},
        // a pond flag of -1 let a lake run without its ponding grid (SIGSEGV)
        {"pond flag -1", [](ModelSection& s, auto&) { s.pond = -1; },
         "[unsatzon_model]: pond parameter of is -1, which is below 0"},
        {"max_iterations 1e308",
         [](ModelSection&, auto& extra) {
             extra = {{"unsatzon_tuning", "max_iterations = 1e308\n\n"}};
         },
         "[unsatzon_tuning]: max_iterations is 1e+308, which is above 1e+06"},
        {"max_error nan",
         [](ModelSection&, auto& extra) { extra = {{"unsatzon_tuning", "max_error = nan\n\n"}}; },
         "[unsatzon_tuning]: max_error is nan, which is not a finite number"},
        // the empty line ends the section: a key line after it would not
        // be read
        {"a key after the empty line",
         [](ModelSection&, auto& extra) {
             extra = {{"unsatzon_tuning", "max_error = 0.001\n\nmax_iterations = 50\n"}};
         },
         "[unsatzon_tuning]: the line \"max_iterations = 50\" stands after the empty line"},
        {"a key misspelt",
         [](ModelSection&, auto& extra) { extra = {{"unsatzon_tuning", "max_eror = 0.001\n\n"}}; },
         "[unsatzon_tuning]: \"max_eror\" is no key (did you mean max_error?)"},
        {"negative permafrost conductivity",
         [](ModelSection&, auto& extra) {
             extra = {{"permafrost", "1\n5\n100\nthaw.stat 0\n-2e-9\n"}};
         },
         "[permafrost]: reduced k_sat (in m/s) is -2e-09, which is below 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Release();
        console.str("");
        section = ModelSection();
        extraSections.clear();
        c.change(section, extraSections);
        AddStandardGrids();
        for (const char* g : {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"})
            AddGrid(g, {0});
        EXPECT_EQ(Build(), 17);
        EXPECT_TRUE(Says(c.says)) << Console();
    }
}

// The tuning section as people write it reads as its plain form: notes after
// the values, empty lines before its first line, tabs, Windows line ends.
// (An empty line among its lines ends it; see the refusals above.)
TEST_F(SoilSetupTest, TuningSectionAsPeopleWriteItReadsAsPlain) {
    const std::string plain = "max_iterations = 250\nmax_error = 0.0001\n";
    std::vector<frametest::WrittenForm> forms;
    for (const frametest::WrittenForm& form : frametest::WrittenForms(plain))
        if (form.label.find("before each line") == std::string::npos &&
            form.label != "all at once")
            forms.push_back(form);
    forms.push_back({"empty lines before the first line", "\n \t\n" + plain});
    for (const frametest::WrittenForm& form : forms) {
        SCOPED_TRACE(form.label);
        Release();
        console.str("");
        section = ModelSection();
        extraSections = {{"unsatzon_tuning", form.text + "\n"}};
        AddStandardGrids();
        ASSERT_EQ(Build(), 0) << Console();
        EXPECT_DOUBLE_EQ(part->max_iterations, 250);
        EXPECT_DOUBLE_EQ(part->max_error, 0.0001);
    }
}
