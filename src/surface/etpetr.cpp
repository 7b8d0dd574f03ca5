#include "surface/etpetr.h"

verdunstungsmodellklasse::verdunstungsmodellklasse(FLUMO_PART_PARAMS_HEAD,
                                                   FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void verdunstungsmodellklasse::DeleteModule() { teilmodellklasse::DeleteModule(); }

void verdunstungsmodellklasse::SetSubStepCount(int32_t count) { subStepCount = count; }

void verdunstungsmodellklasse::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                           statregistryrecord*, int32_t) {
    error = 0;
}

void verdunstungsmodellklasse::ClearTracers() { teilmodellklasse::ClearTracers(); }

void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double**) {}
void verdunstungsmodellklasse::SetSolidSnowStorageGrid(double**) {}
void verdunstungsmodellklasse::SetSnowMethod(int32_t) {}
void verdunstungsmodellklasse::ReadLakeModel(const char*) {}
void verdunstungsmodellklasse::ComputePotentialET(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::ComputeSnowEvaporation(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::StartRealETStep(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::RealETSubStep(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::FinishRealETStep(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::FlushStatistics() {}
