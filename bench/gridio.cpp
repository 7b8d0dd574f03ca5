// Grid file speed: writes and reads a 4000 x 4000 grid as ASCII, binary float
// and binary double and reports seconds and MB/s for each, next to a memcpy of
// the same grid as the machine's memory bandwidth.  Each figure is the best of
// a few repetitions, so that a busy machine disturbs it less.
//
// Usage: bench_gridio [directory] [ncols] [nrows] [repetitions]
//        (default /tmp, 4000, 4000, 3)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"

namespace {

constexpr int kDefaultSize = 4000;
constexpr int kDefaultRepetitions = 3;

// A steady clock only moves forward, so a change of the system time during a repetition cannot
// distort its figure.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double seconds, double bytes) {
    std::printf("%-28s %8.3f s %10.1f MB/s  (%.1f MB)\n", what, seconds, bytes / seconds / 1e6, bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const int ncols = argc > 2 ? std::atoi(argv[2]) : kDefaultSize;
    const int nrows = argc > 3 ? std::atoi(argv[3]) : kDefaultSize;
    // At least one repetition must run, since the best times start at 1e300 and would be reported
    // as such otherwise; atoi gives 0 for text that is no number.
    const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : kDefaultRepetitions;

    // Declared before diag, so it is destroyed after the stream that holds its address.
    std::ostringstream quiet;
    cDiagStream diag(dir + "/bench_gridio_diag.xml", 0);
    diag.SetConsole(&quiet);
    modelobject obj(&diag, "", 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // WriteGrid and ReadGrid get no dimensions in their calls, so the object must carry the grid's
    // extent before either is used.
    obj.ncols = ncols;
    obj.nrows = nrows;
    obj.firstRow = 1;
    obj.lastRow = nrows;
    obj.xllcorner = 3512345.5;
    obj.yllcorner = 5612345.25;
    obj.cellsize = 25;
    obj.nodata = kNodata;
    obj.memoryGrids = AllocateMemoryGridTable();

    double** grid = obj.matrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = std::sin(r * 0.001) * 1000.0 + c * 0.0137;

    // Memory bandwidth: copy the grid's rows once.
    {
        // The vector is filled with zeros here, which touches its memory before the clock starts.
        // The cast keeps the cell count from overflowing int on large grids.
        std::vector<double> copy(static_cast<size_t>(ncols) * nrows);
        double best = 1e300;
        for (int k = 0; k < repetitions; ++k) {
            const auto start = std::chrono::steady_clock::now();
            // Columns count from 1, hence grid[r] + 1. Row r lands at offset (r - 1) * ncols, so
            // row 2 starts at 4000 by default.
            for (int r = 1; r <= nrows; ++r)
                std::memcpy(copy.data() + static_cast<size_t>(r - 1) * ncols, grid[r] + 1,
                            sizeof(double) * ncols);
            best = std::min(best, Seconds(start));
        }
        // The volatile read uses the copy's result, so the compiler cannot drop the copying as
        // dead work.
        volatile double sink = copy[copy.size() / 2];
        (void)sink;
        Report("memcpy of the grid", best, 8.0 * ncols * nrows);
    }

    struct Kind {
        const char* label;
        const char* file;
        bool ascii, dbl;
    };
    const Kind kinds[] = {{"ascii", "bench_grid.asc", true, false},
                          {"binary float", "bench_grid.flt", false, false},
                          {"binary double", "bench_grid.dbl", false, true}};
    for (const Kind& k : kinds) {
        const std::string path = dir + "/" + k.file;
        double bestWrite = 1e300, bestRead = 1e300;
        for (int rep = 0; rep < repetitions; ++rep) {
            auto start = std::chrono::steady_clock::now();
            obj.WriteGrid(path.c_str(), grid, k.ascii, k.dbl);
            bestWrite = std::min(bestWrite, Seconds(start));
            // Starts as null in each repetition, so the matrix freed below is the one ReadGrid
            // supplied; its release stays outside the timed span.
            double** back = nullptr;
            start = std::chrono::steady_clock::now();
            obj.ReadGrid(path.c_str(), back, 0, true, false, 0, false);
            bestRead = std::min(bestRead, Seconds(start));
            obj.free_matrix(back, 1, nrows, 1, ncols, nrows);
        }
        // The rate counts the bytes on disk, so across formats compare the seconds, not the MB/s.
        const double bytes = static_cast<double>(std::filesystem::file_size(path));
        Report((std::string("write ") + k.label).c_str(), bestWrite, bytes);
        Report((std::string("read ") + k.label).c_str(), bestRead, bytes);
    }
    std::printf("files kept in %s (bench_grid.asc, .flt, .dbl)\n", dir.c_str());
    // The matrix goes before the table, and the pointer is cleared so that obj's destructor does
    // not meet a freed table.
    obj.free_matrix(grid, 1, nrows, 1, ncols, nrows);
    FreeMemoryGridTable(obj.memoryGrids);
    obj.memoryGrids = nullptr;
    return 0;
}
