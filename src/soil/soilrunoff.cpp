// unsatzonmodellklasse: the per-subbasin runoff arrays, the river exchange
// records with their grids and statistics, and the getters through which the
// other parts receive them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "soil/unsatzon.h"

namespace {

// Entries of the river tables among the statistic entries 8..23 and of the
// river grids among the grid entries 24..47.
constexpr int kStatRiverIn = 12;
constexpr int kStatRiverOut = 13;
constexpr int kGridRiverIn = 17;
constexpr int kGridRiverOut = 18;
constexpr int32_t kRiverDecimals = 6;

}  // namespace

// Row 0 belongs to the runoff itself and rows 1 to tracers to the tracers; subbasins count from 1.
// Both dimensions therefore get one extra element: 2 tracers and 5 subbasins give 3 rows of 6
// zeroed values. Returns null if any allocation fails, with nothing left allocated.
double** NewRunoffArray(int32_t tracers, int32_t subbasins) {
    // The zeroed pointer table lets a half-built array be released: rows not yet reached are null,
    // and free accepts null.
    double** rows = static_cast<double**>(std::calloc(static_cast<size_t>(tracers) + 1,
                                                      sizeof(double*)));
    if (!rows) return nullptr;
    for (int32_t t = 0; t <= tracers; t++) {
        rows[t] = static_cast<double*>(std::calloc(static_cast<size_t>(subbasins) + 1,
                                                   sizeof(double)));
        if (!rows[t]) {
            FreeRunoffArray(rows, tracers);
            return nullptr;
        }
    }
    return rows;
}

// The tracer count must be the one the array was allocated with, since it alone decides how many
// rows are freed. The caller's pointer is set to null, so a repeated call returns at once.
void FreeRunoffArray(double**& array, int32_t tracers) {
    if (!array) return;
    for (int32_t t = 0; t <= tracers; t++) std::free(array[t]);
    std::free(array);
    array = nullptr;
}

// ---------------------------------------------------------------------------
// set-up of the arrays
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::AllocateRunoffArrays(int32_t tracers) {
    // Stored before the first allocation, because ReleaseRunoffArrays frees rows by this count
    // even if a later array could not be allocated.
    runoffTracerCount = tracers;
    double** (*const make)(int32_t, int32_t) = NewRunoffArray;
    // The list holds the addresses of the members, so each new array lands in the member itself.
    for (double*** array : {&Qg, &QBb, &QD, &QDd, &QI, &QIi}) {
        *array = make(tracers, subbasinCount);
        if (!*array) memory_error(1);
    }
}

// Every river link of an active cell must name a subbasin: the sub-steps
// book river infiltration into that subbasin's record and must not meet an
// unknown code inside their parallel loops.
void unsatzonmodellklasse::CheckRiverLinks() {
    if (!riverLinkGrid) return;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const double link = riverLinkGrid[r][c];
            // Nodata, zero and negative values mean no river in the cell; the negated comparison
            // skips a NaN as well.
            if (link == nodata || !(link > 0)) continue;
            // The grid holds doubles, so the link is rounded to the nearest code: 2.9999 becomes
            // 3, while 0.3 becomes 0 and is refused below.
            const long code = std::lround(link);
            // The range test has to come first, as it keeps the code inside the lookup table. A
            // code within the range can still lack a subbasin, which the index test catches.
            if (code >= 1 && code <= largestSubbasinCode &&
                subbasinIndexOfCode[code] >= 1 && subbasinIndexOfCode[code] <= subbasinCount)
                continue;
            *diag << "FATAL: \n\n -------- error! ---------------------------------------------"
                     "\n\nThere is a river link \""
                  << link << "\" from the river link grid\nwhich is not valid for the current "
                             "routing structure -> there is no routing \ndescription for a river "
                             "with code "
                  << link << "\n"
                  << "Please check your River link grid if there are cells defined as routing "
                     "link "
                  << link << " and replace those values by nodata (-9999).\n"
                  << "-------------------------------------------------------------\n\n"
                  << "[end-entry]";
            // InitTracers catches this and hands it to its caller as the error code.
            throw kSoilCodeRiverLink;
        }
}

void unsatzonmodellklasse::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                       statregistryrecord* registry, int32_t registryCount) {
    error = 0;
    if (controlSwitch == 0) return;
    try {
        tracerCount = count;
        tracerInfo = table;
        statRegistry = registry;
        statRegistryCount = registryCount;
        // 1. the flow-time zones
        InitFlowTimeZones();
        // 2. river exchange with groundwater flow on
        if (groundwaterFlowOn) {
            if (surface_water_interaction != 0) {
                for (const char* gridName : {"river_depth", "river_width", "kolmation"})
                    RequireGrid(gridName);
                riverLinkGrid = memoryGrids[RequireGrid("river_links")].data;
                CheckRiverLinks();
            }
            // The statistics, grids and exchange records are set up whenever groundwater flow is
            // on, even with surface water interaction switched off.
            riverInfiltrationStat =
                MakeStatistic(riverInfiltrationZones, statCode[kStatRiverIn],
                              statFile[kStatRiverIn], kRiverDecimals,
                              "re-infiltration from rivers [mm per Zone]");
            riverExfiltrationStat = MakeStatistic(
                riverExfiltrationZones, statCode[kStatRiverOut], statFile[kStatRiverOut],
                kRiverDecimals,
                "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]");
            nextRecord = 1;
            riverInfiltrationGrid = NewGrid("river_infiltration", gridFile[kGridRiverIn],
                                            gridCode[kGridRiverIn], 0.0);
            riverExfiltrationGrid = NewGrid("river_exfiltration", gridFile[kGridRiverOut],
                                            gridCode[kGridRiverOut], 0.0);
            riverflow_table = static_cast<riverflowrecord*>(
                std::calloc(static_cast<size_t>(subbasinCount) + 1, sizeof(riverflowrecord)));
            if (!riverflow_table) memory_error(1);
        }
        // 3. the runoff arrays, the initial total runoff and the saved state
        AllocateRunoffArrays(count);
        // The order matters from here: the storage section is read last because it fills QDd, QIi
        // and the flow-time zones, which must already exist, and its values replace the initial
        // ones.
        ComputeInitialQg();
        if (readgrid == 1) ReadStorageSection();
    } catch (int code) {
        error = code;
    } catch (...) {
        // Anything thrown that is not an int code, such as a failed standard container allocation,
        // also ends as an error code, so no exception leaves the set-up.
        error = kCodeOtherFailure;
    }
}

void unsatzonmodellklasse::ClearTracers() { ReleaseRunoffArrays(); }

void unsatzonmodellklasse::ReleaseRunoffArrays() {
    // The list copies the pointers, so FreeRunoffArray clears only the local copy; the members are
    // reset separately afterwards.
    for (double** array : {Qg, QBb, QD, QDd, QI, QIi}) {
        double** owned = array;
        FreeRunoffArray(owned, runoffTracerCount);
    }
    Qg = QBb = QD = QDd = QI = QIi = nullptr;
    std::free(riverflow_table);
    riverflow_table = nullptr;
}

// ---------------------------------------------------------------------------
// getters
// ---------------------------------------------------------------------------

double** unsatzonmodellklasse::CheckedRunoffArray(double** array, const char* label) {
    if (controlSwitch == 0) return nullptr;
    // Row 0 is tested too, because callers receive the bare pointer and would otherwise
    // dereference a null row.
    if (!array || !array[0]) {
        *diag << "FATAL: " << label << (array ? "[0]" : "")
              << " not initialized (may be, tracer module not linked? -> programmers error!)"
              << "[end-entry]";
        throw kSoilCodeRunoffArray;
    }
    return array;
}

double** unsatzonmodellklasse::GetQg() { return CheckedRunoffArray(Qg, "Qg"); }
double** unsatzonmodellklasse::GetQD() { return CheckedRunoffArray(QD, "QD"); }
double** unsatzonmodellklasse::GetQI() { return CheckedRunoffArray(QI, "QI"); }
double** unsatzonmodellklasse::GetQBb() { return CheckedRunoffArray(QBb, "QBb"); }

// Unlike the runoff getters this one does not stop the run on a missing table: the records are
// allocated only with groundwater flow on, so callers must expect null.
riverflowrecord* unsatzonmodellklasse::GetRiverflowTable() {
    return controlSwitch != 0 ? riverflow_table : nullptr;
}
