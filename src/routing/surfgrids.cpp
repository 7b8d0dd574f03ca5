// surfaceroutingclass: the stacks and grids surface routing keeps in the
// memory-grid table, so that other parts and the output by writecode see the
// flow directions, velocities, fluxes and water depths of the last sub step.
#include <cstring>

#include "routing/surfrout.h"
#include "frame/diagstrm.h"

namespace {

// Layers of the velocity and flux stacks: 0 main direction or flux, 1..8
// the neighbours N..NW, 9 the water-surface height (velocity only).
constexpr int32_t kStackTopLayer = 9;
// Layers of the weight stack that hold nodata outside the model area.
constexpr int32_t kWeightNodataLayers = 8;
// Critical shear stress of rill flow where no grid gives one.
constexpr double kDefaultCriticalShear = 0.9;

constexpr const char* kGridNames[surfaceroutingclass::kOwnGrids] = {
    "SurfaceRoutingVelocity", "SurfaceRoutingFluxes", "SurfaceRoutingWeights",
    "SurfaceRoutingTotalInput", "Plancurvature", "SurfaceRoutingQIn", "SurfaceRoutingQOut",
    "CriticalShearStress"};

}  // namespace

int32_t surfaceroutingclass::FreeGridOrFail() {
    for (int32_t i = 1; i < kMemoryGridFull; i++)
        if (!memoryGrids[i].path) return i;
    *diag << "FATAL: no free grid anymore, allowed number of grids is " << kMemoryGridFull << "!"
          << "[end-entry]";
    throw kCodeNoFreeGrid;
}

void surfaceroutingclass::RegisterOwnGrids() {
    int32_t next = FreeGridOrFail();
    auto validCell = [&](int32_t r, int32_t c) { return ActiveCell(r, c); };
    // 1. the three stacks with a 2-D grid each, and the water depth
    for (int32_t g = kGridVelocity; g <= kGridTotalInput; g++) {
        grid[g] = matrix(1, nrows, 1, ncols, nrows);
        if (g != kGridTotalInput) stack[g] = matrix_3d(1, nrows, 1, ncols, kStackTopLayer, nrows);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                const bool valid = validCell(r, c);
                grid[g][r][c] = valid ? 0.0 : nodata;
                if (!stack[g]) continue;
                for (int32_t l = 0; l <= kStackTopLayer; l++)
                    stack[g][r][c][l] =
                        valid || (g == kGridWeights && l >= kWeightNodataLayers) ? 0.0 : nodata;
            }
        const bool output = g == kGridVelocity || g == kGridFluxes;
        const std::string& path = output ? stackName[g] : std::string(kGridNames[g]);
        RegisterGrid(next, path.c_str(), grid[g], stack[g], stack[g] ? kStackTopLayer : 0,
                     kGridNames[g], output ? stackWritecode[g] : 0, 1, nrows);
        gridIndex[g] = next++;
    }
    // 2. curvature, in- and outflow and shear stress: a supplied grid is used,
    // a missing one created
    for (int32_t g = kGridCurvature; g < kOwnGrids; g++) {
        const int32_t found = FindGrid(kGridNames[g]);
        if (found > 0 && memoryGrids[found].data) {
            gridIndex[g] = -found;
            grid[g] = memoryGrids[found].data;
            continue;
        }
        grid[g] = matrix(1, nrows, 1, ncols, nrows);
        const double inside = g == kGridCriticalShear ? kDefaultCriticalShear : 0.0;
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) grid[g][r][c] = validCell(r, c) ? inside : nodata;
        RegisterGrid(next, kGridNames[g], grid[g], nullptr, 0, kGridNames[g], 0, 1, nrows);
        gridIndex[g] = next++;
    }
}

void surfaceroutingclass::CopyFieldToGrids() {
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            const size_t k = field.At(r, c);
            if (!field.valid[k]) continue;
            for (int32_t l = 0; l <= kStackTopLayer; l++) {
                stack[kGridVelocity][r][c][l] = field.velocity[k][l];
                if (l <= 8) {
                    stack[kGridFluxes][r][c][l] = field.flux[k][l];
                    stack[kGridWeights][r][c][l] = field.weight[k][l];
                }
            }
            grid[kGridVelocity][r][c] = field.velocity[k][0];
            grid[kGridFluxes][r][c] = field.flux[k][0];
            grid[kGridWeights][r][c] = field.weight[k][0];
            grid[kGridTotalInput][r][c] = field.depth[k];
            if (grid[kGridQIn][r]) grid[kGridQIn][r][c] = field.qin[k];
            if (grid[kGridQOut][r]) grid[kGridQOut][r][c] = field.qout[k];
            if (gridIndex[kGridCurvature] > 0) grid[kGridCurvature][r][c] = field.curvature[k];
        }
}

void surfaceroutingclass::WriteStacks() {
    for (int32_t g : {kGridVelocity, kGridFluxes})
        if (gridIndex[g] > 0) WriteStackByCode(gridIndex[g]);
}

void surfaceroutingclass::ReleaseOwnGrids() {
    for (int32_t g = 0; g < kOwnGrids; g++) {
        if (gridIndex[g] > 0) {
            if (stack[g]) free_matrix_3d(stack[g], 1, nrows);
            free_matrix(grid[g], 1, nrows, 1, ncols, nrows);
            ReleaseGrid(gridIndex[g]);
        }
        gridIndex[g] = 0;
        grid[g] = nullptr;
        stack[g] = nullptr;
    }
}
