// verdunstungsmodellklasse: snow evaporation and the real-evapotranspiration
// accounting around the soil model's sub-steps.
#include "surface/etpetr.h"

void verdunstungsmodellklasse::ComputeSnowEvaporation(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::StartRealETStep(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::RealETSubStep(int64_t, int64_t, int64_t, int64_t) {}
void verdunstungsmodellklasse::FinishRealETStep(int64_t, int64_t, int64_t, int64_t) {}
