#pragma once
// surfaceroutingclass: surface water moved from cell to cell over the grid in
// sub-steps (section "[SurfaceRoutingModel]").
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

class surfaceroutingclass : public teilmodellklasse {
public:
    // The sub-step count comes last.
    surfaceroutingclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL, int32_t subSteps);

    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void SetQBb(double** qbb);
    void SetKelsqd(double* kelsqd);
    void SetKelsqi(double* kelsqi);
    // Its runoff array; null when off.
    double** GetQg();
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void FlushOutputs();
    // Writes "[SurfaceRoutingModel]" into the storage content file (appended
    // when append is set, else into a new file) when initialised; releases the part.
    void FinishRun(bool append);
};
