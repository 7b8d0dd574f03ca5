#pragma once
// expokorrklasse: correction of radiation and temperature for slope, aspect
// and shadow (section "[radiation_correction]").
//
// Until the correction is built this class has the sub-model base behaviour
// only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

class expokorrklasse : public teilmodellklasse {
public:
    expokorrklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // The "radiation_correction" grid when the correction is on; else null.
    double** GetCorrectionGrid();
};
