#pragma once
// The level-volume table of a lake: built once from the elevation of its
// cells and the common top (elevation plus maximum ponding), finest near the
// top, and the linear interpolation between level and volume along it.
#include <cstdint>
#include <string>
#include <vector>

class cOutputFile;

// Band steps of the table below the top, m: the first 4 m every 0.01 m, the
// next 10 m every 0.02 m, the rest every 0.05 m.
constexpr double kLakeFineStep = 0.01, kLakeFineBand = 4;
constexpr double kLakeMiddleStep = 0.02, kLakeMiddleBand = 10;
constexpr double kLakeCoarseStep = 0.05;
// Deepest range a lake's table spans, m: deeper than any ocean trench, and
// at the coarse step still a table of some 200 000 rows, so that its row
// count always fits 32 bits and memory.
constexpr double kMaxLakeDepth = 11000;

struct lakelevelvolume {
    std::vector<double> level;   // rows 0..n-1, m a.s.l., falling
    std::vector<double> volume;  // m³, the last row 0
    int32_t Rows() const { return static_cast<int32_t>(level.size()); }
};

// Table of the lake cells' elevations under the top zTop, cells of
// cellArea m².  The top is the highest top of the cells whatever its sign.
lakelevelvolume BuildLevelVolumeTable(const std::vector<double>& elevations, double zTop,
                                      double cellArea);
// Level of a volume: linear on the segment that holds it, beyond the ends
// along the first or last segment.
double LakeLevelFromVolume(const lakelevelvolume& table, double V);
// Volume of a level, the same with the columns exchanged.
double LakeVolumeFromLevel(const lakelevelvolume& table, double h);
// Writes the "waterlevel-volume-table lake %d" file into the open file; the
// file keeps any failure for its close.
void WriteLevelVolumeTable(const lakelevelvolume& table, int32_t number, cOutputFile& file);
