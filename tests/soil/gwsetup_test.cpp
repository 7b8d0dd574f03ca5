// Set-up of the groundwater model: the errors of "[groundwater_flow]" and of
// the aquifer grids, the pond flag, the start grids, the sweep-limit warning,
// the control-point file, the step's flow output and the tracers per layer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/tracerlist.h"
#include "gwfixture.h"

namespace gwtest {
namespace {

struct ErrorCase {
    const char* label;
    std::string control;     // control row and column
    bool zeroStorage;
    int code;
    const char* message;
};

TEST_F(GwTest, SetUpErrorsStopWithTheirCodeAndText) {
    const ErrorCase cases[] = {
        {"row -1", "-1 0", false, 8,
         "in modul groundwater_flow:\nrow index (-1) for output-cell must be between 1 "
         "and 3 (Input as row col) or 0 0 "},
        {"row beyond the grid", "4 1", false, 8, "row index (4) for output-cell"},
        {"column beyond the grid", "1 4", false, 9,
         "in modul groundwater_flow:\ncolumn index (4) for output-cell must be between 1 "
         "and 3 (Input as row col) "},
        {"storage coefficient 0", "0 0", true, 17,
         "the storage coefficient of layer 2 (grid gw_storage_coeff_2) at row 2, column 3 must "
         "be greater than 0 (read 0)"},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.label);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.control = k.control;
        AddStandardGrids(2);
        if (k.zeroStorage) Grid("gw_storage_coeff_2")[2][3] = 0;
        EXPECT_EQ(Build(), k.code);
        EXPECT_TRUE(Says(k.message)) << console.str();
    }
}

// The section's numbers have the ranges of their meaning: at most a million
// sweeps in a step (a run needing more would not finish), a tolerance of at
// least 0 and at most a thousand aquifer layers.
TEST_F(GwTest, NumbersOutsideTheirRangeEndTheSetUp) {
    const struct {
        const char* label;
        std::function<void(GwSection&)> change;
        const char* says;
    } cases[] = {
        {"maxiter 2147483647", [](GwSection& s) { s.maxiter = 2147483647; },
         "[groundwater_flow]: maxiter is 2147483647, which is above 1000000"},
        {"negative tolerance", [](GwSection& s) { s.maxerror = "-1e-10"; },
         "[groundwater_flow]: maxerror_allowed is -1e-10, which is below 0"},
        {"1001 layers", [](GwSection& s) { s.layers = 1001; },
         "[groundwater_flow]: number of layers is 1001, which is above 1000"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section = GwSection();
        k.change(section);
        AddStandardGrids(2);
        EXPECT_EQ(Build(), 17);
        EXPECT_TRUE(Says(k.says)) << console.str();
    }
}

TEST_F(GwTest, LakeEntriesAndStartFiles) {
    struct Case {
        const char* label;
        int gridRead;
        bool lakeGrid;
        std::string pondLine, lakeSection;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"lake grid without section", 0, true, "1", "", 17, "[lake_model]; (EOF)not found!"},
        {"lakes without pond flag", 0, true, "0", "[lake_model]\n1\n1\n", 214,
         "pond_use must be set in groundwater_flow\nfor using the [lake_model]"},
        {"lakes without pond grid", 0, true, "1", "[lake_model]\n1\n1\n", 28,
         "LAKE-grid was found, but no POND-Grid."},
        {"lake method 3", 0, true, "1", "[lake_model]\n1\n3\n", 214,
         "Lake initialization method (3) not valid."},
        {"lake flow control 0", 0, true, "1", "[lake_model]\n0\n", 0, "Use-Pond-Flag is 1"},
        {"start heads from missing files", 1, false, "", "", 21, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.gridRead = k.gridRead;
        section.pondLine = k.pondLine;
        extraText = k.lakeSection;
        AddStandardGrids(2);
        if (k.lakeGrid) AddGrid("lake_codes", {ND});
        if (std::string(k.label) == "lake method 3") AddGrid("ponding_storage", {0});
        EXPECT_EQ(Build(), k.code) << console.str();
        EXPECT_TRUE(Says(k.message)) << console.str();
    }
}

// Start heads read from grids lie where a land surface can (-1000 to 9000
// m): an export's void (-32768) would send the sweeps to their limit every
// step.
TEST_F(GwTest, ReadStartHeadsOutsideTheLevelRangeEndTheSetUp) {
    auto grid = [&](const std::string& name, double centre) {
        std::ostringstream text;
        text << "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize " << cellSize
             << "\nnodata_value -9999\n";
        for (int r = 1; r <= 3; r++)
            text << "100 " << (r == 2 ? centre : 100) << " 100\n";
        WriteControl(name, text.str());
    };
    const struct {
        const char* label;
        double head1;
        int code;
        const char* message;
    } cases[] = {
        {"void", -32768, 19,
         "error in grid head1.asc: gw_head_1 at column 2, row 2 is -32768, which is below -1000"},
        {"at the highest level", 9000, 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.gridRead = 1;
        for (const char* name : {"head1_old.asc", "head2.asc", "head2_old.asc"}) grid(name, 100);
        grid("head1.asc", k.head1);
        AddStandardGrids(2);
        EXPECT_EQ(Build(), k.code) << console.str();
        EXPECT_TRUE(Says(k.message)) << console.str();
    }
}

TEST_F(GwTest, FixedRelaxationFactorIsKeptBelowTwo) {
    section.sor = "1.95";
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(part->sorParameter, kGwMaxRelaxation);
    EXPECT_TRUE(Says("in modul groundwater_flow: sor-parameter 1.95 is reduced to 1.9"))
        << console.str();
}

// A fixed factor lies below 2, where the sweeps diverge, and is not so small
// that the sweeps hardly move the heads: 1e-300 ran every step to the sweep
// limit with 60 times the processor time and status 0.  0 and below select
// the automatic factor.
TEST_F(GwTest, FixedRelaxationFactorOutsideItsRangeEndsTheSetUp) {
    const struct {
        const char* sor;
        const char* says;
    } cases[] = {
        {"2", "is 2, which is not below 2"},
        {"2.5", "is 2.5, which is not below 2"},
        {"1e-300", "is 1e-300, which is below 0.1"},
        {"0.05", "is 0.05, which is below 0.1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sor);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.sor = k.sor;
        EXPECT_EQ(Build(), 17);
        EXPECT_TRUE(Says(k.says)) << console.str();
    }
    for (const char* sor : {"0.1", "-1", "0"}) {
        SCOPED_TRACE(sor);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.sor = sor;
        EXPECT_EQ(Build(), 0) << console.str();
    }
}

TEST_F(GwTest, SweepLimitWithoutConvergenceIsReported) {
    section.maxiter = 1;
    section.maxerror = "1e-12";
    AddStandardGrids(2);
    Grid("gw_boundary_fix_q_2")[2][2] = -1e-5;
    ASSERT_EQ(Build(), 0);
    RunSteps(1);
    EXPECT_EQ(part->iterationCounter, 1);
    EXPECT_TRUE(Says("in modul groundwater_flow: layer 2 did not converge in 1 sweeps "
                     "(largest head change "))
        << console.str();
    // the cell of the largest change is the pumped one
    EXPECT_TRUE(Says(" m at row 2, column 2, allowed 1e-12 m)")) << console.str();
}

// A time weight below 0.5 lets the heads of long steps grow without bound
// (1e-320 reached 5e25 m); it is refused at set-up with the section's code.
TEST_F(GwTest, TimeWeightOutsideTheStableRangeIsRefused) {
    const struct {
        const char* alpha;
        int code;
        const char* says;
    } cases[] = {
        {"1e-320", 17, "[groundwater_flow]: alpha (the time weight of the implicit scheme) is "},
        {"0.49", 17, "is 0.49, but it must lie between 0.5 and 1"},
        {"1.01", 17, "is 1.01, but it must lie between 0.5 and 1"},
        {"-1", 17, "is -1, but it must lie between 0.5 and 1"},
        {"nan", 17, "[groundwater_flow]: alpha is nan, which is not a finite number"},
        {"0.5", 0, ""},
        {"1", 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.alpha);
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.alpha = k.alpha;
        EXPECT_EQ(Build(), k.code);
        EXPECT_TRUE(Says(k.says)) << console.str();
    }
}

// A head that is not finite cannot be iterated back to a sound one: the run
// ends, naming layer and cell.
TEST_F(GwTest, HeadThatIsNotFiniteEndsTheRun) {
    AddStandardGrids(2);
    Grid("gw_boundary_fix_q_2")[1][1] = 1e308;
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(CodeOf([&] { RunSteps(1); }), 67);
    EXPECT_TRUE(Says("in modul groundwater_flow: the hydraulic head of layer 2 at row 1, column "
                     "1 is inf, which is not a finite number"))
        << console.str();
}

TEST_F(GwTest, ProgressLineReportsTheSweeps) {
    // a level aquifer: one sweep changes nothing, the automatic factor stays 1
    reportHours = 24;
    ASSERT_EQ(Build(), 0);
    RunSteps(1);
    // (the largest change of the sweep is rounding noise, below maxerror_allowed)
    for (const char* start :
         {"GWlevel 1, MPI-rank 0, Steps 1 err ", "GWlevel 2, MPI-rank 0, Steps 1 err "}) {
        const size_t at = console.str().find(start);
        ASSERT_NE(at, std::string::npos) << console.str();
        const std::string line = console.str().substr(at, console.str().find('\n', at) - at);
        EXPECT_LT(std::stod(line.substr(std::strlen(start))), 1e-10) << line;
        EXPECT_NE(line.find(", SOR 1, osc. at 0 points (av: 0, max 0)"), std::string::npos) << line;
    }
}

TEST_F(GwTest, PondFlagVariants) {
    struct Case {
        const char* line;
        bool pondGrid;
        int flag, index;
        const char* info;
    };
    const Case cases[] = {
        {"", false, 0, -1, "no POND-Grid will be used because Use-Pond-Flag is not present"},
        {"0", false, 0, 0, "Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model"},
        {"1", false, 1, -1, "POND-Grid was not found --> no PONDs will be used in GW-Model"},
        {"1", true, 1, 1, "POND-Grid was found --> PONDs will be used in GW-Model"},
        // the flag line as people write it: indented, after an empty line,
        // with a comment after the flag
        {"   1", true, 1, 1, "POND-Grid was found --> PONDs will be used in GW-Model"},
        {"\n1", true, 1, 1, "POND-Grid was found --> PONDs will be used in GW-Model"},
        {"1   pond flag: 1 = ponds", true, 1, 1,
         "POND-Grid was found --> PONDs will be used in GW-Model"},
        {"\t0\tno ponds", false, 0, 0, "Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model"},
        {"\n", false, 0, -1, "no POND-Grid will be used because Use-Pond-Flag is not present"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("flag line '") + k.line + "'");
        TearDown();
        hostGrids.clear();
        console.str("");
        SetUp();
        section.pondLine = k.line;
        AddStandardGrids(2);
        if (k.pondGrid) AddGrid("ponding_storage", {0});
        ASSERT_EQ(Build(), 0) << console.str();
        EXPECT_EQ(part->usePondFlag, k.flag);
        EXPECT_EQ(part->pondGridIndex > 0 ? 1 : part->pondGridIndex, k.index);
        EXPECT_TRUE(Says(k.info)) << console.str();
        // the per-layer lines after the flag were read in full
        EXPECT_STREQ(part->layers[1].headName, "head1.asc");
        EXPECT_STREQ(part->layers[2].balanceName, "bal2.asc");
    }
}

TEST_F(GwTest, StartGridsFollowTheSoilAndTheLayerStack) {
    section.layers = 1;
    AddStandardGrids(1);   // one layer: no leakage grid is looked up
    Grid("aquifer_thickness_1")[1][1] = 3;
    Grid("aquifer_thickness_1")[1][2] = ND;
    Grid("groundwater_distance")[2][2] = 0;
    AddGrid("ponding_storage", {250});
    section.pondLine = "1";
    ASSERT_EQ(Build(), 0) << console.str();
    // layer 1 is as thick as the soil (4 x 2.5 m) unless its grid is nodata
    EXPECT_EQ(Grid("aquifer_thickness_1")[1][1], 10);
    EXPECT_EQ(Grid("aquifer_thickness_1")[1][2], ND);
    // head = surface + groundwater distance, ponded water added at the surface
    EXPECT_EQ(Grid("gw_head_1")[1][1], 99);
    EXPECT_DOUBLE_EQ(Grid("gw_head_1")[2][2], 100.25);
    EXPECT_EQ(Grid("aquifer_upper_limit1")[3][3], 100);
    EXPECT_EQ(std::string(table[part->layers[1].oldRecord].path), "head1_old.asc");
}

TEST_F(GwTest, LowerLayerTopLiesBelowTheUpperLayer) {
    AddStandardGrids(2);
    Grid("zone_grid")[3][3] = ND;
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Grid("aquifer_upper_limit2")[1][1], 90);
    EXPECT_EQ(Grid("aquifer_upper_limit2")[3][3], ND);
    EXPECT_EQ(Grid("gw_head_2")[3][3], ND);
}

TEST_F(GwTest, ControlPointFileHasOneRowPerSubStep) {
    section.control = "1 3";
    subSteps = 2;
    AddStandardGrids(2);
    // a sloping table in layer 1: every column releases a different base flow
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Grid("groundwater_distance")[r][c] = -0.5 * c;
    ASSERT_EQ(Build(), 0) << console.str();
    // rows of 48 x 2 + 40 bytes in a buffer of 2097152 bytes
    EXPECT_EQ(part->pointCapacity, 15420u);
    RunSteps(1);
    const double own = Grid("baseflow")[1][3], west = Grid("baseflow")[1][2];
    ASSERT_NE(own, west);
    const double h2 = Grid("gw_head_2")[1][3];
    part->FlushOutputs();
    const std::string text = testutil::ReadFile(dir.File("gwpoint.txt"));
    const std::string header =
        "YY\tMM\tDD\tHH\tcontrol_point_fluxes[1][3][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, "
        "4]\t[lr: 1, up]\t[lr: 1, down]\t[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t[lr: 2, "
        "up]\t[lr: 2, down]\t\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // two rows; the second: the date, then per layer the head, north (outside:
    // -8888), east (outside: -8888), south, west and the control cell's base flow
    const std::string rowsText = text.substr(header.size());
    const size_t second = rowsText.find('\n') + 1;
    std::istringstream row(rowsText.substr(second));
    double v[4 + 12];
    for (double& x : v) row >> x;
    EXPECT_EQ(v[0], 2020);
    EXPECT_EQ(v[5], -8888);
    EXPECT_EQ(v[6], -8888);
    EXPECT_NEAR(v[4 + 6], h2, 1e-5 * std::fabs(h2));
    EXPECT_NEAR(v[9], own, 1e-5 * std::fabs(own) + 1e-12);
    EXPECT_NEAR(v[15], own, 1e-5 * std::fabs(own) + 1e-12);
    EXPECT_EQ(std::count(rowsText.begin(), rowsText.end(), '\n'), 2);
    // flushed rows are not written again
    part->FlushOutputs();
    EXPECT_EQ(testutil::ReadFile(dir.File("gwpoint.txt")), text);
}

TEST_F(GwTest, FlowGridsHoldTheMeanRateOfTheStep) {
    subSteps = 2;
    AddStandardGrids(2);
    for (int r = 1; r <= rows; r++) Grid("gw_boundary_fix_h_2")[r][1] = 95;
    ASSERT_EQ(Build(), 0);
    part->BeginStep(0, 1, 1, 2020);
    part->RunTimeStep(0, 1, 1, 2020);
    const double first = Grid("gw_flow_x_2")[2][1];
    part->RunTimeStep(0, 1, 1, 2020);
    const double second = Grid("gw_flow_x_2")[2][1];
    // "baseflow" is written once, by the soil model's write code: the step end
    // of the groundwater model leaves it alone
    table[part->baseflowRecord].writecode = 1;
    part->EndStep(0, 1, 1, 2020);
    EXPECT_EQ(table[part->baseflowRecord].sumcount, 0);
    ASSERT_NE(first, second);
    EXPECT_DOUBLE_EQ(Grid("gw_flow_x_2")[2][1], (first + second) / 2);
}

// Tracers: 1 "chloride" (evaporating, stable), 2 "tritium" (radioactive,
// half-life 1 day, stored as amount per area).
class GwTracerTest : public GwTest {
protected:
    int Init() {
        for (int i = 1; i <= 2; i++) {
            tracer_info& t = tracers[i];
            t.radioactive = i == 2;
            t.evaporating = i == 1;
            t.half_time = i == 2 ? 1.0 : -9999;
            t.gwini = 5;
        }
        int32_t error = -1;
        part->InitTracers(error, 2, tracers.table(), registry, kStatRegistryCount);
        return error;
    }
    testutil::TracerList tracers{{"chloride", "tritium"}, "tr/", "stat", "asc"};
};

TEST_F(GwTracerTest, StartValuesNamesAndDecay) {
    subSteps = 4;
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(Init(), 0);
    // evaporating: the concentration; else thickness x S x 1000 x value = 10 x 0.1 x 1000 x 5
    EXPECT_EQ(Grid("concstor_tracer_1_layer_2_groundwater_flow")[2][2], 5);
    EXPECT_DOUBLE_EQ(Grid("concstor_tracer_2_layer_2_groundwater_flow")[2][2], 5000);
    EXPECT_EQ(std::string(table[part->layers[2].tracerStorageRecord[1]].path), "tr/chl2grou.asc");
    ASSERT_NE(Grid("concflux_tracer_2_groundwater_flow"), nullptr);
    // one day of four sub-steps is one half-life: exp(-1 / (1.442695041111 x 1))
    // = 0.5; no flow in a level aquifer, so the stable tracer stays
    RunSteps(1);
    for (int n = 1; n <= 2; n++) {
        const std::string k = std::to_string(n);
        EXPECT_NEAR(Grid("concstor_tracer_2_layer_" + k + "_groundwater_flow")[2][2], 2500, 1e-6);
        EXPECT_NEAR(Grid("concstor_tracer_1_layer_" + k + "_groundwater_flow")[2][2], 5, 1e-12);
    }
}

TEST_F(GwTracerTest, MixingConservesTheTracerMass) {
    rows = 4;
    cols = 5;
    storage = 1e-3;
    section.maxerror = "1e-13";
    section.maxiter = 5000;
    AddStandardGrids(2);
    Grid("gw_boundary_fix_h_2")[1][1] = 99.5;
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(Init(), 0);
    double** q = Grid("concstor_tracer_1_layer_2_groundwater_flow");
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) q[r][c] = r * 10 + c;
    q[1][1] = 7;   // the fixed-head cell: its inflow is not counted, nor its mass
    // layer 2 is confined (heads above its top at 90 m): start volume
    // V0 = A S t, and without sources the volume after the inflows is
    // W = V0 + A S (h - h_old), the solver's own storage equation
    const double A = 100, t = 10;
    double before = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++)
            if (r + c > 2) before += q[r][c] * A * storage * t;
    part->BeginStep(0, 1, 1, 2020);
    part->RunTimeStep(0, 1, 1, 2020);
    double after = 0, inflowFromFixed = 0;
    double** h = Grid("gw_head_2");
    double** hOld = Grid("gw_head_old_2");
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++)
            if (r + c > 2) after += q[r][c] * A * storage * (t + h[r][c] - hOld[r][c]);
    // what entered from the fixed-head cell carries its value 7
    double** tx = Grid("gw_transmissivity_x_2");
    double** ty = Grid("gw_transmissivity_y_2");
    inflowFromFixed =
        (h[1][1] - h[1][2]) * tx[1][1] * 86400 + (h[1][1] - h[2][1]) * ty[1][1] * 86400;
    ASSERT_GT(inflowFromFixed, 0);
    EXPECT_NEAR(after, before + 7 * inflowFromFixed, 1e-9 * before);
}

}  // namespace
}  // namespace gwtest
