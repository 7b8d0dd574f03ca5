// schneemodellklasse: the zone statistics and the grids the snow model owns,
// the deposition limit and the elevation order of the slide methods.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
constexpr int32_t kOutflowPrecision = 4;
constexpr int32_t kStatPrecision = 3;
// Start value of pack and surface temperature cells that cannot be filled
// from their neighbours when the grids are read (K).
constexpr double kMeltingPointK = kSnowMeltingPointK;

}  // namespace

// ---------------------------------------------------------------------------
// statistics
// ---------------------------------------------------------------------------

void schneemodellklasse::CreateStatistic(SnowStatistic& s, const char* quantity,
                                         int32_t precision, SnowFileName file,
                                         statregistryrecord* registry, int32_t registryCount,
                                         bool perSubbasin) {
    // 1. accumulators from the zone table, or from the subbasin list
    const int32_t count = perSubbasin ? subbasinCount : zoneCount;
    const zonerecord* records = perSubbasin ? subbasinRecords : zoneRecords;
    // The tables are indexed from 0 to count inclusive, hence one entry more than count. calloc
    // leaves every code and share at 0 when there is no record table to copy from.
    // ReleaseGridsAndStatistics returns this block with std::free, so the allocation has to stay
    // in the malloc family.
    s.zones = static_cast<zonestatrecord*>(
        std::calloc(static_cast<size_t>(count) + 1, sizeof(zonestatrecord)));
    if (!s.zones) memory_error(1);
    for (int32_t z = 0; z <= count && records; z++) {
        s.zones[z].code = records[z].zoneCode;
        s.zones[z].share = records[z].zoneShare;
    }
    // 2. the table
    char path[kPathBufferSize] = {0};
    std::snprintf(path, sizeof path, "%s", fileNames[file].c_str());
    int32_t result = 0;
    // The statistic is given the pointer s.zones and not a count of its own, so the zone block has
    // to be filled before this call and must stay allocated as long as the statistic exists.
    s.statistic = new zonalstatistic(result, diag, registry, registryCount, relCellArea, nrows,
                                     ncols, s.zones, count, codes[file], precision, path,
                                     DefaultOutputDirectory, outputListCount, outputList);
    // Thrown as plain int because the constructor of the model catches int to turn it into its
    // error code. s.statistic is already set here, so Statistics() lists the object even though
    // its header was not written.
    if (result != 0) throw static_cast<int>(result);
    // 3. its header
    s.statistic->WriteStatHeader(quantity, name, registry, registryCount);
}

// Runs after ReadSection and ReadAdditionalParameters, since the method decides which statistics
// exist and the names and codes come from the control file. Statistics of a group the method does
// not use keep a null pointer, and that null is what Statistics() filters on. Method 8, for
// example, gets the eight common ones and the three slide statistics, but neither temperatures nor
// deposited snow.
void schneemodellklasse::CreateStatistics(statregistryrecord* registry, int32_t registryCount) {
    CreateStatistic(snowOutflowStat, "snow_melt_(effective_outflow_from_snow_cover)___",
                    kOutflowPrecision, kOutflowStatFile, registry, registryCount);
    CreateStatistic(meltOnlyStat, "snow_melt_only(effective_outflow_from_snow_cover)___",
                    kOutflowPrecision, kMeltStatFile, registry, registryCount);
    CreateStatistic(snowStorageStat, "snow_storage_in_mm___", kStatPrecision, kTotalStatFile,
                    registry, registryCount);
    CreateStatistic(snowDaysStat, "snow_days____", kStatPrecision, kDaysStatFile, registry,
                    registryCount);
    CreateStatistic(snowAgeStat, "snow_age____", kStatPrecision, kAgeStatFile, registry,
                    registryCount);
    CreateStatistic(pSnowStat, "p_snow____", kStatPrecision, kSnowStatFile, registry,
                    registryCount);
    CreateStatistic(pRainStat, "p_rain____", kStatPrecision, kRainStatFile, registry,
                    registryCount);
    CreateStatistic(albedoStat, "albedo____", kStatPrecision, kAlbedoStatFile, registry,
                    registryCount);
    if (IsEnergyBalance(method)) {
        CreateStatistic(snowTempStat, "snowtemp____", kStatPrecision, kSnowTempStatFile,
                        registry, registryCount);
        CreateStatistic(surfTempStat, "surftemp____", kStatPrecision, kSurfTempStatFile,
                        registry, registryCount);
    }
    if (HasSlides(method)) {
        CreateStatistic(inputMassStat, "input_mass____", kStatPrecision, kInputMassStatFile,
                        registry, registryCount);
        CreateStatistic(mobileMassStat, "mobile_mass____", kStatPrecision, kMobileMassStatFile,
                        registry, registryCount);
        CreateStatistic(depositionStat, "deposition____", kStatPrecision, kDepositionStatFile,
                        registry, registryCount);
    }
    if (HasDepositionIndex(method))
        CreateStatistic(depositedSnowStat, "deposited_snow____", kStatPrecision,
                        kDepositedSnowStatFile, registry, registryCount);
}

// Collects the statistics that exist at the moment of the call, so flushing and releasing need no
// test of the method. The list also names glacier, firn and thaw depth statistics that
// CreateStatistics does not make. A new statistic member has to be added here, or it is neither
// flushed nor released.
std::vector<SnowStatistic*> schneemodellklasse::Statistics() {
    std::vector<SnowStatistic*> all;
    for (SnowStatistic* s :
         {&snowOutflowStat, &meltOnlyStat, &snowStorageStat, &snowDaysStat, &snowAgeStat,
          &pSnowStat, &pRainStat, &albedoStat, &snowTempStat, &surfTempStat, &inputMassStat,
          &mobileMassStat, &depositionStat, &depositedSnowStat, &snowStorageNoGlacierStat,
          &qfirnStat, &qiceStat, &qglacStat, &qSnowOnGlacStat, &firnStat, &gmbStat1, &gmbStat2,
          &thawDepthStat})
        if (s->statistic) all.push_back(s);
    return all;
}

// ---------------------------------------------------------------------------
// grids
// ---------------------------------------------------------------------------

void schneemodellklasse::FindFirstFreeGridIndex() {
    // The index stays 0 if the search fails. Record 0 is left out of the search because index 0
    // stands for "not found" wherever FindGrid is asked.
    nextGridIndex = 0;
    for (int32_t r = 1; r < kMemoryGridFull; r++) {
        if (!memoryGrids[r].name) {
            nextGridIndex = r;
            return;
        }
    }
    *diag << "FATAL: no free grid left. Please contact the author to set the number of "
             "available grids to a larger number "
          << kMemoryGridFull << kEnd;
    throw kCodeNoFreeGrid;
}

// Allocates rows first to last only and gives each cell the value inside, or nodata where the zone
// grid has none. The rows are numbered as in the whole model area, so zoneGridData can be read
// with the same r and c. Whoever frees the grid must pass the same row bounds again.
double** schneemodellklasse::ZoneRuleGrid(int64_t first, int64_t last, double inside) {
    double** grid = matrix(first, last, 1, ncols, nrows);
    for (int64_t r = first; r <= last; r++)
        for (int32_t c = 1; c <= ncols; c++)
            grid[r][c] = zoneGridData[r][c] == nodata ? nodata : inside;
    return grid;
}

int32_t schneemodellklasse::RegisterOwnGrid(double** data, SnowFileName file,
                                            const char* gridName, int64_t first, int64_t last,
                                            bool owned) {
    // Takes the next record by counting on from the index found by FindFirstFreeGridIndex, without
    // a new search. That function therefore has to run before the first grid is registered, which
    // BindForcingGrids sees to. Passing kSnowFileNameCount as file means a grid without file name,
    // registered with an empty name and code 0.
    const int32_t index = nextGridIndex++;
    const bool named = file != kSnowFileNameCount;
    // The record is entered first, so that a failing registration frees the grid.
    registeredGrids.push_back(SnowRegisteredGrid{index, data, first, last, owned});
    RegisterGrid(index, named ? fileNames[file].c_str() : "", data, nullptr, 1, gridName,
                 named ? codes[file] : 0, first, last);
    return index;
}

void schneemodellklasse::ZeroGrid(double**& grid, int32_t& index, SnowFileName file,
                                  const char* gridName, int64_t first, int64_t last) {
    // Allocation and registration belong together: the row bounds handed to RegisterOwnGrid are
    // the ones used for freeing, so both calls must get the same first and last.
    grid = ZoneRuleGrid(first, last, 0.0);
    index = RegisterOwnGrid(grid, file, gridName, first, last);
}

void schneemodellklasse::CreateStorageGrid(double**& grid, int32_t& index, SnowFileName file,
                                           const char* gridName, bool wholeGrid,
                                           bool temperature, const ValueRange& range) {
    int64_t first = wholeGrid ? 1 : storageFirstRow;
    int64_t last = wholeGrid ? nrows : storageLastRow;
    if (readInitialStates == 1) {
        // Read over the whole grid; holes are filled from neighbours, and
        // temperature cells that stay empty start at the melting point.
        char path[kPathBufferSize] = {0};
        std::snprintf(path, sizeof path, "%s", fileNames[file].c_str());
        if (temperature)
            ReadGrid(path, grid, 2, true, true, kMeltingPointK, false);
        else
            ReadGrid(path, grid, 1, true, true, 0.0, true);
        // A grid that was read covers all rows, whatever storage rows this process has. The bounds
        // are widened to match, because they are recorded at registration and used again when the
        // grid is freed.
        first = 1;
        last = nrows;
    } else {
        // Without initial states a storage starts at 0 in the model area, while a temperature grid
        // starts as nodata everywhere, as a cell without snow has no pack temperature to begin
        // with.
        grid = ZoneRuleGrid(first, last, temperature ? nodata : 0.0);
        if (temperature)
            for (int64_t r = first; r <= last; r++)
                for (int32_t c = 1; c <= ncols; c++) grid[r][c] = nodata;
    }
    index = RegisterOwnGrid(grid, file, gridName, first, last);
    // Needs the index that the registration has just returned, so the mark cannot be set earlier.
    MarkRestartState(index);
    // Checked once registered, so that a refused grid is freed with the others.
    if (readInitialStates == 1) CheckStateGrid(fileNames[file].c_str(), gridName, grid, range);
}

void schneemodellklasse::CheckStateGrid(const char* path, const char* gridName, double** grid,
                                        const ValueRange& range) {
    // The check runs over rows 1 to nrows and is therefore valid only for a grid that was read as
    // a whole. CreateStorageGrid calls it in that case alone; a grid limited to the storage rows
    // must not be passed.
    CheckStateGridValues(diag, {std::string("state grid ") + path, kReadErrorCode}, gridName,
                         {grid, 1, nrows, validColumns, ncols, nodata}, range);
}

// Creates and registers the model's grids in a fixed order, which also fixes their record indices.
// BindForcingGrids must have run: it finds the first free record and binds the slope grid that the
// deposition limit needs. The storage rows must be set as well, because most state and slide grids
// are sized by them, whereas the flux grids use the rows of this process.
void schneemodellklasse::CreateGrids() {
    // 1. storage grids
    const ValueRange storage = ValueRange::NonNegative().UpTo(kLargestSnowStorageMm);
    const ValueRange temperature = ValueRange::Between(0.0, kWarmestSnowK);
    CreateStorageGrid(solidStorage, solidIndex, kSolidGridFile, "snowstorage_solid",
                      fullGridStorage, false, storage);
    CreateStorageGrid(liquidStorage, liquidIndex, kLiquidGridFile, "snowstorage_liquid",
                      fullGridStorage, false, storage);
    CreateStorageGrid(totalStorage, totalIndex, kTotalGridFile, "snow_storage_total",
                      fullGridStorage, false, storage);
    // days with snow and the age of the snow are counts of days
    CreateStorageGrid(snowDays, daysIndex, kDaysGridFile, "days_snow", false, false,
                      ValueRange::NonNegative());
    CreateStorageGrid(snowAge, ageIndex, kAgeGridFile, "snow_age", false, false,
                      ValueRange::NonNegative());
    if (IsEnergyBalance(method)) {
        CreateStorageGrid(snowTemp, snowTempIndex, kSnowTempGridFile, "snowtemp", false, true,
                          temperature);
        CreateStorageGrid(surfTemp, surfTempIndex, kSurfTempGridFile, "surftemp", false, true,
                          temperature);
    }

    // 2. slide grids
    if (HasSlides(method)) {
        // Both tables span the whole model area and are made on process 0 only, the same process
        // whose storage rows the constructor widens to 1 to nrows for slide methods. There the
        // input, mobile and deposition grids below cover the whole area too.
        if (processNumber == 0) {
            ComputeMaxDeposition();
            ComputeElevationOrder();
        }
        ZeroGrid(inputMass, inputMassIndex, kInputMassGridFile, "input_mass", storageFirstRow,
                 storageLastRow);
        ZeroGrid(mobileMass, mobileMassIndex, kMobileMassGridFile, "mobile_mass",
                 storageFirstRow, storageLastRow);
        ZeroGrid(deposition, depositionIndex, kDepositionGridFile, "deposition", storageFirstRow,
                 storageLastRow);
    }

    // 3. grids of the step's fluxes
    ZeroGrid(snowFraction, snowFractionIndex, kSnowGridFile, "snow_fraction", firstRow, lastRow);
    ZeroGrid(rainFraction, rainFractionIndex, kRainGridFile, "rain_fraction", firstRow, lastRow);
    ZeroGrid(snowcoverOutflow, outflowIndex, kOutflowGridFile, "snowcover_outflow", firstRow,
             lastRow);
    ZeroGrid(meltFromSnowcover, meltIndex, kMeltGridFile, "melt_from_snowcover", firstRow,
             lastRow);
    // the snow added by the deposition index, for its statistic
    if (HasDepositionIndex(method)) {
        // The index is not kept in a member. The list of registered grids remembers it, which is
        // enough to release the record at teardown.
        int32_t index = 0;
        ZeroGrid(depositedSnow, index, kSnowFileNameCount, "deposited_snow", firstRow, lastRow);
    }
    // 4. glacier grids; the permafrost grids follow at the end of set-up
    if (glacierCells) CreateGlacierGrids();
}

void schneemodellklasse::ComputeMaxDeposition() {
    const int32_t found = FindGrid("max_deposition");
    if (found > 0) {
        // A grid of that name that already exists is used as it is. It is not entered in
        // registeredGrids, so this model does not free it.
        maxDeposition = memoryGrids[found].data;
        return;
    }
    // The limit falls linearly from maxDepositionFactor on flat ground to 0
    // at maxDepositionSlope; steeper cells hold no deposit at all.
    maxDeposition = matrix(1, nrows, 1, ncols, nrows);
    for (int32_t r = 1; r <= nrows; r++) {
        for (int32_t c = 1; c <= ncols; c++) {
            if (zoneGridData[r][c] == nodata) {
                maxDeposition[r][c] = nodata;
                continue;
            }
            // With a factor of 2 and a limiting slope of 50 degrees, a cell of 25 degrees gets 2 *
            // (1 - 0.5) = 1, and one of 60 degrees gets 2 * (1 - 1.2) = -0.4, which the next line
            // raises to 0. The divisor is above 0 because each slide method is numbered above 4
            // and so has passed the bounds test in ReadAdditionalParameters.
            const double limit =
                maxDepositionFactor * (1.0 - slopeAngleGrid[r][c] / maxDepositionSlope);
            maxDeposition[r][c] = std::max(0.0, limit);
        }
    }
    RegisterOwnGrid(maxDeposition, kSnowFileNameCount, "max_deposition", 1, nrows);
}

// Builds a visiting order from the highest cell to the lowest, stored in two grids. Walking the
// model area row by row and reading the row and column held in each cell leads through the cells
// downhill. With 500 at (1,1), 900 at (1,2) and 700 at (2,1), cell (1,1) holds (1,2), cell (1,2)
// holds (2,1) and cell (2,1) holds (1,1).
void schneemodellklasse::ComputeElevationOrder() {
    // 1. the cells of the model area in row-major order with their elevation
    struct Cell {
        int32_t row, col;
        double z;
    };
    std::vector<Cell> cells;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            if (zoneGridData[r][c] != nodata) cells.push_back(Cell{r, c, elevationGrid[r][c]});
    // 2. ascending elevation; equal elevations keep their row-major order
    std::vector<Cell> sorted = cells;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Cell& a, const Cell& b) { return a.z < b.z; });
    // 3. the k-th cell in row-major order names the k-th cell from the top
    elevOrderRow = matrix(1, nrows, 1, ncols, nrows);
    elevOrderCol = matrix(1, nrows, 1, ncols, nrows);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) elevOrderRow[r][c] = elevOrderCol[r][c] = nodata;
    const size_t n = cells.size();
    for (size_t k = 0; k < n; k++) {
        const Cell& at = cells[k];
        // Reading the ascending list from its end gives descending elevation. It also turns ties
        // round: cells of equal elevation are visited in reverse row-major order. As k stays below
        // n, the unsigned index cannot wrap, and an empty model area skips the loop.
        const Cell& visit = sorted[n - 1 - k];
        elevOrderRow[at.row][at.col] = visit.row;
        elevOrderCol[at.row][at.col] = visit.col;
    }
    RegisterOwnGrid(elevOrderRow, kSnowFileNameCount, "elev_order_row", 1, nrows);
    RegisterOwnGrid(elevOrderCol, kSnowFileNameCount, "elev_order_col", 1, nrows);
}

void schneemodellklasse::ReleaseGridsAndStatistics() {
    for (SnowStatistic* s : Statistics()) {
        // The statistic goes before its zone block, since it was built on that block. Setting the
        // pointer to null takes it out of Statistics(), so a second release finds nothing to do.
        s->statistic->DeleteStatistic();
        delete s->statistic;
        s->statistic = nullptr;
        std::free(s->zones);
        s->zones = nullptr;
    }
    for (SnowRegisteredGrid& g : registeredGrids) {
        // Rows come from the registration and columns are 1 to ncols, matching the matrix calls
        // that made the grids. A grid registered as not owned keeps its data, but its record is
        // given back like the others.
        if (g.owned) free_matrix(g.data, g.firstRow, g.lastRow, 1, ncols, nrows);
        if (g.stack) free_matrix_3d(g.stack, g.firstRow, g.lastRow);
        ReleaseGrid(g.index);
    }
    registeredGrids.clear();
}
