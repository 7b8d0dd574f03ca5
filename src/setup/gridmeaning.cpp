// defaultini: the cells of the static grids checked against the range of
// what they mean, once set-up has read and derived them.
#include <cstring>
#include <string>

#include "frame/levelrange.h"
#include "frame/memgrid.h"
#include "frame/valuecheck.h"
#include "setup/defltuzr.h"

namespace {

// A grid of a physical quantity, found by its name in the memory-grid table
// (by the start of the name for the grids numbered per layer).
struct GridMeaning {
    const char* name;
    bool namePrefix;
    const char* what;
    ValueRange range;
};

// The elevation model first: the slope and aspect derived from it are only
// checked once it holds elevations.
constexpr GridMeaning kGridMeanings[] = {
    {"[elevation_model]", false, "elevation", kLevelRange},
    {"slope_angle", false, "slope_angle", kSlopeRange},
    {"slope_aspect", false, "slope_aspect", kAspectRange},
    {"gw_boundary_fix_h_", true, "fixed head", kLevelRange},
};

bool NameMeans(const char* name, const GridMeaning& meaning) {
    if (!name) return false;
    if (meaning.namePrefix)
        return std::strncmp(name, meaning.name, std::strlen(meaning.name)) == 0;
    return std::strcmp(name, meaning.name) == 0;
}

}  // namespace

void defaultini::CheckGridMeanings() {
    // Only model cells count: outside the zone grid a grid may hold anything
    // (the file's own nodata value, or an unmasked neighbourhood).
    for (const GridMeaning& meaning : kGridMeanings) {
        for (int32_t r = 1; r < kMemoryGridFull && (memoryGrids[r].path || memoryGrids[r].name);
             ++r) {
            const memorygrid& record = memoryGrids[r];
            if (!record.data || !NameMeans(record.name, meaning)) continue;
            const std::string path = record.path ? record.path : record.name;
            GridCells cells{record.data, 1, nrows, validColumns, ncols, nodata};
            cells.mask = zoneGridData;
            CheckGridValues(diag, {"grid " + path, kReadErrorCode}, meaning.what, cells,
                            meaning.range);
        }
    }
}
