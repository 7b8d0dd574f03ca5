#pragma once
// LanduseGrids: the land-use layer list, the land-use parameter grids that
// the process models find by name, the dynamic-phenology grids, and their
// daily update.  The set-up object owns one of these; the grids themselves
// live in the memory-grid table (created grids count in standardGridCount, so
// the set-up teardown frees them with the other records).
#include <cstdint>

#include "tables/codegrids.h"

class modelobject;
class landuse_class;
class multilayer_landuse_class;
class cDiagStream;
struct LanduseCellDay;

// Per-layer parameter grids, in the order in which they are found or created.
enum LayerParameterGrid {
    kRootDepthGrid, kVcfGrid, kLaiGrid, kRscGrid, kRsInterceptionGrid, kZ0Grid,
    kVegetationStartGrid, kVegetationStopGrid, kVegetationDurationGrid, kLayerParameterGridCount
};
// Per-layer phenology grids.
enum LayerPhenologyGrid {
    kForcingSumGrid, kPhenoStartGrid, kChillingSumGrid, kForcingThresholdGrid,
    kLayerPhenologyGridCount
};

// Levels 1..7 of the seven-day temperature window (level 0: cold-day count).
constexpr int kMovingAverageDays = 7;
// Minutes of a model day.
constexpr double kMinutesPerDay = 1440.0;
// Code of a missing "temperature" grid.
constexpr int kTemperatureGridMissing = 33;

class LanduseGrids {
public:
    LanduseGrids() = default;
    ~LanduseGrids() { FreeArrays(); }
    LanduseGrids(const LanduseGrids&) = delete;
    LanduseGrids& operator=(const LanduseGrids&) = delete;

    // Set-up: the land-use check and the layer list (see SetUpLanduseLayers).
    void SetUpLayers(modelobject& owner, double** zoneGrid, const landuse_class* landuseTable,
                     multilayer_landuse_class* multilayerTable, int32_t& standardGridCount);
    // Set-up: finds or creates every parameter and phenology grid and gives
    // them their start values at the start date of the run.
    void GenerateParameterGrids(modelobject& owner, landuse_class* landuseTable, double** zoneGrid,
                                double** elevation, int64_t startDay, int64_t startMonth,
                                int64_t startYear, int32_t& standardGridCount);
    // Every time step: mean temperature, and at the step that ends a model
    // day the phenology, the parameters and the vegetation-period requests.
    void UpdateActualParameters(modelobject& owner, landuse_class* landuseTable, double** zoneGrid,
                                double** elevation, int64_t hour, int64_t day, int64_t month,
                                int64_t year, int32_t stepMinutes);
    // A restarted run: evaluates the parameters again for the given date (the
    // date whose parameters the saved run held), from the phenology and start
    // times read back from the storage content file.
    void ReevaluateStartParameters(modelobject& owner, const landuse_class* table,
                                   double** zoneGrid, double** elevation, int64_t day,
                                   int64_t month, int64_t year);
    // One day of the dynamic phenology (day of the year d).
    void UpdateDynamicPhenology(modelobject& owner, landuse_class* landuseTable, double** zoneGrid,
                                int d);
    // Teardown: frees the per-layer arrays and the layer list (not the grids,
    // which are records of the memory-grid table).
    void FreeArrays();
    // The start-time stack of layer 1 that the teardown writes as "%s_End":
    // its record (0 when it was not created here) and its level count.
    int32_t StartTimeStackIndex() const { return startTimeIndex1; }
    int32_t StartTimeStackLevels() const { return maxFixpointCount + 1; }
    // Highest memory-grid record registered by SetUpLayers or
    // GenerateParameterGrids (0 when none), for the set-up teardown.
    int32_t LastRecord() const { return lastRecord; }

    // ---- the layer list ----
    LanduseLayerList layers;

    // ---- parameter grids: [grid][layer 1..count] ----
    double*** parameterGrids[kLayerParameterGridCount] = {};
    int32_t* parameterIndex[kLayerParameterGridCount] = {};
    double** albedo = nullptr;
    double** surfaceEvaporationResistance = nullptr;
    int32_t surfaceEvaporationResistanceIndex = 0;

    // ---- dynamic phenology ----
    bool dynamicPhenology = false;   // some entry has method 3..6
    bool startTimesUsed = false;     // some entry has method 5 or 6
    int32_t maxFixpointCount = 0;
    double*** phenologyGrids[kLayerPhenologyGridCount] = {};
    int32_t* phenologyIndex[kLayerPhenologyGridCount] = {};
    double**** startTimeStacks = nullptr;      // [layer] -> stack
    int32_t* startTimeIndex = nullptr;
    int32_t startTimeIndex1 = 0;               // index of "MultipleStartTimes1" when created
    double** temperatureAvg = nullptr;
    int32_t temperatureAvgIndex = 0;
    double** startDayOfLeaveFall = nullptr;
    double** temperatureMovAvg7 = nullptr;
    double*** temperatureMovAvg7Stack = nullptr;
    int32_t temperatureMovAvg7Index = 0;

    int32_t lastRecord = 0;

    // ---- daily update ----
    double** temperature = nullptr;
    double** meanThetaInRootZone = nullptr;
    int32_t windowDays = 0;

private:
    // The date the set-up evaluated the start values for.
    struct Date {
        int64_t day = 0, month = 0, year = 0;
    } startDate;
    // The start values of a cell and layer that follow its layer parameters:
    // the evaporation resistance and albedo of layer 1, and the set-up's limits.
    void FinishStartValues(cDiagStream* diag, const landuse_class& e, LanduseCellDay& cell, int k,
                           int64_t r, int c);
    int32_t layerCount() const { return layers.count; }
    void FreeParameterArrays();
    void ProcedureOne(const landuse_class& e, int d, double T, double stress, double& sum,
                      double& start, double* q, double& leaveFall);
    void ProcedureTwo(const landuse_class& e, int d, double T, double stress, double& sum,
                      double& start, double& chill, double& fstar);
    void ProcedureThree(const landuse_class& e, int d, double T, double stress, double& sum,
                        double* q);
    void ProcedureFour(const landuse_class& e, int d, double T, double stress, double& sum,
                       double& start, double& chill, double& fstar, double* q, double& leaveFall,
                       double movingAverage, double& coldDays);
};
