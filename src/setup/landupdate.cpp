// defaultini: the per-step call of the daily land-use parameter update.
#include "setup/defltuzr.h"

void defaultini::UpdateActualParameters(int64_t, int64_t, int64_t, int64_t, int32_t) {
    // The land-use parameter grids (tables/lugrids.h) are not yet held by the
    // set-up object; once they are, this hands the step to
    // LanduseGrids::UpdateActualParameters with the zone grid, the elevation
    // model and the evapotranspiration time step.
}
