#pragma once
// When a per-cell loop is worth running on several threads, and how its rows
// are shared.
//
// Waking the OpenMP team costs far more than the work of a few thousand cells
// of the cheap per-cell models, and on a busy machine idle workers only take
// processor time from others.  Every parallel loop over the grid therefore asks
// this rule, in an `if` clause, whether its work pays for the threads:
//
//   #pragma omp parallel for schedule(static) if (WorthThreads(cells))
//
// `cells` is the number of cells the loop visits (or the rows times columns of
// the part it covers); `weight` says how many cheap cell operations one cell of
// the loop costs (1 for a few arithmetic operations, more for an iterative
// solver or an inner loop over stations or layers).  A cheap cell operation
// takes about a nanosecond, so the threshold below is some 65 microseconds of
// work on one thread.  Workers that are still spinning after the last loop
// (the program's bounded spin, see main) take up a new loop within a few
// microseconds; workers that have gone to sleep take a few hundred on a
// virtual machine, which only loops of many times the threshold repay.
//
// Loops whose rows differ much in cost (an iterative solver that needs more
// iterations in wet cells than in dry ones) share the rows in chunks of
// `RowChunk` rows handed out as threads become free:
//
//   #pragma omp for schedule(dynamic, chunk)   with chunk = RowChunk(rows)
//
// Every cell is still computed by one thread from its own inputs only, so the
// results do not depend on how the rows are shared.
#include <cstdint>
#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

// Least weighted cell count for which a loop runs in parallel: about the work
// that waking the team costs, when the workers still spin from the last loop
// (a few microseconds, but the loop must repay the spinning too) and when they
// sleep (some 250 microseconds through the kernel, measured by bench_wakeup).
constexpr int64_t kParallelMinCellWork = int64_t(1) << 16;
constexpr int64_t kSleepingTeamMinCellWork = int64_t(1) << 18;
// Chunks per thread of a dynamic row schedule: enough that threads whose rows
// are cheap can take more of them, few enough that handing them out costs
// nothing next to the rows' work.
constexpr int64_t kRowChunksPerThread = 8;

// The environment variables that set how the OpenMP runtime's idle workers
// wait: the wait policy and libgomp's spin count.
constexpr char kWaitPolicyVariable[] = "OMP_WAIT_POLICY";
constexpr char kSpinCountVariable[] = "GOMP_SPINCOUNT";

// True when the idle workers sleep at once (the passive wait policy without a
// spin count), read once from the environment the OpenMP runtime started with.
inline bool TeamSleepsBetweenLoops() {
    static const bool sleeps = [] {
        const char* policy = std::getenv(kWaitPolicyVariable);
        const char* spins = std::getenv(kSpinCountVariable);
        if (spins != nullptr) return std::strtoull(spins, nullptr, 10) == 0 && spins[0] == '0';
        return policy != nullptr && (policy[0] == 'p' || policy[0] == 'P');
    }();
    return sleeps;
}

inline bool WorthThreads(int64_t cells, int64_t weight = 1) {
    const int64_t least =
        TeamSleepsBetweenLoops() ? kSleepingTeamMinCellWork : kParallelMinCellWork;
    return cells * weight >= least;
}

// Rows per chunk of a dynamic row schedule over `rows` rows (at least 1).
inline int RowChunk(int64_t rows) {
#ifdef _OPENMP
    const int64_t threads = omp_get_max_threads();
#else
    const int64_t threads = 1;
#endif
    const int64_t chunk = rows / (threads * kRowChunksPerThread);
    return chunk < 1 ? 1 : static_cast<int>(chunk);
}
