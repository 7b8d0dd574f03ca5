// The groundwater solver against analytic solutions and conservation laws:
// the Theis well, steady flow through a strip (confined and unconfined), the
// per-layer water balance with leakage, and identical results for any thread
// count.  Layer 1 is reset from the soil model's groundwater level at every
// sub-step, so the cases run in layer 2, which keeps its own heads.
#include <omp.h>

#include <cmath>
#include <vector>

#include "gwfixture.h"

namespace gwtest {
namespace {

constexpr double kSecondsPerDay = 86400;

// Well function of Theis: W(u) = -gamma - ln u + sum (-1)^(k+1) u^k / (k k!).
double WellFunction(double u) {
    double w = -0.5772156649015329 - std::log(u), term = 1;
    for (int k = 1; k < 30; k++) {
        term *= u / k;   // u^k / k!
        w += (k % 2 ? 1 : -1) * term / k;
    }
    return w;
}

TEST_F(GwTest, TheisDrawdownAroundAPumpedWell) {
    // 41 x 41 cells of 10 m, T = 50 m2/d in a 10 m thick confined layer 2
    // (heads start at 99 m, its top is at 90 m), S = 0.15, 50 m3/d pumped at
    // the centre for 20 days in hourly sub-steps.
    rows = cols = 41;
    conductivity = 50.0 / 10.0 / kSecondsPerDay;
    storage = 0.15;
    subSteps = 24;
    section.maxerror = "1e-9";
    AddStandardGrids(2);
    const double pumped = 50.0 / kSecondsPerDay;           // m3/s
    Grid("gw_boundary_fix_q_2")[21][21] = -pumped / 100.0;  // m/s over the cell
    ASSERT_EQ(Build(), 0) << console.str();
    RunSteps(20);

    // s(r) = Q / (4 pi T) W(r^2 S / (4 T t)), Q/(4 pi T) = 50/(4 pi 50) = 0.0796 m:
    // r = 10 m: u = 100*0.15/(4*50*20) = 0.00375, W = 5.01, s = 0.399 m
    // r = 50 m: u = 0.09375, W = 1.88, s = 0.150 m; r = 100 m: u = 0.375, W = 0.74, s = 0.059 m
    double** h = Grid("gw_head_2");
    struct Case {
        int offset;
        double expected, tolerance;
    };
    for (const Case& k : {Case{1, 0.399, 0.04}, Case{5, 0.150, 0.01}, Case{10, 0.059, 0.006}}) {
        const double r = 10.0 * k.offset;
        const double theis = 50.0 / (4 * M_PI * 50.0) * WellFunction(r * r * 0.15 / (4 * 50 * 20));
        EXPECT_NEAR(theis, k.expected, 0.001) << "r " << r;
        // the same drawdown in all four directions
        for (auto [dr, dc] :
             {std::pair{0, k.offset}, {0, -k.offset}, {k.offset, 0}, {-k.offset, 0}})
            EXPECT_NEAR(99.0 - h[21 + dr][21 + dc], theis, k.tolerance) << "r " << r;
    }
    // water pumped = water released from storage (no other boundary)
    double released = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) released += (99.0 - h[r][c]) * 0.15 * 100.0;
    EXPECT_NEAR(released, 50.0 * 20, 1e-5 * 1000);
}

// Steady flow between two fixed heads in a strip of 3 x 12 cells of 10 m:
// column 1 held at hLeft, column 12 at hRight, no flow across the long sides.
struct StripCase {
    const char* label;
    double hLeft, hRight;
};

TEST_F(GwTest, SteadyStripFollowsDarcyAndDupuit) {
    for (const StripCase& k :
         {StripCase{"confined", 95.0, 93.0}, StripCase{"unconfined", 88.0, 84.0}}) {
        SCOPED_TRACE(k.label);
        TearDown();
        hostGrids.clear();
        part = nullptr;
        SetUp();
        rows = 3;
        cols = 12;
        storage = 1e-3;
        section.maxerror = "1e-11";
        AddStandardGrids(2);
        for (int r = 1; r <= rows; r++) {
            Grid("gw_boundary_fix_h_2")[r][1] = k.hLeft;
            Grid("gw_boundary_fix_h_2")[r][cols] = k.hRight;
        }
        ASSERT_EQ(Build(), 0) << console.str();
        RunSteps(40);
        double** h = Grid("gw_head_2");
        double** tx = Grid("gw_transmissivity_x_2");
        const double K = conductivity, Lx = 110.0;   // centre of column 1 to column 12
        const bool confined = k.hLeft > 90;
        // heads above the layer bottom (80 m) for the unconfined case
        const double H1 = k.hLeft - 80, H2 = k.hRight - 80;
        for (int c = 1; c <= cols; c++) {
            const double x = 10.0 * (c - 1);
            // confined: linear; unconfined: Dupuit parabola H^2 = H1^2 - (H1^2 - H2^2) x / L
            const double expected = confined
                                        ? k.hLeft + (k.hRight - k.hLeft) * x / Lx
                                        : 80 + std::sqrt(H1 * H1 - (H1 * H1 - H2 * H2) * x / Lx);
            for (int r = 1; r <= rows; r++)
                EXPECT_NEAR(h[r][c], expected, confined ? 1e-7 : 0.01) << "column " << c;
        }
        // discharge per metre of width through every face: Darcy
        //   confined:   q = K b (h1 - h2) / L with b = 10 m
        //   unconfined: q = K (H1^2 - H2^2) / (2 L)
        const double q = confined ? K * 10 * (k.hLeft - k.hRight) / Lx
                                  : K * (H1 * H1 - H2 * H2) / (2 * Lx);
        for (int c = 1; c < cols; c++) {
            const double face = tx[2][c] * (h[2][c] - h[2][c + 1]) / 10.0;
            EXPECT_NEAR(face, q, confined ? 1e-9 * q + 1e-15 : 0.01 * q) << "face " << c;
        }
        if (confined) {
            // the flow grid holds the Darcy velocity K dh/dx of the face
            EXPECT_NEAR(Grid("gw_flow_x_2")[2][5], K * (k.hLeft - k.hRight) / Lx, 1e-12);
        }
    }
}

// Per sub-step of a two-layer run with leakage and a pumped cell in layer 2.
struct BalanceSums {
    double storage1 = 0, storage2 = 0;   // s (h - h_old) A, m3
    double leak = 0;                     // leak_1 A dt: from layer 2 into layer 1, m3
    double pumped = 0;                   // -Q A dt, m3
    double balance2 = 0;                 // sum of B_2 A / 1000, m3
};

class GwBalanceTest : public GwTest {
protected:
    void Prepare() {
        rows = 5;
        cols = 6;
        storage = 2e-3;
        leakage = 1e-6;
        subSteps = 4;
        section.maxerror = "1e-13";
        section.maxiter = 5000;
        AddStandardGrids(2);
        Grid("gw_boundary_fix_q_2")[3][4] = -2e-6;
        // layer 2 starts 0.3 m above layer 1 in one corner: leakage in both senses
        ASSERT_EQ(Build(), 0) << console.str();
        Grid("gw_head_2")[1][1] += 0.3;
    }

    BalanceSums SubStep() {
        const double dt = kSecondsPerDay / subSteps, A = 100;
        // leakage is formed from the heads the last sub-step left
        std::vector<double> expectedLeak;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) {
                const double d = Grid("gw_head_2")[r][c] - Grid("gw_head_1")[r][c];
                expectedLeak.push_back(leakage * std::max(-1.0, std::min(1.0, d)));
            }
        // the soil columns gave the whole exchange of the last sub-step
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) Grid("baseflow")[r][c] = 0;
        part->RunTimeStep(0, 1, 1, 2020);
        BalanceSums s;
        int i = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++, i++) {
                const double leak = Grid("gw_leakage_1")[r][c];
                EXPECT_NEAR(leak, expectedLeak[i], 1e-18);
                s.storage1 += storage * (Grid("gw_head_1")[r][c] - Grid("gw_head_old_1")[r][c]) * A;
                s.storage2 += storage * (Grid("gw_head_2")[r][c] - Grid("gw_head_old_2")[r][c]) * A;
                s.leak += leak * A * dt;
                s.balance2 += Grid("gw_balance2")[r][c] * A / 1000;
                // base flow: what layer 1 released, in mm per sub-step
                EXPECT_NEAR(
                    Grid("baseflow")[r][c],
                    (Grid("gw_head_old_1")[r][c] - Grid("gw_head_1")[r][c]) * storage * 1000,
                    1e-12);
            }
        s.pumped = 2e-6 * A * dt;
        return s;
    }
};

TEST_F(GwBalanceTest, EveryLayerBalancesStorageLeakageAndPumping) {
    Prepare();
    part->BeginStep(0, 1, 1, 2020);
    for (int k = 0; k < 12; k++) {
        const BalanceSums s = SubStep();
        // layer 1 gains what leaks up; layer 2 loses it and the pumped water
        const double through = std::fabs(s.storage2) + s.pumped + std::fabs(s.leak);
        EXPECT_NEAR(s.storage1, s.leak, 1e-9 * through) << "sub-step " << k;
        EXPECT_NEAR(s.storage2, -s.leak - s.pumped, 1e-9 * through) << "sub-step " << k;
        // the balance grid holds what no inflow explains: the pumped water
        EXPECT_NEAR(s.balance2, -s.pumped, 1e-9 * through) << "sub-step " << k;
        EXPECT_NE(s.leak, 0);
    }
}

TEST_F(GwTest, CellsOutsideTheValidColumnsAreClosed) {
    // row 1 is valid in columns 2..4 only, row 3 in 1..3: the cells outside
    // are never visited and must neither give nor take water
    rows = 3;
    cols = 4;
    // the valid cells hold 190 m3 above the layer's bottom: the well takes
    // all it asks for
    storage = 1e-2;
    section.maxerror = "1e-13";
    section.maxiter = 5000;
    AddStandardGrids(2);
    double** zone = Grid("zone_grid");
    zone[1][1] = zone[3][4] = ND;
    validColumns = {{1, 0}, {2, 4}, {1, 4}, {1, 3}};
    Grid("gw_boundary_fix_q_2")[2][1] = -1e-6;
    ASSERT_EQ(Build(), 0);
    RunSteps(3);
    double** h = Grid("gw_head_2");
    EXPECT_EQ(h[1][1], ND);
    EXPECT_EQ(h[3][4], ND);
    // all pumped water came from storage of the valid cells:
    // 3 days x 1e-6 m/s x 100 m2 x 86400 s = 25.92 m3
    double released = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++)
            if (zone[r][c] != ND) released += (99 - h[r][c]) * storage * 100;
    EXPECT_NEAR(released, 3 * 1e-6 * 100 * 86400, 1e-8);
}

TEST_F(GwTest, ResultsDoNotDependOnTheThreadCount) {
    // large enough for the row loops to run in parallel
    rows = cols = 140;
    storage = 1e-3;
    leakage = 1e-7;
    section.maxiter = 15;
    section.maxerror = "0";
    AddStandardGrids(2);
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++)
            Grid("groundwater_distance")[r][c] = -1 - 0.01 * ((r * 7 + c * 13) % 17);
    Grid("gw_boundary_fix_q_2")[70][70] = -1e-5;
    Grid("gw_boundary_fix_h_2")[1][1] = 98;
    const int before = omp_get_max_threads();
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4}) {
        // a new part for each run: the same start
        Release();
        ASSERT_EQ(Build(), 0);
        omp_set_num_threads(threads);
        RunSteps(3);
        std::vector<double> v;
        for (const char* g : {"gw_head_1", "gw_head_2", "gw_balance1", "gw_balance2",
                              "gw_flow_x_2", "gw_flow_y_2", "baseflow"})
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) v.push_back(Grid(g)[r][c]);
        results.push_back(v);
    }
    omp_set_num_threads(before);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); i++)
        ASSERT_EQ(results[0][i], results[1][i]) << "value " << i;
}

}  // namespace
}  // namespace gwtest
