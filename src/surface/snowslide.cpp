// schneemodellklasse::SlidesAndDeposition: snow on steep cells slides to
// the four direct neighbours, from the highest cell down, and is deposited
// where the deposition limit allows; what is not deposited travels on.  The
// walk runs on the calling thread: a cell passes on what higher cells sent to
// it in the same step.
#include <algorithm>

#include "surface/snowmod.h"

namespace {

// Neighbour offsets in the order of "slidefraction1" .. "slidefraction4":
// the row above, the left, the right and the row below.
constexpr int32_t kNeighbourRow[5] = {0, -1, 0, 0, 1};
constexpr int32_t kNeighbourCol[5] = {0, 0, -1, 1, 0};

}  // namespace

bool schneemodellklasse::CanReceive(int32_t r, int32_t c, int32_t nr, int32_t nc) const {
    if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) return false;
    const double zone = zoneGridData[nr][nc];
    return zone != nodata && zone == zoneGridData[r][c];
}

void schneemodellklasse::AddToPack(double& W, double& S, double& L, double amount) {
    if (W > 0) {
        // the liquid water keeps its share of the pack
        const double grown = W + amount;
        L = L * grown / W;
        S = grown - L;
        W = grown;
    } else {
        L = 0;
        W = S = amount;
    }
}

double schneemodellklasse::Release(double& W, double& S, double& L) const {
    // the liquid water keeps its share of the pack
    const double released = W * slideMassFrac;
    const double remaining = W - released;
    L = L * remaining / W;
    S = remaining - L;
    W = remaining;
    return released;
}

void schneemodellklasse::SlidesAndDeposition() {
    // 1. the grid-exchange hooks do nothing with the one process
    GatherGrid(totalIndex);
    GatherGrid(liquidIndex);
    GatherGrid(totalOnGlacierIndex);
    GatherGrid(liquidOnGlacierIndex);

    // 2. reset of the result grids
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double start = zoneGridData[r][c] == nodata ? nodata : 0.0;
            deposition[r][c] = mobileMass[r][c] = inputMass[r][c] = start;
        }
    }

    // 3. the walk from the highest cell down
    for (int32_t k = 1; k <= nrows; k++) {
        const int32_t first = validColumns ? validColumns[k].first : 1;
        const int32_t last = validColumns ? validColumns[k].last : ncols;
        for (int32_t col = first; col <= last; col++) {
            if (zoneGridData[k][col] == nodata) continue;
            const int32_t R = static_cast<int32_t>(elevOrderRow[k][col]);
            const int32_t C = static_cast<int32_t>(elevOrderCol[k][col]);

            // 3.1 shares of the receiving neighbours
            double share[5] = {0, 0, 0, 0, 0};
            double F = 0;
            for (int32_t i = 1; i <= 4; i++) {
                if (!CanReceive(R, C, R + kNeighbourRow[i], C + kNeighbourCol[i])) continue;
                share[i] = std::max(0.0, slideFractionGrids[i][R][C]);
                F += share[i];
            }
            if (F > 0)
                for (int32_t i = 1; i <= 4; i++) share[i] /= F;

            // 3.2 release on a steep cell, from both parts of a glacier cell
            // by their shares
            double& W = totalStorage[R][C];
            const bool glacierPart = totalStorageOnGlacier != nullptr;
            const double g = glacierPart ? GlacierShare(R, C) : 0.0;
            const double Wg = glacierPart ? totalStorageOnGlacier[R][C] : 0.0;
            inputMass[R][C] = 0;
            if ((W > 0 || Wg > 0) && slopeAngleGrid[R][C] >= minSlideSlope) {
                if (g < 1 && W > 0)
                    inputMass[R][C] +=
                        Release(W, solidStorage[R][C], liquidStorage[R][C]) * (1 - g);
                if (g > 0 && Wg > 0)
                    inputMass[R][C] += Release(totalStorageOnGlacier[R][C],
                                               solidStorageOnGlacier[R][C],
                                               liquidStorageOnGlacier[R][C]) *
                                       g;
            }

            // 3.3, 3.4 the moving snow stops here or goes to the neighbours
            const double moving = inputMass[R][C] + mobileMass[R][C];
            if (!(F > 0)) {
                mobileMass[R][C] = moving;
                continue;
            }
            mobileMass[R][C] = 0;
            for (int32_t i = 1; i <= 4; i++) {
                if (share[i] <= 0) continue;
                const int32_t nr = R + kNeighbourRow[i], nc = C + kNeighbourCol[i];
                const double limit = std::max(0.0, maxDeposition[nr][nc]);
                const double d = share[i] * moving + deposition[nr][nc];
                if (d <= limit) {
                    deposition[nr][nc] = d;
                } else {
                    mobileMass[nr][nc] += d - limit;
                    deposition[nr][nc] = limit;
                }
            }
        }
    }

    // 4. deposited and stopped snow joins the pack
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (zoneGridData[r][c] == nodata) continue;
            // each part of a glacier cell takes the whole deposit over its own area
            const double a = deposition[r][c] + mobileMass[r][c];
            const double g = totalStorageOnGlacier ? GlacierShare(r, c) : 0.0;
            if (g < 1) AddToPack(totalStorage[r][c], solidStorage[r][c], liquidStorage[r][c], a);
            if (g > 0)
                AddToPack(totalStorageOnGlacier[r][c], solidStorageOnGlacier[r][c],
                          liquidStorageOnGlacier[r][c], a);
        }
    }

    // 5. the grid-exchange hooks
    for (int32_t index : {totalIndex, liquidIndex, solidIndex, inputMassIndex, mobileMassIndex,
                          depositionIndex})
        ScatterGrid(index);
}
