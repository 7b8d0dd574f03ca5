#include "surface/siltingup.h"

siltingupclass::siltingupclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void siltingupclass::DeleteModule() { teilmodellklasse::DeleteModule(); }

void siltingupclass::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                 statregistryrecord*, int32_t) {
    error = 0;
}

void siltingupclass::ClearTracers() { teilmodellklasse::ClearTracers(); }
void siltingupclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void siltingupclass::SelectInputGrid(bool) {}
void siltingupclass::FlushStatistics() {}
