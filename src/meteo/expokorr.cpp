#include "meteo/expokorr.h"

expokorrklasse::expokorrklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    FinishSectionlessPart(*this, error);
}

void expokorrklasse::DeleteModule() { teilmodellklasse::DeleteModule(); }
void expokorrklasse::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
double** expokorrklasse::GetCorrectionGrid() { return nullptr; }
