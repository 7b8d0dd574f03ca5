// defaultini: the region weight grids of the region-weighted superposition:
// for every cell its own region, up to two neighbouring regions within the
// transition distance and the weights of the three.
#include "setup/regweigh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kZoneGridRecord = 1;
// Transition distance used for 0 or less (map units).
constexpr double kSmallestTransitionDistance = 0.01;
// Scales the ratio in ThreeRegionWeights to a quarter period, so that its cosine falls from 1 at
// ratio 0 to nearly 0 at ratio 1.
constexpr double kHalfPi = 1.5707963;
// With the slope below it, the numerator of the threshold runs from 0.9 - 0.5 = 0.4 at cosine 1 up
// to 0.9 at cosine 0.
constexpr double kOwnWeightBase = 0.9;
constexpr double kOwnWeightSlope = 0.5;
}  // namespace

// Linear ramp that needs m above 0. For m = 4 a distance of 2 gives 2 / 8 + 0.5 = 0.75; the clamps
// keep the own region from ever falling below half.
double OwnRegionWeight(double d, double m) {
    const double w = d / (2 * m) + 0.5;
    if (w > 1) return 1;
    if (w < 0.5) return 0.5;
    return w;
}

// Inverse-distance weighting with a threshold: each region gets the reciprocal of a distance,
// loses the common amount s and is scaled to a sum of 1. For m = 10, d2 = 2, d3 = 4 the distances
// are 8, 12 and 14, s is about 0.037, and the weights come out near 0.52, 0.27 and 0.20.
void ThreeRegionWeights(double m, double d2, double d3, double& w1, double& w2, double& w3) {
    // The own distance u shrinks as the nearer neighbour moves away, which raises the own weight;
    // with both neighbours at 0 all three distances equal m and each region gets a third.
    double u = m - std::min(d2, d3), v = d2 + m, w = d3 + m;
    // A neighbour exactly m away makes u zero; the replacement by 1 keeps the reciprocal finite.
    if (u <= 0) u = 1;
    if (v <= 0) v = 1;
    if (w <= 0) w = 1;
    const double a = 1 / u, b = 1 / v, e = 1 / w;
    const double t = std::min({u, v, w}) / m * kHalfPi;
    const double s = (kOwnWeightBase - kOwnWeightSlope * std::cos(t)) / (2 * m);
    // A share below the threshold counts as 0, so that no weight turns negative.
    const double A = std::max(0.0, a - s), B = std::max(0.0, b - s), E = std::max(0.0, e - s);
    const double S = A + B + E;
    if (S <= 0) {   // every share below the threshold: the own region alone
        w1 = 1;
        w2 = w3 = 0;
        return;
    }
    w1 = A / S;
    w2 = B / S;
    // Rounding may lift the sum slightly above 1, which would leave a negative remainder for w3.
    if (w1 + w2 > 1) w2 = 1 - w1;
    w3 = 1 - (w1 + w2);
}

// The order of the steps matters: the regions are ranked before the weight grids are created,
// because regionCount decides which of them exist, and GenerateRegionWeights needs both the grids
// and the transition distance.
void defaultini::MakeRegionWeightGrids() {
    // 1. reset
    regionGridData = weights1Data = regions2Data = weights2Data = regions3Data = weights3Data =
        nullptr;
    regionCount = 0;
    largestRegionCode = 0;
    // Freed and set to null together, so that another call does not free the same block twice.
    std::free(regionCentroids);
    regionCentroids = nullptr;
    std::free(regionRankOfCode);
    regionRankOfCode = nullptr;

    // 2. the region grid, supplied or one region over the model domain
    char path[kPathBufferSize];
    regionGridIndex = FindGrid("regression_regions");
    if (regionGridIndex == 0) {
        regionGridIndex = FirstFreeRecord();
        // Tested before the index is used, since this value stands for a full table and not for a
        // record.
        if (regionGridIndex == kMemoryGridFull)
            ReportFatal(("FATAL: no free grid found in memory (at position " +
                   std::to_string(kMemoryGridFull) + ")\n").c_str(),
                  kCodeTableFull);
        FormDerivedPath(memoryGrids[kZoneGridRecord].path, ".$r1", ".$r1", path);
        RegisterGrid(regionGridIndex, path, nullptr, nullptr, 0, "regression_regions", 0, 1,
                     nrows);
        NoteSetupRecord(regionGridIndex);
        memoryGrids[regionGridIndex].data = DomainFilledMatrix(1.0);
    }
    // Shares the matrix of the grid record: the nodata that GenerateRegionWeights writes outside
    // the domain changes the region grid itself.
    regionGridData = memoryGrids[regionGridIndex].data;

    // 3. the transition distance
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile)
        ReportFatal(("FATAL: error opening " + failure).c_str(), kCodeOpen);
    FindSection("[region_transition_distance]", true);
    ReadValue(controlFile, "%lf", &transitionDistance,
              "transition distance (if or if not using a region grid) ", lineBufferA);
    // NaN, infinities and distances whose number of cells is not finite have
    // no weights; they would also overflow the integer reach of the search.
    if (!std::isfinite(transitionDistance) || !std::isfinite(transitionDistance / cellsize)) {
        char text[kPathBufferSize];
        std::snprintf(text, sizeof text,
                      ", [region_transition_distance]: the "
                      "transition distance must be a finite number of map units (and of cells "
                      "of size %g), but it is %g",
                      cellsize, transitionDistance);
        ReportFatal("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) + text,
                    kCodeControlFile);
    }
    if (transitionDistance <= 0) transitionDistance = kSmallestTransitionDistance;
    // The member is cleared before closing, so it does not keep a closed stream even if fclose
    // fails.
    FILE* file = controlFile;
    controlFile = nullptr;
    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing ") + controlFilePath).c_str(), kCodeClose);

    // 4. the regions
    RankRegions(regionGridIndex);

    // 5. the weight grids, each in the first free record
    const char* regionPath = memoryGrids[regionGridIndex].path;
    auto create = [&](int32_t& index, const char* gridName, const char* suffix,
                      const char* suffixWithoutDot) {
        return CreateDerivedGridInFreeRecord(index, gridName, regionPath, suffix, suffixWithoutDot);
    };
    weights1Data = create(weights1Index, "regression_weights1", ".$w1", ".$rw1");
    // The same limits on regionCount guard the filling and the writing below; a change here has to
    // be made there too, or null matrices are used.
    if (regionCount > 1) {
        regions2Data = create(regions2Index, "regression_regions2", ".$r2", ".$r2");
        weights2Data = create(weights2Index, "regression_weights2", ".$w2", ".$w2");
    }
    if (regionCount > 2) {
        regions3Data = create(regions3Index, "regression_regions3", ".$r3", ".$r3");
        weights3Data = create(weights3Index, "regression_weights3", ".$w3", ".$w3");
    }

    // 6. fill them
    GenerateRegionWeights();

    // 7. write them once
    WriteDerivedGridOnce(weights1Index);
    if (regionCount > 1) {
        WriteDerivedGridOnce(regions2Index);
        WriteDerivedGridOnce(weights2Index);
    }
    if (regionCount > 2) {
        WriteDerivedGridOnce(regions3Index);
        WriteDerivedGridOnce(weights3Index);
    }
}

// Scans a circle of radius m around each valid cell, so the work per cell grows with the square of
// the transition distance. Only instance 0 fills the grids.
void defaultini::GenerateRegionWeights() {
    if (processNumber != 0) return;
    *diag << "generating region weight grids";
    // Repeated here because m is a divisor in the weights and must stay above 0.
    if (transitionDistance <= 0) transitionDistance = kSmallestTransitionDistance;
    const double m = transitionDistance / cellsize;
    // The search reach in cells; rows and columns beyond the grid are never
    // scanned, so a reach larger than the grid is cut to it before it
    // becomes an integer (a distance of 1e12 cells would not fit).
    const int32_t M = static_cast<int32_t>(std::min(m, static_cast<double>(nrows)));
    const int32_t n = regionCount;
    double** regions = regionGridData;

    // 1. no region outside the model domain
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
            if (zoneGridData[r][c] <= nodata) regions[r][c] = nodata;

    // 2. every valid cell
    for (int32_t r = 1; r <= nrows; ++r) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; ++c) {
            if (c < 1) continue;
            if (!(zoneGridData[r][c] > nodata)) {
                regions[r][c] = weights1Data[r][c] = nodata;
                if (n > 1) regions2Data[r][c] = weights2Data[r][c] = nodata;
                if (n > 2) regions3Data[r][c] = weights3Data[r][c] = nodata;
                continue;
            }
            if (n <= 1) {
                weights1Data[r][c] = 1.0;
                continue;
            }

            // a. the nearest cells of up to two other regions
            const double own = regions[r][c];
            // A distance of m stands for nothing found, and region code 0 for an empty slot; a
            // cell without neighbours thus ends with own weight 1.
            double distance1 = m, distance2 = m, distance3 = m;
            double region2 = 0, region3 = 0;
            int32_t row2 = r, col2 = c, row3 = r, col3 = c;
            for (int32_t k = std::max(1, r - M); k <= std::min(nrows, r + M); ++k) {
                const int32_t b = r - k;
                // Half the width of the circle in this row: m = 5 and b = 3 give 4 columns to each
                // side. The root stays real because b never exceeds m.
                const int32_t D = static_cast<int32_t>(
                    std::min(std::sqrt(m * m - double(b) * b), static_cast<double>(ncols)));
                for (int32_t j = std::max(1, c - D); j <= std::min(ncols, c + D); ++j) {
                    const double code = regions[k][j];
                    if (code == own || !(code > nodata)) continue;
                    if (region2 == 0) region2 = code;
                    // Cut to whole cells, so an offset of 2 rows and 2 columns (2.83) counts as 2.
                    const double d = static_cast<int32_t>(
                        std::sqrt(double(b) * b + double(c - j) * (c - j)));
                    if (code == region2) {
                        // Equality must count: at d = m a strict comparison would leave row2 and
                        // col2 on the cell itself, and its exact distance would become 0.
                        if (distance1 >= d) {
                            distance1 = distance2 = d;
                            row2 = k;
                            col2 = j;
                        }
                        continue;
                    }
                    if (region3 == 0) region3 = code;
                    if (code == region3) {
                        if (distance3 >= d) {
                            distance3 = d;
                            row3 = k;
                            col3 = j;
                        }
                    } else if (distance3 > distance2) {
                        // Both slots are taken by other codes, so a further region competes with
                        // the farther one: with distances 2 and 4, a new code at 3 replaces the
                        // third region.
                        if (distance3 > d) {
                            region3 = code;
                            distance3 = d;
                            row3 = k;
                            col3 = j;
                        }
                    } else if (distance2 > d) {
                        region2 = code;
                        distance2 = d;
                        row2 = k;
                        col2 = j;
                    }
                }
            }

            // b. the weights
            double w1 = 1, w2 = 0, w3 = 0;
            // An empty third slot also means that region2 was never replaced, so distance1 still
            // belongs to it.
            if (n == 2 || region3 == 0) {
                w1 = OwnRegionWeight(distance1, m);
                w2 = region2 > 0 ? 1 - w1 : 0;
            } else {
                // The weights use untruncated distances to the recorded cells: an offset of one
                // row and one column counts as 1.41 here, but as 1 in the search.
                const double d2 = std::hypot(double(r - row2), double(c - col2));
                const double d3 = std::hypot(double(r - row3), double(c - col3));
                ThreeRegionWeights(m, d2, d3, w1, w2, w3);
            }
            weights1Data[r][c] = w1;
            regions2Data[r][c] = region2;
            weights2Data[r][c] = w2;
            if (n > 2) {
                regions3Data[r][c] = region3;
                weights3Data[r][c] = w3;
            }
        }
        *diag << ".";
    }
    *diag << "[end-entry]";
}
