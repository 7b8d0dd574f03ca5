#include "soil/gwflow.h"

gwflowclass::gwflowclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule*, FLUMO_PART_PARAMS_TAIL,
                         int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    FinishSectionlessPart(*this, error);
}

void gwflowclass::DeleteModule() { teilmodellklasse::DeleteModule(); }
void gwflowclass::SetSubStepCount(int32_t count) { subStepCount = count; }

void gwflowclass::InitTracers(int32_t& error, int32_t, tracer_info_table, statregistryrecord*,
                              int32_t) {
    error = 0;
}

void gwflowclass::ClearTracers() {}
void gwflowclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void gwflowclass::SetRiverflowTable(riverflowrecord*) {}
void gwflowclass::SetQg(double**) {}
void gwflowclass::BeginStep(int64_t, int64_t, int64_t, int64_t) {}
void gwflowclass::EndStep(int64_t, int64_t, int64_t, int64_t) {}
void gwflowclass::FlushOutputs() {}
