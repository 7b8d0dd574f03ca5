#pragma once
// gwflowclass: two-dimensional groundwater flow in one or more aquifer layers
// (section "[groundwater_flow]").  Works on the soil model's subbasins.
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

struct irrigation_rule;
struct riverflowrecord;

class gwflowclass : public teilmodellklasse {
public:
    // In place of the zone table the soil model's subbasin table; the
    // irrigation table follows the multilayer land-use table; the sub-step
    // count comes last.
    gwflowclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                FLUMO_PART_PARAMS_TAIL, int32_t subSteps);

    void DeleteModule() override;
    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void SetRiverflowTable(riverflowrecord* table);
    void SetQg(double** qg);
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void FlushOutputs();
};
