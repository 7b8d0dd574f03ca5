// defaultini: the cells of the static grids checked against the range of
// what they mean, once set-up has read and derived them.
#include <cstring>
#include <string>

#include "frame/levelrange.h"
#include "frame/memgrid.h"
#include "frame/valuecheck.h"
#include "setup/defltuzr.h"

// The record of the zone grid in the memory-grid table.
constexpr int32_t kZoneGridRecord = 1;

// A grid of a physical quantity, found by its name in the memory-grid table
// (by the start of the name for the grids numbered per layer).  A grid that
// a process computes with in every cell of the model area is complete: a
// nodata cell there is a hole that would enter the computation as the
// number -9999 (an elevation of -9999 m, a slope of -9999 degrees).  Grids
// whose nodata cells mean something (no lake, no fixed head) are not.
struct GridMeaning {
    const char* name;
    bool namePrefix;
    const char* what;
    ValueRange range;
    bool complete;
    // A grid of the name family whose nodata cells keep a meaning of their
    // own; its holes are not refused.
    const char* holesMean = nullptr;
};

namespace {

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
// Aquifer and ponding parameters are only checked for holes here: the parts
// that read them check their values where a value has a bound.
constexpr ValueRange kAnyNumber = ValueRange::Finite();

// The elevation model is checked on its own, as soon as it is loaded: the
// land-use parameters of the set-up already correct their dates by it.
constexpr GridMeaning kElevationMeaning = {"[elevation_model]", false, "elevation", kLevelRange,
                                           true};
constexpr GridMeaning kGridMeanings[] = {
    {"slope_angle", false, "slope_angle", kSlopeRange, true},
    {"slope_aspect", false, "slope_aspect", kAspectRange, true},
    {"gw_boundary_fix_h_", true, "fixed head", kLevelRange, false},
    {"CellSizeX", false, "cell size", kCellSizeRange, true},
    {"CellSizeY", false, "cell size", kCellSizeRange, true},
    {"lake_codes", false, "lake code", kLakeCodeRange, false},
    {"temperature", false, "temperature", kAirTemperatureRange, true},
    {"wind_speed", false, "wind speed", kWindSpeedRange, true},
    // The groundwater flow computes transmissivities and leakage with these
    // in every cell.  Layer 1's thickness is replaced by the soil depth; a
    // nodata cell there keeps the cell out of the aquifer.
    {"aquifer_thickness_", true, "aquifer thickness", kAnyNumber, true, "aquifer_thickness_1"},
    {"gw_k_x_", true, "hydraulic conductivity", kAnyNumber, true},
    {"gw_k_y_", true, "hydraulic conductivity", kAnyNumber, true},
    {"gw_kolmation_", true, "leakage coefficient", kAnyNumber, true},
    // The soil model's largest ponding depth of every cell.
    {"max_ponding_storage", false, "largest ponding depth", kAnyNumber, true},
};

bool NameMeans(const char* name, const GridMeaning& meaning) {
    if (!name) return false;
    if (meaning.namePrefix)
        return std::strncmp(name, meaning.name, std::strlen(meaning.name)) == 0;
    return std::strcmp(name, meaning.name) == 0;
}

// Checks the cells of one grid against its meaning, naming the file it came
// from; holes are refused in a complete grid read from a file.
void CheckCellsOfMeaning(cDiagStream* diag, const GridMeaning& meaning, const char* gridName,
                         const std::string& path, const GridCells& cells, bool readFromFile,
                         const char* zoneGridPath) {
    const ValueSource source{"grid " + path, kReadErrorCode};
    // A hole of a grid read from a file; the slope and aspect derived from
    // the checked elevation model have a value wherever a cell has
    // neighbours to derive it from.
    const bool holesMean = meaning.holesMean && std::strcmp(gridName, meaning.holesMean) == 0;
    if (meaning.complete && !holesMean && readFromFile)
        RefuseGridHoles(diag, source, meaning.what, cells, zoneGridPath);
    CheckGridValues(diag, source, meaning.what, cells, meaning.range);
}

}  // namespace

void defaultini::CheckGridMeaning(const GridMeaning& meaning) {
    // Only model cells count: outside the zone grid a grid may hold anything
    // (an unmasked neighbourhood).
    for (int32_t r = 1; r < kMemoryGridFull && (memoryGrids[r].path || memoryGrids[r].name); ++r) {
        const memorygrid& record = memoryGrids[r];
        if (!record.data || !NameMeans(record.name, meaning)) continue;
        CheckCellsOfMeaning(diag, meaning, record.name, record.path ? record.path : record.name,
                            ModelCellsOf(r), r <= lastInputRecord, ZoneGridPath());
    }
}

void defaultini::CheckElevationModel() { CheckGridMeaning(kElevationMeaning); }

void defaultini::CheckGridMeanings() {
    for (const GridMeaning& meaning : kGridMeanings) CheckGridMeaning(meaning);
}

const char* defaultini::ZoneGridPath() const {
    // the cells' mask is the zone grid once it is read
    return zoneGridData ? memoryGrids[kZoneGridRecord].path : nullptr;
}

GridCells defaultini::ModelCellsOf(int32_t index) const {
    GridCells cells{memoryGrids[index].data, 1, nrows, validColumns, ncols, nodata};
    cells.mask = zoneGridData;
    return cells;
}

void defaultini::CheckMeaningOfGridFile(int32_t index, const char* path) {
    const memorygrid& record = memoryGrids[index];
    if (!record.data) return;
    if (NameMeans(record.name, kElevationMeaning))
        CheckCellsOfMeaning(diag, kElevationMeaning, record.name, path, ModelCellsOf(index), true,
                            ZoneGridPath());
    for (const GridMeaning& meaning : kGridMeanings)
        if (NameMeans(record.name, meaning))
            CheckCellsOfMeaning(diag, meaning, record.name, path, ModelCellsOf(index), true,
                                ZoneGridPath());
}
