#pragma once
// Fields of the surface routing kernel tests: valid cells of 10 m with given
// elevations, a large rough slope for the thread-count comparisons, and the
// comparison itself.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "routing/surfcell.h"

namespace surffield {

// A field of rows x cols valid cells of 10 m with the given elevations
// (row-major, row 1 first), flow-path method and number of tracers.
inline void MakeField(SurfaceField& f, int32_t rows, int32_t cols, const std::vector<double>& z,
                      int32_t method, int32_t tracers = 0) {
    f.Resize(rows, cols, 10.0);
    f.SetTracerCount(tracers);
    f.set.method = method;
    f.set.minSubTimeStep = 1;
    f.set.maxSubTimeStep = 60;
    f.set.maxErrorVelocity = 1e-6;
    f.set.maxStepsVelocity = 20;
    for (int32_t r = 1; r <= rows; r++)
        for (int32_t c = 1; c <= cols; c++) {
            f.valid[f.At(r, c)] = 1;
            f.elevation[f.At(r, c)] = z[static_cast<size_t>((r - 1) * cols + (c - 1))];
        }
}

// n x n cells falling towards the south and the middle column with a small
// irregular roughness, river cells along the bottom row and the computed
// plan curvature: for n = 100 enough cells for the row loops to run on
// several threads.
inline void RoughSlope(SurfaceField& f, int32_t n, int32_t method, int32_t tracers) {
    std::vector<double> z;
    for (int32_t r = 1; r <= n; r++)
        for (int32_t c = 1; c <= n; c++)
            z.push_back(100.0 - 0.05 * r + 0.01 * std::abs(c - n / 2) + 0.003 * ((r * c) % 7));
    MakeField(f, n, n, z, method, tracers);
    for (int32_t c = 1; c <= n; c++) f.river[f.At(n, c)] = 1;
    ComputePlanCurvature(f);
}

// work() on one thread and on three gives identical results.
template <class Work>
void ExpectSameForOneAndSeveralThreads(Work work) {
    omp_set_num_threads(1);
    const auto one = work();
    omp_set_num_threads(3);
    const auto several = work();
    omp_set_num_threads(1);
    EXPECT_EQ(one, several);
}

// Soil sub-steps of one hour as surface routing runs them: the water left on
// the surface comes back as the next input (as the soil model does) with its
// concentration, and what reached a river cell leaves.  Returns the water
// that left, in mm, and adds each tracer's amount that left to tracer[t]
// when given.
inline double RunHours(SurfaceField& f, int32_t hours, std::vector<double>* tracer = nullptr) {
    double out = 0;
    for (int32_t h = 0; h < hours; h++) {
        TakeSurfaceInput(f);
        RunSubSteps(f, 3600.0);
        for (int32_t r = 1; r <= f.rows; r++)
            for (int32_t c = 1; c <= f.cols; c++) {
                const size_t k = f.At(r, c);
                if (!f.river[k]) {
                    f.directflow[k] = f.storage[k];
                    continue;
                }
                out += f.directflow[k];
                if (tracer)
                    for (int32_t t = 1; t <= f.tracers; t++) (*tracer)[t] += f.riverTracer[t][k];
                f.directflow[k] = 0;
            }
    }
    return out;
}

}  // namespace surffield
