// gwflowclass: tracers per aquifer layer, the grids written at each step end,
// the control-point file with one row per sub-step, the flush on request and
// the teardown.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/sigctl.h"
#include "soil/gwcells.h"
#include "soil/gwflow.h"

namespace {

// 1 / ln 2: turns a half-life into the mean life.
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kMinutesPerHour = 60.0;
constexpr double kHoursPerDay = 24.0;
constexpr double kMmPerM = 1000.0;
constexpr int32_t kTracerStatPrecision = 99;
constexpr int32_t kTextBufferBytes = 300;
// Bytes of a control-point row: the date and 6 values per layer.
constexpr int64_t kPointRowBaseBytes = 40;
// Six values of 8 bytes make the 48. A row of a 3-layer model counts as 40 + 3 * 48 = 184 bytes.
// The figure sizes the buffer and feeds the log message; the text written to the file has its own
// length.
constexpr int64_t kPointRowLayerBytes = 48;
constexpr int kValuesPerLayer = 6;

}  // namespace

// The count is stored as given, and the readers clamp it to at least 1. Set it before InitTracers,
// which works out each tracer's decay factor from it once; a later change would alter the sub-step
// length but leave those factors as they were.
void gwflowclass::SetSubStepCount(int32_t count) { subStepCount = count; }

// Takes over the pointer, not the grid, so the grid has to outlive its use here. A return of 0
// tells the caller that the model is off and the pointer was ignored.
int32_t gwflowclass::SetQg(double** qg) {
    if (controlSwitch != 0) Qg = qg;
    return controlSwitch;
}

int32_t gwflowclass::SetRiverflowTable(riverflowrecord* table) {
    if (controlSwitch != 0) riverflowTable = table;
    return controlSwitch;
}

// ---------------------------------------------------------------------------
// tracers
// ---------------------------------------------------------------------------

void gwflowclass::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                              statregistryrecord* registry, int32_t registryCount) {
    error = 0;
    if (controlSwitch == 0) return;
    // A negative count is treated as 0, so loops from 1 to tracerCount do nothing.
    tracerCount = count > 0 ? count : 0;
    if (tracerCount == 0) return;
    char text[kTextBufferBytes];
    try {
        // 1. the list and the records
        tracerInfo = table;
        // One element more than the count, because tracers are numbered from 1. The zero fill
        // leaves fluxGrid null and fluxGridRecord 0 until step 3, which is how ClearTracers tells
        // what was created if the set-up stops halfway.
        tracerRecords = static_cast<tracerrecord*>(
            std::calloc(static_cast<size_t>(tracerCount) + 1, sizeof(tracerrecord)));
        if (!tracerRecords) memory_error(1);
        for (int32_t n = 1; n <= layerCount; n++) {
            gwlayer& Ly = layers[n];
            // Every slot starts as null or 0 for the same reason: ClearTracers releases only what
            // a slot shows to exist.
            Ly.tracerStorage.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
            Ly.tracerStorageRecord.assign(static_cast<size_t>(tracerCount) + 1, 0);
            Ly.tracerZones.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
            Ly.tracerStat.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
        }
        for (int32_t k = 1; k <= tracerCount; k++) {
            const tracer_info& t = table[k];
            tracerrecord& rec = tracerRecords[k];
            // 2.1 decay over one sub-step of this model
            rec.decayFactor = 1.0;
            if (t.radioactive == 1) {
                // Sub-step length in days: 60 minutes in 2 sub-steps give 30 minutes, 0.5 hours,
                // about 0.0208 days.
                const double days =
                    timeStepMinutes / std::max<int32_t>(1, subStepCount) / kMinutesPerHour /
                    kHoursPerDay;
                // Equals 2 to the power of -days / half_time, with half_time in days: a one-day
                // sub-step and a half-life of 1 give exp(-1 / 1.4427) = 0.5. A half-life of 0 or
                // less gives factor 0, so the tracer is gone at the first sub-step.
                // InitIterateRows applies the factor once per sub-step.
                rec.decayFactor =
                    t.half_time > 0 ? std::exp(-days / (kMeanLifePerHalfLife * t.half_time)) : 0.0;
            }
            for (int32_t n = 1; n <= layerCount; n++) {
                gwlayer& Ly = layers[n];
                // 2.2 zone accumulators
                zonestatrecord* zones = static_cast<zonestatrecord*>(
                    std::calloc(static_cast<size_t>(zoneCount) + 1, sizeof(zonestatrecord)));
                if (!zones) memory_error(2);
                // Runs from 0 to zoneCount inclusive, matching the extra element allocated above.
                // Without zone records the codes and shares stay 0.
                for (int32_t z = 0; z <= zoneCount && zoneRecords; z++) {
                    zones[z].code = zoneRecords[z].zoneCode;
                    zones[z].share = zoneRecords[z].zoneShare;
                }
                // Each pair of tracer and layer has its own accumulators. The statistic built
                // below works with this same array, so ClearTracers deletes the statistic before
                // it frees the array.
                Ly.tracerZones[k] = zones;
                // 2.3 statistic file name
                char* statFile = static_cast<char*>(alloc_buffer(kPathBufferSize, 3));
                // Three letters of the tracer, four of the model, then the layer: "chloride" in
                // model "gwflow", layer 2, gives "chlgwfl2" plus the extension. Tracers with the
                // same path and extension must therefore differ in their first three letters.
                std::snprintf(statFile, kPathBufferSize, "%s%.3s%.4s%.1d.%s", t.path, t.name,
                              name, n, t.statext);
                // 2.4-2.5 the statistic and its header
                int32_t result = 0;
                Ly.tracerStat[k] = new zonalstatistic(
                    result, diag, registry, registryCount, relCellArea, nrows, ncols,
                    Ly.tracerZones[k], zoneCount, t.statcode, kTracerStatPrecision, statFile,
                    DefaultOutputDirectory, outputListCount, outputList);
                // Freed before the result is tested, so the throw below cannot skip it. The
                // statistic is already in its slot by then, where ClearTracers finds it after a
                // failure.
                std::free(statFile);
                if (result != 0) throw static_cast<int>(result);
                std::snprintf(text, sizeof text,
                              "tracer concentration for tracer %d in layer %d (%s) ", k, n,
                              t.name);
                Ly.tracerStat[k]->WriteStatHeader(text, name, registry, registryCount);
                // 2.6 a free record
                const int32_t j = NextFreeRecord();
                if (j == 0) {
                    *diag << "FATAL: no free grid left " << kMemoryGridFull << "[end-entry]";
                    throw kCodeNoFreeGrid;
                }
                // 2.7 names
                std::snprintf(text, sizeof text, "concstor_tracer_%d_layer_%d_%s", k, n, name);
                char gridFile[kPathBufferSize];
                std::snprintf(gridFile, sizeof gridFile, "%s%.3s%.1d%.4s.%s", t.path, t.name, n,
                              name, t.gridext);
                // 2.8 read, or the start value
                double**& q = Ly.tracerStorage[k];
                if (gridReadParameter == 1) {
                    ReadGrid(gridFile, q, 1, true, true, 0.0, true, true);
                } else {
                    // q is a reference to the layer's own slot, so the new grid lands directly in
                    // tracerStorage[k], which ClearTracers frees.
                    q = matrix(1, nrows, 1, ncols, nrows);
                    for (int32_t r = 1; r <= nrows; r++)
                        for (int32_t c = 1; c <= ncols; c++) q[r][c] = nodata;
                    // cells left out keep nodata
                    ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
                        // An evaporating tracer starts at gwini itself. Any other starts at the
                        // water column in mm times gwini, taken over the full layer thickness and
                        // not the head: 10 m * 0.2 * 1000 * 5 = 10000.
                        q[r][c] = t.evaporating == 1
                                      ? t.gwini
                                      : Ly.thickness[r][c] * Ly.storage[r][c] * kMmPerM * t.gwini;
                    });
                }
                RegisterGrid(j, gridFile, q, nullptr, 0, text, t.gridcode, 1, nrows);
                // the layer's tracer is a state the next run starts from
                MarkRestartState(j);
                // EndStep writes the grid through this index and ClearTracers releases it. It
                // stays 0 until the grid is registered.
                Ly.tracerStorageRecord[k] = j;
            }
            // 3. the flux grid of the tracer
            std::snprintf(text, sizeof text, "concflux_tracer_%d_%s", k, name);
            // One grid per tracer serves all layers in turn. Within a sub-step BalanceRows fills
            // it for a layer, AddTracerStatistics reads it, and StoreTracerValues copies it into
            // the layer before the next layer overwrites it. Those three calls must stay together
            // per layer.
            rec.fluxGrid = OwnGrid(rec.fluxGridRecord, text, text, 0, 0.0);
        }
        // 4. the top layer's tracer read back, against the soil's set-up
        KeepTopTracer();
    } catch (int code) {
        // What was built before the failure is kept; ClearTracers is the place that releases it.
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

// Saves the values as a plain list per tracer, without coordinates. RestoreTopTracer walks the
// cells in the same order to put them back, so the set of active cells must not change between the
// two calls.
void gwflowclass::KeepTopTracer() {
    // The soil's set-up starts the top layer's tracer from its own stack;
    // a continued run keeps the values the aquifer had at the end of the
    // last run instead.
    if (!continuesSavedState || layerCount < 1) return;
    const gwlayer& top = layers[1];
    savedTopTracer.assign(static_cast<size_t>(tracerCount) + 1, {});
    for (int32_t k = 1; k <= tracerCount; k++) {
        std::vector<double>& kept = savedTopTracer[static_cast<size_t>(k)];
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            kept.push_back(top.tracerStorage[k][r][c]);
        });
    }
}

// Works once: BeginStep calls it ahead of every step outside a parallel region, but the list is
// cleared after the first use, so later steps keep their computed values.
void gwflowclass::RestoreTopTracer() {
    if (savedTopTracer.empty()) return;
    gwlayer& top = layers[1];
    for (int32_t k = 1; k <= tracerCount; k++) {
        const std::vector<double>& kept = savedTopTracer[static_cast<size_t>(k)];
        size_t i = 0;
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            top.tracerStorage[k][r][c] = kept[i++];
        });
    }
    savedTopTracer.clear();
}

// Must run while the layers still exist, because DeleteModule clears them and their vectors hold
// raw pointers that would be lost. A second call returns at once, since tracerRecords is null by
// then.
void gwflowclass::ClearTracers() {
    if (controlSwitch == 0 || !tracerRecords) return;
    for (int32_t k = 1; k <= tracerCount; k++) {
        for (int32_t n = 1; n <= layerCount; n++) {
            gwlayer& Ly = layers[n];
            // Skips a layer whose vectors were not sized because InitTracers stopped early.
            if (static_cast<int32_t>(Ly.tracerStorage.size()) <= k) continue;
            if (Ly.tracerStorage[k]) {
                free_matrix(Ly.tracerStorage[k], 1, nrows, 1, ncols, nrows);
                Ly.tracerStorage[k] = nullptr;
                // A grid that was allocated but not yet registered has record 0 and needs no
                // release.
                if (Ly.tracerStorageRecord[k] > 0) ReleaseGrid(Ly.tracerStorageRecord[k]);
            }
            if (Ly.tracerStat[k]) {
                Ly.tracerStat[k]->DeleteStatistic();
                delete Ly.tracerStat[k];
                Ly.tracerStat[k] = nullptr;
            }
            std::free(Ly.tracerZones[k]);
            Ly.tracerZones[k] = nullptr;
        }
        tracerrecord& rec = tracerRecords[k];
        if (rec.fluxGrid) {
            free_matrix(rec.fluxGrid, 1, nrows, 1, ncols, nrows);
            rec.fluxGrid = nullptr;
            if (rec.fluxGridRecord > 0) ReleaseGrid(rec.fluxGridRecord);
        }
    }
    std::free(tracerRecords);
    tracerRecords = nullptr;
    // With the count at 0, the tracer loops in EndStep and FlushOutputs no longer touch the
    // released slots.
    tracerCount = 0;
}

// ---------------------------------------------------------------------------
// step end
// ---------------------------------------------------------------------------

void gwflowclass::EndStep(int64_t, int64_t, int64_t, int64_t) {
    if (controlSwitch == 0) return;
    // "baseflow" belongs to the soil model, which writes it once by its own
    // write code; the flow grids are rates and are written as the mean of the
    // step's sub-steps.
    const double steps = subStepsInStep > 0 ? subStepsInStep : 1;
    for (int32_t n = 1; n <= layerCount; n++) {
        gwlayer& Ly = layers[n];
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            // DarcyFlowRows adds each sub-step's flow to the sum: 0.2 and 0.4 over two sub-steps
            // are written as 0.3. A face towards a cell outside the zones holds nodata and keeps
            // it. If no sub-step was counted, the divisor is 1.
            if (Ly.flowX[r][c] != nodata) Ly.flowX[r][c] = Ly.flowXSum[r][c] / steps;
            if (Ly.flowY[r][c] != nodata) Ly.flowY[r][c] = Ly.flowYSum[r][c] / steps;
            Ly.flowXSum[r][c] = Ly.flowYSum[r][c] = 0;
        });
        // Has to follow the averaging, or the flow grids would go out with the last sub-step's
        // values. A record of 0 means there is no grid to write.
        for (int32_t record : {Ly.headRecord, Ly.oldRecord, Ly.flowXRecord, Ly.flowYRecord,
                               Ly.balanceRecord})
            if (record > 0) WriteGridByCode(record);
        for (int32_t k = 1; k <= tracerCount; k++) {
            if (Ly.tracerStorageRecord[k] > 0) WriteGridByCode(Ly.tracerStorageRecord[k]);
            if (Ly.tracerStat[k]) Ly.tracerStat[k]->FinishStatStep(year, month, day, hour);
        }
    }
    subStepsInStep = 0;
}

// ---------------------------------------------------------------------------
// control-point file
// ---------------------------------------------------------------------------

void gwflowclass::CreatePointFile() {
    // Returning here leaves pointCapacity unset, and AppendPointRow takes a capacity of 0 as "no
    // control point in this process".
    if (controlRow <= 0 || controlColumn <= 0 || !InRegion(controlRow, controlColumn)) return;
    const int64_t rowBytes = kPointRowLayerBytes * layerCount + kPointRowBaseBytes;
    // At least one row, even if a single row exceeds the buffer. With 184-byte rows, a buffer of
    // 1000 bytes would hold 5.
    pointCapacity = static_cast<size_t>(std::max<int64_t>(1, kGwPointBufferBytes / rowBytes));
    pointRows.reserve(pointCapacity);
    // the file with its header line, made once every file of the run is checked
    std::string header = "YY\tMM\tDD\tHH\tcontrol_point_fluxes[" + std::to_string(controlRow) +
                         "][" + std::to_string(controlColumn) + "]";
    for (int32_t n = 1; n <= layerCount; n++) {
        const std::string layer = "[lr: " + std::to_string(n) + ", ";
        for (const char* side : {"1", "2", "3", "4", "up", "down"})
            header += layer + side + "]\t";
    }
    PlanOutputFile(pointFileName, "[groundwater_flow] control point file");
    // Name and header are captured by value, because the action may run after this method's locals
    // are gone.
    WriteWhenChecked([diag = diag, file = std::string(pointFileName), header] {
        cOutputFile f;
        // "wt" starts the file anew, while WritePointBuffer appends. This must therefore run
        // before the first rows are written, or it would erase them.
        if (!f.Open(file, "wt")) {
            *diag << "FATAL: error opening file for gw-fluxes (single point) \n-> check disk "
                     "space or user rights\n"
                  << file << f.ReasonText() << "[end-entry]";
            throw kGwCodePointFileCreate;
        }
        f.Print("%s\n", header.c_str());
        f.CloseOrFail(diag);
    });
}

void gwflowclass::AppendPointRow() {
    if (pointCapacity == 0) return;
    const int32_t r = controlRow, c = controlColumn;
    gwpointrow row{year, month, day, hour, {}};
    row.values.reserve(static_cast<size_t>(kValuesPerLayer * layerCount));
    for (int32_t n = 1; n <= layerCount; n++) {
        // Order of the heads: the control cell, then the rows and columns above, right, below and
        // left. The bounds tests keep the 1-based grid from being read past its edge and put
        // kGwOutsideGrid there, so each row has the same number of values.
        double** h = layers[n].head;
        row.values.push_back(h[r][c]);
        row.values.push_back(r > 1 ? h[r - 1][c] : kGwOutsideGrid);
        row.values.push_back(c < ncols ? h[r][c + 1] : kGwOutsideGrid);
        row.values.push_back(r < nrows ? h[r + 1][c] : kGwOutsideGrid);
        row.values.push_back(c > 1 ? h[r][c - 1] : kGwOutsideGrid);
        // the control cell's own base flow
        row.values.push_back(baseflow[r][c]);
    }
    pointRows.push_back(std::move(row));
    if (pointRows.size() >= pointCapacity) WritePointBuffer();
}

// Interrupts are ignored from before the file is opened until the buffer is cleared. Otherwise one
// could cut a row in half, or end the run between writing and clearing. Every way out has to call
// arm_sigint first, the failing ones included.
void gwflowclass::WritePointBuffer() {
    if (pointRows.empty()) return;
    ignore_sigint();
    *diag << "write " << pointFileName;
    cOutputFile f;
    if (!f.Open(pointFileName, "a+")) {
        *diag << "[end-entry]";
        arm_sigint();
        *diag << "FATAL: error opening file " << pointFileName << f.ReasonText() << "[end-entry]";
        throw kGwCodePointFileAppend;
    }
    for (const gwpointrow& row : pointRows) {
        f.Print("%ld\t%ld\t%ld\t%ld", static_cast<long>(row.year),
                static_cast<long>(row.month), static_cast<long>(row.day),
                static_cast<long>(row.hour));
        for (size_t i = 0; i < row.values.size(); i++) f.Print("\t%g", row.values[i]);
        f.Print("\n");
    }
    // Buffered output may reach the disk only on closing, so a full disk can first show up here.
    if (!f.Close()) {
        *diag << "[end-entry]";
        arm_sigint();
        f.Fail(diag);
    }
    // Nominal size by the same formula as the capacity, not the length of the text: 5 rows of 3
    // layers count as 920 bytes.
    const int64_t bytes = (kPointRowLayerBytes * layerCount + kPointRowBaseBytes) *
                          static_cast<int64_t>(pointRows.size());
    *diag << "(" << static_cast<long>(bytes) << " of " << static_cast<long>(kGwPointBufferBytes)
          << " buffer-bytes)" << "[end-entry]";
    pointRows.clear();
    arm_sigint();
}

// Writes out what the buffers hold in the middle of a run, without closing any statistic step. An
// empty point buffer returns at once.
void gwflowclass::FlushOutputs() {
    if (controlSwitch == 0) return;
    for (int32_t n = 1; n <= layerCount; n++)
        for (int32_t k = 1; k <= tracerCount; k++)
            if (layers[n].tracerStat[k]) layers[n].tracerStat[k]->WriteStatBuffer();
    if (controlRow > 0) WritePointBuffer();
}

// ---------------------------------------------------------------------------
// teardown
// ---------------------------------------------------------------------------

void gwflowclass::ReportWellShortfalls() {
    // Layers are numbered from 1, so slot 0 is passed over. The bound is the vector's size, which
    // also covers a model whose layers were never set up.
    for (int32_t n = 1; n < static_cast<int32_t>(layers.size()); n++)
        for (const gwwell& w : layers[n].wells) {
            // RecordWellShortfalls adds up the missing volume over the run and notes the time of
            // the first shortfall, so each well gets one message with its total. The negated test
            // also passes over a value that is not a number.
            if (!(w.unmet > 0)) continue;
            *diag << "WARNING: in modul " << name << ": the well of layer " << n << " at row "
                  << w.row << ", column " << w.col << " (rate " << layers[n].fixedFlux[w.row][w.col]
                  << " m/s) could not pump " << w.unmet << " m3 from " << w.day << "." << w.month
                  << "." << w.year << ", " << w.hour
                  << " h on: its cell held no more water above the aquifer bottom" << "[end-entry]";
        }
}

// The order matters: the point rows and the well report come first, because the report reads the
// layers, and the grids are freed before the vector that holds their pointers is cleared. Tracer
// memory is not released here but in ClearTracers, which has to run earlier.
void gwflowclass::DeleteModule() {
    // Set-up ran for any switch other than 0 (a negative one too): so does
    // the release.
    if (controlSwitch != 0) {
        // 1. the remaining control-point rows; the wells that fell short
        if (controlRow > 0 && initialised) WritePointBuffer();
        if (initialised) ReportWellShortfalls();
        pointRows.clear();
        pointRows.shrink_to_fit();
        // 3. the layer grids
        for (gwlayer& Ly : layers) {
            for (int32_t record : Ly.ownRecords)
                if (record > 0) ReleaseGrid(record);
            Ly.ownRecords.clear();
            // The list holds addresses of the members, so the null set after freeing reaches the
            // layer itself and not a copy.
            for (double*** g : {&Ly.head, &Ly.headOld, &Ly.headPrev, &Ly.headIter, &Ly.tx,
                                &Ly.ty, &Ly.flowX, &Ly.flowY, &Ly.balance, &Ly.leakage, &Ly.top,
                                &Ly.flowXSum, &Ly.flowYSum})
                if (*g) {
                    free_matrix(*g, 1, nrows, 1, ncols, nrows);
                    *g = nullptr;
                }
        }
        // 4. the per-layer arrays
        layers.clear();
    }
    // 5. the base
    teilmodellklasse::DeleteModule();
}
