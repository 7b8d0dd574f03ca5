#include "surface/snowmod.h"

schneemodellklasse::schneemodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void schneemodellklasse::DeleteModule() { teilmodellklasse::DeleteModule(); }

void schneemodellklasse::InitTracers(int32_t& error, int32_t, tracer_info_table,
                                     statregistryrecord*, int32_t) {
    error = 0;
}

void schneemodellklasse::ClearTracers() { teilmodellklasse::ClearTracers(); }
void schneemodellklasse::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void schneemodellklasse::SetRadiationCorrectionGrid(double**) {}
double** schneemodellklasse::GetSolidSnowStorageGrid() { return nullptr; }
int32_t schneemodellklasse::GetMethod() { return 0; }
void schneemodellklasse::SelectInputGrid(bool) {}
void schneemodellklasse::ReadLakeModel(const char*) {}
void schneemodellklasse::SetQg(double**) {}
void schneemodellklasse::ReadStorageSection(const char*, int32_t) {}
void schneemodellklasse::SetStorageAppend(bool) {}
void schneemodellklasse::FlushStatistics() {}
