// The kernels of the column one by one: Darcy flux, limiter, water step
// count, macropores, snow runoff, pond, root uptake and soil evaporation,
// and the diagnostics (dump files, convergence log).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "columnfixture.h"
#include "soil/columnbound.h"
#include "soil/columndump.h"
#include "soil/columnflux.h"
#include "soil/columnsinks.h"

using namespace columntest;

namespace {
// mm/h of the soil table in m/s.
constexpr double kMmPerHour = 1.0 / 3.6e6;

struct ColumnKernel : ColumnFixture {
    // One water step of an hour, as RunColumnSubstep sets it up.
    void HourStep() {
        set.dt_minutes = 60;
        set.substeps = 1;
        column->water_steps = 1;
        column->dt_w = 3600;
        column->c = 3.6e6;
    }
    // Layers 1 and 2 start at the given contents with the heads these give,
    // the surface flux `top`, the flux between them and layer 1's interflow.
    void TwoLayers(double theta1, double theta2, double top, double flux1, double interflow1) {
        column->theta_start[1] = theta1;
        column->theta_start[2] = theta2;
        for (int k = 1; k <= 2; ++k) head[k] = Middle(k) - soil->SuctionFromTheta(k, column->theta_start[k]);
        flux[0] = top;
        flux[1] = flux1;
        flux[2] = 0;
        column->interflow[1] = interflow1;
        column->interflow[2] = 0;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};
}  // namespace

TEST(ColumnDarcy, FluxFollowsTheHeadGradient) {
    // (1.0 - 1.2) * 1e-5 / (-(0.1 + 0.3) / 2) = 1e-5: upward, the lower head is higher.
    EXPECT_DOUBLE_EQ(DarcyFlux(1e-5, 1.0, 1.2, 0.1, 0.3), 1e-5);
    EXPECT_DOUBLE_EQ(DarcyFlux(1e-5, 1.2, 1.0, 0.1, 0.3), -1e-5);
}

// A flux that would turn the order of two heads over is cut back until the
// heads after the step differ by at most 0.001 m.
TEST_F(ColumnKernel, LimiterKeepsHeadsFromCrossing) {
    Load();
    HourStep();
    SoilColumn& w = *column;
    w.theta_start[1] = 0.15;
    w.theta_start[2] = 0.30;
    for (int k = 1; k <= 2; ++k) head[k] = Middle(k) - soil->SuctionFromTheta(k, w.theta_start[k]);
    ASSERT_LT(head[1], head[2]);  // water wants to rise
    flux[0] = flux[2] = 0;
    flux[1] = 1e-5;               // 36 mm in the hour: far too much
    const double d = LimitInterfaceFlux(w, 1);
    EXPECT_GT(d, 0);
    EXPECT_LT(d, 1e-5);
    const double t1 = d * 3600 / 0.1 + 0.15, t2 = -d * 3600 / 0.1 + 0.30;
    const double h1 = Middle(1) - soil->SuctionFromTheta(1, t1);
    const double h2 = Middle(2) - soil->SuctionFromTheta(1, t2);
    EXPECT_LE(std::fabs(h2 - h1), 0.001);
    // A small flux is accepted as it is.
    flux[1] = 1e-9;
    EXPECT_EQ(LimitInterfaceFlux(w, 1), 1e-9);
}

// The limiter scales the flux and the interflow of the layer by one factor
// that levels the heads after the step, in both directions, with interflow
// and over several table segments; when even a zero flux leaves the heads
// reversed (the inflow from above alone does it), the flux and the interflow
// become 0.
TEST_F(ColumnKernel, LimiterLevelsTheHeadsWithOneFactor) {
    Load();
    HourStep();
    SoilColumn& w = *column;
    struct Case {
        const char* what;
        double theta1, theta2, flux1, interflow1, top;
        bool levelled;
    };
    const Case cases[] = {
        {"rising", 0.15, 0.30, 1e-5, 0, 0, true},
        {"rising with interflow", 0.15, 0.30, 1e-5, 2e-6, 0, true},
        {"rising across many table points", 0.08, 0.38, 1e-4, 0, 0, true},
        {"falling", 0.30, 0.15, -1e-5, 0, 0, true},
        {"falling with interflow", 0.30, 0.15, -1e-5, 1e-6, 0, true},
        {"inflow from above alone reverses", 0.15, 0.30, 1e-5, 1e-6, -2e-5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoLayers(c.theta1, c.theta2, c.top, c.flux1, c.interflow1);
        const double d = LimitInterfaceFlux(w, 1);
        const double factor = d / c.flux1;
        ASSERT_GE(factor, 0);
        ASSERT_LT(factor, 1);
        EXPECT_DOUBLE_EQ(w.interflow[1], factor * c.interflow1);
        if (!c.levelled) {
            EXPECT_EQ(d, 0);
            continue;
        }
        const double t1 = (d - w.interflow[1] - c.top) * 3600 / 0.1 + c.theta1;
        const double t2 = -d * 3600 / 0.1 + c.theta2;
        const double h1 = Middle(1) - soil->SuctionFromTheta(1, t1);
        const double h2 = Middle(2) - soil->SuctionFromTheta(1, t2);
        EXPECT_NEAR(h2, h1, 1e-9);
    }
}

// Without a flux across the interface the limiter can only scale the
// interflow: none at all stays none (even when the inflow from above turns
// the heads over), while interflow alone that would drain the upper layer
// below the lower one's head is cut back to the levelling share.
TEST_F(ColumnKernel, LimiterWithoutFluxScalesOnlyTheInterflow) {
    Load();
    HourStep();
    SoilColumn& w = *column;
    struct Case {
        const char* what;
        double theta1, theta2, interflow1, top;
    };
    const Case cases[] = {
        {"nothing flows, inflow from above reverses", 0.15, 0.30, 0, -2e-5},
        {"interflow alone drains the upper layer", 0.30, 0.15, 2e-5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoLayers(c.theta1, c.theta2, c.top, 0, c.interflow1);
        EXPECT_EQ(LimitInterfaceFlux(w, 1), 0);
        if (c.interflow1 == 0) {
            EXPECT_EQ(w.interflow[1], 0);
            continue;
        }
        EXPECT_GT(w.interflow[1], 0);
        EXPECT_LT(w.interflow[1], c.interflow1);
        // The heads after the step are level: 0.30 - u * 3600 / 0.1 in layer 1.
        const double t1 = 0.30 - w.interflow[1] * 3600 / 0.1;
        const double h1 = Middle(1) - soil->SuctionFromTheta(1, t1);
        const double h2 = Middle(2) - soil->SuctionFromTheta(1, 0.15);
        EXPECT_NEAR(h1, h2, 1e-9);
    }
}

TEST_F(ColumnKernel, WaterStepCount) {
    Load();
    set.dt_minutes = 1440;
    set.substeps = 1;
    StartProfile(5);
    set.methode = 2;
    EXPECT_EQ(WaterStepCount(*column), 1);
    set.methode = 3;
    // With input every layer above the table layer 5 conducts at ksat: the
    // fastest are layers 1 and 2, 0.1 m / 2e-5 m/s = 5000 s; 86400 / 5000 -> 18.
    in.input = 1;
    EXPECT_EQ(WaterStepCount(*column), 18);
    // Without input from the relative conductivity of each layer.
    in.input = 0;
    double critical = 86400;
    for (int j = 1; j <= 4; ++j)
        critical = std::min(critical, soil->thickness[j] /
                                          (soil->RelKFromTheta(j, theta[j], 1) * soil->ksat[j]));
    EXPECT_EQ(WaterStepCount(*column), static_cast<int>(std::ceil(86400 / critical)));
    // A minimum step longer than the sub-step: one water step.
    set.min_step_seconds = 1e6;
    EXPECT_EQ(WaterStepCount(*column), 1);
}

TEST_F(ColumnKernel, MacroporeInfiltration) {
    Load();
    HourStep();
    StartProfile(5);
    SoilColumn& w = *column;
    const double threshold = 5 * kMmPerHour;
    ASSERT_DOUBLE_EQ(soil->PMacroThresh, threshold);
    // At the threshold: nothing.
    w.input_rate = threshold;
    EXPECT_EQ(MacroporeInfiltration(w), 0);
    // 10 mm/h above it: f = min(20, 10) mm/h; layers with centres above 0.5 m
    // are 1..3 (centres 0.05, 0.15, 0.3); layer 3 takes all 10 mm.
    theta[3] = 0.2;
    w.input_rate = threshold + 10 * kMmPerHour;
    EXPECT_NEAR(MacroporeInfiltration(w), 10, 1e-9);
    EXPECT_NEAR(theta[3], 0.2 + 10 / (1000 * 0.2), 1e-12);
    EXPECT_NEAR(w.input_rate, threshold, 1e-18);
    EXPECT_NEAR(w.macro_capacity[3], 20 * kMmPerHour * std::pow(0.8, 0.3), 1e-20);
    // A saturated macropore layer is skipped; the next one up receives.
    theta[3] = soil->theta_sat[3];
    theta[2] = 0.2;
    w.input_rate = threshold + 10 * kMmPerHour;
    EXPECT_NEAR(MacroporeInfiltration(w), 10, 1e-9);
    EXPECT_NEAR(theta[2], 0.2 + 10 / (1000 * 0.1), 1e-12);
    // Macropores shallower than half the first layer: none.
    table[1].MacroDepth = 0.04;
    w.input_rate = threshold + 10 * kMmPerHour;
    EXPECT_EQ(MacroporeInfiltration(w), 0);
    // A lake cell with a pond of 1 mm under flow control 1: none.
    table[1].MacroDepth = 0.5;
    set.lake_flow_control = 1;
    in.lake_cell = true;
    st.ponding_storage = 1;
    MacroporeStep(w);
    EXPECT_EQ(w.macro_sum, 0);
    st.ponding_storage = 0.9;
    w.input_rate = threshold + 10 * kMmPerHour;
    MacroporeStep(w);
    EXPECT_NEAR(w.macro_sum, 10, 1e-9);
}

// Snow storage of exactly 10 mm gives no snow runoff; just above it the
// subbasin's share of the input runs off.
TEST_F(ColumnKernel, SnowRunoffAboveTenMillimetres) {
    Load();
    set.dt_minutes = 60;
    StartProfile(5);
    in.input = 4;
    in.snow_runoff_share = 0.5;
    ColumnOutputs out;
    in.snow_solid = 10;
    ASSERT_EQ(Substep(out), kColumnOk);
    EXPECT_EQ(out.directflow, 0);
    in.snow_solid = 10.5;
    ASSERT_EQ(Substep(out), kColumnOk);
    EXPECT_NEAR(out.directflow, 2, 1e-9);
}

// A pond smaller than the transpiration demand goes wholly to transpiration.
TEST_F(ColumnKernel, PondMeetsTranspirationFirst) {
    Load();
    set.dt_minutes = 60;
    StartProfile(5);
    in.max_ponding = 5;
    st.ponding_storage = 0.5;
    in.landuse[1].valid = true;
    in.landuse[1].root_depth = 0.3;
    in.landuse[1].pot_transpiration = 1;
    in.landuse[1].TReduWet = 1;
    column->water_steps = 1;
    column->c = 3.6e6;
    column->transp_demand[1] = 1;
    column->transp_real[1] = 0;
    SurfaceInput(*column);
    EXPECT_DOUBLE_EQ(column->transp_real[1], 0.5);
    EXPECT_DOUBLE_EQ(column->transp_demand[1], 0.5);
    EXPECT_EQ(st.ponding_storage, 0);
    EXPECT_EQ(column->input_rate, 0);
}

// Root shares, stress and the lost share, evaporation depth.
TEST_F(ColumnKernel, RootUptakeShares) {
    Load();
    HourStep();
    StartProfile(5);
    SoilColumn& w = *column;
    w.g = 5;
    const double rT = 1e-7, vcf = 0.8;
    ColumnLanduse& lu = in.landuse[1];
    lu.valid = true;
    lu.coverage = vcf;
    lu.HReduDry = 20;
    lu.TReduWet = 1;
    // Roots shallower than layer 1: layer 1 alone.
    lu.root_depth = 0.05;
    EXPECT_EQ(DistributeUptake(w, 1, rT, 0), 1);
    EXPECT_DOUBLE_EQ(w.root_share[1], 1);
    // Wet stress: theta 0.43 above 0.8 * 0.45 = 0.36 -> factor 1 - 0.07/0.09
    // (towards LimitReduWet 0 at saturation); the lost share goes to evaporation.
    lu.TReduWet = 0.8;
    theta[1] = 0.43;
    std::fill(w.etr.begin(), w.etr.end(), 0.0);
    DistributeUptake(w, 1, rT, 0);
    const double factor = 1 - 0.07 / 0.09;
    EXPECT_NEAR(w.uptake[1], vcf * rT * factor, 1e-20);
    double evap = 0;
    for (int k = 1; k <= n; ++k) evap += w.soil_evap[k];
    EXPECT_LE(evap, (1 - factor) * rT * vcf + 1e-20);
    EXPECT_GT(evap, 0);
    // Roots 0.2 m deep (RootDist 0): weights (1 - H/R) D/R = 0.375 and 0.125
    // for layers 1 and 2 -> shares 0.75 and 0.25.  A dry layer 1 loses its
    // 0.75; layer 2 takes twice its own share (0.5) and the rest is lost.
    lu.TReduWet = 1;
    lu.root_depth = 0.2;
    theta[1] = soil->theta_res[1];
    theta[2] = 0.3;
    DistributeUptake(w, 1, rT, 0);
    EXPECT_EQ(w.uptake[1], 0);
    EXPECT_NEAR(w.root_share[2], 0.75, 1e-9);
    EXPECT_NEAR(w.uptake[2], vcf * rT * 0.75, 1e-15);
    // Evaporation only from layers whose top lies above EvapMaxDepth 0.15 m.
    DistributeUptake(w, 1, rT, 1e-6);
    EXPECT_EQ(w.soil_evap[3], 0);
    EXPECT_GT(w.soil_evap[2], 0);
}

TEST_F(ColumnKernel, DumpTestsAndFileName) {
    Load();
    StartProfile(5);
    SoilColumn& w = *column;
    EXPECT_EQ(DumpPrefixes(w), "");
    theta[3] = soil->theta_sat[3] + 0.001;  // exactly 0.001 above: no dump
    EXPECT_EQ(DumpPrefixes(w), "");
    theta[3] = soil->theta_sat[3] + 0.0011;
    EXPECT_EQ(DumpPrefixes(w), "th_");
    theta[3] = -0.001;
    w.baseflow_rate = 11;
    EXPECT_EQ(DumpPrefixes(w), "th_dgw_");
    theta[3] = 0.2;
    w.baseflow_rate = -10.5;
    EXPECT_EQ(DumpPrefixes(w), "dgw_");
    ColumnPlace p;
    p.row = 3;
    p.col = 7;
    p.call_year = 2001;
    p.call_month = 3;
    p.call_day = 5;
    p.call_hour = 6;
    EXPECT_EQ(DumpFileName("th_", p, 2), "th_dump_row_3_col_7_substep_2_2001030506.dmp");
}

// A water step that leaves a layer above saturation writes its dump file
// into the working directory; with -closeAfterDump the run stops.
TEST_F(ColumnKernel, DumpFileEndsTheRunWithCloseAfterDump) {
    Load();
    set.dt_minutes = 60;
    set.dump_mode = true;
    set.close_after_dump = true;
    StartProfile(3);
    theta[7] = soil->theta_sat[7] + 0.005;  // below the layers that move
    place = ColumnPlace{3, 7, 1, 6, 5, 3, 2001, 12, 24, 12, 2000};
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ColumnOutputs out;
    const int status = Substep(out);
    const std::string bytes = ReadFile("th_dump_row_3_col_7_substep_1_2001030506.dmp");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, kColumnCloseAfterDump);
    // int32, 3 doubles, L + 1 transpirations, 14 arrays of n + 1, int32 soil,
    // L land-use codes, 4 int32 date, n_w and the step length; no heat part.
    const size_t size = 4 + 3 * 8 + 2 * 8 + 14 * 9 * 8 + 4 + 8 + 16 + 16;
    ASSERT_EQ(bytes.size(), size);
    double lastTheta = 0, stepLength = 0;
    int32_t year = 0;
    std::memcpy(&lastTheta, bytes.data() + 4 + 24 + 16 + 13 * 72 + 7 * 8, 8);
    std::memcpy(&year, bytes.data() + size - 16 - 4, 4);
    std::memcpy(&stepLength, bytes.data() + size - 8, 8);
    EXPECT_DOUBLE_EQ(lastTheta, soil->theta_sat[7] + 0.005);
    EXPECT_EQ(year, 2000);  // the model's date inside the file
    EXPECT_EQ(stepLength, 3600);
    ReportCloseAfterDump(diag.get());
    EXPECT_NE(console.str().find(" a dumpfile has been written and Flumo aborts now.\n"),
              std::string::npos);
}

// More than 100 iterations write one line to the log; 100 write none; a log
// that cannot be opened stops the run with code 5.
TEST_F(ColumnKernel, ConvergenceLog) {
    Load();
    set.log_file = dir + "/modell_0.log";
    ColumnPlace p{3, 7, 1, 0, 0, 0, 0, 6, 5, 3, 2001};
    EXPECT_TRUE(LogSlowConvergence(set, p, 100, 1e-4));
    EXPECT_EQ(ReadFile(set.log_file), "");
    EXPECT_TRUE(LogSlowConvergence(set, p, 101, 2.5e-5));
    EXPECT_EQ(ReadFile(set.log_file), " 5. 3.,  6 h r=  3, c=  7 : ziter=101, max_err = 2.5e-05 \n");
    // A column that never settles within 101 iterations and no log to write.
    set.dt_minutes = 60;
    set.max_iterations = 101;
    set.max_error = -1;
    set.log_file = dir;  // a directory cannot be opened for appending
    StartProfile(5);
    in.input = 3;
    ColumnOutputs out;
    EXPECT_EQ(Substep(out), kColumnLogOpenError);
    EXPECT_EQ(out.last_iterations, 101);
    ReportLogOpenError(diag.get(), set.log_file);
    EXPECT_NE(console.str().find("error opening log-file " + dir + ": " +
                                 std::strerror(EISDIR)),
              std::string::npos)
        << console.str();
}

// Exfiltration takes only the water above field capacity down to the river
// bed; infiltration is limited by what the river still carries; and the
// column balances with both.
TEST_F(ColumnKernel, RiverExchange) {
    Load();
    HourStep();
    SoilColumn& w = *column;
    set.groundwater_flow = true;
    set.surface_water_interaction = 2;
    set.cell_size = 100;
    in.river_width = 4;
    in.kolmation = 1e-2;
    // Exfiltration: table on top of layer 4 (0.4 m deep), bed 1.0 m deep in
    // layer 6 (bottoms 0.1 0.2 0.4 0.6 0.8 1.1 m).  The table layer 3 has no
    // thickness above the table; layers 4 and 5 give 0.2 m each, layer 6 the
    // 0.2 m above the bed, all times H = theta_3 - fc_3.  The river would
    // take 1e-2 * 0.6 * 4 / 100 = 2.4e-4 m/s, far more: only this is placed.
    StartProfile(3);
    w.g = 3;
    for (int k = 0; k <= n; ++k) w.theta_start[k] = w.theta_relaxed[k] = theta[k];
    in.river_depth = 1.0;
    RiverExchange(w);
    const double H = theta[3] - w.fc[3];
    ASSERT_GT(H, 0);
    EXPECT_EQ(w.river_out[3], 0);
    EXPECT_NEAR(w.river_out[4], 0.2 * H / 3600, 1e-18);
    EXPECT_NEAR(w.river_out[5], 0.2 * H / 3600, 1e-18);
    EXPECT_NEAR(w.river_out[6], 0.2 * H / 3600, 1e-18);
    // Infiltration: table 1.4 m deep, bed 0.5 m; the column may take 1e-5
    // m3/s over the hour's water step, 0.036 m3.
    StartProfile(7);
    w.g = 7;
    for (int k = 0; k <= n; ++k) w.theta_start[k] = w.theta_relaxed[k] = theta[k];
    theta[4] = w.theta_start[4] = w.theta_relaxed[4] = 0.25;
    UpdateConductivities(w, 0);
    in.river_depth = 0.5;
    w.river_volume = 0;
    ColumnRiver river{2, 1, 1e-5 * 3600};
    in.river = &river;
    RiverExchange(w);
    double placed = 0;
    for (int k = 1; k <= n; ++k) placed += w.river_in[k];
    EXPECT_NEAR(placed, 1e-5 / (100.0 * 100.0), 1e-18);
    EXPECT_GT(w.river_in[4], 0);
    // A run with the river: input + river infiltration - exfiltration
    // = storage change + outflows; the column reports the volume it took.
    river.discharge = 0.01;
    river.allowance = 1e9;
    in.input = 1;
    double booked = 0;
    ColumnOutputs out;
    for (int s = 0; s < 24; ++s) {
        const double before = StorageMm();
        ASSERT_EQ(Substep(out), kColumnOk);
        EXPECT_NEAR(in.input + out.river_infiltration - out.river_exfiltration,
                    StorageMm() - before + out.real_transpiration[0] + out.directflow +
                        out.interflow + out.baseflow,
                    1e-9);
        // mm over the 100 m cell back to m3: mm / 1000 * 100^2
        EXPECT_NEAR(out.river_volume, out.river_infiltration / 1000 * 1e4, 1e-9);
        booked += out.river_infiltration;
    }
    EXPECT_GT(booked, 0);
}

// The storage term of the recharge within the table layer (layer 3, 0.2 m,
// theta_s 0.42, between 0.2 and 0.4 m deep), worked out by hand: a table
// falling from 0.25 to 0.3 m depth with theta 0.3 leaves an unsaturated part
// of (0.2 * 0.3 - 0.1 * 0.42) / 0.1 = 0.18, so the storage loses
// 0.05 * (0.42 - 0.18) m = 12 mm; rising back gains the same.
TEST_F(ColumnKernel, RechargeStorageTerm) {
    Load();
    HourStep();
    StartProfile(5);
    SoilColumn& w = *column;
    const double top = elevation[0];
    theta[3] = 0.3;
    w.theta_begin[3] = 0.3;
    EXPECT_NEAR(GroundwaterRecharge(w, 3, 3, top - 0.25, top - 0.3), -12, 1e-9);
    EXPECT_NEAR(GroundwaterRecharge(w, 3, 3, top - 0.3, top - 0.25), 12, 1e-9);
    // Base flow leaving the groundwater counts as recharge that passed through.
    w.baseflow_rate = 1e-7;
    EXPECT_NEAR(GroundwaterRecharge(w, 3, 3, top - 0.3, top - 0.3), 1e-7 * 3.6e6, 1e-9);
    // Storage coefficient: theta_s - field capacity, at least 0.01.
    EXPECT_DOUBLE_EQ(GroundwaterStorageCoefficient(*soil, 3),
                     std::max(0.01, 0.42 - soil->ThetaFromSuction(3, 3.45)));
}

// The infiltration capacity operation (not used by the water step).
TEST_F(ColumnKernel, InfiltrationCapacity) {
    Load();
    StartProfile(5);
    SoilColumn& w = *column;
    // Fillable storage down to the table (0.8 m): t = 1000 (1 - m) theta_s,2.
    const double m = DepthIntegral(*soil, theta.data(), 0, 0, 0.8, set.nodata);
    const double t = 1000 * (1 - m) * 0.45;
    ASSERT_GT(t, 1);
    // Within the conductive capacity (2e-5 m/s * 3600 s = 0.072) and the storage.
    InfiltrationResult r = Infiltration(w, 0.5 * t, 3600 * 1e6, 0, false);
    EXPECT_DOUBLE_EQ(r.infiltration, 0.5 * t);
    EXPECT_EQ(r.excess, 0);
    EXPECT_EQ(st.infiltration_saturation, 0);
    // More than the storage: the storage takes what it holds.
    r = Infiltration(w, 2 * t, 3600 * 1e6, 0, false);
    EXPECT_NEAR(r.infiltration, t, 1e-9);
    EXPECT_NEAR(r.excess, t, 1e-9);
    EXPECT_EQ(st.infiltration_saturation, 1);
    // Above the conductive capacity: what infiltrates stays within the amount
    // and the storage, and the rest is excess.
    st.infiltration_saturation = 0;
    r = Infiltration(w, 50, 60, 0, false);
    EXPECT_GE(r.infiltration, 0);
    EXPECT_LE(r.infiltration, std::min(50.0, t));
    EXPECT_DOUBLE_EQ(r.infiltration + r.excess, 50);
}

// Near the table the interface conductivity is the thickness-weighted
// harmonic mean, after the relative conductivities of the two layers were
// brought within maxratio of each other; water moving down from the wetter
// layer takes that layer's conductivity instead, so that a layer drained to
// field capacity does not hold it back.
TEST_F(ColumnKernel, ConductivityRatioLimitedBeforeTheHarmonicMean) {
    struct Case {
        const char* label;
        double upper, lower;  // water contents of layers 2 and 3
        bool upstream;        // the upper layer's conductivity passes the water
    };
    const Case cases[] = {
        {"wet over dry: down, upstream", 0.44, 0.10, true},
        {"dry over wet: up, harmonic mean", 0.10, 0.40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Load();
        table[1].maxratio = 10;
        StartProfile(5);
        SoilColumn& w = *column;
        w.water_steps = 1;
        w.dt_w = 1;  // short enough that the limiter accepts the flux
        w.c = 1000;
        theta[2] = c.upper;
        theta[3] = c.lower;
        for (int k = 0; k <= n; ++k) w.theta_start[k] = w.theta_relaxed[k] = theta[k];
        w.g = 3;  // interface 2 lies at g - 1
        w.active = 1;
        w.input_rate = 0;
        UpdateConductivities(w, 0);
        ComputeFluxes(w, 0);
        double Ku = soil->RelKFromTheta(2, c.upper, 1), Kl = soil->RelKFromTheta(2, c.lower, 1);
        if (Ku > 10 * Kl) Kl = Ku / 10;
        else {
            ASSERT_GT(Kl, 10 * Ku);
            Ku = Kl / 10;
        }
        Ku *= soil->ksat[2];
        Kl *= soil->ksat[3];
        const double K = c.upstream ? Ku : Ku * Kl * (0.1 + 0.2) / (Kl * 0.1 + Ku * 0.2);
        EXPECT_NEAR(flux[2], DarcyFlux(K, head[2], head[3], 0.1, 0.2), 1e-12 * std::fabs(flux[2]));
        if (c.upstream) EXPECT_LT(flux[2], 0);  // down into the dry layer
        else EXPECT_GT(flux[2], 0);             // up into the dry layer
    }
}

// Many columns on many threads, each with its own work arrays, give the
// same results as one after another.
TEST_F(ColumnKernel, ColumnsRunAloneOnEveryThread) {
    Load();
    set.dt_minutes = 60;
    constexpr int kCells = 48;
    std::vector<std::vector<double>> serial(kCells), parallel(kCells);
    auto runCell = [&](int cell, std::vector<double>& result) {
        std::vector<double> t(n + 1), f(n + 1), h(n + 1);
        ColumnState s;
        s.theta = t.data();
        s.flux = f.data();
        s.head = h.data();
        s.elevation = elevation.data();
        const int k = 2 + cell % 5;
        for (int j = 1; j <= n; ++j) {
            t[j] = j <= k ? soil->ThetaFromSuction(j, Middle(j) - Middle(k + 1)) : soil->theta_sat[j];
            h[j] = Middle(j) - soil->SuctionFromTheta(j, t[j]);
        }
        s.groundwater_level = k;
        s.groundwater_distance = elevation[k] - elevation[0];
        s.theta_in_gwlevel = t[k];
        ColumnForcing f2 = in;
        f2.input = 2.0 * (cell % 7);
        f2.Q0 = 0.01 * (cell % 3);
        f2.kelsqlat = 1;
        SoilColumn c(n, L);
        c.Bind(*soil, set, f2, s);
        ColumnOutputs out;
        for (int step = 0; step < 24; ++step) RunColumnSubstep(c, place, out);
        result.assign(t.begin(), t.end());
        result.push_back(out.directflow);
        result.push_back(out.baseflow);
    };
    for (int cell = 0; cell < kCells; ++cell) runCell(cell, serial[cell]);
#pragma omp parallel for schedule(dynamic) num_threads(4)
    for (int cell = 0; cell < kCells; ++cell) runCell(cell, parallel[cell]);
    for (int cell = 0; cell < kCells; ++cell) EXPECT_EQ(serial[cell], parallel[cell]) << cell;
}
