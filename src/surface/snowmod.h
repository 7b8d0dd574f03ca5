#pragma once
// schneemodellklasse: the snow cover of every cell (section "[snow_model]").
//
// Per cell the model keeps the snow pack as solid and liquid water
// equivalent, splits the water arriving at the surface into snow and rain,
// melts, retains and refreezes water by one of fourteen methods (temperature
// index, temperature-wind index, radiation-corrected index, energy balance),
// and for some methods moves snow downhill by slides and raises it by a
// deposition index.  Its outflow grid "snowcover_outflow" feeds interception,
// silting-up and the soil; its solid storage "snowstorage_solid" is handed to
// the evapotranspiration for snow evaporation.
//
// The implementation is spread over several files by topic:
//   snowmod.cpp    construction, the section, wiring, tracers, teardown
//   snowgrids.cpp  statistics and grids, deposition limit, elevation order
//   snowcell.cpp   one cell: partition, input, melt, energy balance
//   snowstep.cpp   the time step: seasonal factors, cell loop, statistics, output
//   snowslide.cpp  slides and deposition along the elevation order
//   snowstore.cpp  the "[snow_model]" section of the storage content file
//   snowsurface.cpp the "[snow_surface]" section: the land-use grids a step hands on
//
//   glaciersetup.cpp  "[ice_firn]" and "[permafrost]", the glacier grids
//   glacierstep.cpp   glacier cells in the step, glacier runoff, permafrost thaw
//   glacierlist.cpp   the glacier list, elevation bands and the yearly update
//
// Without a glacier grid the glacier members stay null, which switches every
// glacier part of the step off; permafrost is on when its two grids exist.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "surface/glacier.h"

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "frame/zonesums.h"

class ParallelEvalErrors;
class cStoredFile;

// Codes of the snow model's own set-up checks.
constexpr int32_t kSnowAdditionalParametersCode = 404;
constexpr int32_t kSnowDepositionSlopeCode = 405;
constexpr int32_t kSnowDepositionFactorCode = 406;
constexpr int32_t kSnowSlideSlopeCode = 407;
constexpr int32_t kSnowSlideParameterCode = 408;
constexpr int32_t kSnowStorageMismatchCode = 71;
constexpr int32_t kGlacierSetupCode = 80;
constexpr int32_t kGlacierSubbasinCode = 84;

// Ranges of the saved state the snow model reads back (readgrid 1); a state
// grid that holds a value no state can have ends the run with
// kReadErrorCode, as in the soil model.
// Largest snow, firn or mass-balance amount of a saved state (mm water
// equivalent): ten kilometres of water lie on no cell.
constexpr double kLargestSnowStorageMm = 1e7;
// Melt, refreezing and radiation melt coefficients of snow, firn and ice (mm
// per degree and day and the like; real ones are a few units).
constexpr double kLargestMeltCoefficient = 1e3;
// Longest recession constant of a glacier runoff storage (time steps): its
// content Q k stays finite, and a storage that slow holds its water for the
// whole of any run.
constexpr double kLargestGlacierRecession = 1e6;
// Melting point and warmest snow pack or snow surface of a saved state (K);
// 0 marks a cell whose temperature is not known yet.
constexpr double kSnowMeltingPointK = 273.16;
constexpr double kWarmestSnowK = kSnowMeltingPointK + 100;

// File names and statcodes of "[snow_model]", in the order of the section.
enum SnowFileName {
    kRainGridFile, kRainStatFile, kSnowGridFile, kSnowStatFile, kDaysGridFile, kDaysStatFile,
    kAgeGridFile, kAgeStatFile, kAlbedoStatFile, kOutflowGridFile, kOutflowStatFile,
    kMeltGridFile, kMeltStatFile, kSolidGridFile, kLiquidGridFile, kTotalStatFile,
    kTotalGridFile, kSnowTempGridFile, kSnowTempStatFile, kSurfTempGridFile, kSurfTempStatFile,
    kInputMassGridFile, kInputMassStatFile, kMobileMassGridFile, kMobileMassStatFile,
    kDepositionGridFile, kDepositionStatFile, kDepositedSnowStatFile,
    // "[ice_firn]"
    kFirnGridFile, kFirnStatFile, kIceGridFile, kIceStatFile, kGlacStatFile,
    kSnowOnGlacStatFile, kFirnStackFile, kFirnWEStatFile, kGMBGridFile, kOldGMBGridFile,
    kGMB1StatFile, kGMB2StatFile, kNoGlacierSnowStatFile, kSolidOnGlacierGridFile,
    kLiquidOnGlacierGridFile, kTotalOnGlacierGridFile, kSnowMeltOnGlacierGridFile,
    kSurfTempOnGlacierGridFile, kSnowTempOnGlacierGridFile, kSnowEvapOnGlacierGridFile,
    // "[permafrost]"
    kThawDepthStatFile,
    kSnowFileNameCount
};

// Per subbasin: whether a cell holds glacier, the summed glacier fractions
// and the summed ice-free fractions of its cells.
struct SubbasinGlacierShare {
    bool hasGlacier = false;
    double glacierCells = 0;
    double openCells = 0;
};

// One zone statistic of the model with its accumulator records.
struct SnowStatistic {
    zonalstatistic* statistic = nullptr;
    zonestatrecord* zones = nullptr;   // owned [0..zoneCount]
};

// A grid the model registered: its memory-grid record and rows.
struct SnowRegisteredGrid {
    int32_t index = 0;
    double** data = nullptr;
    int64_t firstRow = 0, lastRow = 0;
    bool owned = true;   // false for a grid only entered, owned elsewhere
    double*** stack = nullptr;   // owned stack registered with the grid
};

// The state of one cell (or glacier part) that one call of ComputeSnowCell
// works on, and what the call reports back besides its melt.
struct SnowCellState {
    double S = 0;            // solid storage (mm)
    double L = 0;            // liquid storage (mm)
    double W = 0;            // S + L after the call's input
    double h = 0;            // pack temperature (K), or the model's nodata
    double Ts = 0;           // surface temperature (K), or the model's nodata
    double evaporation = 0;  // vapour lost by the pack in the call (mm; negative: condensation)
    bool evaporationSet = false;   // the call computed a vapour flux
    double Q = 0;            // snow share of the input
    double snowAdded = 0;    // snow of the input added in the call (mm, share applied)
    double rainAdded = 0;    // rain added in the call (mm, share applied)
    double depositedAdded = 0;   // snow added by the deposition index (mm, share applied)
};

class schneemodellklasse : public teilmodellklasse {
public:
    schneemodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    // ---- overrides of the base ----
    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // ---- own operations, in slot order ----
    // One call's snow processes of cell (row, col) with air temperature T and
    // step share b; returns the melt of the call (mm, share applied).
    virtual double ComputeSnowCell(int32_t row, int32_t col, SnowCellState& cell, double T,
                                   double b, bool glacierPart);
    virtual void FlushStatistics();
    virtual void SetRadiationCorrectionGrid(double** grid);
    // The "snowstorage_solid" grid; null when off.
    virtual double** GetSolidSnowStorageGrid();
    virtual void SetQg(double** qg);
    virtual double SeasonalRMF(int64_t d, int64_t m);
    virtual double SeasonalAice(int64_t d, int64_t m);
    virtual double SeasonalAsnow(int64_t d, int64_t m);
    virtual double SaturationVaporPressureIce(double T);
    virtual void ReadLakeModel(const char* lakeSection);
    virtual void ReadStorageSection(const char* storageFileName, int32_t readMode);
    virtual void WriteStorageSection(bool append);
    [[noreturn]] virtual void StorageValueError(const char* label, double controlValue,
                                                double storedValue);
    virtual int32_t ReadStorageValue(double currentValue, const char* label);
    // The dynamic glaciers' volumes, ice and storage shares of the section.
    void ReadGlacierState(cStoredFile& file);
    // The snow method; 0 when off.
    virtual int32_t GetMethod();
    virtual void SelectInputGrid(bool interceptionFirstFlag);
    void SetInputGrid();

    // Set by the application before the teardown: append "[snow_model]" to the
    // storage content file (true) or create the file (false, no part has
    // written its section in this run).
    void SetStorageAppend(bool append);

    // The land-use grids a step leaves for the next (snowsurface.cpp): the
    // albedo of the snow cover, which the next step's evapotranspiration
    // reads before the snow model computes it anew, and the root depth of
    // layer 1 that the permafrost thaw has limited since the day began, with
    // the thaw depth and the day counters it grows from.  The section
    // "[snow_surface]" of the storage content file carries them into a
    // continued run, whose set-up would give the land use's values.
    // Set by the application in the wiring: whether the evapotranspiration
    // reads the albedo.
    void SetAlbedoHandedOn(bool handedOn);
    // File name and read mode as for the evapotranspiration's section; the
    // set-up of the land-use grids must be done (it gives their start values).
    void ReadSurfaceSection(const char* fileName, int32_t readMode);
    // Writes the section (appended when append is set); false when the run
    // carries nothing or the file cannot be opened (a WARNING).
    bool WriteSurfaceSection(bool append);
    const std::string& SurfaceSectionFile() const { return surfaceSectionFile; }

    // ---- what the methods need ----
    static bool UsesWind(int32_t m);           // "wind_speed"
    static bool IsEnergyBalance(int32_t m);    // methods 5, 6, 7, 11
    static bool HasSlides(int32_t m);          // methods 6, 7, 8, 9, 12, 14
    static bool HasDepositionIndex(int32_t m); // methods 7, 9, 10, 11, 13, 14

    // ---- parameters of "[snow_model]" ----
    double transzone = 0, T0R = 0, T0 = 0, CWH = 0, CRFR = 0, C0 = 0, C1 = 0, C2 = 0, z0 = 0;
    double RMFMIN = 0, RMFMAX = 0, ALBsnow_min = 0, ALBsnow_max = 0;
    double maxDepositionSlope = 55, maxDepositionFactor = 1, minSlideSlope = 30,
           slideMassFrac = 0.01, LWINcorr = 1, LWOUTcorr = 1;
    std::vector<std::string> fileNames = std::vector<std::string>(kSnowFileNameCount);
    int32_t codes[kSnowFileNameCount] = {0};   // writecode or statcode of each name

    // ---- derived ----
    double rmfHalfRange = 0, rmfMean = 0, seasonRadPerDay = 0, seasonDayShift = 0;
    double asnowMean = 0, asnowHalfRange = 0, aiceMean = 0, aiceHalfRange = 0;
    bool fullGridStorage = false;
    int32_t storageFirstRow = 0, storageLastRow = 0;
    double rmfOfDay = 0, asnowOfDay = 0, aiceOfDay = 0;

    // ---- borrowed grids ----
    double** elevationGrid = nullptr;
    double** albedoGrid = nullptr;
    double** snowEvaporationGrid = nullptr;
    int32_t landuseLayerCount = 1;
    std::vector<double**> landuseLayerGrids;   // [1..landuseLayerCount]
    double** temperatureGrid = nullptr;
    double** nightTemperatureGrid = nullptr;
    double** windSpeedGrid = nullptr;
    double** vaporPressureGrid = nullptr;
    double** airHumidityGrid = nullptr;
    double** cloudinessGrid = nullptr;
    double** aspectCorrectedRadiationGrid = nullptr;
    double** surfaceTemperatureGrid = nullptr;
    double** slideFractionGrids[5] = {nullptr};
    double** slopeAngleGrid = nullptr;
    double** depositionIndexGrid = nullptr;
    double** radiationCorrectionGrid = nullptr;
    double** inputGrid = nullptr;
    double** lakeCodesGrid = nullptr;
    double** pondingStorageGrid = nullptr;
    double** hruGrid = nullptr;
    double** hruMasterGrid = nullptr;

    // ---- subbasin list of "zonegrid_soilmodel" ----
    double** subbasinGrid = nullptr;
    zonerecord* subbasinRecords = nullptr;   // owned (free)
    int32_t* subbasinIndex = nullptr;        // owned (free)
    int32_t subbasinCount = 0, maxSubbasinCode = 0;

    // ---- glaciers (null glacierCells switches them off) ----
    static bool IsDynamicGlacier(int32_t m) { return m == 11 || m == 12 || m == 13; }
    int32_t glacierMethod = 0;
    double** glacierCells = nullptr;     // "ice_firn" or "GlacierizedCells" (borrowed)
    double** glacierCodes = nullptr;     // "GlacierCodes" (borrowed)
    double** debrisGrid = nullptr;
    double debrisScaling = 1;
    double** glacierRadiationGrid = nullptr;
    double DDFice = 0, DDFfirn = 0, DDFsnow = 0, MF = 0;
    double Aice_min = 0, Aice_max = 0, Asnow_min = 0, Asnow_max = 0;
    double kice_els = 0, kfirn_els = 0, ksnow_els = 0;
    double* qiceStorage = nullptr;    // Qice_els [1..subbasinCount], outflow per step
    double* qfirnStorage = nullptr;   // Qfirn_els
    double* qsnowStorage = nullptr;   // Qsnow_els
    std::vector<double> glacierStorageVector;   // holds the three arrays
    std::vector<double> iceMeltInput, firnMeltInput, snowOnGlacierMeltInput;
    // The glacierized share of each subbasin the linear storages' contents
    // refer to: the contents move with it when the share changes, and drain
    // by it when the glacier is gone.
    std::vector<double> glacierStorageShare;
    int32_t glacierReadGrid = 0;
    int32_t firn_levels = 0;
    double firn_base = 0, deltafirnper100m = 0;
    int32_t GMBEvalDay = 0, GMBEvalMonth = 0;
    double VAscaling = 0, VAexponent = 0;
    int32_t numElevBands = 0, extraWeightFactorBand0 = 0;
    double iceDensityRatio = 0.85;
    std::vector<SubbasinGlacierShare> subbasinGlacierShares;   // empty when off
    std::vector<std::unique_ptr<glacierrecord>> glaciers;
    std::map<int32_t, size_t> glacierIndex;
    bool hourZeroSeen = false;
    int64_t lastGlacierUpdateKey = -1;
    std::vector<double> glacierAreaWeight, glacierCellCount;   // per subbasin, this step
    // Recession factor exp(-1/k) of a linear storage with constant k (steps).
    static double RecessionFactor(double k);
    // Water held by the three linear storages of subbasin j (mm over the subbasin).
    double GlacierStorageContent(int32_t j) const;   // the rows stamp the first step of a day with hour 0
    // glacier grids
    double** meltFromFirn = nullptr;
    double** meltFromIce = nullptr;
    double*** firnStack = nullptr;
    double** firnWE = nullptr;
    double** glacierMassBalance = nullptr;
    double** oldGlacierMassBalance = nullptr;
    double** solidStorageOnGlacier = nullptr;
    double** liquidStorageOnGlacier = nullptr;
    double** totalStorageOnGlacier = nullptr;
    double** snowMeltOnGlacier = nullptr;
    double** surfTempOnGlacier = nullptr;
    double** snowTempOnGlacier = nullptr;
    double** snowEvaporationOnGlacier = nullptr;
    double** glacierCellsOld = nullptr;
    double** glacierCodesOld = nullptr;
    int32_t meltFromFirnIndex = 0, meltFromIceIndex = 0, firnWEIndex = 0, gmbIndex = 0,
            oldGmbIndex = 0, solidOnGlacierIndex = 0, liquidOnGlacierIndex = 0,
            totalOnGlacierIndex = 0, snowMeltOnGlacierIndex = 0, surfTempOnGlacierIndex = 0,
            snowTempOnGlacierIndex = 0, snowEvapOnGlacierIndex = 0, glacierCellsOldIndex = 0,
            glacierCodesOldIndex = 0;
    // glacier-part storages of the static methods (not registered)
    std::vector<double**> staticGlacierGrids;
    SnowStatistic qfirnStat, qiceStat, qSnowOnGlacStat, qglacStat, snowStorageNoGlacierStat,
        firnStat, gmbStat1, gmbStat2;

    // glacier list (glacierlist.cpp)
    void BuildGlacierList();
    void CountGlacierCells(int32_t code);
    void CountGlacierCellsWithRange(int32_t code);
    void RecountGlaciers(int32_t code, bool withRange);
    void CollectMarginCells(int32_t code);
    void UpdateGlaciers();
    void RedistributeMassBalance(int32_t code);
    void GrowGlacier(int32_t code);
    // Every cell of the glacier leaves it (share 0, no glacier code).
    void RemoveGlacier(int32_t code);
    // The ice each glacier holds and the ice melt it allows in the next step.
    void CountGlacierIce();
    // The glacier a cell belongs to; null when its code names none.
    glacierrecord* GlacierOfCell(int32_t r, int32_t c) const;
    // The glacier share g of a cell (0..1; 0 without glaciers).
    double GlacierShare(int32_t r, int32_t c) const;

    // ---- permafrost (null snowFreeDaysGrid switches it off) ----
    double** thawCoeffGrid = nullptr;
    double** thawDepthGrid = nullptr;   // thaw depth, m below the surface (positive)
    double** rootDepthGrid = nullptr;
    double** snowFreeDaysGrid = nullptr;
    double** snowCoverDaysGrid = nullptr;
    int32_t permafrostMethod = 0;
    double Min_Snow_Age_Refreeze = 0, Max_SWE_SnowFree = 0;
    SnowStatistic thawDepthStat;
    // the statistics' sums over the cells, one statistic per thread
    ZoneSumsByStatistic zoneSums;

    // ---- own grids ----
    double** solidStorage = nullptr;
    double** liquidStorage = nullptr;
    double** totalStorage = nullptr;
    double** snowDays = nullptr;
    double** snowAge = nullptr;
    double** snowTemp = nullptr;
    double** surfTemp = nullptr;
    double** maxDeposition = nullptr;
    double** elevOrderRow = nullptr;
    double** elevOrderCol = nullptr;
    double** inputMass = nullptr;
    double** mobileMass = nullptr;
    double** deposition = nullptr;
    double** snowFraction = nullptr;
    double** rainFraction = nullptr;
    double** snowcoverOutflow = nullptr;
    double** meltFromSnowcover = nullptr;
    double** depositedSnow = nullptr;   // snow added by the deposition index
    int32_t solidIndex = 0, liquidIndex = 0, totalIndex = 0, daysIndex = 0, ageIndex = 0,
            snowTempIndex = 0, surfTempIndex = 0, inputMassIndex = 0, mobileMassIndex = 0,
            depositionIndex = 0, snowFractionIndex = 0, rainFractionIndex = 0,
            outflowIndex = 0, meltIndex = 0;
    std::vector<SnowRegisteredGrid> registeredGrids;
    int32_t nextGridIndex = 0;

    // ---- statistics ----
    SnowStatistic snowOutflowStat, meltOnlyStat, snowStorageStat, snowDaysStat, snowAgeStat,
        pSnowStat, pRainStat, albedoStat, snowTempStat, surfTempStat, inputMassStat,
        mobileMassStat, depositionStat, depositedSnowStat;

    // ---- tracers: input concentration grid of each tracer [1..tracerCount] ----
    std::vector<double**> tracerInputGrids;

    // ---- wiring ----
    bool interceptionFirst = false;
    double** Qg = nullptr;
    int32_t lakeSwitch = 0;
    bool storageAppend = true;
    // the land-use grids a step hands on (snowsurface.cpp)
    bool albedoHandedOn = false;
    std::string surfaceSectionFile;
    bool CarriesAlbedo() const;
    bool CarriesPermafrost() const;
    // the grids of the section in file order
    std::vector<double**> SurfaceSectionGrids() const;
    template <class F>
    void ForEachSurfaceCell(F f) const;
    char* storageFileName = nullptr;   // owned, kPathBufferSize bytes
    FILE* storageFile = nullptr;

    // glaciers and permafrost at set-up (glaciersetup.cpp)
    void SetUpGlaciers(statregistryrecord* registry, int32_t registryCount);
    void ReadIceFirnSection();
    void CheckEvaluationDay(const ValueSource& source);
    // The shares and codes of the glacier cells; a start (not a saved state)
    // needs at least one glacier cell with a code.
    void CheckGlacierGrids(bool savedState);
    void CountSubbasinGlacierShares();
    void CreateGlacierGrids();
    void CreateDynamicGlacierGrids();
    void RegisterFirnStack(int64_t first, int64_t last);
    void SetUpPermafrost(statregistryrecord* registry, int32_t registryCount);
    void OpenControlFileAgain(const char* section);
    void CloseControlFileAgain();
    double** ZeroGlacierGrid(int32_t& index, SnowFileName file, const char* gridName,
                             int64_t first, int64_t last);
    // Reads a saved glacier grid over the whole grid (holes filled from the
    // neighbours when fill) and checks every model cell against range.
    double** ReadGlacierGrid(int32_t& index, SnowFileName file, const char* gridName,
                             bool fill, const ValueRange& range);
    // Checks a state grid read back from path against range (every cell of
    // the model area that does not hold nodata).
    void CheckStateGrid(const char* path, const char* gridName, double** grid,
                        const ValueRange& range);
    void CheckFirnStack(const char* path, int64_t first, int64_t last);

    // glacier cells and glacier runoff in the step (glacierstep.cpp)
    void GlacierCell(int32_t r, int32_t c, double T, double& S, double& L, double& depositedIn);
    double IceAndFirnMelt(int32_t r, int32_t c, double T, double F);
    void AddGlacierStatistics(int32_t r, int32_t c, int32_t zone);
    void ClearGlacierInputs();
    void GlacierRunoff();
    bool GlacierUpdateDue(int64_t h, int64_t d, int64_t m, int64_t y);
    void YearlyGlacierUpdate();
    void KeepWaterOfChangedShares();
    bool HasForeignNeighbour(int32_t r, int32_t c, double code) const;
    bool ClaimCell(glacierrecord& glacier, int32_t r, int32_t c, bool anyCode, bool belowZero);
    void PermafrostThaw(int32_t r, int32_t c, double W);

private:
    // construction (snowmod.cpp)
    void ReadSection();
    void ReadNumber(const char* prompt, const char* format, void* target);
    // A decimal number of the section with the range its meaning allows.
    void ReadNumber(const char* prompt, double& target, const ValueRange& range);
    void ReadFileName(const char* prompt, SnowFileName file);
    void ReadFileCode(const char* prompt, SnowFileName file);
    void ReadFileNameAndCode(const char* prompt, SnowFileName file);
    void ReadAdditionalParameters();
    void CheckBound(bool inside, const char* text, double value, int32_t code);
    void BindForcingGrids();
    double** GridData(const char* gridName);            // must exist (code 33)
    double** GridDataIfPresent(const char* gridName);   // null when absent

    // statistics and grids (snowgrids.cpp)
    void CreateStatistics(statregistryrecord* registry, int32_t registryCount);
    void CreateStatistic(SnowStatistic& s, const char* quantity, int32_t precision,
                         SnowFileName file, statregistryrecord* registry,
                         int32_t registryCount, bool perSubbasin = false);
    void FindFirstFreeGridIndex();
    double** ZoneRuleGrid(int64_t first, int64_t last, double inside);
    int32_t RegisterOwnGrid(double** data, SnowFileName file, const char* gridName,
                            int64_t first, int64_t last, bool owned = true);
    void CreateGrids();
    // A grid of the zone rule (0 inside the model area) over rows first..last, registered.
    void ZeroGrid(double**& grid, int32_t& index, SnowFileName file, const char* gridName,
                  int64_t first, int64_t last);
    // A storage grid: zero (temperatures: nodata) in the model area, or read
    // from its file when readgrid is 1, every model cell then checked
    // against the range the state can take.
    void CreateStorageGrid(double**& grid, int32_t& index, SnowFileName file,
                           const char* gridName, bool wholeGrid, bool temperature,
                           const ValueRange& range);
    void ComputeMaxDeposition();
    void ComputeElevationOrder();
    void ReleaseGridsAndStatistics();
    std::vector<SnowStatistic*> Statistics();

    // time step (snowstep.cpp)
    // One part of a cell (the cell without glacier, or its glacier part) in
    // the snow step: its storages and what the step did to them.
    struct SnowPart {
        double S = 0, L = 0, W = 0;       // storages; W the total before the step
        double* h = nullptr;              // pack and surface temperature (energy balance)
        double* Ts = nullptr;
        double snowIn = 0, rainIn = 0, depositedIn = 0, Q = 0;
        double evaporation = 0;
        bool evaporationSet = false;
        double melt = 0;                  // moved from solid to liquid
        double outflow = 0;               // water beyond what the pack retains
        double meltOnly = 0;              // the outflow of a step with melt
    };
    void SnowPack(int32_t r, int32_t c, double T, SnowPart& part, bool glacierPart);
    void RetainMelt(double S, double L, double M, SnowPart& part) const;
    void OpenCell(int32_t r, int32_t c, double T, double P, double& S, double& L,
                  double& depositedIn);
    SnowPart OpenPart(int32_t r, int32_t c, double S, double L);
    void SnowRows(int64_t y, int64_t m, int64_t d);
    void SnowCell(int32_t r, int32_t c, int64_t y, int64_t m, int64_t d, ParallelEvalErrors& errors);
    void SnowMasterCopyRows();
    void AddStatistics();
    void WriteOutputGrids();
    double LanduseAlbedo(int32_t r, int32_t c, int64_t y, int64_t m, int64_t d,
                         ParallelEvalErrors& errors);
    double SnowAlbedo(double age, double T) const;
    bool IsActiveCell(int32_t r, int32_t c) const;
    bool IsComputedCell(int32_t r, int32_t c) const;

    // one cell (snowcell.cpp)
    double SnowShare(int32_t r, int32_t c, double T) const;
    double EnergyBalanceCold(int32_t r, int32_t c, SnowCellState& cell, double T, double tau,
                             double rain, double snow, double Ts0);
    double EnergyBalanceWarm(int32_t r, int32_t c, SnowCellState& cell, double T, double tau,
                             double rain, double snow, double Ts0);

    // slides and deposition (snowslide.cpp)
    void SlidesAndDeposition();
    bool CanReceive(int32_t r, int32_t c, int32_t nr, int32_t nc) const;
    static void AddToPack(double& W, double& S, double& L, double amount);
    // Releases the slide mass fraction of a pack (W, S, L); returns it.
    double Release(double& W, double& S, double& L) const;
};
