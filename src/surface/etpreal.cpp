// verdunstungsmodellklasse: snow evaporation, which lowers the evaporation
// demand before interception and snow, and the real-evapotranspiration
// accounting around the soil model's sub-steps.
#include <omp.h>

#include <algorithm>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "surface/etpetr.h"

namespace {

// Snow methods that compute the evaporation of the snow cover themselves
// (energy balance): the demand of a snow-covered cell is 0.
bool SnowComputesItsEvaporation(int32_t snowMethod) {
    return snowMethod == 5 || snowMethod == 6 || snowMethod == 7 || snowMethod == 11;
}

// Below this relative fill of the soil storage the transpiration is reduced
// in proportion.
constexpr double kUnstressedSoilMoisture = 0.6;
// Ponding storage (mm) above which a lake cell evaporates from its water.
constexpr double kLakeWaterMinimum = 1.0;

// Cell work, in cheap cell operations, of the snow-evaporation cell and of a
// cell's total real evapotranspiration (each plus one per layer).
constexpr int64_t kSnowEvaporationCellWeight = 8;
constexpr int64_t kRealTotalCellWeight = 4;

// Takes up to the demand from the store; returns what it took.
double TakeFrom(double& store, double& demand) {
    const double t = std::min(store, demand);
    store -= t;
    demand -= t;
    return t;
}

}  // namespace

double verdunstungsmodellklasse::GlacierShare(int32_t r, int32_t c) const {
    return GlacierFraction ? std::clamp(GlacierFraction[r][c], 0.0, 1.0) : 0.0;
}

// ---------------------------------------------------------------------------
// snow evaporation
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::ComputeSnowEvaporation(int64_t h, int64_t d, int64_t m,
                                                      int64_t y) {
    if (controlSwitch == 0 || !SolidSnowStorage) return;
    hour = h;
    day = d;
    month = m;
    year = y;
    ReportProgress("snow_evaporation", h, d, m, y);

    // 1. the snow on glaciers, looked for once
    if (GlacierSnowGridsPending) {
        GlacierSnowGridsPending = false;
        const int32_t evaporation = FindGrid("SnowEvaporation_onGlacier");
        const int32_t storage = FindGrid("SolidSnowStorage_onGlacier");
        if (evaporation > 0 && FindGrid("TotalSnowStorage_onGlacier") > 0 && storage > 0) {
            GlacierSnowEvaporation = memoryGrids[evaporation].data;
            GlacierSnowStorage = memoryGrids[storage].data;
        }
    }
    // 2.
    StartSurfaceStatistic(SnowEvaporation);

    // 3. the cells, rows in parallel; the saved demands are the thread's own
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
    if (!snowDemands.Prepare()) OutOfMemory("the snow evaporation demands of the threads");
    const size_t demandCount = static_cast<size_t>(Layers) + 1;
#pragma omp parallel if (WorthThreads(cells, kSnowEvaporationCellWeight + Layers))
    {
        std::vector<double>* const demands =
            snowDemands.Own([&] { return std::vector<double>(demandCount); });
        double* const demand = demands ? demands->data() : nullptr;
#pragma omp for schedule(static)
        for (int32_t r = firstRow; r <= lastRow; r++) {
            // without its demands the thread computes nothing: the failed
            // allocation is reported below
            if (!demand) continue;
            for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
                if (!CellActive(r, c) || (MasterHruGrid && MasterHruGrid[r][c] == nodata)) continue;
                const double G = GlacierShare(r, c);
                double& X = SolidSnowStorage[r][c];
                double& evap = PotEvaporation.data[r][c];
                // 3.2 the snow model evaporates its cover itself: no demand under snow
                if (SnowComputesItsEvaporation(SnowMethod)) {
                    if (X > 0) {
                        for (int k = 1; k <= Layers; k++)
                            if (Landuse[k][r][c] > nodata) PotTranspiration[k].data[r][c] = 0;
                        evap = 0;
                    }
                    continue;
                }
                // 3.3 the demands before snow evaporation
                double& evrs = SnowEvaporation.data[r][c];
                evrs = 0;
                if (GlacierSnowEvaporation) GlacierSnowEvaporation[r][c] = 0;
                for (int k = 1; k <= Layers; k++) demand[k] = PotTranspiration[k].data[r][c];
                demand[0] = evap;
                // 3.4 the part without glacier: transpiration of the layers from
                // the top, then soil evaporation
                if (G < 1 && X > 0) {
                    for (int k = 1; k <= Layers; k++)
                        if (Landuse[k][r][c] > nodata)
                            evrs += TakeFrom(X, PotTranspiration[k].data[r][c]);
                    evrs += TakeFrom(X, evap);
                }
                // 3.5 the glacier part, from its own snow, against the saved demands
                if (G > 0 && GlacierSnowEvaporation) {
                    double& Xg = GlacierSnowStorage[r][c];
                    double& eg = GlacierSnowEvaporation[r][c];
                    for (int k = 1; k <= Layers; k++)
                        if (Landuse[k][r][c] > nodata) eg += TakeFrom(Xg, demand[k]);
                    eg += TakeFrom(Xg, demand[0]);
                }
            }
        }
    }

    if (snowDemands.Failed()) OutOfMemory("the snow evaporation demands of the threads");

    // 4. response units and the statistic
    CopyFromMasterCells(true);
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (!CellActive(r, c) || SnowEvaporation.data[r][c] == nodata) continue;
            const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
            AddToSurfaceStatistic(SnowEvaporation, r, c, zone, SnowEvaporation.data[r][c], 1);
        }
    }
    // 5.
    FinishSurfaceStatistic(SnowEvaporation, y, m, d, h);
    WriteGridByCode(SnowEvaporation.index, 1, 0);
}

// ---------------------------------------------------------------------------
// real evapotranspiration
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::StartRealETStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    hour = h;
    day = d;
    month = m;
    year = y;
    if (!omp_in_parallel()) ReportProgress("real evapotranspir.", h, d, m, y);
    // the interception model's evaporation, once it is found
    if (InterceptionGridBound == 0) {
        const int32_t index = FindGrid("interception_evaporation0");
        if (index > 0) {
            InterceptionEvaporation = memoryGrids[index].data;
            InterceptionGridBound = 1;
        }
    }
    for (int k = 0; k <= Layers; k++) StartSurfaceStatistic(RealTranspiration[k]);
    StartSurfaceStatistic(RealEvaporation);
}

void verdunstungsmodellklasse::RealETSubStep(int64_t, int64_t, int64_t, int64_t) {}

void verdunstungsmodellklasse::FinishRealETStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // 1.
    hour = h;
    day = d;
    month = m;
    year = y;
    // 2. each cell's total, rows in parallel
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, kRealTotalCellWeight + Layers))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (zoneGridData[r][c] == nodata) continue;
            double layers = 0;
            for (int k = 1; k <= Layers; k++) layers += RealTranspiration[k].data[r][c];
            double& total = RealTranspiration[0].data[r][c];
            const double evrs = SnowEvaporation.data[r][c];
            if (InterceptionGridBound == 1)
                total = InterceptionEvaporation[r][c] + evrs + RealEvaporation.data[r][c] + layers;
            else
                total += evrs;
        }
    }

    // 3. statistics weighted by the share without glacier, one statistic per
    //    thread: the layers 0 to Layers, then the evaporation
    std::vector<int> active;
    for (int k = 0; k <= Layers + 1; k++) {
        const OutputGrid& g = k <= Layers ? RealTranspiration[k] : RealEvaporation;
        if (g.statistic && g.statistic->IsActive()) active.push_back(k);
    }
    zoneSums.Add(
        static_cast<int>(active.size()), firstRow, lastRow, validColumns, ncols,
        [&](int32_t r, int32_t c) -> int32_t {
            if (zoneGridData[r][c] == nodata) return -1;
            return zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
        },
        [&](int e, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
            const int k = active[static_cast<size_t>(e)];
            const OutputGrid& grid = k > Layers ? RealEvaporation : RealTranspiration[k];
            zonalstatistic& stat = *grid.statistic;
            const double* const values = grid.data[r];
            for (int32_t c = first; c <= last; c++) {
                if (zone[c] < 0) continue;
                const double w = GlacierShare(r, c);
                if (k > Layers) {
                    stat.AddZoneValue(r, c, zone[c], values[c], 1 - w);
                    stat.AddZoneValue(r, c, zone[c], 0, w);
                } else if (k > 0) {
                    const bool present = Landuse[k][r][c] > nodata;
                    stat.AddZoneValue(r, c, zone[c], present ? values[c] : 0, 1 - w);
                    stat.AddZoneValue(r, c, zone[c], 0, w);
                } else {
                    const double evrs = SnowEvaporation.data[r][c];
                    const double glacierPart =
                        GlacierSnowEvaporation ? GlacierSnowEvaporation[r][c] : evrs;
                    stat.AddZoneValue(r, c, zone[c], values[c] * (1 - w) + w * glacierPart, 1);
                }
            }
        });
    // 3.
    FinishRealETGrids(h, d, m, y);
}

void verdunstungsmodellklasse::FinishRealETGrids(int64_t h, int64_t d, int64_t m, int64_t y) {
    for (int k = 0; k <= Layers; k++) {
        FinishSurfaceStatistic(RealTranspiration[k], y, m, d, h);
        WriteGridByCode(RealTranspiration[k].index, 1, 0);
    }
    FinishSurfaceStatistic(RealEvaporation, y, m, d, h);
    WriteGridByCode(RealEvaporation.index, 1, 0);
}

void verdunstungsmodellklasse::LinkSoilMoistureGrids() {
    if (controlSwitch == 0) return;
    SoilStorage = memoryGrids[RequireGrid("soil_storage")].data;
    SoilCapacity = memoryGrids[RequireGrid("available_soil_moisture")].data;
}

void verdunstungsmodellklasse::ComputeRealET(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // 1. the step opening
    StartRealETStep(h, d, m, y);
    // 2. the cells
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (zoneGridData[r][c] == nodata) {
                for (int k = 0; k <= Layers; k++) RealTranspiration[k].data[r][c] = nodata;
                continue;
            }
            const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
            // 2.1 a whole glacier has no soil
            double w = 0;
            if (GlacierFraction) {
                if (GlacierFraction[r][c] >= 1) continue;
                w = std::max(0.0, GlacierFraction[r][c]);
            }
            // 2.2 relative fill; a cell without storage capacity has no soil
            // water to give, and nothing is divided by its capacity
            const double capacity = SoilCapacity[r][c];
            const bool soil = capacity > 0;
            double& storage = SoilStorage[r][c];
            RelativeSoilMoisture = soil ? storage : 1;
            double& total = RealTranspiration[0].data[r][c];
            total = 0;
            // 2.3 lake cells evaporate from their ponding water
            const bool lake = LakeSwitch == 1 && LakeCodes && PondingStorage &&
                              LakeCodes[r][c] != nodata && PondingStorage[r][c] > kLakeWaterMinimum;
            // Takes an amount (mm) from the soil storage; returns what it had.
            auto takeFromSoil = [&](double amount) {
                if (!soil) return 0.0;
                storage -= amount / capacity;
                if (storage < 0) {
                    amount += storage * capacity;
                    storage = 0;
                }
                return amount;
            };
            // 2.4 the layers; the soil evaporates once per cell
            bool anyLayer = false;
            for (int k = 1; k <= Layers; k++) {
                double& etr = RealTranspiration[k].data[r][c];
                if (!(Landuse[k][r][c] > nodata)) {
                    etr = 0;
                    AddToSurfaceStatistic(RealTranspiration[k], r, c, zone, 0, 1);
                    continue;
                }
                anyLayer = true;
                double& demand = PotTranspiration[k].data[r][c];
                double et;
                if (lake) {
                    et = TakeFrom(PondingStorage[r][c], demand);
                } else {
                    et = demand;
                    if (RelativeSoilMoisture < kUnstressedSoilMoisture)
                        et *= RelativeSoilMoisture / kUnstressedSoilMoisture;
                    et = takeFromSoil(et);
                }
                etr += et;
                AddToSurfaceStatistic(RealTranspiration[k], r, c, zone, etr, 1 - w);
                AddToSurfaceStatistic(RealTranspiration[k], r, c, zone, 0, w);
                total += etr;
            }
            double& evar = RealEvaporation.data[r][c];
            if (anyLayer) {
                if (lake)
                    evar = 0;
                else
                    evar += takeFromSoil(PotEvaporation.data[r][c]);
                AddToSurfaceStatistic(RealEvaporation, r, c, zone, evar, 1 - w);
                AddToSurfaceStatistic(RealEvaporation, r, c, zone, 0, w);
            }
            // 2.5 the cell's total
            if (InterceptionGridBound == 1) total += InterceptionEvaporation[r][c];
            total += SnowEvaporation.data[r][c] + evar;
            AddToSurfaceStatistic(RealTranspiration[0], r, c, zone, total, 1 - w);
            AddToSurfaceStatistic(RealTranspiration[0], r, c, zone, 0, w);
        }
    }
    // 3.
    FinishRealETGrids(h, d, m, y);
}
