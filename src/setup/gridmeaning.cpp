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

// Supplied cell sizes in metres: a cell has an extent, and none is wider
// than a thousand kilometres.
constexpr ValueRange kCellSizeRange = ValueRange::Positive().UpTo(1.0e6);
// A lake code names a lake; a negative code, other than the grid's nodata
// value, is a lake to one part and dry land to another.
constexpr ValueRange kLakeCodeRange = ValueRange::NonNegative();
// Air temperature in degrees C: beyond the lowest and the highest ever
// measured (-89.2 and 56.7) with a wide margin.
constexpr ValueRange kAirTemperatureRange = ValueRange::Between(-100.0, 100.0);
// Wind speed in m/s: the strongest gust measured is 113 m/s.
constexpr ValueRange kWindSpeedRange = ValueRange::Between(0.0, 150.0);

// The elevation model first: the slope and aspect derived from it are only
// checked once it holds elevations.
constexpr GridMeaning kGridMeanings[] = {
    {"[elevation_model]", false, "elevation", kLevelRange},
    {"slope_angle", false, "slope_angle", kSlopeRange},
    {"slope_aspect", false, "slope_aspect", kAspectRange},
    {"gw_boundary_fix_h_", true, "fixed head", kLevelRange},
    {"CellSizeX", false, "cell size", kCellSizeRange},
    {"CellSizeY", false, "cell size", kCellSizeRange},
    {"lake_codes", false, "lake code", kLakeCodeRange},
    {"temperature", false, "temperature", kAirTemperatureRange},
    {"wind_speed", false, "wind speed", kWindSpeedRange},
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
