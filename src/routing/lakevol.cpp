/*
 * Lays out a lake's levels from the top down in three bands of growing step, then sums over the
 * cells the water below each level. The two lookups read the table in opposite directions through
 * one shared search, which relies on the searched column falling from row to row.
 */
#include "routing/lakevol.h"

#include <cmath>

#include "frame/outfile.h"

namespace {
// Keeps a quotient that is a whole number up to rounding from losing a row.
constexpr double kRowRounding = 1e-9;

// Interpolates y at x on the table's segment found by searching x in xs,
// which falls with the row.
double Interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    const int32_t n = static_cast<int32_t>(xs.size());
    if (n < 2) return n == 1 ? ys[0] : 0.0;
    int32_t lo = 0, hi = 1;
    if (xs[1] > x && n > 2) {
        // Stops at the first row not above x, or at the last row, so an x beyond either end
        // extends the end segment.
        while (xs[hi] > x && hi < n - 1) {
            lo = hi;
            hi++;
        }
    }
    const double span = xs[lo] - xs[hi];
    // Equal rows, as in a table without depth, would divide by zero.
    if (span == 0) return ys[lo];
    return ((xs[lo] - x) * ys[hi] + (x - xs[hi]) * ys[lo]) / span;
}
}  // namespace

lakelevelvolume BuildLevelVolumeTable(const std::vector<double>& elevations, double zTop,
                                      double cellArea) {
    lakelevelvolume table;
    if (elevations.empty()) return table;
    // 1. the range from the lowest cell to the top
    double zMin = elevations[0];
    for (double z : elevations) zMin = std::min(zMin, z);
    const double g = zTop - zMin;
    // 2. band sizes
    int32_t k1, k2, k3;
    double g1, g2, h;
    if (g >= kLakeFineBand) {
        k1 = static_cast<int32_t>(kLakeFineBand / kLakeFineStep + kRowRounding);
        g1 = kLakeFineBand;
        h = g - kLakeFineBand;
    } else {
        k1 = static_cast<int32_t>(g / kLakeFineStep + kRowRounding);
        g1 = g;
        h = 0;
    }
    if (h >= kLakeMiddleBand) {
        k2 = static_cast<int32_t>(kLakeMiddleBand / kLakeMiddleStep + kRowRounding);
        g2 = kLakeMiddleBand;
    } else {
        k2 = static_cast<int32_t>(h / kLakeMiddleStep + kRowRounding);
        g2 = h;
    }
    // Rounds up where the finer bands round down, so the last coarse gap is at most one step. A
    // depth of 20 m gives 400 + 500 + 120 rows and the closing one, 1021.
    k3 = static_cast<int32_t>(std::ceil((h - g2) / kLakeCoarseStep - kRowRounding));
    if (k3 < 0) k3 = 0;
    // A depth under 0.01 m still needs its row at zTop, because row 0 holds the full volume.
    if (k1 == 0) k1 = 1;
    // 3., 4. levels
    const int32_t n = k1 + k2 + k3 + 1;
    table.level.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < k1; i++) table.level[i] = zTop - i * kLakeFineStep;
    for (int32_t i = 0; i < k2; i++) table.level[k1 + i] = zTop - g1 - i * kLakeMiddleStep;
    for (int32_t i = 0; i < k3; i++)
        table.level[k1 + k2 + i] = zTop - g1 - g2 - i * kLakeCoarseStep;
    // Set directly rather than by steps, so no cell lies below it and its volume stays 0.
    table.level[n - 1] = zMin;
    // 5. volumes: the water above every cell lower than the level
    table.volume.assign(static_cast<size_t>(n), 0.0);
    for (int32_t i = 0; i < n - 1; i++) {
        double v = 0;
        for (double z : elevations)
            if (z < table.level[i]) v += cellArea * (table.level[i] - z);
        table.volume[i] = v;
    }
    return table;
}

double LakeLevelFromVolume(const lakelevelvolume& table, double V) {
    return Interpolate(table.volume, table.level, V);
}

double LakeVolumeFromLevel(const lakelevelvolume& table, double h) {
    return Interpolate(table.level, table.volume, h);
}

void WriteLevelVolumeTable(const lakelevelvolume& table, int32_t number, cOutputFile& file) {
    file.Print("waterlevel-volume-table lake %d\n", number);
    file.Put("Level[m a.s.l.]\tVolume[m^3]\n");
    // %g keeps six significant digits, fewer than the table in memory.
    for (int32_t i = 0; i < table.Rows(); i++)
        file.Print("%g\t%g\n", table.level[i], table.volume[i]);
}
