// defaultini: the per-step call of the daily land-use parameter update.
#include "setup/defltuzr.h"

void defaultini::UpdateActualParameters(int64_t h, int64_t d, int64_t m, int64_t y,
                                        int32_t stepMinutes) {
    // Without land-use layers set-up made no parameter grids to update.
    if (!landuseGrids.layers.grids) return;
    landuseGrids.UpdateActualParameters(*this, landuseTable, zoneGridData, elevationData, h, d, m,
                                        y, stepMinutes);
}
