// schneemodellklasse::RunTimeStep: the seasonal factors, the parallel cell
// loop, the copy to the members of response units, slides and deposition,
// the zone statistics and the output grids of one time step.
#include <algorithm>
#include <cmath>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "setup/hru.h"
#include "surface/snowmod.h"
#include "tables/evalguard.h"
#include "tables/landuse.h"

namespace {

// A step longer than this (minutes) is computed as a night and a day.
constexpr double kLongestSingleCallStep = 720;
// Snow albedo decay per day of snow age, above and at or below 0 degrees C.
constexpr double kWarmAlbedoDecay = -0.05;
constexpr double kColdAlbedoDecay = -0.12;
// Packs above this (mm) have the snow albedo before the step ...
constexpr double kSnowAlbedoBefore = 2.5;
// ... and above this they count as snow cover after it.
constexpr double kSnowCover = 5;
// Input (mm) that counts as fresh snow.
constexpr double kFreshSnowInput = 1;
// Cell weights of the cell loop for WorthThreads, in cheap operations (about
// 1 ns each): a cell of the degree-day methods, with its pack, melt and
// retention, took about 30 ns on the hourly benchmark basin; the energy
// balance iterates and weighs at least as much.
constexpr int64_t kEnergyBalanceCellWeight = 40;
constexpr int64_t kIndexCellWeight = 32;

}  // namespace

// ---------------------------------------------------------------------------
// seasonal factors
// ---------------------------------------------------------------------------

double schneemodellklasse::SeasonalRMF(int64_t d, int64_t m) {
    const double n = static_cast<double>(DayOfYear(d, m));
    return rmfMean + rmfHalfRange * std::sin((n + seasonDayShift) * seasonRadPerDay);
}

double schneemodellklasse::SeasonalAsnow(int64_t d, int64_t m) {
    const double n = static_cast<double>(DayOfYear(d, m));
    return asnowMean + asnowHalfRange * std::sin((n + seasonDayShift) * seasonRadPerDay);
}

double schneemodellklasse::SeasonalAice(int64_t d, int64_t m) {
    const double n = static_cast<double>(DayOfYear(d, m));
    return aiceMean + aiceHalfRange * std::sin((n + seasonDayShift) * seasonRadPerDay);
}

// ---------------------------------------------------------------------------
// the step
// ---------------------------------------------------------------------------

void schneemodellklasse::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    // 1. date and progress line
    teilmodellklasse::RunTimeStep(h, d, m, y);
    if (controlSwitch == 0) return;

    // 2. seasonal factors of the day
    rmfOfDay = SeasonalRMF(d, m);
    asnowOfDay = SeasonalAsnow(d, m);
    aiceOfDay = SeasonalAice(d, m);

    // 3. night and day shares
    DaylightFraction();

    // 4. statistics start their step
    for (SnowStatistic* s : Statistics()) s->statistic->StartStatStep();
    for (int32_t t = 1; t <= tracerCount; t++) tracerRecords[t].statistic->StartStatStep();

    // 5. every cell
    SnowRows(y, m, d);

    // 6. members of response units take their master's values
    SnowMasterCopyRows();

    // 7. slides and deposition
    if (!hruList && HasSlides(method)) SlidesAndDeposition();

    // 8., 9. statistics; the total glacier melt waits for the runoff
    if (glacierCells) ClearGlacierInputs();
    AddStatistics();
    for (SnowStatistic* s : Statistics())
        if (s != &qglacStat) s->statistic->FinishStatStep(y, m, d, h);

    // 10. glacier runoff into the soil model's runoff; the ice melt each
    //     glacier allows in the next step, after this step's
    if (glacierCells && processNumber == 0) {
        GlacierRunoff();
        if (qglacStat.statistic) qglacStat.statistic->FinishStatStep(y, m, d, h);
        for (auto& glacier : glaciers) glacier->SetIceMeltLimit();
    }

    // 11. the yearly glacier update
    if (glacierCells && IsDynamicGlacier(glacierMethod) && GlacierUpdateDue(h, d, m, y))
        YearlyGlacierUpdate();

    // 12. output
    WriteOutputGrids();

    // 13. tracers
    for (int32_t t = 1; t <= tracerCount; t++) {
        tracerRecords[t].statistic->FinishStatStep(y, m, d, h);
        WriteGridByCode(tracerRecords[t].storageGridRecord, 1);
    }
}

bool schneemodellklasse::IsActiveCell(int32_t r, int32_t c) const {
    if (zoneGridData[r][c] == nodata) return false;
    return !processGrid1 || processGrid1[r][c] == processNumber;
}

bool schneemodellklasse::IsComputedCell(int32_t r, int32_t c) const {
    return IsActiveCell(r, c) && (!hruMasterGrid || hruMasterGrid[r][c] != nodata);
}

double schneemodellklasse::SnowAlbedo(double age, double T) const {
    const double k = T > 0 ? kWarmAlbedoDecay : kColdAlbedoDecay;
    return ALBsnow_min + (ALBsnow_max - ALBsnow_min) * std::exp(k * age);
}

double schneemodellklasse::LanduseAlbedo(int32_t r, int32_t c, int64_t y, int64_t m, int64_t d,
                                         ParallelEvalErrors& errors) {
    // The albedo of the land use of layer 1; a cell without a land-use entry
    // keeps the value it has.
    const double row = landuseLayerGrids[1][r][c];
    const int32_t entries = landuseTable ? landuseTable[0].code : 0;
    if (!(row >= 1 && row <= entries)) return albedoGrid[r][c];
    double value = albedoGrid[r][c];
    LanduseEvalError err;
    if (!landuseTable[static_cast<int32_t>(row)].EvaluateByDate(
            LanduseParameter::Albedo, d, m, y, 1, elevationGrid[r][c], r, c, value, err))
        errors.RecordAt(r, c, err);
    return value;
}

void schneemodellklasse::SnowRows(int64_t y, int64_t m, int64_t d) {
    ParallelEvalErrors errors;
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
    const int64_t weight = IsEnergyBalance(method) ? kEnergyBalanceCellWeight : kIndexCellWeight;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, weight))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++)
            if (IsComputedCell(r, c)) SnowCell(r, c, y, m, d, errors);
    }
    if (errors.Failed()) errors.ReportAndThrow(diag);
}

void schneemodellklasse::SnowPack(int32_t r, int32_t c, double T, SnowPart& part,
                                  bool glacierPart) {
    // 5. melt: a night and a day call for long steps, else one call
    SnowCellState cell;
    cell.S = part.S;
    cell.L = part.L;
    cell.W = part.W;
    double M = 0;
    const bool energyBalance = IsEnergyBalance(method);
    auto call = [&](double temperature, double share) {
        cell.h = energyBalance && part.h ? *part.h : 0.0;
        cell.Ts = energyBalance && part.Ts ? *part.Ts : 0.0;
        cell.evaporationSet = false;
        M += ComputeSnowCell(r, c, cell, temperature, share, glacierPart);
        part.snowIn += cell.snowAdded;
        part.rainIn += cell.rainAdded;
        part.depositedIn += cell.depositedAdded;
        if (cell.evaporationSet) {
            part.evaporation += cell.evaporation;
            part.evaporationSet = true;
        }
        if (energyBalance && part.h) *part.h = cell.h;
        if (energyBalance && part.Ts) *part.Ts = cell.Ts;
    };
    if (timeStepMinutes > kLongestSingleCallStep) {
        call(nightTemperatureGrid[r][c], nightFraction);
        call(T, daylightFraction);
    } else {
        call(T, 1.0);
    }
    part.Q = cell.Q;

    // 6. melt into the liquid storage; what the pack cannot hold leaves it
    RetainMelt(cell.S, cell.L, M, part);
}

void schneemodellklasse::RetainMelt(double S, double L, double M, SnowPart& part) const {
    const double melt = std::max(0.0, std::min(S, M));
    L += melt;
    S -= melt;
    const double capacity = CWH * S;
    if (L > capacity) {
        part.outflow = L - capacity;
        if (melt > 0) part.meltOnly = L - capacity;
        L = capacity;
    }
    part.melt = melt;
    part.S = S;
    part.L = L;
}

void schneemodellklasse::SnowCell(int32_t r, int32_t c, int64_t y, int64_t m, int64_t d,
                                  ParallelEvalErrors& errors) {
    const double T = temperatureGrid[r][c];
    const double P = inputGrid ? inputGrid[r][c] : 0.0;
    double S = solidStorage[r][c];
    double L = liquidStorage[r][c];

    // 1. fluxes of the step start at 0
    snowcoverOutflow[r][c] = 0;
    meltFromSnowcover[r][c] = 0;
    if (snowMeltOnGlacier) snowMeltOnGlacier[r][c] = 0;
    if (snowEvaporationOnGlacier) snowEvaporationOnGlacier[r][c] = 0;
    // the energy balance writes the vapour its pack gave or took: a step
    // without any (no pack, or only condensation in the warm balance) holds
    // 0, not the value of the last step that had some
    if (IsEnergyBalance(method) && snowEvaporationGrid) snowEvaporationGrid[r][c] = 0;

    // 2. albedo before the step
    bool landAlbedoKnown = false;
    double landAlbedo = 0;
    auto landuseAlbedo = [&]() {
        if (!landAlbedoKnown) landAlbedo = LanduseAlbedo(r, c, y, m, d, errors);
        landAlbedoKnown = true;
        return landAlbedo;
    };
    albedoGrid[r][c] = S + L > kSnowAlbedoBefore ? SnowAlbedo(snowAge[r][c], T) : landuseAlbedo();

    // 3. glacier cells take their own path
    double g = 0;
    if (glacierCells) {
        meltFromFirn[r][c] = 0;
        meltFromIce[r][c] = 0;
        if (glacierCellsOld) glacierCellsOld[r][c] = glacierCells[r][c];
        g = GlacierShare(r, c);
    }
    double depositedIn = 0;
    if (g > 0) {
        GlacierCell(r, c, T, S, L, depositedIn);
    } else {
        OpenCell(r, c, T, P, S, L, depositedIn);
    }

    // 9. snow days
    const double spd = stepsPerDay;
    snowDays[r][c] = S + L > kSnowCover ? 1.0 / spd : 0.0;

    // 10. snow age: fresh snow on a cover starts it again
    if (T <= T0R + transzone && P + depositedIn > kFreshSnowInput && S + L > kSnowCover)
        snowAge[r][c] = 0;
    else
        snowAge[r][c] += 1.0 / spd;

    // 11. albedo after the step
    albedoGrid[r][c] = S + L > kSnowCover ? SnowAlbedo(snowAge[r][c], T) : landuseAlbedo();

    // 12. storages
    solidStorage[r][c] = S;
    liquidStorage[r][c] = L;
    totalStorage[r][c] = S + L;
    if (totalStorageOnGlacier)
        totalStorageOnGlacier[r][c] = solidStorageOnGlacier[r][c] + liquidStorageOnGlacier[r][c];

    // 13. permafrost thaw
    if (snowFreeDaysGrid) PermafrostThaw(r, c, S + L);
}

void schneemodellklasse::OpenCell(int32_t r, int32_t c, double T, double P, double& S,
                                  double& L, double& depositedIn) {
    // 4. tracers before the melt
    for (int32_t t = 1; t <= tracerCount; t++) {
        const tracer_info& info = tracerInfo[t];
        double& stored = tracerRecords[t].storageGrid[r][c];
        if (info.radioactive == 1) stored *= tracerRecords[t].decayFactor;
        if (P > 0) {
            const double cin = tracerInputGrids[t][r][c];
            if (info.evaporating == 1)
                stored = MixConcentration(stored, cin, S + L, P);
            else
                stored += P * cin;
        }
    }

    // 5., 6. melt and retention
    SnowPart part = OpenPart(r, c, S, L);
    SnowPack(r, c, T, part, false);
    S = part.S;
    L = part.L;
    depositedIn = part.depositedIn;
    if (part.evaporationSet && snowEvaporationGrid) snowEvaporationGrid[r][c] = part.evaporation;
    snowcoverOutflow[r][c] = part.outflow;
    meltFromSnowcover[r][c] = part.meltOnly;

    // 7. no glacier part; what the step added
    if (solidStorageOnGlacier && liquidStorageOnGlacier && totalStorageOnGlacier)
        solidStorageOnGlacier[r][c] = liquidStorageOnGlacier[r][c] =
            totalStorageOnGlacier[r][c] = 0;
    snowFraction[r][c] = part.snowIn;
    rainFraction[r][c] = part.rainIn;
    if (depositedSnow) depositedSnow[r][c] = depositedIn;

    // 8. tracers after the melt
    const double O = snowcoverOutflow[r][c];
    for (int32_t t = 1; t <= tracerCount; t++) {
        const tracer_info& info = tracerInfo[t];
        double& stored = tracerRecords[t].storageGrid[r][c];
        double& flux = tracerRecords[t].fluxGrid[r][c];
        if (info.evaporating == 1) {
            flux = stored;
            continue;
        }
        const double W = O + L + S;
        if (W > 0) {
            const double x = std::min(O * info.max_conc, stored * O / W);
            stored -= x;
            flux = O > 0 ? x / O : 0.0;
        } else {
            flux = 0;
        }
    }
}

schneemodellklasse::SnowPart schneemodellklasse::OpenPart(int32_t r, int32_t c, double S,
                                                          double L) {
    SnowPart part;
    part.S = S;
    part.L = L;
    part.W = totalStorage[r][c];
    if (IsEnergyBalance(method)) {
        part.h = &snowTemp[r][c];
        part.Ts = &surfTemp[r][c];
    }
    return part;
}

void schneemodellklasse::SnowMasterCopyRows() {
    if (!hruList || !hruGrid || !hruMasterGrid) return;
    double** always[] = {totalStorage,  solidStorage,     liquidStorage, snowDays,
                         snowAge,       snowFraction,     rainFraction,  albedoGrid,
                         snowcoverOutflow, meltFromSnowcover};
    double** temperatures[] = {snowTemp, surfTemp};
    double** slides[] = {inputMass, mobileMass, deposition};
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (!IsActiveCell(r, c) || hruMasterGrid[r][c] != nodata) continue;
            const HRU& unit = hruList[static_cast<int64_t>(hruGrid[r][c])];
            const int32_t mr = unit.row, mc = unit.col;
            for (double** g : always) g[r][c] = g[mr][mc];
            if (IsEnergyBalance(method))
                for (double** g : temperatures) g[r][c] = g[mr][mc];
            if (HasSlides(method))
                for (double** g : slides) g[r][c] = g[mr][mc];
            if (depositedSnow) depositedSnow[r][c] = depositedSnow[mr][mc];
            if (glacierCells) {
                meltFromFirn[r][c] = meltFromFirn[mr][mc];
                meltFromIce[r][c] = meltFromIce[mr][mc];
            }
            if (glacierCells && IsDynamicGlacier(glacierMethod)) {
                for (int32_t l = 0; l <= firn_levels; l++)
                    firnStack[r][c][l] = firnStack[mr][mc][l];
                firnWE[r][c] = firnWE[mr][mc];
                for (double** g : {glacierMassBalance, oldGlacierMassBalance, solidStorageOnGlacier,
                                   liquidStorageOnGlacier, totalStorageOnGlacier,
                                   snowMeltOnGlacier, snowEvaporationOnGlacier,
                                   surfTempOnGlacier, snowTempOnGlacier})
                    if (g) g[r][c] = g[mr][mc];
            }
        }
    }
}

void schneemodellklasse::AddStatistics() {
    // 1. the statistics of one grid value per cell (the storage: solid plus
    //    liquid; the temperatures only where set), one statistic per thread
    struct Entry {
        SnowStatistic* stat;
        double** grid;
        double** plus;
        bool onlySet;
    };
    std::vector<Entry> entries;
    auto collect = [&](SnowStatistic& s, double** grid, double** plus = nullptr,
                       bool onlySet = false) {
        if (s.statistic) entries.push_back({&s, grid, plus, onlySet});
    };
    collect(snowStorageStat, solidStorage, liquidStorage);
    collect(snowOutflowStat, snowcoverOutflow);
    collect(meltOnlyStat, meltFromSnowcover);
    collect(snowDaysStat, snowDays);
    collect(snowAgeStat, snowAge);
    collect(pSnowStat, snowFraction);
    collect(pRainStat, rainFraction);
    collect(albedoStat, albedoGrid);
    if (IsEnergyBalance(method)) {
        collect(snowTempStat, snowTemp, nullptr, true);
        collect(surfTempStat, surfTemp, nullptr, true);
    }
    if (HasSlides(method)) {
        collect(inputMassStat, inputMass);
        collect(mobileMassStat, mobileMass);
        collect(depositionStat, deposition);
    }
    if (depositedSnow) collect(depositedSnowStat, depositedSnow);
    if (snowFreeDaysGrid) collect(thawDepthStat, thawDepthGrid);
    zoneSums.Add(
        static_cast<int>(entries.size()), firstRow, lastRow, validColumns, ncols,
        [&](int32_t r, int32_t c) -> int32_t {
            if (!IsActiveCell(r, c)) return -1;
            return zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
        },
        [&](int e, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
            const Entry entry = entries[static_cast<size_t>(e)];
            zonalstatistic* const stat = entry.stat->statistic;
            const double* const values = entry.grid[r];
            const double* const plus = entry.plus ? entry.plus[r] : nullptr;
            const double least = nodata + 1;
            for (int32_t c = first; c <= last; c++) {
                if (zone[c] < 0) continue;
                const double value = plus ? values[c] + plus[c] : values[c];
                if (entry.onlySet && !(value > least)) continue;
                stat->AddZoneValue(r, c, zone[c], value, 1.0);
            }
        });

    // 2. glaciers and tracers, cell by cell
    if (!glacierCells && tracerCount < 1) return;
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (!IsActiveCell(r, c)) continue;
            const int32_t z = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
            const double W = solidStorage[r][c] + liquidStorage[r][c];
            if (glacierCells) AddGlacierStatistics(r, c, z);

            // tracers: a storage-weighted concentration, or the mass
            const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
            for (int32_t t = 1; t <= tracerCount; t++) {
                zonestatrecord& zone = tracerRecords[t].zones[z];
                const double stored = tracerRecords[t].storageGrid[r][c];
                if (tracerInfo[t].evaporating == 1) {
                    zone.sum += stored * a * W;
                    zone.count += W;
                    zone.area += W * a;
                } else {
                    zone.sum += a * stored;
                    zone.count += 1;
                    zone.area += a;
                }
            }
        }
    }
}

void schneemodellklasse::WriteOutputGrids() {
    for (int32_t index : {totalIndex, solidIndex, liquidIndex, daysIndex, ageIndex,
                          snowFractionIndex, rainFractionIndex, outflowIndex, meltIndex})
        WriteGridByCode(index, 1);
    if (HasSlides(method))
        for (int32_t index : {inputMassIndex, mobileMassIndex, depositionIndex})
            WriteGridByCode(index, 1);
    if (IsEnergyBalance(method))
        for (int32_t index : {snowTempIndex, surfTempIndex}) WriteGridByCode(index, 1);
    if (glacierCells)
        for (int32_t index : {meltFromFirnIndex, meltFromIceIndex}) WriteGridByCode(index, 1);
    if (glacierCells && IsDynamicGlacier(glacierMethod)) {
        WriteStackByCode(firnWEIndex);
        for (int32_t index : {gmbIndex, oldGmbIndex, solidOnGlacierIndex, liquidOnGlacierIndex,
                              totalOnGlacierIndex, snowMeltOnGlacierIndex})
            WriteGridByCode(index, 1);
        if (IsEnergyBalance(method))
            for (int32_t index : {surfTempOnGlacierIndex, snowTempOnGlacierIndex})
                WriteGridByCode(index, 1);
        WriteGridByCode(snowEvapOnGlacierIndex, 1);
    }
}
