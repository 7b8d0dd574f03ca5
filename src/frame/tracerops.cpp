// Tracer operations of teilmodellklasse: set-up and release of the per-tracer
// statistic, storage grid and flux grid of a sub-model, and the three
// formulas with which the sub-models combine concentrations and amounts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "frame/diagstrm.h"
#include "frame/teilmod.h"
#include "frame/valuecheck.h"

namespace {

// 1 / ln 2: turns a half-life into the mean life.
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kMinutesPerDay = 1440.0;
constexpr int32_t kTextBufferBytes = 300;
// Tracer statistics are written with "%.6g".
constexpr int32_t kTracerStatPrecision = 99;

}  // namespace

double teilmodellklasse::TracerMass(double c, double q) { return c * q; }

double teilmodellklasse::MixConcentration(double c1, double c2, double q1, double q2) {
    const double amount = q1 + q2;
    if (amount == 0) return 0.0;
    return (c1 * q1 + c2 * q2) / amount;
}

double teilmodellklasse::ConcentrateByLoss(double c, double q, double loss) {
    if (q == loss) return 0.0;
    return c * q / (q - loss);
}

namespace {

// First record from 1 on whose path and name are unset, or 0 when none is free.
int32_t FirstFreeGridRecord(const memorygrid* table) {
    for (int32_t j = 1; j < kMemoryGridFull; j++)
        if (!table[j].path && !table[j].name) return j;
    return 0;
}

// The input concentration grid of tracer i from the grid list gives the
// concentration of the water that enters every cell.  A cell of the model
// area without a value (it would enter the balances as 0) or below the
// tracer's smallest concentration ends the run, the message naming the
// grid, the cell and the value.
void CheckTracerInputGrid(teilmodellklasse& part, int32_t i, const tracer_info& t) {
    char gridName[kTextBufferBytes];
    std::snprintf(gridName, sizeof gridName, "concflux_tracer_%1d_%s", i, "input");
    const int32_t record = part.FindGrid(gridName);
    if (record <= 0 || !part.memoryGrids[record].data) return;
    const memorygrid& grid = part.memoryGrids[record];
    GridCells cells{grid.data, 1, part.nrows, part.validColumns, part.ncols, part.nodata};
    cells.mask = part.zoneGridData;
    const ValueSource source{std::string("grid ") + (grid.path ? grid.path : gridName),
                             kReadErrorCode};
    const std::string what = "the input concentration of tracer " + std::to_string(i) + " (" +
                             (t.name ? t.name : "") + ")";
    RefuseGridHoles(part.diag, source, what, cells);
    CheckGridValues(part.diag, source, what, cells, ValueRange::AtLeast(t.min_conc));
}

}  // namespace

void teilmodellklasse::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                   statregistryrecord* registry, int32_t registryCount) {
    // 1. no tracers, nothing to do
    error = 0;
    tracerCount = count;
    if (count < 1) {
        tracerCount = 0;
        return;
    }
    char* text = nullptr;
    try {
        text = static_cast<char*>(alloc_buffer(kTextBufferBytes, 1));

        // 2. the list and the per-tracer records
        tracerInfo = table;
        tracerRecords = static_cast<tracerrecord*>(
            std::calloc(static_cast<size_t>(count) + 1, sizeof(tracerrecord)));
        if (!tracerRecords) memory_error(1);

        // 3. per tracer
        for (int32_t i = 1; i <= count; i++) {
            const tracer_info& t = table[i];
            tracerrecord& rec = tracerRecords[i];

            // 3.0 the concentration of the water entering the model
            CheckTracerInputGrid(*this, i, t);

            // 3.1 decay over one time step of this sub-model
            rec.decayFactor = 1.0;
            if (t.radioactive == 1)
                rec.decayFactor = t.half_time > 0
                    ? std::exp(-(timeStepMinutes / kMinutesPerDay) /
                               (kMeanLifePerHalfLife * t.half_time))
                    : 0.0;

            // 3.2 zone accumulators from the zone table
            rec.zones = static_cast<zonestatrecord*>(
                std::calloc(static_cast<size_t>(zoneCount) + 1, sizeof(zonestatrecord)));
            if (!rec.zones) memory_error(1);
            for (int32_t z = 0; z <= zoneCount && zoneRecords; z++) {
                rec.zones[z].code = zoneRecords[z].zoneCode;
                rec.zones[z].share = zoneRecords[z].zoneShare;
            }

            // 3.3 statistic file name
            rec.statFileName = static_cast<char*>(alloc_buffer(kPathBufferSize, 1));
            std::snprintf(rec.statFileName, kPathBufferSize, "%s%.3s%.5s.%.3s", t.path, t.name,
                          name, t.statext);

            // 3.4 the statistic
            int32_t result = 0;
            rec.statistic = new zonalstatistic(
                result, diag, registry, registryCount, relCellArea, nrows, ncols, rec.zones,
                zoneCount, t.statcode, kTracerStatPrecision, rec.statFileName,
                DefaultOutputDirectory, outputListCount, outputList);
            if (result != 0) throw static_cast<int>(result);

            // 3.5 its header
            std::snprintf(text, kTextBufferBytes, "tracer concentration for tracer %d (%s) ", i,
                          t.name);
            rec.statistic->WriteStatHeader(text, name, registry, registryCount);

            // 3.6 a free record for the storage grid
            int32_t j = FirstFreeGridRecord(memoryGrids);
            if (j == 0) {
                *diag << "FATAL: no free grid left. Please contact the author to set the "
                         "number of available grids to a larger value "
                      << kMemoryGridFull << "[end-entry]";
                throw kCodeNoFreeGrid;
            }

            // 3.7 grid name and grid file name
            std::snprintf(text, kTextBufferBytes, "concstor_tracer_%d_%s", i, name);
            rec.gridFileName = static_cast<char*>(alloc_buffer(kPathBufferSize, 1));
            std::snprintf(rec.gridFileName, kPathBufferSize, "%s%.3s%.5s.%.3s", t.path, t.name,
                          name, t.gridext);

            // 3.8 storage grid: read, or 0 inside the model area
            if (readInitialStates == 1) {
                ReadGrid(rec.gridFileName, rec.storageGrid, 1, true, true, 0.0, true, true);
            } else {
                rec.storageGrid = matrix(1, nrows, 1, ncols, nrows);
                for (int32_t r = firstRow; r <= lastRow; r++)
                    for (int32_t c = 1; c <= ncols; c++)
                        rec.storageGrid[r][c] =
                            (zoneGridData && zoneGridData[r][c] == nodata) ? nodata : 0.0;
            }

            // 3.9 register it
            RegisterGrid(j, rec.gridFileName, rec.storageGrid, nullptr, 1, text, t.gridcode, 1,
                         nrows);
            MarkRestartState(j);
            rec.storageGridRecord = j;

            // 3.10 flux grid in the next free record (never written)
            std::snprintf(text, kTextBufferBytes, "concflux_tracer_%d_%s", i, name);
            rec.fluxGrid = matrix(1, nrows, 1, ncols, nrows);
            const int32_t fluxRecord = FirstFreeGridRecord(memoryGrids);
            RegisterGrid(fluxRecord == 0 ? kMemoryGridFull : fluxRecord, rec.gridFileName,
                         rec.fluxGrid, nullptr, 1, text, 0, 1, nrows);
            rec.fluxGridRecord = fluxRecord;
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    // 4. done
    std::free(text);
}

void teilmodellklasse::ClearTracers() {
    if (!tracerRecords) return;
    for (int32_t i = 1; i <= tracerCount; i++) {
        tracerrecord& rec = tracerRecords[i];
        if (rec.storageGrid) {
            free_matrix(rec.storageGrid, 1, nrows, 1, ncols, nrows);
            rec.storageGrid = nullptr;
            if (rec.storageGridRecord > 0) ReleaseGrid(rec.storageGridRecord);
        }
        if (rec.fluxGrid) {
            free_matrix(rec.fluxGrid, 1, nrows, 1, ncols, nrows);
            rec.fluxGrid = nullptr;
            if (rec.fluxGridRecord > 0) ReleaseGrid(rec.fluxGridRecord);
        }
        std::free(rec.gridFileName);
        rec.gridFileName = nullptr;
        if (rec.statistic) {
            rec.statistic->DeleteStatistic();
            delete rec.statistic;
            rec.statistic = nullptr;
        }
        std::free(rec.statFileName);
        rec.statFileName = nullptr;
        std::free(rec.zones);
        rec.zones = nullptr;
    }
}
