#include "routing/abfluss.h"

abflussmodellklasse::abflussmodellklasse(FLUMO_PART_PARAMS_HEAD, int32_t, tracer_info_table,
                                         FLUMO_PART_PARAMS_TAIL, int32_t)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void abflussmodellklasse::DeleteModule() { teilmodellklasse::DeleteModule(); }

void abflussmodellklasse::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                      statregistryrecord*, int32_t) {
    error = 0;
}

void abflussmodellklasse::ClearTracers() {}
void abflussmodellklasse::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void abflussmodellklasse::SetRunoffInput(double**) {}
void abflussmodellklasse::InitLakeGrids(bool) {}
void abflussmodellklasse::RouteInitDischarges() {}
void abflussmodellklasse::SetIrrigationTable(irrigationwithdrawal*) {}
void abflussmodellklasse::SetRiverflowTable(riverflowrecord*) {}
void abflussmodellklasse::ReadStorageSection(const char*, int32_t) {}
double** abflussmodellklasse::GetMaxIrrig() { return nullptr; }
double** abflussmodellklasse::GetMaxIrrigFromReservoirs() { return nullptr; }
routingtarget* abflussmodellklasse::GetRoutingTarget() { return nullptr; }
double* abflussmodellklasse::GetAbfrel() { return nullptr; }
void abflussmodellklasse::FlushOutputs() {}
