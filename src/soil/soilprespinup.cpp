// unsatzonmodellklasse: the temperature pre-SpinUp.  Every pass step sums
// the air temperature per cell into the degree-day grids; at the end of the
// pass the soil temperatures are set from them, the grids are written and
// freed.  The per-cell arithmetic lives in prespinup.*.
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/memgrid.h"
#include "frame/outputpaths.h"
#include "frame/parallel.h"
#include "soil/prespinup.h"
#include "soil/unsatzon.h"
#include "tables/landuse.h"
#include "tables/soiltab.h"

namespace {
// Cheap cell operations of one cell's start profile (a few powers per layer).
constexpr int64_t kProfileWeight = 32;
// The degree-day grids written at the end of the pass, and the stack of the
// soil temperatures derived from them.
constexpr int kWrittenDegreeDayGrids[] = {kFreezingDegreeDays, kThawingDegreeDays,
                                          kAnnualTemperature};
constexpr const char* kTemperatureStackName = "Soil_Temperature_Stack";
}  // namespace

void unsatzonmodellklasse::PlanPreSpinUpFiles() {
    // A grid of one of these names read in at the start is taken and written
    // anew at the end of the pass: read back, but no other output may be it.
    const std::string owner = "[SpinUp] temperature pre-SpinUp grid ";
    for (int g : kWrittenDegreeDayGrids)
        PlanOutputFile(FullPath(*this, kDegreeDayGridNames[g], DefaultOutputDirectory).data(),
                       owner + kDegreeDayGridNames[g], true);
    PlanOutputFile(FullPath(*this, kTemperatureStackName, DefaultOutputDirectory).data(),
                   owner + kTemperatureStackName, true);
}

// The four grids of the pass.  A grid of that name that already exists (for
// example read in as a standard grid) is taken and keeps its record; each
// missing one is created with 0 in the active cells and registered in the
// first free record.
void unsatzonmodellklasse::CreateDegreeDayGrids() {
    for (int g = 0; g < kDegreeDayGridCount; g++) {
        const char* gridName = kDegreeDayGridNames[g];
        const int32_t found = FindGrid(gridName);
        if (found > 0 && memoryGrids[found].data) {
            degreeDayGrid[g] = memoryGrids[found].data;
            degreeDayRecord[g] = 0;
            continue;
        }
        int32_t index = 1;
        while (index < kMemoryGridFull && (memoryGrids[index].name || memoryGrids[index].data))
            index++;
        if (index >= kMemoryGridFull) {
            *diag << "FATAL: no more free grids in memory, (max. " << kMemoryGridFull << ")!"
                  << "[end-entry]";
            throw static_cast<int>(kGridTableFullCode);
        }
        double** data = matrix(1, nrows, 1, ncols, nrows);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) data[r][c] = ActiveCell(r, c) ? 0.0 : nodata;
        // owned from here on, so a failed registration leaks nothing
        ownGrids.push_back(ownedgrid{0, data, nullptr});
        RegisterGrid(index, gridName, data, nullptr, 0, gridName, 0, 1, nrows);
        ownGrids.back().record = index;
        degreeDayGrid[g] = data;
        degreeDayRecord[g] = index;
    }
}

void unsatzonmodellklasse::AccumulateDegreeDays(int64_t h, int64_t, int64_t, int64_t) {
    // 1. The pass needs the heat model and the air temperature.
    if (!heatOn() || !airTemperatureGrid || !temperatureStack) {
        *diag << "FATAL: heat transfer model not active in unsatzon_model. This is required for "
                 "pre-SpinUp!"
              << "[end-entry]";
        throw static_cast<int>(kCodePreSpinUp);
    }
    // 2. The grids, at the first step.
    if (!degreeDayGrid[kFreezingDegreeDays]) CreateDegreeDayGrids();
    // 3. The counters.
    const bool dayEnd = preSpinUp.Step(h, stepShift * 60);
    const int64_t stepsToday = preSpinUp.steps_today;
    // 4. The cells.
    double** freezing = degreeDayGrid[kFreezingDegreeDays];
    double** thawing = degreeDayGrid[kThawingDegreeDays];
    double** daily = degreeDayGrid[kDailyTemperature];
    double** annual = degreeDayGrid[kAnnualTemperature];
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++)
            if (ActiveCell(r, c))
                AccumulateDegreeDayCell(airTemperatureGrid[r][c], dayEnd, stepsToday, daily[r][c],
                                        annual[r][c], freezing[r][c], thawing[r][c]);
    // 5. A new day.
    if (dayEnd) preSpinUp.DayDone();
}

void unsatzonmodellklasse::InitSoilTemperatureRows(double years) {
    const int32_t n = soilLayerCount;
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, kProfileWeight))
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            if (!ActiveCell(r, c)) continue;
            StartProfileCell cell;
            cell.soil = &SoilOf(r, c);
            cell.layers = n;
            cell.theta = thetaStack[r][c];
            cell.heights = geodeticStack[r][c];
            cell.freezing = degreeDayGrid[kFreezingDegreeDays][r][c];
            cell.thawing = degreeDayGrid[kThawingDegreeDays][r][c];
            cell.years = years;
            const double row = landuseGrid.size() > 1 ? landuseGrid[1][r][c] : nodata;
            if (landuseTable && row != nodata && row >= 1) {
                const landuse_class& entry = landuseTable[static_cast<int32_t>(row)];
                cell.nf_freezing = entry.GetNfFreezing();
                cell.nf_thawing = entry.GetNfThawing();
            }
            cell.default_nf_freezing = dTModNFactorFreezing;
            cell.default_nf_thawing = dTModNFactorThawing;
            cell.lam_water = dTModLamWat;
            cell.lam_ice = dTModLamIce;
            cell.lam_dry = dTModLamDrySoil;
            cell.heat_flux = lowerHeatFluxGrid ? lowerHeatFluxGrid[r][c] : kDefaultGeothermalFlux;
            StartTemperatureProfile(cell, preSpinUp.steps, degreeDayGrid[kAnnualTemperature][r][c],
                                    temperatureStack[r][c]);
        }
}

void unsatzonmodellklasse::FinishPreSpinUp() {
    // A pass without a step has no mean to take.
    if (preSpinUp.steps < 1 || !degreeDayGrid[kFreezingDegreeDays]) {
        ReportEmptyPreSpinUp(diag);
        throw static_cast<int>(kCodePreSpinUp);
    }
    // 1.-2. The years of the pass and the temperatures.
    InitSoilTemperatureRows(PreSpinUpYears(preSpinUp.steps, timeStepMinutes));
    // 3. Degree days, mean air temperature and the new temperatures to files.
    for (int g : kWrittenDegreeDayGrids)
        WriteGrid(kDegreeDayGridNames[g], degreeDayGrid[g], WriteAsciiGrids, WriteDoubleGrids);
    WriteStack(kTemperatureStackName, temperatureStack, soilLayerCount, WriteAsciiGrids,
               WriteDoubleGrids);
    // 4. The grids this part created are freed and their records released.
    for (int g = 0; g < kDegreeDayGridCount; g++) {
        if (degreeDayRecord[g] > 0) {
            ReleaseGrid(degreeDayRecord[g]);
            for (size_t i = 0; i < ownGrids.size(); i++)
                if (ownGrids[i].data == degreeDayGrid[g]) {
                    free_matrix(ownGrids[i].data, 1, nrows, 1, ncols, nrows);
                    ownGrids.erase(ownGrids.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
        degreeDayGrid[g] = nullptr;
        degreeDayRecord[g] = 0;
    }
    // 5. The first step keeps these temperatures.
    soilTemperaturesSet = true;
}
