#pragma once
// verdunstungsmodellklasse: potential and real evapotranspiration of every
// cell and land-use layer (section "[evapotranspiration]").
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part: its operations do nothing
// and its getters return null or 0.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

class verdunstungsmodellklasse : public teilmodellklasse {
public:
    verdunstungsmodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;

    void SetRadiationCorrectionGrid(double** grid);
    void SetSolidSnowStorageGrid(double** grid);
    void SetSnowMethod(int32_t snowMethod);
    void ReadLakeModel(const char* lakeSection);
    void ComputePotentialET(int64_t h, int64_t d, int64_t m, int64_t y);
    void ComputeSnowEvaporation(int64_t h, int64_t d, int64_t m, int64_t y);
    void StartRealETStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void RealETSubStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void FinishRealETStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void FlushStatistics();
};
