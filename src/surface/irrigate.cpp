#include "surface/irrigate.h"

irrigationclass::irrigationclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule*,
                                 FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void irrigationclass::DeleteModule() { teilmodellklasse::DeleteModule(); }

void irrigationclass::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                  statregistryrecord*, int32_t) {
    error = 0;
}

void irrigationclass::ClearTracers() { teilmodellklasse::ClearTracers(); }
void irrigationclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void irrigationclass::SetRiverflowTable(riverflowrecord*) {}
void irrigationclass::SetQg(double**) {}
void irrigationclass::LinkSoilTracerStorages() {}
void irrigationclass::SetIrrigationSupply(double**, double**) {}
void irrigationclass::SetRoutingTarget(routingtarget*) {}
void irrigationclass::SetAbfrel(double*) {}
irrigationwithdrawal* irrigationclass::GetSurfaceWaterWithdrawals() { return nullptr; }
void irrigationclass::FlushStatistics() {}
