#pragma once
// unsatzonmodellklasse: water and heat movement in the layered soil column of
// every cell and the per-subbasin runoff (sections "[unsatzon_model]",
// "[heat_transfer]", "[unsatzon_tuning]", "[permafrost]").
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part: its operations do nothing,
// its getters return null and its subbasin table is empty.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

struct irrigation_rule;
struct riverflowrecord;

class unsatzonmodellklasse : public teilmodellklasse {
public:
    // The irrigation table follows the multilayer land-use table; the sub-step
    // count comes last.
    unsatzonmodellklasse(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                         FLUMO_PART_PARAMS_TAIL, int32_t subSteps);

    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void ComputeMaxPumping();
    void SelectInputGrid(bool interceptionFirst);
    void SetDumpMode(bool dumpMode, bool closeAfterDump);
    // Runoff arrays, (tracers + 1) rows of (subbasins + 1) values; null when off.
    double** GetQg();
    double** GetQBb();
    // Recession constants per subbasin (minutes); null when off.
    double* GetKelsqd();
    double* GetKelsqi();
    riverflowrecord* GetRiverflowTable();
    // Name of the storage content file; null when off.
    char* GetStorageFileName();
    void SetSurfaceRoutingActive(int32_t active);
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void ApplyExternalGWTable(int32_t externalStepMinutes);
    void AccumulateDegreeDays(int64_t h, int64_t d, int64_t m, int64_t y);
    void FinishPreSpinUp();
    void FlushOutputs();
    // Writes "[unsatzon_model]" into the storage content file (appended when
    // append is set, else into a new file) when initialised; releases the part.
    void FinishRun(bool append);

    // Set by the application: 1 when groundwater flow is on.
    int32_t groundwaterFlowOn = 0;
    // Read mode of the saved state (handed to routing and snow).
    int32_t readgrid = 0;
    // The subbasin list ranked from "zonegrid_soilmodel" (empty when off).
    zonerecord* subbasinRecords = nullptr;
    int32_t* subbasinIndexOfCode = nullptr;
    int32_t subbasinCount = 0;
    int32_t largestSubbasinCode = 0;
};
