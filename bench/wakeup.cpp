// Cost of waking the OpenMP team for one parallel loop, against the work of a
// cheap cell operation: the unit in which WorthThreads counts a loop's work.
//
//   bench_wakeup [regions] [gap-microseconds]
//
// 1. The unit: one "cheap cell operation", a few arithmetic operations on a
//    cell's value, timed over a large grid on one thread.
// 2. The wake-up: `regions` empty parallel loops over the threads, one after
//    the other, and the same with `gap` microseconds of serial work between
//    them (the workers then have fallen asleep under the passive policy, as
//    between the parts of a model step).
// The wait policy and spin count come from the environment (OMP_WAIT_POLICY,
// GOMP_SPINCOUNT), so the program is run once per setting.
#include <omp.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

constexpr int kUnitCells = 1 << 22;
constexpr int kUnitRepetitions = 20;

// Seconds per cheap cell operation.
double CheapCellSeconds() {
    std::vector<double> grid(kUnitCells, 1.0);
    const auto t0 = Clock::now();
    for (int rep = 0; rep < kUnitRepetitions; ++rep)
        for (int i = 0; i < kUnitCells; ++i) grid[i] = grid[i] * 0.999 + 0.001 * rep;
    const auto t1 = Clock::now();
    volatile double sink = grid[kUnitCells / 2];
    (void)sink;
    return Seconds(t0, t1) / (double(kUnitCells) * kUnitRepetitions);
}

// Processor seconds of the whole process so far.
double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Busy serial work of about `micro` microseconds.
void SerialWork(double micro) {
    const auto end = Clock::now() + std::chrono::duration<double, std::micro>(micro);
    while (Clock::now() < end) {
    }
}

// Seconds per parallel loop of one iteration per thread, with `gap`
// microseconds of serial work before each (not counted).
double RegionSeconds(int regions, double gap) {
    const int threads = omp_get_max_threads();
    volatile int sink = 0;
    double total = 0;
    for (int i = 0; i < regions; ++i) {
        if (gap > 0) SerialWork(gap);
        const auto t0 = Clock::now();
#pragma omp parallel for schedule(static)
        for (int t = 0; t < threads; ++t) sink = sink + t;
        total += Seconds(t0, Clock::now());
    }
    return total / regions;
}

}  // namespace

int main(int argc, char** argv) {
    const int regions = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double gap = argc > 2 ? std::atof(argv[2]) : 200;
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* spin = std::getenv("GOMP_SPINCOUNT");
    const double unit = CheapCellSeconds();
    RegionSeconds(10, 0);  // the team exists before timing
    const double backToBack = RegionSeconds(regions, 0);
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    const double afterGap = RegionSeconds(regions, gap);
    // processor time of the idle workers per region: all processor time less
    // the main thread's (its elapsed time, as it never waits)
    const double idleSpin = (ProcessCpuSeconds() - cpu0 - Seconds(wall0, Clock::now())) /
                            regions / std::max(1, omp_get_max_threads() - 1);
    std::printf("threads %d  OMP_WAIT_POLICY=%s  GOMP_SPINCOUNT=%s\n", omp_get_max_threads(),
                policy ? policy : "(unset)", spin ? spin : "(unset)");
    std::printf("cheap cell operation: %.3g ns\n", unit * 1e9);
    std::printf("parallel loop back to back: %.2f us = %.0f cheap cell operations\n",
                backToBack * 1e6, backToBack / unit);
    std::printf("parallel loop after %.0f us serial: %.2f us = %.0f cheap cell operations\n", gap,
                afterGap * 1e6, afterGap / unit);
    std::printf("processor time of each idle worker per region: %.1f us\n", idleSpin * 1e6);
    return 0;
}
