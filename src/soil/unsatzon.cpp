#include "soil/unsatzon.h"

unsatzonmodellklasse::unsatzonmodellklasse(FLUMO_PART_PARAMS_HEAD, irrigation_rule*,
                                           FLUMO_PART_PARAMS_TAIL, int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    FinishSectionlessPart(*this, error);
}

void unsatzonmodellklasse::SetSubStepCount(int32_t count) { subStepCount = count; }

void unsatzonmodellklasse::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                       statregistryrecord*, int32_t) {
    error = 0;
}

void unsatzonmodellklasse::ClearTracers() {}
void unsatzonmodellklasse::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void unsatzonmodellklasse::ComputeMaxPumping() {}
void unsatzonmodellklasse::SelectInputGrid(bool) {}
void unsatzonmodellklasse::SetDumpMode(bool, bool) {}
double** unsatzonmodellklasse::GetQg() { return nullptr; }
double** unsatzonmodellklasse::GetQBb() { return nullptr; }
double* unsatzonmodellklasse::GetKelsqd() { return nullptr; }
double* unsatzonmodellklasse::GetKelsqi() { return nullptr; }
riverflowrecord* unsatzonmodellklasse::GetRiverflowTable() { return nullptr; }
char* unsatzonmodellklasse::GetStorageFileName() { return nullptr; }
void unsatzonmodellklasse::SetSurfaceRoutingActive(int32_t) {}
void unsatzonmodellklasse::BeginStep(int64_t, int64_t, int64_t, int64_t) {}
void unsatzonmodellklasse::EndStep(int64_t, int64_t, int64_t, int64_t) {}
void unsatzonmodellklasse::ApplyExternalGWTable(int32_t) {}
void unsatzonmodellklasse::AccumulateDegreeDays(int64_t, int64_t, int64_t, int64_t) {}
void unsatzonmodellklasse::FinishPreSpinUp() {}
void unsatzonmodellklasse::FlushOutputs() {}
void unsatzonmodellklasse::FinishRun(bool) { modelobject::DeleteModule(); }
