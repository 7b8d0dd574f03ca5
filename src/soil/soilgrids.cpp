// unsatzonmodellklasse: the grids the soil model binds, its own state grids
// and stacks in the memory-grid table, and the start state of every column
// (a hydrostatic water-content profile above a groundwater table) or the
// state saved by an earlier run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/outputpaths.h"
#include "soil/unsatzon.h"
#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/soiltab.h"

namespace {

// The model's value of pi for the slope in radians.
constexpr double kPi = 3.141592653;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kMmPerM = 1000.0;
// Depths closer than this count as equal (m).
constexpr double kDepthTolerance = 1e-8;
// A root depth of this value means "the whole profile".
constexpr double kWholeProfileRootDepth = 9999.0;
// The drains lie this much above the given drainage depth (m).
constexpr double kDrainageOffset = 0.01;
// Irrigation rule of the method that takes its upper threshold from the land use.
constexpr int32_t kLanduseThresholdMethod = 4;
// Smallest number of soil layers: the start profile needs a layer below the table.
constexpr int32_t kMinSoilLayers = 2;
// Largest groundwater distance of a start or saved state by amount (m): ten
// kilometres lie below any aquifer, and base flow grows exponentially with it.
constexpr double kLargestGroundwaterDistance = 1e4;
// Code of a state grid that holds a value no state can have.
constexpr int32_t kCodeStateValue = kReadErrorCode;
// Largest soil temperature of a saved state by amount (degrees C): no soil
// on Earth comes near it, and the freezing tables and heat capacities hold
// only for water that can be liquid or ice.
constexpr double kLargestSoilTemperature = 100.0;
// Largest ponding storage of a saved state (mm): ten metres of water stand
// on no cell of a soil model.
constexpr double kLargestPondingMm = 1e4;

// Entries of table B (grid entries 24..47) by what they name.
enum gridentry {
    kSb1 = 0, kSb2 = 1, kRoot = 2, kTheta = 3, kHeads = 4, kGeodetic = 5, kQDown = 6,
    kGwDistance = 7, kGwTheta = 8, kRecharge = 9, kGwLevel = 10, kDrainage = 11,
    kSaturation = 12, kExcess = 13, kDirect = 14, kInterflow = 15, kBaseflow = 16,
    kPonding = 19, kUprise = 20, kPercolation = 21, kMacropore = 22, kIrrigation = 23
};

}  // namespace

// ---------------------------------------------------------------------------
// cells
// ---------------------------------------------------------------------------

bool unsatzonmodellklasse::ActiveCell(int32_t r, int32_t c) const {
    if (!subbasinGrid || !subbasinGrid[r] || subbasinGrid[r][c] == nodata) return false;
    return !processGrid1 || processGrid1[r][c] == processNumber;
}

int32_t unsatzonmodellklasse::FirstColumn(int32_t r) const {
    return validColumns ? validColumns[r].first : 1;
}

int32_t unsatzonmodellklasse::LastColumn(int32_t r) const {
    return validColumns ? validColumns[r].last : ncols;
}

soil_class& unsatzonmodellklasse::SoilOf(int32_t r, int32_t c) const {
    return soilTable[static_cast<int32_t>(soilTypeGrid[r][c])];
}

// ---------------------------------------------------------------------------
// binding
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::BindInputGrids() {
    auto required = [&](const std::string& gridName) {
        return memoryGrids[RequireGrid(gridName.c_str())].data;
    };
    auto optional = [&](const std::string& gridName) -> double** {
        const int32_t index = FindGrid(gridName.c_str());
        return index > 0 ? memoryGrids[index].data : nullptr;
    };
    auto layerName = [](const char* base, int32_t k) { return base + std::to_string(k); };

    // 1. land use per vegetation layer, transpiration per layer 0..L
    const int32_t L = landuseLayerCount;
    landuseGrid.assign(L + 1, nullptr);
    rootDepthGrid = vegCoverGrid = laiGrid = canopyResGrid = intercepResGrid = roughnessGrid =
        landuseGrid;
    for (int32_t k = 1; k <= L; k++) {
        landuseGrid[k] = required(layerName("landuse", k));
        rootDepthGrid[k] = required(layerName("root_depth", k));
        vegCoverGrid[k] = required(layerName("vegetation_coverage_degree", k));
        laiGrid[k] = required(layerName("leaf_area_index", k));
        canopyResGrid[k] = required(layerName("SurfaceCanopyResistance", k));
        intercepResGrid[k] = required(layerName("SurfaceIntercepResistance", k));
        roughnessGrid[k] = required(layerName("RoughnessLength", k));
    }
    potTranspirationGrid.assign(L + 1, nullptr);
    realTranspirationGrid.assign(L + 1, nullptr);
    for (int32_t k = 0; k <= L; k++) {
        potTranspirationGrid[k] = required(layerName("pot_transpiration", k));
        realTranspirationGrid[k] = required(layerName("real_transpiration", k));
    }

    // 2. single grids
    evapResistanceGrid = required("SurfaceEvaporationResistance");
    albedoGrid = required("albedo");
    potEvaporationGrid = required("potential_evaporation");
    realEvaporationGrid = required("real_evaporation");
    slopeGrid = required("slope_angle");
    soilTypeGrid = required("soil_types");
    elevationGrid = memoryGrids[2].data;

    // 3. first aquifer layer of groundwater flow
    aquiferStorageGrid = optional("gw_storage_coeff_1");
    aquiferKxGrid = optional("gw_k_x_1");
    aquiferKyGrid = optional("gw_k_y_1");

    // 4. ponding (m to mm), drains and clay
    if (pond_parameter == 1) {
        maxPondingGrid = required("max_ponding_storage");
        if (processNumber == 0)
            for (int32_t r = firstRow; r <= lastRow; r++)
                for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++)
                    if (subbasinGrid[r][c] != nodata) maxPondingGrid[r][c] *= kMmPerM;
    }
    if (drainage_parameter == 1) {
        drainageDepthGrid = required("drainage_depth");
        drainageDistanceGrid = required("drainage_distance");
    }
    if (clay_parameter == 1) clayDepthGrid = required("clay_depth");

    // 5. snow, flow times, heat
    snowSolidGrid = optional("snowstorage_solid");
    flowTimesGrid = optional("flow_times");
    if (!flowTimesGrid)
        *diag << "INFO: \n------------------------------------------------------------------------"
                 "\n\nWarning! There was no flow travel time grid for surface runoff read in\n"
                 "All surface runoof will be routed immediately to the outlet of the sub-basin\n"
                 "(except the effects of a linear reservoir).\nA flow travel time grid may be "
                 "created by GRIDLEX, writing the\nflow travel times for each grid cell to the "
                 "sub basins outlet in secounds\nwhich are reclassified into model time steps in "
                 "Flumo.\n\n------------------------------------------------------------------"
                 "------\n"
              << "[end-entry]";
    if (heatOn()) {
        airTemperatureGrid = required("temperature");
        lowerTemperatureGrid = optional("T_Lower_Boundary_Condition");
        lowerHeatFluxGrid = optional("HeatFlux_Lower_Boundary_Condition");
        lowerHeatFluxGiven = lowerHeatFluxGrid != nullptr;
    }

    // 6. permafrost, irrigation, silting-up
    if (!heatOn() && FindGrid("SnowFreeDaysGrid") > 0 && FindGrid("ThawCoeffPermaFrost") > 0)
        permafrostThawGrid = optional("PermafrostThawDepth");
    if (irrigationTable) irrigationCodeGrid = required("irrigation_codes");
    siltingUpGrid = optional("DirectRunoffSiltingUp");
    siltingUpIsDirectRunoff = siltingUpGrid != nullptr;
    if (!siltingUpGrid) siltingUpGrid = optional("SurfStorSiltingUp");
}

// ---------------------------------------------------------------------------
// the soil column
// ---------------------------------------------------------------------------

// Every soil entry must have the same number of layers, at least two (the
// start profile sets its table on top of a layer below the unsaturated
// ones), and every active cell must name an entry of the table.
void unsatzonmodellklasse::CheckSoilColumn() {
    const int32_t entries = soilTable ? soilTable[0].code : 0;
    int32_t n = 0;
    for (int32_t e = 1; e <= entries; e++) n = std::max(n, soilTable[e].layer_count);
    for (int32_t e = 1; e <= entries; e++) {
        if (soilTable[e].layer_count == n) continue;
        *diag << "FATAL: in modul " << name << ":\nsoil type " << soilTable[e].code << " has "
              << soilTable[e].layer_count << " layers, but the soil model needs the same number ("
              << n << ") in every soil type" << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
    if (n < kMinSoilLayers) {
        *diag << "FATAL: in modul " << name << ":\nthe soil column has " << n
              << " layer(s), but at least " << kMinSoilLayers << " are needed" << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
    for (int32_t e = 1; e <= entries; e++) {
        const std::string reason = CheckColumnSoil(soilTable[e]);
        if (reason.empty()) continue;
        *diag << "FATAL: in modul " << name << ":\nsoil type " << soilTable[e].code << ": "
              << reason << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
    soilLayerCount = n;
    soilTable[0].layer_count = n;
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            if (!ActiveCell(r, c)) continue;
            const double type = soilTypeGrid[r][c];
            if (type >= 1 && type <= entries && type == std::floor(type)) continue;
            *diag << "FATAL: in modul " << name << ":\nthe cell at row " << r << ", column " << c
                  << " has no soil type of the soil table (value " << type << ")"
                  << "[end-entry]";
            throw kSoilCodeSubbasinBlock;
        }
    for (int32_t r = firstRow; r <= lastRow && drainageDistanceGrid; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            if (!ActiveCell(r, c) || DrainSpacingValid(drainageDistanceGrid[r][c])) continue;
            *diag << "FATAL: in modul " << name << ":\nthe drain spacing (drainage_distance) at "
                  << "row " << r << ", column " << c << " must be greater than 0 (read "
                  << drainageDistanceGrid[r][c] << ")" << "[end-entry]";
            throw kSoilCodeSubbasinBlock;
        }
    // The start profile puts floor((n - 1) / ini_gw_level) + 1 layers above
    // the table; only a value above 1 leaves a layer below them.
    const bool startProfile = readgrid != 1 && readgrid != 2 && readgrid != 3;
    if (startProfile && !(ini_gw_level > 1.0)) {
        *diag << "FATAL: in modul " << name << ":\nini_gw_level (" << ini_gw_level
              << ") must be greater than 1 so that the start groundwater table lies within the "
                 "soil column"
              << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
}

// ---------------------------------------------------------------------------
// own grids
// ---------------------------------------------------------------------------

int32_t FreeRecordFrom(const memorygrid* table, int32_t from) {
    for (int32_t i = std::max(from, 1); i < kMemoryGridFull; i++)
        if (!table[i].name && !table[i].data) return i;
    return kMemoryGridFull;
}

// Registers a matrix (and stack) of this part in the first free record from
// nextRecord on; the part owns them from the start, so a failed registration
// leaks nothing.
void unsatzonmodellklasse::RegisterOwn(const char* gridName, const char* path, int32_t writecode,
                                       double** data, double*** stack) {
    ownGrids.push_back(ownedgrid{0, data, stack});
    const int32_t index = FreeRecordFrom(memoryGrids, nextRecord);
    RegisterGrid(index, path, data, stack, stack ? soilLayerCount : 0, gridName, writecode, 1,
                 nrows);
    ownGrids.back().record = index;
    nextRecord = index + 1;
}

double** unsatzonmodellklasse::NewGrid(const char* gridName, const char* path,
                                       int32_t writecode, double startValue, bool) {
    double** data = matrix(1, nrows, 1, ncols, nrows);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) data[r][c] = ActiveCell(r, c) ? startValue : nodata;
    RegisterOwn(gridName, path, writecode, data, nullptr);
    return data;
}

double*** unsatzonmodellklasse::NewStack(const char* gridName, const char* path,
                                         int32_t writecode) {
    double*** stack = matrix_3d(1, nrows, 1, ncols, soilLayerCount, nrows);
    ownGrids.push_back(ownedgrid{0, nullptr, stack});
    double** data = matrix(1, nrows, 1, ncols, nrows);
    ownGrids.pop_back();
    RegisterOwn(gridName, path, writecode, data, stack);
    return stack;
}

double** unsatzonmodellklasse::ReadOwnGrid(const char* gridName, const char* path,
                                           int32_t writecode, bool) {
    double** data = nullptr;
    ReadGrid(path, data, 0, true, true, 0.0, false, true);
    RegisterOwn(gridName, path, writecode, data, nullptr);
    return data;
}

// ---------------------------------------------------------------------------
// checks of the saved state
// ---------------------------------------------------------------------------

// The file reader refuses values that are not finite; these refuse the
// finite ones no soil column can hold, so that a damaged or hand-edited
// state never turns into infinite or negative storages.

void unsatzonmodellklasse::CheckSavedGrid(const char* gridName, const char* path, double** data,
                                          const ValueRange& range) const {
    CheckStateGridValues(diag, {std::string("state grid ") + path, kCodeStateValue}, gridName,
                         {data, 1, nrows, validColumns, ncols, nodata}, range);
}

void unsatzonmodellklasse::CheckSavedStack(const char* gridName, const char* path,
                                           double*** stack, const ValueRange& range) const {
    const ValueSource source{std::string("state stack ") + path, kCodeStateValue};
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            if (ActiveCell(r, c))
                CheckStateStackCell(diag, source, gridName, r, c, stack[r][c], soilLayerCount,
                                    range);
}

// Every layer's water content lies between 0 (a layer that evaporation
// emptied) and the saturated content of the cell's soil in that layer; level
// 0 holds the saturated content of layer 1.  A saturated layer of a float
// stack (as earlier versions wrote the state) holds the saturation rounded
// to a float and is read as saturated.
void unsatzonmodellklasse::CheckSavedWaterContents(const char* path) const {
    const ValueSource source{std::string("state stack ") + path, kCodeStateValue};
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const soil_class& s = SoilOf(r, c);
            for (int32_t j = 0; j <= soilLayerCount; j++) {
                const ValueRange range = ValueRange::Between(0.0, s.theta_sat[std::max(j, 1)]);
                thetaStack[r][c][j] = ReadAsBound(thetaStack[r][c][j], range);
                if (RangeFault(thetaStack[r][c][j], range).empty()) continue;
                CheckValue(diag, source,
                           "theta at column " + std::to_string(c) + ", row " + std::to_string(r) +
                               ", level " + std::to_string(j) +
                               " (saturated content of soil type " + std::to_string(s.code) +
                               ": " + ValueText(range.high) + ")",
                           thetaStack[r][c][j], range);
            }
        }
}

double*** unsatzonmodellklasse::ReadOwnStack(const char* gridName, const char* path,
                                             int32_t writecode) {
    double*** stack = nullptr;
    const int64_t levels = ReadStack(path, stack, true);
    ownGrids.push_back(ownedgrid{0, nullptr, stack});
    if (levels != soilLayerCount) {
        *diag << "FATAL: wrong number of levels in stack " << path << " (there are "
              << static_cast<long long>(levels) << " level, it must be " << soilLayerCount
              << "[end-entry]";
        throw kSoilCodeStackLevels;
    }
    double** data = matrix(1, nrows, 1, ncols, nrows);
    ownGrids.pop_back();
    RegisterOwn(gridName, path, writecode, data, stack);
    return stack;
}

// ---------------------------------------------------------------------------
// registration
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::RegisterStateGrids() {
    const int32_t n = soilLayerCount;
    // 1. the first free record
    nextRecord = FreeRecordFrom(memoryGrids, 1);
    if (nextRecord >= kMemoryGridFull) {
        *diag << "FATAL: no more free grids in memeory, (max. " << kMemoryGridFull << ")!"
              << "[end-entry]";
        throw kCodeNoFreeGrid;
    }
    auto lowerBoundary = [&]() {
        if (lowerTemperatureGrid) return;
        lowerTemperatureGrid = NewGrid("T_Lower_Boundary_Condition", "T_Lower_Boundary_Condition",
                                       0, 0.0);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++)
                if (ActiveCell(r, c))
                    lowerTemperatureGrid[r][c] = dTModLapseRate * elevationGrid[r][c] +
                                                 dTModLowBoundBase;
        // written once every file of the run is checked
        PlanOutputFile(
            FullPath(*this, "T_Lower_Boundary_Condition", DefaultOutputDirectory).data(),
            "[heat_transfer] lower boundary temperature grid");
        WriteWhenChecked([this] {
            WriteGrid("T_Lower_Boundary_Condition", lowerTemperatureGrid, WriteAsciiGrids,
                      WriteDoubleGrids);
        });
    };

    // The grids that readgrid 1, 2 and 3 read: a table below the surface and
    // inside any aquifer (base flow grows exponentially with its distance),
    // and no negative ponding.
    auto checkTableAndPonding = [&]() {
        CheckSavedGrid("groundwater_distance", gridFile[kGwDistance], gwDistanceGrid,
                       ValueRange::Between(-kLargestGroundwaterDistance, 0.0));
        if (pondingGrid)
            CheckSavedGrid("ponding_storage", gridFile[kPonding], pondingGrid,
                           ValueRange::NonNegative().UpTo(kLargestPondingMm));
    };

    if (ReadsSavedState()) {
        // 2. the saved state
        thetaStack = ReadOwnStack("theta", gridFile[kTheta], gridCode[kTheta]);
        CheckSavedWaterContents(gridFile[kTheta]);
        geodeticStack = ReadOwnStack("geodetic_heads", gridFile[kGeodetic], gridCode[kGeodetic]);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++)
                if (ActiveCell(r, c)) ComputeGeodeticHeads(r, c);
        headStack = ReadOwnStack("hydraulic_heads", gridFile[kHeads], gridCode[kHeads]);
        if (heatOn()) {
            lowerBoundary();
            temperatureStack = ReadOwnStack("Soil_Temperature_Stack", temperatureStackFile,
                                            temperatureStackCode);
            CheckSavedStack("Soil_Temperature_Stack", temperatureStackFile, temperatureStack,
                            ValueRange::Between(-kLargestSoilTemperature,
                                                kLargestSoilTemperature));
        }
        gwDistanceGrid = ReadOwnGrid("groundwater_distance", gridFile[kGwDistance],
                                     gridCode[kGwDistance]);
        gwLevelGrid = ReadOwnGrid("groundwater_level", gridFile[kGwLevel], gridCode[kGwLevel]);
        thetaInGwGrid = ReadOwnGrid("Theta_in_GWLEVEL", gridFile[kGwTheta], gridCode[kGwTheta]);
        baseflowGrid = ReadOwnGrid("baseflow", gridFile[kBaseflow], gridCode[kBaseflow], true);
        if (maxPondingGrid)
            pondingGrid = ReadOwnGrid("ponding_storage", gridFile[kPonding], gridCode[kPonding],
                                      true);
        checkTableAndPonding();
        // the table lies in a layer of the column, with a water content there
        CheckSavedGrid("groundwater_level", gridFile[kGwLevel], gwLevelGrid,
                       ValueRange::Between(0, soilLayerCount));
        CheckSavedGrid("Theta_in_GWLEVEL", gridFile[kGwTheta], thetaInGwGrid,
                       ValueRange::Share());
    } else {
        // 3. the start state
        gwDistanceGrid = readgrid == 2 ? ReadOwnGrid("groundwater_distance",
                                                     gridFile[kGwDistance], gridCode[kGwDistance])
                                       : NewGrid("groundwater_distance", gridFile[kGwDistance],
                                                 gridCode[kGwDistance], 0.0);
        if (maxPondingGrid)
            pondingGrid = readgrid == 2 ? ReadOwnGrid("ponding_storage", gridFile[kPonding],
                                                      gridCode[kPonding], true)
                                        : NewGrid("ponding_storage", gridFile[kPonding],
                                                  gridCode[kPonding], 0.0, true);
        geodeticStack = NewStack("geodetic_heads", gridFile[kGeodetic], gridCode[kGeodetic]);
        thetaStack = NewStack("theta", gridFile[kTheta], gridCode[kTheta]);
        headStack = NewStack("hydraulic_heads", gridFile[kHeads], gridCode[kHeads]);
        if (heatOn()) {
            lowerBoundary();
            temperatureStack = NewStack("Soil_Temperature_Stack", temperatureStackFile,
                                        temperatureStackCode);
            for (int32_t r = 1; r <= nrows; r++)
                for (int32_t c = 1; c <= ncols; c++)
                    for (int32_t j = 0; j <= n; j++)
                        temperatureStack[r][c][j] = ActiveCell(r, c) ? 0.0 : nodata;
            soilTemperaturesSet = false;
        }
        baseflowGrid = NewGrid("baseflow", gridFile[kBaseflow], gridCode[kBaseflow], 0.0, true);
        gwLevelGrid = NewGrid("groundwater_level", gridFile[kGwLevel], gridCode[kGwLevel], 0.0);
        thetaInGwGrid = NewGrid("Theta_in_GWLEVEL", gridFile[kGwTheta], gridCode[kGwTheta], 0.0);
        if (readgrid == 2) checkTableAndPonding();
        ComputeStartProfile();
    }

    // the grids and stacks a later run reads back as its saved state
    for (const char* state : {"theta", "geodetic_heads", "hydraulic_heads", "Soil_Temperature_Stack",
                              "groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL",
                              "baseflow", "ponding_storage"})
        MarkRestartState(FindGrid(state));

    // 4. grids of both cases
    qDownStack = NewStack("q_down", gridFile[kQDown], gridCode[kQDown]);
    NewGrid("q_downext", "q_downext", 0, 0.0, true);
    sb1Grid = NewGrid("SB_1_grid", gridFile[kSb1], gridCode[kSb1], 0.0);
    meanThetaRootGrid = NewGrid("MeanThetaInRootZone", "MeanThetaInRootZone", 0, 0.0);
    if (irrigationTable) {
        NewGrid("irrigation_amounts", gridFile[kIrrigation], gridCode[kIrrigation], 0.0);
        maxPumpingGrid = NewGrid("Max_Pumping", "Max_Pumping", 0, 0.0);
        NewGrid("SBLOW_grid", "SBLOW_grid", 0, 0.0);
        NewGrid("SBHIGH_grid", "SBHIGH_grid", 0, 0.0);
        if (FindGrid("ETR2ETP") == 0) NewGrid("ETR2ETP", "", 0, 1.0);
        ComputeIrrigationStartValues();
    }
    gwTableExternGrid = NewGrid("GWTableExtern", "GWTableExtern", 0, 0.0);
    balanceGrid = NewGrid("Balance", "Balance", 0, 0.0);
    tangensGrid = NewGrid("tangens_beta", "tangens_beta", 0, 0.0);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            if (ActiveCell(r, c)) tangensGrid[r][c] = slopeGrid[r][c] * kPi / kDegreesPerHalfTurn;
    NewGrid("SB_2_grid", gridFile[kSb2], gridCode[kSb2], 0.0);
    NewGrid("macropore_infiltration", gridFile[kMacropore], gridCode[kMacropore], 0.0);
    if (methode == 3) NewGrid("number_of_substeps", substepGridFile, substepGridCode, 0.0);
    NewGrid("ROOTgrid", gridFile[kRoot], gridCode[kRoot], 0.0);
    NewGrid("groundwater_recharge", gridFile[kRecharge], gridCode[kRecharge], 0.0);
    NewGrid("Capillar_Uprise", gridFile[kUprise], gridCode[kUprise], 0.0);
    NewGrid("Percolation", gridFile[kPercolation], gridCode[kPercolation], 0.0);
    NewGrid("directflow", gridFile[kDirect], gridCode[kDirect], 0.0);
    NewGrid("interflow", gridFile[kInterflow], gridCode[kInterflow], 0.0);
    NewGrid("infiltration_excess", gridFile[kExcess], gridCode[kExcess], 0.0);
    NewGrid("total_infiltration", "total_infiltration", 0, 0.0);
    NewGrid("infiltration_saturation", gridFile[kSaturation], gridCode[kSaturation], 0.0);
    if (heatOn()) {
        if (aquiferKxGrid && aquiferKyGrid) {
            double** frozen = NewGrid("frozenSoilInGroundwater", "frozenSoilInGroundwater", 0, 0.0);
            for (int32_t r = 1; r <= nrows; r++)
                for (int32_t c = 1; c <= ncols; c++)
                    if (ActiveCell(r, c))
                        frozen[r][c] = geodeticStack[r][c][0] - geodeticStack[r][c][n];
        }
        NewGrid("ThawDepthTMod", thawGridFile, thawGridCode, 0.0);
    }
    if (drainageDepthGrid) {
        NewGrid("drainage_flow", gridFile[kDrainage], gridCode[kDrainage], 0.0);
        drainageLevelGrid = NewGrid("drainage_level", "drainage_level", 0, 0.0);
        ComputeDrainageLevels();
    }
}

// ---------------------------------------------------------------------------
// start state
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ComputeGeodeticHeads(int32_t r, int32_t c) {
    const soil_class& s = SoilOf(r, c);
    double* z = geodeticStack[r][c];
    z[0] = elevationGrid[r][c];
    for (int32_t j = 1; j <= soilLayerCount; j++) z[j] = z[j - 1] - s.thickness[j];
}

void unsatzonmodellklasse::ComputeStartProfile() {
    const int32_t n = soilLayerCount;
    for (int32_t r = 1; r <= nrows; r++) {
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) {
                for (int32_t j = 1; j <= n; j++)
                    geodeticStack[r][c][j] = thetaStack[r][c][j] = headStack[r][c][j] = nodata;
                continue;
            }
            const soil_class& s = SoilOf(r, c);
            double* z = geodeticStack[r][c];
            double* theta = thetaStack[r][c];
            double* h = headStack[r][c];
            // 1. geodetic heads
            ComputeGeodeticHeads(r, c);
            // 2. layers above the groundwater table
            int32_t k = 0;
            if (readgrid == 2) {
                const double g = gwDistanceGrid[r][c];
                while (k < n - 1 && z[0] - z[k + 1] < -g) k++;
            } else {
                k = static_cast<int32_t>(std::floor((n - 1) / ini_gw_level) + 1.4999);
            }
            // 3. water contents in equilibrium with a table at the top of
            // layer k + 1, where the groundwater scan places it
            const double table = z[k];
            theta[0] = s.theta_sat[1];
            for (int32_t j = 1; j <= n; j++) {
                const double middle = z[j] + s.thickness[j] / 2.0;
                theta[j] = j <= k ? s.ThetaFromSuction(j, middle - table) : s.theta_sat[j];
            }
            // 4. hydraulic heads
            h[0] = z[0];
            for (int32_t j = 1; j <= n; j++)
                h[j] = (z[j - 1] + z[j]) / 2.0 - s.SuctionFromTheta(j, theta[j]);
            // 5. groundwater table
            ScanGroundwaterTable(r, c);
        }
    }
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            if (!ActiveCell(r, c)) {
                gwLevelGrid[r][c] = thetaInGwGrid[r][c] = nodata;
                if (readgrid != 2) gwDistanceGrid[r][c] = nodata;
            }
}

void unsatzonmodellklasse::ScanGroundwaterTable(int32_t r, int32_t c) {
    const int32_t n = soilLayerCount;
    const soil_class& s = SoilOf(r, c);
    const double* z = geodeticStack[r][c];
    const double* theta = thetaStack[r][c];
    thetaInGwGrid[r][c] = theta[1];
    if (readgrid != 2) gwDistanceGrid[r][c] = z[n] - z[0];
    gwLevelGrid[r][c] = 0;
    int state = 0;   // 0 nothing found, 1 inside the saturated zone, 2 above it
    for (int32_t j = n - 1; j >= 1; j--) {
        const bool saturated = theta[j] > kSaturatedShare * s.theta_sat[j];
        if (saturated && state != 2) {
            gwLevelGrid[r][c] = j;
            thetaInGwGrid[r][c] = theta[j - 1];
            if (readgrid != 2) gwDistanceGrid[r][c] = z[j - 1] - z[0];
            state = 1;
        } else if (!saturated) {
            if (state == 1)
                state = 2;
            else if (state == 0 && s.theta_sat[j] != theta[n])
                state = 2;
        }
    }
    // The water steps keep the layer that holds the table (the deepest one
    // that is not saturated); the table itself stays where the scan put it.
    gwLevelGrid[r][c] = GroundwaterLevelFromScan(static_cast<int>(gwLevelGrid[r][c]), n);
}

void unsatzonmodellklasse::ComputeIrrigationStartValues() {
    const int32_t n = soilLayerCount;
    double** low = memoryGrids[FindGrid("SBLOW_grid")].data;
    double** high = memoryGrids[FindGrid("SBHIGH_grid")].data;
    const int32_t rules = irrigationTable[0].code;
    for (int32_t r = 1; r <= nrows; r++) {
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const soil_class& s = SoilOf(r, c);
            // 1. thresholds of the cell's irrigation rule
            const double code = irrigationCodeGrid[r][c];
            low[r][c] = high[r][c] = nodata;
            if (code != nodata && code >= 1 && code <= rules) {
                const irrigation_rule& rule = irrigationTable[static_cast<int32_t>(code)];
                low[r][c] = s.ThetaFromSuction(2, rule.psi_dry);
                double wet = rule.psi_wet;
                if (rule.method == kLanduseThresholdMethod && landuseTable)
                    wet = landuseTable[static_cast<int32_t>(landuseGrid[1][r][c])].GetHReduDry();
                high[r][c] = s.ThetaFromSuction(2, wet);
            }
            // 2. relative moisture of the root zone
            const double* theta = thetaStack[r][c];
            const double root = rootDepthGrid[1][r][c];
            double sb1 = theta[1];
            if (root > 0) {
                double total = 0;
                for (int32_t j = 1; j <= n; j++) total += s.thickness[j];
                double a = total - kDepthTolerance;
                if (root <= a && root != kWholeProfileRootDepth) a = root;
                if (a <= kDepthTolerance) {
                    sb1 = 1.0 / root;
                } else {
                    double sum = 0, top = 0;
                    for (int32_t j = 1; j <= n; j++) {
                        const double bottom = top + s.thickness[j];
                        if (bottom <= a) {
                            sum += theta[j] * s.thickness[j];
                        } else {
                            if (a - top > kDepthTolerance) sum += theta[j] * (a - top);
                            break;
                        }
                        top = bottom;
                    }
                    sb1 = sum / root;
                }
            }
            sb1Grid[r][c] = sb1;
            meanThetaRootGrid[r][c] = s.SuctionFromTheta(1, sb1);
        }
    }
}

// The layer that holds the drains: the first whose bottom lies at or below
// the drainage depth less 1 cm; a drain below the column lies in layer n.
void unsatzonmodellklasse::ComputeDrainageLevels() {
    const int32_t n = soilLayerCount;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const double e = drainageDepthGrid[r][c] - kDrainageOffset;
            double level = 0;
            if (e > 0) {
                const double* z = geodeticStack[r][c];
                level = n;
                for (int32_t j = 1; j <= n; j++)
                    if (z[0] - z[j] >= e) {
                        level = j;
                        break;
                    }
            }
            drainageLevelGrid[r][c] = level;
        }
}
