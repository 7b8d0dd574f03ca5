// Set-up, wiring, tracers and teardown of the irrigation model.
#include "surface/irrigate.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/storedvalue.h"
#include "surface/tracerrelease.h"
#include "tables/irrtable.h"

namespace {

constexpr const char* kSourceName = "irrigate";
constexpr const char* kStatPrompt = "Name des GWSTANDstatfiles fuer ";
// Indexed by Source, so the groundwater title comes first; the control file's two statistics lines
// are read in the same order.
constexpr const char* kStatTitles[2] = {"irrigation water amount from groundwater [mm]",
                                        "irrigation water amount from  surface water [mm]"};
constexpr int32_t kStatPrecision = 4;
constexpr const char* kNoRouting = "FATAL: if irrigation is modelled, also routing has to be modelled!";

}  // namespace

// Nothing thrown in the numbered steps leaves the constructor: an int becomes the error code,
// anything else kCodeOtherFailure. The creator therefore has to test error before it wires the
// part. An inactive part only closes its section file; its pointers stay null and the setters
// below do nothing.
irrigationclass::irrigationclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                                 FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    error = 0;
    if (!Active()) {
        CloseSectionFile(*this);
        return;
    }
    try {
        // 1. Build line.
        *diag << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__
              << "[end-entry]";
        // 2. Process regions and the table.
        int32_t index = FindGrid("MPIRegions");
        // Both process grids are optional: an index of 0 or less leaves the pointer as it was. The
        // grids of step 5 go through RequireGrid instead, because the irrigation rules depend on
        // them.
        if (index > 0) processGrid1 = memoryGrids[index].data;
        index = FindGrid("MPIHelper");
        if (index > 0) processGrid2 = memoryGrids[index].data;
        rules = irrigationTable;
        // 3. The two statistics' file names and statcodes.
        for (int s = 0; s < 2; ++s) {
            // The format below accepts up to 1200 characters and adds a terminating zero, so
            // kPathBufferSize has to be at least 1201. ReleaseStatistics gives the buffer back
            // with std::free, not delete.
            statFiles[s] = static_cast<char*>(alloc_buffer(kPathBufferSize, 1));
            ReadTwoValues(controlFile, "%1200s%d", statFiles[s], &statcodes[s], kStatPrompt,
                          restOfLine);
        }
        // 4. Close the control file.
        CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath);
        // 5. Grids of the other parts.
        precipitation = memoryGrids[RequireGrid("precipitation")].data;
        codes = memoryGrids[RequireGrid("irrigation_codes")].data;
        maxPumping = memoryGrids[RequireGrid("Max_Pumping")].data;
        amountsRecord = RequireGrid("irrigation_amounts");
        amounts = memoryGrids[amountsRecord].data;
        soilMoisture = memoryGrids[RequireGrid("SB_1_grid")].data;
        lowThreshold = memoryGrids[RequireGrid("SBLOW_grid")].data;
        highThreshold = memoryGrids[RequireGrid("SBHIGH_grid")].data;
        etRatio = memoryGrids[RequireGrid("ETR2ETP")].data;
        char rootName[kNameBufferSize];
        std::snprintf(rootName, sizeof rootName, "%s%d", "root_depth", 1);
        rootDepth = memoryGrids[RequireGrid(rootName)].data;
        // 6. The statistics; the surface-water accumulators are the withdrawal records.
        for (int s = 0; s < 2; ++s) {
            // One record more than there are subbasins: record 0 stands for the whole area and
            // 1..zoneCount for the subbasins. Without a zone table all records start at zero.
            statZones[s] = new zonestatrecord[zoneCount + 1];
            for (int32_t z = 0; z <= zoneCount; ++z)
                statZones[s][z] =
                    zoneRecords ? zonestatrecord{0.0, 0.0, zoneRecords[z].zoneCode,
                                                 zoneRecords[z].zoneShare, 0.0}
                                : zonestatrecord{0.0, 0.0, 0.0, 0.0, 0.0};
            int32_t result = 0;
            statistics[s] = new zonalstatistic(result, diag, statRegistry, statRegistryCount,
                                               relCellArea, nrows, ncols, statZones[s], zoneCount,
                                               statcodes[s], kStatPrecision, statFiles[s],
                                               DefaultOutputDirectory, outputListCount,
                                               outputList);
            // The cast makes the thrown type exactly int, which the handler below needs: a handler
            // for int catches no other integer type, and the code would end up as
            // kCodeOtherFailure.
            if (result != 0) throw static_cast<int>(result);
            statistics[s]->WriteStatHeader(kStatTitles[s], name, statRegistry, statRegistryCount);
        }
        // No copy of the records: routing reads the same array that the surface-water statistic
        // was given, so an amount booked once serves both. The pointer is valid until
        // ReleaseStatistics.
        withdrawals = irrigationwithdrawal{statZones[kSurfaceWater], zoneCount};
        // 7. The application sets the initialised flag after the wiring.
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    // A failure can come after the first statistic was built and before the second, so whatever
    // exists by then is released here.
    if (error != 0) {
        CloseSectionFile(*this);
        ReleaseStatistics();
    }
}

// Copes with a half-built set and with a second call, since each pointer is tested or harmless
// when null and is set to null afterwards. The statistic goes before its zone records and file
// name, which it was constructed with. Resetting withdrawals makes GetSurfaceWaterWithdrawals
// return null from then on.
void irrigationclass::ReleaseStatistics() {
    for (int s = 0; s < 2; ++s) {
        if (statistics[s]) {
            statistics[s]->DeleteStatistic();
            delete statistics[s];
            statistics[s] = nullptr;
        }
        delete[] statZones[s];
        statZones[s] = nullptr;
        std::free(statFiles[s]);
        statFiles[s] = nullptr;
    }
    withdrawals = irrigationwithdrawal{nullptr, 0};
}

// Writes the message, then throws code 60; no setter that calls it continues. The setters run
// outside the constructor's try block, so their caller has to catch the code.
void irrigationclass::NoRouting(const char* first, const char* detail) {
    *diag << first << detail << "[end-entry]";
    throw kIrrigationWithoutRouting;
}

void irrigationclass::SetQg(double** runoff) {
    if (Active()) qg = runoff;
}

irrigationwithdrawal* irrigationclass::GetSurfaceWaterWithdrawals() {
    if (!Active() || !withdrawals.records) return nullptr;
    return &withdrawals;
}

void irrigationclass::SetRiverflowTable(riverflowrecord* table) {
    if (Active()) rivers = table;
}

void irrigationclass::SetIrrigationSupply(double** maxirrig, double** maxirrigFromReservoirs) {
    if (!Active()) return;
    riverSupply = maxirrig;
    reservoirSupply = maxirrigFromReservoirs;
    if (!maxirrig) NoRouting(kNoRouting, "\n(Adress of array maxirrig[] is NULL\n");
    if (!maxirrigFromReservoirs)
        NoRouting(kNoRouting, "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
}

// Needs the zone records and the rule table from the constructor. Without a shortfall array it
// returns quietly, and the debt stays off: ReadStorageSection, WriteStorageSection and
// DeleteModule then skip it.
void irrigationclass::SetRiverShortfall(double* shortfall) {
    if (!Active() || !statZones[kSurfaceWater] || !shortfall) return;
    riverShortfall = shortfall;
    // the subbasins' areas: their shares of the total area in record 0
    const zonestatrecord* records = statZones[kSurfaceWater];
    std::vector<double> km2(static_cast<size_t>(zoneCount) + 1, 0.0);
    // With 400 in the share of record 0 and 0.25 in that of subbasin 2, km2[2] becomes 100; 1 mm
    // owed there is then reported as 100000 m3.
    for (int32_t z = 1; z <= zoneCount; ++z) km2[z] = records[z].share * records[0].share;
    // Resize sets all debts and requests to zero, so this call has to come before
    // ReadStorageSection, or the debt read from the file would be lost.
    debt.Resize(zoneCount, rules ? rules[0].code : 0, std::move(km2));
    // A share of 1 lets the fields receive their full amounts until a debt lowers it.
    fieldShare.assign(static_cast<size_t>(zoneCount) + 1, 1.0);
}

// Call it after SetRiverShortfall, SetIrrigationSupply and InitTracers: the section is checked
// against the subbasin, rule and tracer counts, and the offer is read straight into the supply
// arrays.
void irrigationclass::ReadStorageSection(const char* fileName, int32_t readMode) {
    // 1. A debt only where rules draw on the rivers and routing counts what
    //    they cannot give; a mode without stored state neither reads nor
    //    writes it.
    storageFile.clear();
    // One rule with surface water as its origin is enough. A null rule table counts as no rules.
    bool surfaceWater = false;
    for (int32_t r = 1; rules && r <= rules[0].code; ++r)
        surfaceWater = surfaceWater || rules[r].origin == kIrrigationFromSurfaceWater;
    if (!Active() || !riverShortfall || !surfaceWater || !fileName ||
        ReadModeWithoutState(readMode))
        return;
    // Set in read mode 0 too, so that a run starting without a stored debt can still write one at
    // its end. An empty name is what makes WriteStorageSection return false.
    storageFile = fileName;
    // 2. The debt the earlier run left.
    if (readMode != 0)
        debt.ReadStorageSection(FullPath(*this, fileName, InitialStateDirectory).data(), Offer(),
                                diag, readMode == 1);
}

bool irrigationclass::WriteStorageSection(bool append) {
    if (storageFile.empty() || !initialised) return false;
    return debt.WriteStorageSection(
        FullPath(*this, storageFile.c_str(), DefaultOutputDirectory).data(), append, Offer(), diag);
}

irrigationdebt::offer irrigationclass::Offer() const {
    return {riverSupply, reservoirSupply, runTracers};
}

void irrigationclass::SetRoutingTarget(routingtarget* target) {
    if (!Active()) return;
    routing = target;
    if (!target)
        NoRouting("FATAL: if irrigation is modelled, also routing has to be modelled! ",
                  "\n(Adress of array routing-target is NULL)\n");
}

void irrigationclass::SetAbfrel(double* relativeAreas) {
    if (!Active()) return;
    abfrel = relativeAreas;
    if (!relativeAreas) NoRouting(kNoRouting, " \n(Adress of array abfrel is NULL)\n");
}

// Needs the tracer count, so it follows InitTracers. Slot 0 stays null because tracers count from
// 1; tracer 2 looks for "concstor_tracer_2_unsatzon_model".
void irrigationclass::LinkSoilTracerStorages() {
    if (!Active() || tracerCount < 1) return;
    soilTracers.assign(tracerCount + 1, nullptr);
    char text[kNameBufferSize];
    for (int32_t t = 1; t <= tracerCount; ++t) {
        std::snprintf(text, sizeof text, "concstor_tracer_%d_%s", t, "unsatzon_model");
        soilTracers[t] = memoryGrids[RequireGrid(text)].data;
    }
}

void irrigationclass::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                  statregistryrecord* registry, int32_t registryCount) {
    error = 0;
    if (!Active()) return;
    try {
        // The base class goes first because the loop below relies on its tracerCount; if it
        // reports an error, no input grid is looked up.
        teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
        if (error != 0) return;
        runTracers = tracerCount;
        tracerInput.assign(tracerCount + 1, nullptr);
        char text[kNameBufferSize];
        for (int32_t t = 1; t <= tracerCount; ++t) {
            std::snprintf(text, sizeof text, "concflux_tracer_%1d_%s", t, "input");
            tracerInput[t] = memoryGrids[RequireGrid(text)].data;
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

void irrigationclass::ClearTracers() {
    if (!Active()) return;
    teilmodellklasse::ClearTracers();
    ReleaseTracerRecords(*this);
    soilTracers.clear();
}

// Has to run before DeleteModule, after which the two water statistics are gone and their null
// pointers are skipped.
void irrigationclass::FlushStatistics() {
    if (!Active()) return;
    for (zonalstatistic* s : statistics)
        if (s) s->WriteStatBuffer();
    for (int32_t t = 1; tracerRecords && t <= tracerCount; ++t)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->WriteStatBuffer();
}

void irrigationclass::DeleteModule() {
    if (hruList) return;
    // what the rivers could not give in the last step is still owed
    if (Active() && initialised && riverShortfall) {
        // Routing's shortfall array must still exist here. Collect comes before Report, so the
        // warnings include the last step, and WriteStorageSection later stores the debt with it.
        debt.Collect(riverShortfall, year, month, day, hour);
        debt.Report(*diag, name, rules);
    }
    if (controlSwitch > 0) ReleaseStatistics();
    teilmodellklasse::DeleteModule();
}
