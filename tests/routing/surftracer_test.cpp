// Tracers in the surface routing kernel: the tracer balance over many sub
// steps, a hand-worked sub step in which a cell's outflow is scaled down to
// what it holds, thread-count independence, and the concentration taken
// over from the soil model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "routing/surfcell.h"
#include "routing/surffield.h"

namespace {

// rows x cols valid cells of 10 m (surffield::MakeField) with method 1, the
// given number of tracers and the computed plan curvature.
void TracerField(SurfaceField& f, int32_t rows, int32_t cols, const std::vector<double>& z,
                 int32_t tracers) {
    surffield::MakeField(f, rows, cols, z, 1, tracers);
    ComputePlanCurvature(f);
}

// Tracer t on the surface: sum over the cells of water (mm) x concentration.
double StoredTracer(const SurfaceField& f, int32_t t) {
    double sum = 0;
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            const size_t k = f.At(r, c);
            sum += f.directflow[k] * f.conc[t][k];
        }
    return sum;
}

TEST(SurfaceTracer, TracerInEqualsTracerAtTheRiverPlusTracerOnTheSurface) {
    // A 6 x 6 plane falling to the south with a river cell at the outlet;
    // water of 10 to 19 mm with two tracers of different patterns.  Over two
    // days of hourly sub-steps every amount of tracer that entered either
    // reached the river or is still on the surface, and the concentrations
    // stay within the range of those put in (no cell sends tracer it does not
    // hold, nor more water than it holds).
    SurfaceField f;
    std::vector<double> z;
    for (int32_t r = 1; r <= 6; r++)
        for (int32_t c = 1; c <= 6; c++) z.push_back(10.0 - 0.1 * r + 0.03 * std::abs(c - 4));
    TracerField(f, 6, 6, z, 2);
    f.river[f.At(6, 4)] = 1;
    for (int32_t r = 1; r <= 6; r++)
        for (int32_t c = 1; c <= 6; c++) {
            const size_t k = f.At(r, c);
            f.directflow[k] = 10.0 + (r * c) % 10;
            f.conc[1][k] = 1.0 + r;            // 2 .. 7
            f.conc[2][k] = c % 2 == 0 ? 0.0 : 5.0;
        }
    double waterIn = 0;
    for (int32_t r = 1; r <= 6; r++)
        for (int32_t c = 1; c <= 6; c++) waterIn += f.directflow[f.At(r, c)];
    const double in1 = StoredTracer(f, 1), in2 = StoredTracer(f, 2);
    double water = 0;
    std::vector<double> out(3, 0.0);
    water += surffield::RunHours(f, 48, &out);
    EXPECT_GT(out[1], 0.5 * in1);
    EXPECT_NEAR(in1, out[1] + StoredTracer(f, 1), 1e-9 * in1);
    EXPECT_NEAR(in2, out[2] + StoredTracer(f, 2), 1e-9 * in2);
    double stored = 0;
    for (int32_t r = 1; r <= 6; r++)
        for (int32_t c = 1; c <= 6; c++) {
            const size_t k = f.At(r, c);
            stored += f.directflow[k];
            EXPECT_GE(f.conc[1][k], 0.0);
            EXPECT_LE(f.conc[1][k], 7.0 + 1e-9);
            EXPECT_GE(f.conc[2][k], 0.0);
            EXPECT_LE(f.conc[2][k], 5.0 + 1e-9);
        }
    EXPECT_NEAR(waterIn, water + stored, 1e-9 * waterIn);
}

TEST(SurfaceTracer, ScaledOutflowCarriesTheSendersConcentrationOfTheSubStepStart) {
    // Three cells in a row, west to east: A (12 m), B (11 m), river R (10 m),
    // 10 m cells (100 m2).  A holds 1 mm at concentration 4, B 2 mm at 1.
    // Fluxes fixed by hand over one sub step of 3600 s:
    //   A -> E 1 m3/s: 3600 m3 against the 0.1 m3 it holds; its share is
    //     0.1 / 3600, so B receives exactly A's 1 mm with 1 x 4 = 4 mm x C.
    //   B -> E 0.05 / 3600 m3/s: 0.05 m3 = 0.5 mm, below its 2 mm (share 1),
    //     sent at B's concentration of the sub step's start, 1.
    // After the sub step:
    //   A: 0 mm, concentration 0
    //   B: 2 + 1 - 0.5 = 2.5 mm; amount 2 x 1 + 4 - 0.5 x 1 = 5.5; 5.5 / 2.5 = 2.2
    //   R: 0.5 mm of direct runoff with 0.5 x 1 = 0.5 mm x C
    // Tracer in 1 x 4 + 2 x 1 = 6 = 0 + 5.5 + 0.5.
    SurfaceField f;
    TracerField(f, 1, 3, {12.0, 11.0, 10.0}, 1);
    const size_t A = f.At(1, 1), B = f.At(1, 2), R = f.At(1, 3);
    f.river[R] = 1;
    f.set.minSubTimeStep = 3600;
    f.set.maxSubTimeStep = 3600;
    f.directflow[A] = 1.0;
    f.directflow[B] = 2.0;
    f.conc[1][A] = 4.0;
    f.conc[1][B] = 1.0;
    TakeSurfaceInput(f);
    SurfaceLimitRows(f, 0, 0);
    f.flux[A] = {};
    f.flux[B] = {};
    f.flux[A][3] = 1.0;
    f.flux[B][3] = 0.05 / 3600;
    SurfaceRouteRows(f, 3600);
    EXPECT_NEAR(f.storage[A], 0.0, 1e-12);
    EXPECT_EQ(f.conc[1][A], 0.0);
    EXPECT_NEAR(f.storage[B], 2.5, 1e-12);
    EXPECT_NEAR(f.conc[1][B], 2.2, 1e-12);
    EXPECT_NEAR(f.directflow[R], 0.5, 1e-12);
    EXPECT_NEAR(f.riverTracer[1][R], 0.5, 1e-12);
    EXPECT_EQ(f.conc[1][R], 0.0);
    // the tracer inflow of the sub step: 4 into B, 0.5 into R (mm x C)
    EXPECT_NEAR(f.tracerIn[1][B], 4.0, 1e-12);
    EXPECT_NEAR(f.tracerIn[1][R], 0.5, 1e-12);
}

TEST(SurfaceTracer, SameResultForOneAndSeveralThreads) {
    surffield::ExpectSameForOneAndSeveralThreads([] {
        SurfaceField f;
        surffield::RoughSlope(f, 100, 1, 2);
        for (int32_t r = 1; r <= f.rows; r++)
            for (int32_t c = 1; c <= f.cols; c++) {
                const size_t k = f.At(r, c);
                f.directflow[k] = 5.0 + (r + c) % 3;
                f.conc[1][k] = (r * 7 + c) % 5;
                f.conc[2][k] = 1.0;
            }
        double water = 0;
        std::vector<double> out(3, 0.0);
        water += surffield::RunHours(f, 1, &out);
        std::vector<double> all = f.conc[1];
        all.insert(all.end(), f.conc[2].begin(), f.conc[2].end());
        all.insert(all.end(), f.riverTracer[1].begin(), f.riverTracer[1].end());
        return all;
    });
}

TEST(SurfaceTracer, ConcentrationTakenOverFromTheSoilModel) {
    struct Case {
        const char* label;
        double value, water;
        bool evaporating;
        double decay;
        int32_t subSteps;
        double expected;
    };
    const std::vector<Case> cases = {
        // an evaporating tracer's value is its concentration
        {"evaporating", 3.0, 6.0, true, 1.0, 1, 3.0},
        // any other's is the amount: 12 mm x C over 6 mm is 2
        {"amount", 12.0, 6.0, false, 1.0, 1, 2.0},
        {"amount without water", 12.0, 0.0, false, 1.0, 1, 0.0},
        // a step's decay 0.81 spread over 2 sub-steps: 0.9 each
        {"decay over a sub-step", 12.0, 6.0, false, 0.81, 2, 1.8},
        {"decay over the step", 3.0, 6.0, true, 0.81, 1, 2.43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(SurfaceInputConcentration(c.value, c.water, c.evaporating, c.decay, c.subSteps),
                    c.expected, 1e-12);
    }
}

}  // namespace
