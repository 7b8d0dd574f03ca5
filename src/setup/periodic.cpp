// defaultini: periodic re-reading of standard grids, the per-step output of
// the standard and variable grids, and the zone statistics of the standard
// grids that name a statistic file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/zonestat.h"
#include "setup/defltuzr.h"
#include "tables/codegrids.h"
#include "tables/multilayer.h"

namespace {

// Start value of periodlast: the first step always begins a new unit.
constexpr int32_t kPeriodLastStart = 9999;
// Precision of the zone statistics of standard grids.
constexpr int32_t kStandardStatPrecision = 5;
// Name of the part in the title line of these statistics.
const char kStandardStatPart[] = "(default)";
// Code grids renumbered to table rows at set-up.
const char* const kCodeGrids[] = {"landuse", "landuse1", "soil_types", "irrigation_codes"};
// Layer code of a multilayer entry with fewer layers than the layer grid.
constexpr double kLayerWithoutCode = -9999.0;

bool IsCodeGrid(const char* gridName) {
    if (!gridName) return false;
    for (const char* code : kCodeGrids)
        if (std::strcmp(gridName, code) == 0) return true;
    return false;
}

// "landuse", or "landuse1" when set-up renamed the single land-use layer.
bool IsLanduseGridName(const char* gridName) {
    return gridName && (std::strcmp(gridName, "landuse") == 0 ||
                        std::strcmp(gridName, "landuse1") == 0);
}

// The compared value of a period unit: the hour for "H" and "D", the day for
// "M", the month for "Y"; false for a unit without any of the four letters.
bool PeriodValue(const char* unit, int64_t h, int64_t d, int64_t m, int32_t& value) {
    if (!unit) return false;
    if (std::strchr(unit, 'H') || std::strchr(unit, 'D')) {
        value = static_cast<int32_t>(h);
    } else if (std::strchr(unit, 'M')) {
        value = static_cast<int32_t>(d);
    } else if (std::strchr(unit, 'Y')) {
        value = static_cast<int32_t>(m);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// output of the standard and variable grids
// ---------------------------------------------------------------------------

bool defaultini::IsVariableGridRecord(int32_t index) const {
    return variableGridCount > 0 && index >= firstVariableRecord &&
           index < firstVariableRecord + variableGridCount;
}

void defaultini::WriteStandardGrids(int64_t h, int64_t d, int64_t m, int64_t y) {
    hour = h;
    day = d;
    month = m;
    year = y;
    // The range also covers the variable grids: they are written once, by
    // WriteVariableGrids.
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        if (IsVariableGridRecord(r)) continue;
        WriteGridByCode(r, 1, 0);
    }
}

void defaultini::WriteVariableGrids(int64_t h, int64_t d, int64_t m, int64_t y) {
    hour = h;
    day = d;
    month = m;
    year = y;
    for (int32_t v = 0; v < variableGridCount; v++) WriteGridByCode(firstVariableRecord + v, 1, 0);
}

// ---------------------------------------------------------------------------
// periodic grids
// ---------------------------------------------------------------------------

void defaultini::UpdatePeriodicGrids(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (!periodicCopiesTaken) TakeCodeGridCopies();
    for (int32_t r = 3; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        memorygrid& record = memoryGrids[r];
        if (record.periodicity <= 0) continue;

        // 1. count the unit boundaries
        int32_t value = 0;
        if (PeriodValue(record.periodunit, h, d, m, value)) {
            if (value > record.periodlast) {
                record.periodsub++;
            } else if (value < record.periodlast) {
                record.periodsub = 1;
                record.periodcount++;
            }
            record.periodlast = value;
        }

        // 2. due: read the dated file
        if (record.periodcount == record.periodicity && record.periodsub == record.periodvalue2) {
            ReadPeriodicGrid(r, h, d, m, y);
            record.periodcount = 0;
            record.periodsub = 0;
            if (!record.persistent) {
                record.persistcount = 0;
                record.temporary = 1;
            }
            continue;
        }

        // 3. a non-persistent grid returns to its set-up state after its time
        if (record.temporary) {
            record.persistcount++;
            if (record.persistcount >= record.persiststeps) {
                RestoreSavedGrid(r);
                record.temporary = 0;
            }
        }
    }
}

void defaultini::ReadPeriodicGrid(int32_t index, int64_t h, int64_t d, int64_t m, int64_t y) {
    memorygrid& record = memoryGrids[index];
    if (!record.periodpath) {
        record.periodpath = static_cast<char*>(alloc_buffer(kPathBufferSize, 1));
    }
    std::snprintf(record.periodpath, kPathBufferSize, "%s_%04ld%02ld%02ld%02ld", record.path,
                  static_cast<long>(y), static_cast<long>(m), static_cast<long>(d),
                  static_cast<long>(h));
    double** data = record.data;
    ReadGrid(record.periodpath, data, record.fillcode, data == nullptr, true, record.defaultValue,
             true, true);
    record.data = data;
    CheckGridReadDuringRun(index, record.periodpath);
}

void defaultini::CheckGridReadDuringRun(int32_t index, const char* path) {
    if (!memoryGrids[index].data) return;
    // 1. A code grid holds table rows, as after set-up.
    const char* gridName = memoryGrids[index].name;
    if (IsCodeGrid(gridName)) RenumberCodeGrid(index);
    if (IsLanduseGridName(gridName)) RefreshLanduseLayers(index);
    // 2. The range of its meaning, and no hole where a process computes.
    CheckMeaningOfGridFile(index, path);
}

void defaultini::RenumberCodeGrid(int32_t index) {
    // The same check and renumbering as at set-up, for the grids whose table
    // exists (the irrigation codes only with irrigation switched on).
    const char* gridName = memoryGrids[index].name;
    if (IsLanduseGridName(gridName)) {
        if (landuseTable || multilayerTable)
            CheckLanduseCodes(*this, index, zoneGridData, landuseTable, multilayerTable);
    } else if (std::strcmp(gridName, "soil_types") == 0) {
        if (soilTable) CheckSoilCodes(*this, index, zoneGridData, soilTable);
    } else if (std::strcmp(gridName, "irrigation_codes") == 0) {
        if (irrigationTable && irrigationSwitch != 0)
            CheckIrrigationCodes(*this, index, zoneGridData, irrigationTable);
    }
}

void defaultini::RefreshLanduseLayers(int32_t index) {
    // Every layer grid k takes, in the model domain of this process, the k-th
    // land-use code of the multilayer entry whose row the "landuse" grid holds
    // (kLayerWithoutCode when the entry has fewer layers), nodata elsewhere.
    double*** layerGrids = landuseGrids.layers.grids;
    if (!multilayerTable || !layerGrids || layerGrids[0] != memoryGrids[index].data) return;
    const int32_t entries = multilayerTable[0].code;
    if (entries < 1) return;
    double** landuse = memoryGrids[index].data;
    const int32_t layers = landuseGrids.layers.count;
    for (int32_t k = 1; k <= layers; k++) {
        double** layer = layerGrids[k];
        if (!layer) continue;
        for (int32_t r = firstRow; r <= lastRow; r++) {
            if (!layer[r] || !landuse[r]) continue;
            const int32_t first = validColumns ? validColumns[r].first : 1;
            const int32_t last = validColumns ? validColumns[r].last : ncols;
            for (int32_t c = first; c <= last; c++) {
                const double row = landuse[r][c];
                const bool inside = zoneGridData[r][c] > nodata &&
                                    (!mpiRegionsData || mpiRegionsData[r][c] == processNumber);
                if (!inside || row < 1 || row > entries) {
                    layer[r][c] = nodata;
                    continue;
                }
                const multilayer_landuse_class& entry = multilayerTable[static_cast<int32_t>(row)];
                layer[r][c] = k <= entry.layer_count ? entry.layer_codes[k] : kLayerWithoutCode;
            }
        }
    }
}

void defaultini::TakeCodeGridCopies() {
    // The set-up copy of a non-persistent grid is taken when the grid is
    // loaded, before the code grids are renumbered; a code grid's copy is
    // retaken here, at the first step, so that it holds table rows too.
    periodicCopiesTaken = true;
    for (int32_t r = 3; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        memorygrid& record = memoryGrids[r];
        if (!record.savedgrid || !record.data || !IsCodeGrid(record.name)) continue;
        for (int32_t row = 1; row <= nrows; row++)
            if (record.savedgrid[row] && record.data[row])
                std::memcpy(record.savedgrid[row], record.data[row],
                            (static_cast<size_t>(ncols) + 1) * sizeof(double));
    }
}

void defaultini::RestoreSavedGrid(int32_t index) {
    memorygrid& record = memoryGrids[index];
    if (!record.savedgrid || !record.data) return;
    for (int32_t r = firstRow; r <= lastRow; r++) {
        if (!record.data[r] || !record.savedgrid[r]) continue;
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) record.data[r][c] = record.savedgrid[r][c];
    }
    if (IsLanduseGridName(record.name)) RefreshLanduseLayers(index);
}

// ---------------------------------------------------------------------------
// zone statistics of the standard grids
// ---------------------------------------------------------------------------

bool defaultini::HasStandardStatistic(int32_t index) const {
    const memorygrid& record = memoryGrids[index];
    return record.statfile && record.statfile[0] != '\0';
}

void defaultini::InitZonalStatistics() {
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        memorygrid& record = memoryGrids[r];
        if (!HasStandardStatistic(r)) continue;
        // 1. the zone grid and its code-to-index map
        record.statzonegrid = memoryGrids[1].data;
        record.statzonemap = zoneIndexOfCode;
        // 2. zone accumulators copied from the zone table
        record.statzones = static_cast<zonestatrecord*>(
            std::calloc(static_cast<size_t>(zoneCount) + 1, sizeof(zonestatrecord)));
        if (!record.statzones) memory_error(2);
        for (int32_t z = 0; z <= zoneCount; z++) {
            const zonerecord& zone = zoneRecords[z];
            record.statzones[z] = zonestatrecord{0.0, 0.0, zone.zoneCode, zone.zoneShare,
                                                 zone.zoneWeight};
        }
        // 3. the table
        int32_t result = 0;
        char* fileName = static_cast<char*>(alloc_buffer(kPathBufferSize, 3));
        std::strncpy(fileName, record.statfile, kPathBufferSize - 1);
        record.statistic = new zonalstatistic(
            result, diag, statisticsRegistry,
            statisticsRegistryCount, relCellAreaData, nrows, ncols, record.statzones, zoneCount,
            record.statcode, kStandardStatPrecision, fileName, DefaultOutputDirectory,
            outputListCount, outputList);
        std::free(fileName);
        if (result != 0) throw static_cast<int>(result);
        // 4. its header, titled with the grid's name
        record.statistic->WriteStatHeader(record.name, kStandardStatPart,
                                          statisticsRegistry,
                                          statisticsRegistryCount);
    }
}

void defaultini::ResetZonalStatistics() {
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++)
        if (memoryGrids[r].statistic) memoryGrids[r].statistic->StartStatStep();
}

void defaultini::AddZonalStatistics() {
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        memorygrid& record = memoryGrids[r];
        if (!record.statistic || !record.data) continue;
        for (int32_t row = 1; row <= nrows; row++) {
            if (!record.statzonegrid[row] || !record.data[row]) continue;
            const int32_t first = validColumns ? validColumns[row].first : 1;
            const int32_t last = validColumns ? validColumns[row].last : ncols;
            for (int32_t c = first; c <= last; c++) {
                const double code = record.statzonegrid[row][c];
                if (code == nodata) continue;
                const int32_t zone = record.statzonemap[static_cast<int32_t>(code)];
                record.statistic->AddZoneValue(row, c, zone, record.data[row][c], 1.0);
            }
        }
    }
}

void defaultini::WriteZonalStatistics(int64_t h, int64_t d, int64_t m, int64_t y) {
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++)
        if (memoryGrids[r].statistic) memoryGrids[r].statistic->FinishStatStep(y, m, d, h);
}

void defaultini::FlushZonalStatistics() {
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++)
        if (memoryGrids[r].statistic) memoryGrids[r].statistic->WriteStatBuffer();
}

void defaultini::FreeZonalStatistics() {
    if (!memoryGrids) return;
    for (int32_t r = 2; r <= 2 + standardGridCount && r < kMemoryGridFull; r++) {
        memorygrid& record = memoryGrids[r];
        if (record.statistic) {
            record.statistic->DeleteStatistic();
            delete record.statistic;
            record.statistic = nullptr;
        }
        std::free(record.statzones);
        record.statzones = nullptr;
    }
}
