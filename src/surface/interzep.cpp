#include "surface/interzep.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(FLUMO_PART_PARAMS_HEAD,
                                                     FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void interzeptionsmodellklasse::DeleteModule() { teilmodellklasse::DeleteModule(); }

void interzeptionsmodellklasse::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                            statregistryrecord*, int32_t) {
    error = 0;
}

void interzeptionsmodellklasse::ClearTracers() { teilmodellklasse::ClearTracers(); }
void interzeptionsmodellklasse::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
int32_t interzeptionsmodellklasse::GetMethod() { return 0; }
void interzeptionsmodellklasse::FlushStatistics() {}
