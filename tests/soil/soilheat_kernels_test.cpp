// The heat kernels with values worked out by hand, the step counts, the
// thaw depth and the heat items of the dump files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "heatfixture.h"
#include "soil/columndump.h"

using namespace columntest;

namespace {
struct HeatKernel : HeatFixture {};
}  // namespace

// Two layers, lambda 1 and 2 W/(m K), dz 0.1 and 0.3 m, T 2 and 6, air -4
// with n-factor 0.5 (surface -2), lower boundary 10:
//   F0 = -2*1/0.1 * (-2 - 2) = 80 (up: the layer warms the surface)
//   F1 = 1/(-0.5*0.4) * (2 - 6) = 20 (up from layer 2)
//   F2 = -2*2/0.3 * (6 - 10) = 53.333 (up from the boundary)
// With C 2e6 and 1e6 and a step of 59.9 s taken as 59 s:
//   dT1 = 59/(0.1*2e6) * (20 - 80) = -0.0177
//   dT2 = 59/(0.3*1e6) * (53.333 - 20) = 0.0065556
TEST(HeatKernels, FluxesAndChangeByHand) {
    const double lambda[] = {0, 1, 2}, dz[] = {0, 0.1, 0.3}, T[] = {0, 2, 6}, C[] = {0, 2e6, 1e6};
    double F[3], dT[3];
    HeatFluxes(F, lambda, dz, T, 10, -4, 0.5, 2);
    EXPECT_NEAR(F[0], 80, 1e-12);
    EXPECT_NEAR(F[1], 20, 1e-12);
    EXPECT_NEAR(F[2], 160.0 / 3, 1e-12);
    TemperatureChange(dT, F, dz, C, 59.9, 2);
    EXPECT_NEAR(dT[1], -0.0177, 1e-12);
    EXPECT_NEAR(dT[2], 59.0 / 3e5 * (160.0 / 3 - 20), 1e-12);
}

// D = L rho (theta - theta_r) D: 334000 * 1000 * 0.25 * 0.2 = 1.67e7; a layer
// at or below its residual content has no latent heat.
TEST(HeatKernels, LatentHeatOnlyOfFreezableWater) {
    const double theta[] = {0, 0.3, 0.05, 0.04}, res[] = {0, 0.05, 0.05, 0.05};
    double D[] = {0, 0.2, 0.2, 0.2};
    LatentHeat(theta, res, D, 334000, 1000, 3);
    EXPECT_NEAR(D[1], 1.67e7, 1e-6);
    EXPECT_EQ(D[2], 0);
    EXPECT_EQ(D[3], 0);
}

// With the limiter on no layer passes the neighbour the fluxes point to:
// warmed from both sides it ends at most at the warmer neighbour, cooled
// both ways at least at the colder one, heat rising through it caps it at
// the layer below, sinking through it at the layer above.
TEST(HeatKernels, LimiterKeepsLayersBetweenTheirNeighbours) {
    struct Case {
        const char* name;
        double F1, F2;      // fluxes across the top and bottom of layer 2
        double above, below, change, expected;
    } cases[] = {
        {"gains both ways", -1, 1, 5, 3, 20, 5},
        {"loses both ways", 1, -1, 5, 3, -20, 3},
        {"heat rises through", 1, 1, 0, 3, 20, 3},
        {"heat sinks through", -1, -1, 5, 0, 20, 5},
        {"within bounds", -1, 1, 5, 3, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double R[] = {0, c.above, 3, c.below};
        const double F[] = {0, c.F1, c.F2, 0};
        const double dT[] = {0, 0, c.change, 0};
        double T[] = {0, c.above, 3, c.below};
        ApplyTemperatureChange(T, R, dT, F, true, 0, 0, 3);
        EXPECT_DOUBLE_EQ(T[2], c.expected);
        double plain[] = {0, c.above, 3, c.below};
        ApplyTemperatureChange(plain, R, dT, F, false, 0, 0, 3);
        EXPECT_DOUBLE_EQ(plain[2], 3 + c.change);
    }
}

// One layer, lambda 1, dz 0.1, C 1e6, step 1000 s: s1 = sn = 1*2000/(0.01*1e6)
// = 0.2 and T_new = (T + 0.2 T_air nf + 0.2 E) / 1.4.
//   T 0, air 10, E = T_low 5:                     (2 + 1) / 1.4 = 2.142857
//   flux mode without flux: E = T = 0:           2 / 1.4 = 1.428571
//   flux mode with 3 W/m2: E = 3*0.1/2 + 0 = 0.15: (2 + 0.03) / 1.4 = 1.45
// Water carrying heat (method 12), g cw = 1000/(0.1*1e6) * 4.187e6 = 41870 s/m:
//   1e-6 m/s infiltrating at 20 degrees: s1 = 0.2 + 0.04187,
//     T_new = 20 * 0.24187 / 1.44187 = 3.354949 (warmer than 20*0.2/1.4 = 2.857)
//   1e-6 m/s rising through the lower boundary at E = 10 (air 0):
//     T_new = 10 * 0.24187 / 1.44187 = 1.677474
//   macropore water 1e-6 m/s into a layer at 5 with air, E at 5: under snow it
//     enters at 0: 7 / 1.44187 = 4.854807; without snow at 5 it changes nothing.
TEST(HeatKernels, ImplicitStepByHand) {
    const double lambda[] = {0, 1}, C[] = {0, 1e6}, dz[] = {0, 0.1};
    double a[2], b[2], c[2], d[2], T[2];
    auto solve = [&](double start, const ImplicitHeatInputs& in) {
        const double old[] = {0, start};
        SolveHeatImplicit(lambda, C, dz, old, in, a, b, c, d, T, 1);
        return T[1];
    };
    ImplicitHeatInputs in;
    in.step = 1000;
    in.air = 10;
    in.lower = 5;
    EXPECT_NEAR(solve(0, in), 3 / 1.4, 1e-12);
    in.flux_mode = true;
    EXPECT_NEAR(solve(0, in), 2 / 1.4, 1e-12);
    in.lower_flux = 3;
    EXPECT_NEAR(solve(0, in), 2.03 / 1.4, 1e-12);

    // advection; w has exactly n + 1 entries: nothing past the column is read
    std::vector<double> w = {-1e-6, 0}, m = {0, 0};
    in = ImplicitHeatInputs();
    in.step = 1000;
    in.advection = true;
    in.water = w.data();
    in.source = m.data();
    in.air = 20;
    in.lower = 0;
    EXPECT_NEAR(solve(0, in), 20 * 0.24187 / 1.44187, 1e-9);
    w = {0, 1e-6};
    in.water = w.data();
    in.air = 0;
    in.lower = 10;
    EXPECT_NEAR(solve(0, in), 10 * 0.24187 / 1.44187, 1e-9);
    w = {0, -1e-6};  // leaving through the bottom takes the layer's own heat
    in.water = w.data();
    EXPECT_NEAR(solve(0, in), 2 / 1.4, 1e-12);
    w = {0, 0};
    m = {0, 1e-6};
    in.water = w.data();
    in.source = m.data();
    in.air = in.lower = 5;
    in.snow = true;
    EXPECT_NEAR(solve(5, in), 7 / 1.44187, 1e-9);
    in.snow = false;
    EXPECT_NEAR(solve(5, in), 5, 1e-12);
}

// Conductivity by hand, lambda_d 0.58, theta_s 0.4, theta 0.2, all liquid:
// e = 0.8, 0.58^(0.6/0.8) * 0.8 * 0.5562^(0.2/0.8) + 0.2 * 0.0262
//   = 0.664600 * 0.8 * 0.863595 + 0.00524 = 0.464400.
// A soil whose deep horizon differs (theta_s 0.3, lambda_d 2.0) takes that
// horizon's own values when nearly saturated: 2.0^0.7 * 0.5562^0.3 =
// 1.624505 * 0.838626 = 1.362355, not layer 1's 0.58^0.6 * 0.5562^0.4.  The
// powers come from the table filled at set-up; the soil entry is never
// written by the kernel (its cache fields keep their start value).
TEST_F(HeatKernel, ConductivityByHandAndPerLayer) {
    LoadHeat(
        "1 layered method = MultipleHorizons; {\n"
        "  layers = 2 3 3; thickness = 0.1 0.2 0.3; ksat = 1e-6 1e-6 1e-6;\n"
        "  theta_sat = 0.4 0.4 0.3; theta_res = 0.05 0.05 0.05;\n"
        "  alpha = 2 2 2; Par_n = 1.5 1.5 1.5; maxratio = 1000;\n"
        "  DryHeatCapacity = 800 800 800; DryDensity = 1500 1500 1500;\n"
        "  DryThermalConduct = 0.58 0.58 2.0;\n}\n");
    std::vector<double> lambda(n + 1), fl(n + 1, 1.0), th(n + 1, 0.2);
    th[n] = 0.295;
    const ConductivityTable* filled = &conductivity;
    for (const ConductivityTable* table : {filled, static_cast<const ConductivityTable*>(nullptr)}) {
        const double* dry = table ? table->Dry(1) : nullptr;
        const double* wet = table ? table->Wet(1) : nullptr;
        ThermalConductivity(lambda.data(), *soil, dry, wet, fl.data(), th.data(), 0.5562, 2.33, 0.58, n);
        EXPECT_NEAR(lambda[1], 0.464400, 1e-5);
        EXPECT_NEAR(lambda[n], 1.362355, 1e-5);
    }
    EXPECT_EQ(soil->heat_cache_dry, -1);
    EXPECT_EQ(soil->heat_cache_wet, -1);
}

// Combination of the water and heat step counts (methode, n_w, n_h):
// a heat count above the limit (2, or 2 n_w for methode 3) is rounded up to
// a multiple of n_w above it; a count between n_w and the limit sets n_w.
TEST(HeatSteps, CountsCombine) {
    struct Case {
        int methode, nw, nh, nwOut, nhOut, per;
    } cases[] = {
        {2, 1, 1, 1, 1, 1}, {2, 1, 2, 2, 2, 1}, {2, 1, 3, 1, 4, 4}, {2, 1, 48, 1, 49, 49},
        {3, 3, 5, 5, 5, 1}, {3, 3, 7, 3, 9, 3}, {3, 4, 2, 4, 4, 1},
    };
    for (const Case& c : cases) {
        int nw = c.nw, nh = c.nh, per = 0;
        CombineStepCounts(c.methode, nw, nh, per);
        EXPECT_EQ(nw, c.nwOut) << c.methode << " " << c.nw << " " << c.nh;
        EXPECT_EQ(nh, c.nhOut) << c.methode << " " << c.nw << " " << c.nh;
        EXPECT_EQ(per, c.per) << c.methode << " " << c.nw << " " << c.nh;
    }
}

// The trial sets the smallest count within the longest step whose top-layer
// change per step stays within a quarter of the air-to-layer gap: a day
// needs at least 48 steps of 1800 s; at the air temperature no more; far
// from it as many as the trial change asks for (once the longest step
// allows fewer than 48), and none beyond a step at or below the shortest.
TEST_F(HeatKernel, TrialSetsTheHeatStepCount) {
    LoadHeat();
    set.dt_minutes = 1440;
    Uniform(2, 0.3);
    in.heat.air = 2;
    in.heat.lower = 2;
    EXPECT_EQ(HeatStepCount(*column), 48);
    in.heat.air = -30;
    EXPECT_EQ(HeatStepCount(*column), 48);  // the longest step decides
    set.heat.longest_step = 86400;          // now the trial change decides
    const int count = HeatStepCount(*column);
    const double move = std::fabs(column->heat.change[1]);
    EXPECT_EQ(count, static_cast<int>(std::ceil(move / (32 * 0.25))));
    EXPECT_GT(count, 1);
    set.heat.shortest_step = 86400;  // every step is short enough
    EXPECT_EQ(HeatStepCount(*column), 1);
}

// Thaw depth between layer centres (0.05 0.15 0.3 0.5 0.7 0.95 1.25 1.55 m):
// 5, 4, 3 degrees over frozen layers at -5 puts the front between the
// centres 0.3 and 0.5 at 0.3 + (3 - Tf) / (3 + 5) * 0.2; a profile thawed to
// the bottom over a colder lower boundary thaws the whole 1.7 m; a thawed
// profile over a warm boundary has no front.
TEST_F(HeatKernel, ThawDepthBetweenLayerCentres) {
    LoadHeat();
    Uniform(-5, 0.3);
    temperature[1] = 5;
    temperature[2] = 4;
    temperature[3] = 3;
    in.heat.lower = -6;
    const double Tf = LayerFreezingTemperature(*soil, 3, set.heat.se_for_stat);
    ASSERT_LT(Tf, 0);
    ASSERT_GT(Tf, -5);
    ColumnOutputs out;
    ThawDepthOutputs(*column, out);
    EXPECT_NEAR(out.thaw_depth, -(0.3 + (3 - Tf) / 8 * 0.2), 1e-12);
    Uniform(4, 0.3);
    ThawDepthOutputs(*column, out);
    EXPECT_NEAR(out.thaw_depth, -1.7, 1e-12);
    in.heat.lower = 5;
    ThawDepthOutputs(*column, out);
    EXPECT_EQ(out.thaw_depth, 0);
    // the freezing temperature is the first table step at or below the share
    const double* table = soil->liquid_fraction[3];
    const int j = static_cast<int>(std::lround(Tf / (soil->freeze_floor / soil->freeze_steps)));
    EXPECT_LE(table[j], set.heat.se_for_stat);
    EXPECT_GT(table[j - 1], set.heat.se_for_stat);
}

// A layer warmer (or colder) than its own start and both neighbours before
// and after the heat steps marks the water step "h_"; a smooth profile does
// not.  A dump file with heat transport carries the seven heat arrays and
// the heat step length after the water contents, and the heat step count,
// the steps per water step and the air temperature at its end.
TEST_F(HeatKernel, HeatDumpTestAndItems) {
    LoadHeat();
    set.dump_mode = true;
    Uniform(1, 0.3);
    in.heat.air = 1;
    column->heat.step_start = temperature;
    EXPECT_FALSE(HeatLooksImplausible(*column));
    EXPECT_EQ(DumpPrefixes(*column).find("h_"), std::string::npos);
    temperature[4] = 1.5;
    EXPECT_TRUE(HeatLooksImplausible(*column));
    EXPECT_EQ(DumpPrefixes(*column).rfind("h_", 0), 0u);
    temperature[4] = 60;  // beyond 50 degrees: not judged
    EXPECT_FALSE(HeatLooksImplausible(*column));

    ColumnOutputs out;
    out.real_transpiration.assign(L + 1, 0.0);
    column->heat.step = 450;
    column->heat.heat_steps = 4;
    column->heat.per_water_step = 2;
    in.heat.air = -3.5;
    const std::string withHeat = DumpCopy(*column, place, out);
    set.heat.on = false;
    const std::string without = DumpCopy(*column, place, out);
    const size_t n1 = n + 1;
    EXPECT_EQ(withHeat.size() - without.size(), (7 * n1 + 1 + 1 + 1) * 8 + 4);
    double air = 0, heatStep = 0;
    std::memcpy(&air, withHeat.data() + withHeat.size() - 8, 8);
    EXPECT_EQ(air, -3.5);
    // the heat step length follows the seven arrays that follow theta
    const size_t thetaEnd = without.size() - (4 + 8 * L + 16 + 16);
    std::memcpy(&heatStep, withHeat.data() + thetaEnd + 7 * n1 * 8, 8);
    EXPECT_EQ(heatStep, 450);
}

// Columns with heat transport on many threads, each with its own work
// arrays and the shared conductivity table, give the same temperatures and
// water contents as one after another.
TEST_F(HeatKernel, HeatColumnsRunAloneOnEveryThread) {
    LoadHeat(UniformEntry(), 12);
    set.dt_minutes = 60;
    constexpr int kCells = 32;
    std::vector<std::vector<double>> serial(kCells), parallel(kCells);
    auto runCell = [&](int cell, std::vector<double>& result) {
        std::vector<double> t(n + 1), f(n + 1), h(n + 1), T(n + 1);
        ColumnState s;
        s.theta = t.data();
        s.flux = f.data();
        s.head = h.data();
        s.elevation = elevation.data();
        s.temperature = T.data();
        const int k = 3 + cell % 4;
        for (int j = 1; j <= n; ++j) {
            t[j] = j <= k ? soil->ThetaFromSuction(j, Middle(j) - Middle(k + 1)) : soil->theta_sat[j];
            h[j] = Middle(j) - soil->SuctionFromTheta(j, t[j]);
            T[j] = 1 - 0.3 * j;
        }
        s.groundwater_level = k;
        s.groundwater_distance = elevation[k] - elevation[0];
        ColumnForcing f2 = in;
        f2.input = 1.0 * (cell % 5);
        f2.heat.air = -10 + cell;
        f2.heat.lower = 2;
        SoilColumn c(n, L);
        c.Bind(*soil, set, f2, s);
        ColumnOutputs out;
        for (int step = 0; step < 24; ++step) RunColumnSubstep(c, place, out);
        result = t;
        result.insert(result.end(), T.begin(), T.end());
        result.push_back(out.thaw_depth);
    };
    for (int cell = 0; cell < kCells; ++cell) runCell(cell, serial[cell]);
#pragma omp parallel for schedule(dynamic) num_threads(4)
    for (int cell = 0; cell < kCells; ++cell) runCell(cell, parallel[cell]);
    for (int cell = 0; cell < kCells; ++cell) EXPECT_EQ(serial[cell], parallel[cell]) << cell;
}
