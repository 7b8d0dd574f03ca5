#include "routing/surfrout.h"

surfaceroutingclass::surfaceroutingclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL,
                                         int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    FinishSectionlessPart(*this, error);
}

void surfaceroutingclass::SetSubStepCount(int32_t count) { subStepCount = count; }

void surfaceroutingclass::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                      statregistryrecord*, int32_t) {
    error = 0;
}

void surfaceroutingclass::ClearTracers() { teilmodellklasse::ClearTracers(); }
void surfaceroutingclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void surfaceroutingclass::SetQBb(double**) {}
void surfaceroutingclass::SetKelsqd(double*) {}
void surfaceroutingclass::SetKelsqi(double*) {}
double** surfaceroutingclass::GetQg() { return nullptr; }
void surfaceroutingclass::BeginStep(int64_t, int64_t, int64_t, int64_t) {}
void surfaceroutingclass::EndStep(int64_t, int64_t, int64_t, int64_t) {}
void surfaceroutingclass::FlushOutputs() {}
void surfaceroutingclass::FinishRun(bool) { modelobject::DeleteModule(); }
