// unsatzonmodellklasse: the order of the set-up, the operations through which
// the application wires the soil model to the other parts, and the release of
// everything the model owns.
#include "soil/unsatzon.h"

#include <cstdio>
#include <cstdlib>

#include "frame/diagstrm.h"
#include "tables/multilayer.h"

namespace {

constexpr const char* kSourceFile = "unsatzon.cpp";

}  // namespace

unsatzonmodellklasse::unsatzonmodellklasse(FLUMO_PART_PARAMS_HEAD,
                                           irrigation_rule* irrigationTableIn,
                                           FLUMO_PART_PARAMS_TAIL, int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    error = 0;
    irrigationTable = irrigationTableIn;
    this->statRegistry = statRegistry;
    this->statRegistryCount = statRegistryCount;
    // 1. with the switch at 0 the part stays off (the base closed the file)
    if (controlSwitch == 0) return;
    try {
        // 2. the build of this part
        *diag << "file " << kSourceFile << ", compiled at " << __DATE__ << ", " << __TIME__
              << "[end-entry]";
        // 3. process grids
        const int32_t regions = FindGrid("MPIRegions");
        const int32_t helper = FindGrid("MPIHelper");
        processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;
        processGrid2 = helper > 0 ? memoryGrids[helper].data : nullptr;
        // 4. land-use layers and the subbasins
        landuseLayerCount =
            multilayerTable && multilayerTable[0].code > 0 ? multilayerTable[1].layer_count : 1;
        RankZones(subbasinGrid, subbasinRecords, subbasinIndexOfCode, subbasinCount,
                  largestSubbasinCode);
        // 5.-8. the sections
        ReadModelSection();
        ReopenControlFile();
        ReadHeatSection();
        ReopenControlFile();
        ReadTuningSection();
        CloseControlFile();
        CheckStepBounds();
        if (heat_transfer_switch == 0 && FindGrid("PermafrostThawDepth") > 0 &&
            FindGrid("SnowFreeDaysGrid") > 0 && FindGrid("ThawCoeffPermaFrost") > 0) {
            ReopenControlFile();
            ReadPermafrostSection();
            CloseControlFile();
        }
        // 9. grids, statistics, lakes, glaciers, control point, reports
        BindInputGrids();
        CheckSoilColumn();
        CompleteHeatValues();
        CreateMainStatistics();
        RegisterStateGrids();
        CreateDrainagePondingStatistics();
        InitLakeCells("[lake_model]");
        SetUpGlaciers();
        CreateControlPointFiles();
        BuildConfigurationTag();
        BindResponseUnits(hrus != nullptr);
        WriteStartReports();
        BindStepGrids();
    } catch (int code) {
        error = AbandonSetUp(code);
    } catch (...) {
        error = AbandonSetUp(kCodeOtherFailure);
    }
}

unsatzonmodellklasse::~unsatzonmodellklasse() { ReleaseOwnMemory(false); }

// ---------------------------------------------------------------------------
// wiring
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::SetSubStepCount(int32_t count) { subStepCount = count; }

void unsatzonmodellklasse::SetDumpMode(bool dumpMode, bool closeAfterDump) {
    dump_mode = dumpMode ? 1 : 0;
    close_after_dump = closeAfterDump ? 1 : 0;
}

void unsatzonmodellklasse::SetSurfaceRoutingActive(int32_t active) {
    const bool switchedOn = active != 0 && surface_routing_active == 0;
    surface_routing_active = static_cast<unsigned char>(active);
    // the zones were set up before surface routing was known; a state read
    // from the storage file is kept as it was saved
    if (switchedOn && readgrid != 1) EmptyTransitZones();
    // Without silting-up the water surface routing leaves on the surface
    // comes back as "SurfStorSiltingUp"; its tracer concentration is the
    // grid surface routing hands it over in, made after this model's set-up.
    for (size_t t = 1; switchedOn && t < soilTracers.size(); t++) {
        if (soilTracers[t].siltingConc) continue;
        const int32_t handOver = FindGrid(
            ("concstor_tracer_" + std::to_string(t) + "_SiltingUpModel").c_str());
        if (handOver > 0) soilTracers[t].siltingConc = memoryGrids[handOver].data;
    }
}

double* unsatzonmodellklasse::GetKelsqd() {
    return controlSwitch != 0 && !kelsqd.empty() ? kelsqd.data() : nullptr;
}

double* unsatzonmodellklasse::GetKelsqi() {
    return controlSwitch != 0 && !kelsqi.empty() ? kelsqi.data() : nullptr;
}

char* unsatzonmodellklasse::GetStorageFileName() {
    return controlSwitch != 0 ? storageFileName : nullptr;
}

// ---------------------------------------------------------------------------
// time step (the sub-step driver and the step end follow the soil column)
// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------
// teardown
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ReleaseStatistics() {
    for (int i = 0; i <= kSoilStatTables; i++) {
        if (statistic[i]) {
            statistic[i]->DeleteStatistic();
            delete statistic[i];
        }
        statistic[i] = nullptr;
        delete[] statZones[i];
        statZones[i] = nullptr;
    }
    for (zonalstatistic** table : {&riverInfiltrationStat, &riverExfiltrationStat}) {
        if (*table) {
            (*table)->DeleteStatistic();
            delete *table;
        }
        *table = nullptr;
    }
    delete[] riverInfiltrationZones;
    delete[] riverExfiltrationZones;
    riverInfiltrationZones = riverExfiltrationZones = nullptr;
}

void unsatzonmodellklasse::ReleaseOwnMemory(bool releaseRecords) {
    ReleaseStatistics();
    ReleaseTracerRecords(false);
    ReleaseRunoffArrays();
    for (ownedgrid& g : ownGrids) {
        if (releaseRecords && g.record > 0 && memoryGrids) ReleaseGrid(g.record);
        if (g.stack) free_matrix_3d(g.stack, 1, nrows);
        if (g.data) free_matrix(g.data, 1, nrows, 1, ncols, nrows);
    }
    ownGrids.clear();
    pointBuffers.clear();
    std::free(subbasinRecords);
    std::free(subbasinIndexOfCode);
    subbasinRecords = nullptr;
    subbasinIndexOfCode = nullptr;
}
