#pragma once
// interzeptionsmodellklasse: interception storage and throughfall of every
// land-use layer (section "[interception_model]").
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

class interzeptionsmodellklasse : public teilmodellklasse {
public:
    interzeptionsmodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // The interception method; 0 when the part is off.
    int32_t GetMethod();
    void FlushStatistics();
};
