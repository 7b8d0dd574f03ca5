// schneemodellklasse: the list of dynamic glaciers with their elevation
// bands and margin cells, and the yearly update that grows or shrinks every
// glacier at its margins from the mass balance of the past year.
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
// Passes of one glacier's change before it is given up with a warning.
constexpr int kMaxUpdatePasses = 31;
// A neighbour holding at least this much firn does not let pass A grow beside it.
constexpr double kFirnFreeLimit = 0.0001;
constexpr double kMillimetresPerMetre = 1000;
constexpr double kSquareMetresPerKm2 = 1000000;
// Glacier volumes are held in units of 1e6 m3.
constexpr double kCubicMetresPerVolumeUnit = 1000000;
// A removed or claimed cell's code without glacier.
constexpr int32_t kRowNeighbour[4] = {-1, 0, 1, 0};   // above, right, below, left
constexpr int32_t kColNeighbour[4] = {0, 1, 0, -1};

std::string Floating(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// list, counts and margin cells
// ---------------------------------------------------------------------------

void schneemodellklasse::BuildGlacierList() {
    // 1. empty list
    glaciers.clear();
    glacierIndex.clear();
    if (!glacierCells || glacierMethod <= 10) return;
    // 2. every glacier cell, in scan order
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double v = subbasinGrid[r][c];
            const double f = glacierCells[r][c];
            const double code = glacierCodes[r][c];
            if (v == nodata || !(f > 0) || !(code > 0)) continue;
            const int32_t k = static_cast<int32_t>(code);
            auto found = glacierIndex.find(k);
            if (found == glacierIndex.end()) {
                found = glacierIndex.emplace(k, glaciers.size()).first;
                glaciers.push_back(std::make_unique<glacierrecord>(
                    k, numElevBands, extraWeightFactorBand0, static_cast<int32_t>(v), VAscaling,
                    VAexponent, 0.0, 0.0, cellsize));
            }
            glacierrecord& glacier = *glaciers[found->second];
            if (glacier.subbasin != static_cast<int32_t>(v)) {
                *diag << "FATAL: \n\n=======================================\n"
                      << "!!!! ERROR !!!! \n\n"
                      << "glacier " << k << " is located in more than one subbasin:\n"
                      << "First cell was found in subbasin " << glacier.subbasin << ",\n"
                      << "whereas the cell in row " << r << " and col " << c
                      << " belongs to subbasin " << Floating(v)
                      << ".\nPlease make sure that each single glacier belongs to one specific "
                         "subbasin only."
                      << kEnd;
                throw kGlacierSubbasinCode;
            }
            glacier.AddCell(firnWE[r][c] == 0, cellsize * cellsize, elevationGrid[r][c], f);
        }
    }
}

void schneemodellklasse::RecountGlaciers(int32_t code, bool withRange) {
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (subbasinGrid[r][c] == nodata || !(glacierCodes[r][c] >= 0)) continue;
            const int32_t k = static_cast<int32_t>(glacierCodes[r][c]);
            const auto found = glacierIndex.find(k);
            if (found == glacierIndex.end() || (code >= 0 && code != k)) continue;
            glaciers[found->second]->AddCell(withRange, cellsize * cellsize, elevationGrid[r][c],
                                             glacierCells[r][c]);
        }
    }
}

void schneemodellklasse::CountGlacierCells(int32_t code) { RecountGlaciers(code, false); }

void schneemodellklasse::CountGlacierCellsWithRange(int32_t code) { RecountGlaciers(code, true); }

bool schneemodellklasse::HasForeignNeighbour(int32_t r, int32_t c, double code) const {
    for (int32_t i = 0; i < 4; i++) {
        const int32_t nr = r + kRowNeighbour[i], nc = c + kColNeighbour[i];
        if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
        if (glacierCodes[nr][nc] != code) return true;
    }
    return false;
}

void schneemodellklasse::CollectMarginCells(int32_t code) {
    if (!glacierCells || glacierMethod <= 10) return;
    const auto selected = [&](const glacierrecord& g) { return code < 0 || g.code == code; };
    // 1. empty bands
    for (auto& glacier : glaciers)
        if (selected(*glacier)) glacier->ClearBands();
    // 2. firn-free cells at the glacier's edge or partly covered
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double f = glacierCells[r][c], k = glacierCodes[r][c];
            if (subbasinGrid[r][c] == nodata || !(f > 0) || !(k > 0) || !(firnWE[r][c] <= 0))
                continue;
            if (!(f < 1) && !HasForeignNeighbour(r, c, k)) continue;
            const auto found = glacierIndex.find(static_cast<int32_t>(k));
            if (found == glacierIndex.end() || !selected(*glaciers[found->second])) continue;
            glaciers[found->second]->AddCellToBand(&glacierCells[r][c], &glacierCodes[r][c],
                                                   elevationGrid[r][c]);
        }
    }
    // 3. a glacier without such cells takes its edge cells with firn too
    for (auto& glacier : glaciers) {
        if (!selected(*glacier) || glacier->bandCellCount != 0) continue;
        for (int32_t r = 1; r <= nrows; r++) {
            const int32_t first = validColumns ? validColumns[r].first : 1;
            const int32_t last = validColumns ? validColumns[r].last : ncols;
            for (int32_t c = first; c <= last; c++) {
                const double f = glacierCells[r][c], k = glacierCodes[r][c];
                if (subbasinGrid[r][c] == nodata || !(k > 0) || k != glacier->code) continue;
                if ((f >= 0 && f < 1) || HasForeignNeighbour(r, c, k))
                    glacier->AddCellToBand(&glacierCells[r][c], &glacierCodes[r][c],
                                           elevationGrid[r][c]);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// the yearly update
// ---------------------------------------------------------------------------

void schneemodellklasse::UpdateGlaciers() {
    if (!glacierCells || glacierMethod <= 10) return;
    // 1., 2. count every glacier anew, from last year's volume
    for (auto& glacier : glaciers) {
        glacier->ResetCount();
        glacier->volume = glacier->referenceVolume;
    }
    CountGlacierCells(-1);
    // 3. elevation range and bands
    for (auto& glacier : glaciers) {
        if (glacier->HasCountedCells()) {
            glacier->ResetCount();
            CountGlacierCellsWithRange(glacier->code);
        }
        glacier->MakeElevationBands();
    }
    // 4. margin cells
    CollectMarginCells(-1);
    // 5. the past year's mass balance as a volume change (mm WE to 1e6 m3 of ice)
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double f = glacierCells[r][c], k = glacierCodes[r][c];
            if (subbasinGrid[r][c] == nodata || !(f >= 0) || !(k >= 0)) continue;
            const auto found = glacierIndex.find(static_cast<int32_t>(k));
            if (found == glacierIndex.end()) continue;
            const double change = glacierMassBalance[r][c] - oldGlacierMassBalance[r][c];
            glaciers[found->second]->volume += change / iceDensityRatio * f /
                                               kMillimetresPerMetre * cellsize * cellsize /
                                               kSquareMetresPerKm2;
        }
    }
    // 6. report
    *diag << "DEBUG: Glacierbalance\n" << kEnd;

    // 7. every glacier to its new area
    for (size_t l = 0; l < glaciers.size(); l++) {
        glacierrecord& glacier = *glaciers[l];
        // a. the area of the new volume and the cells to change
        glacier.AreaFromVolume();
        const double targetArea = glacier.area;
        glacier.ComputeCellsToChange();
        double w = glacier.cellsToChange;
        // b. report
        *diag << "DEBUG: " << "Glacier:\t" << l << "\n" << "Old Volume:\t"
              << glacier.referenceVolume << "\n" << "New Volume:\t" << glacier.volume << "\n"
              << "Old Area:\t" << glacier.referenceArea << "\n" << "New Area:\t"
              << glacier.area << "\n" << kEnd;
        // a glacier without volume (or with less area than the update places)
        // has melted away: it leaves every cell at once, however many the
        // margin passes would need
        if (!(targetArea * kSquareMetresPerKm2 / (cellsize * cellsize) > kGlacierChangeTolerance)) {
            *diag << "DEBUG: " << "the glacier has melted away" << kEnd;
            RemoveGlacier(glacier.code);
            w = 0;
        }
        // c. passes over the margin cells
        int passes = 0;
        while (std::fabs(w) > kGlacierChangeTolerance) {
            if (++passes > kMaxUpdatePasses) {
                *diag << "WARNING: \n----------- WARNING: ----------\nThere were too many "
                         "iterations when trying to remove or add glacier areas for glacier"
                      << l << "\n-----------------------------\n" << kEnd;
                break;
            }
            const int64_t C = glacier.CountChangeableCells(w);
            if (C > 0) {
                const double d = glacier.ChangePerWeightedCell(w);
                *diag << "DEBUG: " << "number of cells to add: \t" << w << "\n"
                      << "number of changeable cells: \t" << C << "\n"
                      << "fraction of cells to add per iteration: \t" << d << kEnd;
                if (glacier.numElevBands < 1) {
                    w = 0;
                    break;
                }
                w = 0;
                for (int32_t G = 0; G < glacier.numElevBands; G++) w += glacier.ChangeSweep(G, d);
                if (std::fabs(w) <= kGlacierChangeTolerance) break;
            }
            // no changeable cell, or a remainder: grow into new cells, or
            // take the next cells inwards
            glacier.ResetCount();
            if (w > 0) {
                *diag << "DEBUG: " << "growing the glacier..." << kEnd;
                GrowGlacier(glacier.code);
            } else {
                *diag << "DEBUG: " << "shrinking the glacier..." << kEnd;
            }
            CountGlacierCells(glacier.code);
            if (glacier.HasCountedCells()) {
                glacier.ResetCount();
                CountGlacierCellsWithRange(glacier.code);
            }
            glacier.MakeElevationBands();
            CollectMarginCells(glacier.code);
        }
        // d. report
        *diag << "DEBUG: " << "---------------------------------\n\n" << kEnd;
        // e. next year starts from the area of the relation, which the cells
        // now carry; a recount taken between passes would miss the last ones
        glacier.area = targetArea;
        glacier.referenceArea = glacier.area;
        glacier.referenceVolume = glacier.volume;
    }
}

void schneemodellklasse::RemoveGlacier(int32_t code) {
    const auto found = glacierIndex.find(code);
    if (found == glacierIndex.end()) return;
    glaciers[found->second]->ClearBands();
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (subbasinGrid[r][c] == nodata || glacierCodes[r][c] != code) continue;
            glacierCells[r][c] = 0;
            glacierCodes[r][c] = kNoGlacierCode;
        }
    }
}

glacierrecord* schneemodellklasse::GlacierOfCell(int32_t r, int32_t c) const {
    const double k = glacierCodes[r][c];
    if (!(k >= 0)) return nullptr;
    const auto found = glacierIndex.find(static_cast<int32_t>(k));
    return found == glacierIndex.end() ? nullptr : glaciers[found->second].get();
}

// The ice of a glacier is its volume as water, with the mass balance since
// the last update, less the firn and the snow its cells hold: those melt as
// firn and snow, and the volume counts their melt too.  So a glacier whose
// ice melt stays within its ice never melts more than it holds, and its
// volume stays at or above 0.  Spread over the glacier's area the ice gives
// the most each cell may melt from ice in the next step; the step's ice melt
// is taken off after it (AddGlacierStatistics).
void schneemodellklasse::CountGlacierIce() {
    if (!glacierCells || glacierMethod <= 10) return;
    // 1. the volume as water
    for (auto& glacier : glaciers) {
        glacier->iceWater = glacier->referenceVolume * kCubicMetresPerVolumeUnit * iceDensityRatio;
        glacier->iceArea = 0;
    }
    // 2. per cell: the balance since the update, less firn and snow
    const double cellArea = cellsize * cellsize;
    const auto held = [](double v) { return v > 0 ? v : 0.0; };   // nodata holds nothing
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double f = glacierCells[r][c];
            if (subbasinGrid[r][c] == nodata || !(f > 0)) continue;
            glacierrecord* glacier = GlacierOfCell(r, c);
            if (!glacier) continue;
            const double balance = glacierMassBalance[r][c] - oldGlacierMassBalance[r][c];
            const double stored = held(firnWE[r][c]) + held(solidStorageOnGlacier[r][c]) +
                                  held(liquidStorageOnGlacier[r][c]);
            glacier->iceWater += (balance - stored) * f * cellArea / kMillimetresPerMetre;
            glacier->iceArea += f * cellArea;
        }
    }
    // 3. the ice melt of the next step
    for (auto& glacier : glaciers) glacier->SetIceMeltLimit();
}

bool schneemodellklasse::ClaimCell(glacierrecord& glacier, int32_t r, int32_t c,
                                   bool anyCode, bool belowZero) {
    const double v = subbasinGrid[r][c];
    const double f = glacierCells[r][c];
    if (v == nodata) return false;
    if (belowZero ? !(f <= 0) : f != 0) return false;
    if (!anyCode && !(glacierCodes[r][c] < 0)) return false;
    // the first neighbour (above, right, below, left) fully covered by the glacier
    for (int32_t i = 0; i < 4; i++) {
        const int32_t nr = r + kRowNeighbour[i], nc = c + kColNeighbour[i];
        if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
        if (subbasinGrid[nr][nc] != v || glacierCells[nr][nc] != 1 ||
            glacierCodes[nr][nc] != glacier.code)
            continue;
        if (!anyCode && !(firnWE[nr][nc] < kFirnFreeLimit)) continue;
        // the new glacier cell starts with no firn: firn is made from snow
        // on the glacier, not copied
        glacierCells[r][c] = 0;
        glacierCodes[r][c] = glacier.code;
        firnWE[r][c] = 0;
        for (int32_t l = 0; l <= firn_levels; l++) firnStack[r][c][l] = 0;
        glacier.AddCellToBand(&glacierCells[r][c], &glacierCodes[r][c], elevationGrid[r][c]);
        return true;
    }
    return false;
}

void schneemodellklasse::GrowGlacier(int32_t code) {
    const auto found = glacierIndex.find(code);
    if (found == glacierIndex.end()) return;
    glacierrecord& glacier = *glaciers[found->second];
    // 1. empty bands
    glacier.ClearBands();
    // 2. passes A to D, each over every cell
    const auto pass = [&](bool anyCode, bool belowZero) {
        int64_t claimed = 0;
        for (int32_t r = 1; r <= nrows; r++) {
            const int32_t first = validColumns ? validColumns[r].first : 1;
            const int32_t last = validColumns ? validColumns[r].last : ncols;
            for (int32_t c = first; c <= last; c++)
                if (ClaimCell(glacier, r, c, anyCode, belowZero)) claimed++;
        }
        return claimed;
    };
    pass(false, false);                                   // A
    const bool placedA = glacier.bandCellCount > 0;
    int64_t claimedB = 0;
    if (!placedA) claimedB = pass(true, false);           // B
    if (!placedA && claimedB == 0) pass(false, true);     // C
    if (glacier.bandCellCount == 0) pass(true, true);     // D
}

// The mass balance of a cell is mm over its glacier part.  A part that
// leaves the glacier takes its balance with it, and the remaining cells
// take it on only so far as it differs from the glacier's mean: every cell
// of the glacier is shifted by the same amount, so that the glacier's mean
// balance (mm over its area) is the same before and after the update.  So
// the balance stays within what fell on and melted from the glacier, also
// when a glacier shrinks to a sliver of a cell (spreading the lost balance
// per unit of the remaining fraction multiplied it by the shrinking), and
// a glacier with no share left keeps none.
void schneemodellklasse::RedistributeMassBalance(int32_t code) {
    if (!glacierCells || glacierMethod <= 10) return;
    const auto selectedGlacier = [&](double k) -> glacierrecord* {
        if (!(k >= 0)) return nullptr;
        const auto found = glacierIndex.find(static_cast<int32_t>(k));
        if (found == glacierIndex.end()) return nullptr;
        glacierrecord* g = glaciers[found->second].get();
        return code < 0 || g->code == code ? g : nullptr;
    };
    const auto forCells = [&](const auto& visit) {
        for (int32_t r = 1; r <= nrows; r++) {
            const int32_t first = validColumns ? validColumns[r].first : 1;
            const int32_t last = validColumns ? validColumns[r].last : ncols;
            for (int32_t c = first; c <= last; c++)
                if (subbasinGrid[r][c] != nodata) visit(r, c);
        }
    };
    const auto share = [](double f) { return f > 0 ? f : 0.0; };   // nodata counts nothing
    // 1. start
    for (auto& glacier : glaciers) {
        if (code >= 0 && glacier->code != code) continue;
        glacier->oldBalanceSum = glacier->oldFractionSum = 0;
        glacier->newBalanceSum = glacier->newFractionSum = 0;
    }
    // 2. each glacier's balance before the update; a cell new to a glacier
    // brings no balance into it
    forCells([&](int32_t r, int32_t c) {
        if (glacierrecord* g = selectedGlacier(glacierCodesOld[r][c])) {
            g->oldBalanceSum += glacierMassBalance[r][c] * share(glacierCellsOld[r][c]);
            g->oldFractionSum += share(glacierCellsOld[r][c]);
        }
        if (selectedGlacier(glacierCodes[r][c]) && glacierCodes[r][c] != glacierCodesOld[r][c])
            glacierMassBalance[r][c] = 0;
    });
    // 3. what each glacier keeps
    forCells([&](int32_t r, int32_t c) {
        if (glacierrecord* g = selectedGlacier(glacierCodes[r][c])) {
            g->newBalanceSum += glacierMassBalance[r][c] * share(glacierCells[r][c]);
            g->newFractionSum += share(glacierCells[r][c]);
        }
    });
    // 4. the shift of the mean
    for (auto& glacier : glaciers) {
        if (code >= 0 && glacier->code != code) continue;
        glacier->balanceShift =
            glacier->oldFractionSum > 0 && glacier->newFractionSum > 0
                ? glacier->oldBalanceSum / glacier->oldFractionSum -
                      glacier->newBalanceSum / glacier->newFractionSum
                : 0.0;
    }
    // 5. onto every cell of the glacier
    forCells([&](int32_t r, int32_t c) {
        if (glacierrecord* g = selectedGlacier(glacierCodes[r][c]))
            glacierMassBalance[r][c] += g->balanceShift;
    });
}
