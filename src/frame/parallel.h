#pragma once
// When a per-cell loop is worth running on several threads.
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
// solver or an inner loop over stations or layers).
#include <cstdint>

// Least weighted cell count for which a loop runs in parallel.
constexpr int64_t kParallelMinCellWork = int64_t(1) << 16;

inline bool WorthThreads(int64_t cells, int64_t weight = 1) {
    return cells * weight >= kParallelMinCellWork;
}
