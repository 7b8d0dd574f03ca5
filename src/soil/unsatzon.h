#pragma once
// unsatzonmodellklasse: water and heat movement in the layered soil column of
// every cell and the per-subbasin runoff (sections "[unsatzon_model]",
// "[heat_transfer]", "[unsatzon_tuning]", "[permafrost]").
//
// The class is spread over several files by topic:
//   unsatzon.cpp     construction order, wiring operations, teardown
//   soilconfig.cpp   the four control-file sections and the per-subbasin block
//   soilgrids.cpp    bound input grids, state grids and stacks, start state
//   soilreport.cpp   statistic tables, control-point files, configuration tag,
//                    glacier shares, response units and start-up reports
//   soillakes.cpp    lake cells, maximum pumping, external groundwater table,
//                    choice of the water-input grid
//   soilrunoff.cpp   runoff arrays, river records and their getters
//   soiltracer.cpp   tracer set-up, per-cell tracer binding, tracer runoff
//                    and outputs, tracer release
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "frame/threadworkspaces.h"
#include "frame/zonesums.h"
#include "soil/columntracer.h"
#include "soil/heatkernels.h"
#include "soil/prespinup.h"
#include "soil/runoffarrays.h"
#include "soil/soilcolumn.h"

struct irrigation_rule;
class cStoredFile;
class cOutputFile;

// Codes thrown by the soil model's set-up.
constexpr int32_t kSoilCodeControlRow = 8;
constexpr int32_t kSoilCodeControlColumn = 9;
constexpr int32_t kSoilCodeSubbasinBlock = 10;   // also every invalid parameter value
constexpr int32_t kSoilCodeStackLevels = 13;
constexpr int32_t kSoilCodeMissingGrid = 33;
constexpr int32_t kSoilCodeRunoffArray = 57;
constexpr int32_t kSoilCodePointFile = 62;
constexpr int32_t kSoilCodeMemory = 81;
constexpr int32_t kSoilCodeMethod = 91;
constexpr int32_t kSoilCodeRiverLink = 199;
constexpr int32_t kSoilCodeLakeSetup = 215;
constexpr int32_t kSoilCodeResponseUnit = 1032;

// Counts of the output entries of "[unsatzon_model]".
constexpr int kSoilStatEntries = 16;   // entries 8..23
constexpr int kSoilGridEntries = 24;   // entries 24..47
constexpr int kSoilPointFiles = 6;     // entries 49..54
// Statistic tables of the model (creation order) and the substep, thaw-depth,
// drainage, ponding and glacier-change tables among them.
constexpr int kSoilStatTables = 17;

class unsatzonmodellklasse : public teilmodellklasse {
public:
    // The irrigation table follows the multilayer land-use table; the sub-step
    // count comes last.
    unsatzonmodellklasse(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                         FLUMO_PART_PARAMS_TAIL, int32_t subSteps);

    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void ComputeMaxPumping();
    // Takes the cell's irrigation from groundwater of this step out of its
    // groundwater storage.
    void PumpIrrigationWater(int32_t r, int32_t c);
    void SelectInputGrid(bool interceptionFirst);
    void SetInputGrid(bool interceptionFirst);
    void SetDumpMode(bool dumpMode, bool closeAfterDump);
    // Runoff arrays, (tracers + 1) rows of (subbasins + 1) values; null when off.
    double** GetQg();
    double** GetQD();
    double** GetQI();
    double** GetQBb();
    // Recession constants per subbasin (minutes); null when off.
    double* GetKelsqd();
    double* GetKelsqi();
    riverflowrecord* GetRiverflowTable();
    // Name of the storage content file; null when off.
    char* GetStorageFileName();
    int32_t GetReadGridMode() { return readgrid; }
    // Whether the set-up reads the soil's saved state grids ("theta",
    // "baseflow" ...) instead of computing a start profile.
    bool ReadsSavedState() const { return readgrid == 1 || readgrid == 3; }
    void SetSurfaceRoutingActive(int32_t active);
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void ApplyExternalGWTable(int32_t externalStepMinutes);
    void AccumulateDegreeDays(int64_t h, int64_t d, int64_t m, int64_t y);
    void FinishPreSpinUp();
    // Names the files the temperature pre-SpinUp writes as outputs of the run.
    void PlanPreSpinUpFiles();
    void FlushOutputs();
    // Lake cells of "[lake_model]" (called by the constructor).
    void InitLakeCells(const char* sectionHeader);
    // Checks the response-unit grid against the HRU table of count records
    // (record 0 the placeholder); an index outside it ends the run.
    void CheckResponseUnits(int32_t hruCount);
    // Writes "[unsatzon_model]" into the storage content file (appended when
    // append is set, else into a new file) when initialised; releases the part.
    void FinishRun(bool append);
    // Frees what FinishRun has not freed (without touching the grid table).
    ~unsatzonmodellklasse() override;

    // ---- wiring fields ----
    int32_t groundwaterFlowOn = 0;        // set by the application
    unsigned char surface_routing_active = 0;
    unsigned char dump_mode = 0, close_after_dump = 0;
    // The subbasin list ranked from "zonegrid_soilmodel" (empty when off).
    zonerecord* subbasinRecords = nullptr;
    int32_t* subbasinIndexOfCode = nullptr;
    int32_t subbasinCount = 0;
    int32_t largestSubbasinCode = 0;
    double** subbasinGrid = nullptr;      // "zonegrid_soilmodel" data

    // ---- configuration: "[unsatzon_model]" ----
    int32_t methode = 0;
    int32_t surface_water_interaction = 0;
    int32_t pond_parameter = 0;
    int32_t drainage_parameter = 0;
    int32_t clay_parameter = 0;
    double k_sat_clay = 0;
    double ini_gw_level = 0;
    int32_t readgrid = 0;
    char storageFileName[kPathBufferSize] = {0};
    double dParameterMinStep = 0;
    double max_error = 1e-5;
    double max_iterations = 100;
    double reduced_k_sat = 1e-9;
    char statFile[kSoilStatEntries][kPathBufferSize] = {};
    int32_t statCode[kSoilStatEntries] = {0};
    char gridFile[kSoilGridEntries][kPathBufferSize] = {};
    int32_t gridCode[kSoilGridEntries] = {0};
    int32_t control_row = 0, control_column = 0;
    char pointFile[kSoilPointFiles][kPathBufferSize] = {};
    char substepStatFile[kPathBufferSize] = {0};
    int32_t substepStatCode = 0;
    char substepGridFile[kPathBufferSize] = {0};
    int32_t substepGridCode = 0;
    // Per subbasin, index 1..N in rank order (index 0 unused).
    std::vector<double> subbasinCodes, kelsqd, kelsqi, flussdichte, kelsqlat, Q0, SR_Anteil;

    // ---- configuration: "[heat_transfer]" ----
    int32_t heat_transfer_switch = 0;
    int32_t heat_transfer_method = 0;
    double dTModLowBoundBase = 12, dTModLapseRate = -0.007, dTModCDrySoil = 800,
           dTModRhoDrySoil = 1500, dTModLamDrySoil = 0.58, dTModKmin = 1e-10,
           dTModLamWat = 0.5562, dTModLamIce = 2.33, dTModCWater = 4187, dTModCIce20 = 1940,
           dTModCIce0 = 2090, dTModLatHeat = 334000, dTModRhoWater = 1000, dTModFactor = 1.22,
           dTModSEForStat = 0.5, dTModShortestStep = 60, dTModLongestStep = 1800,
           dTModNFactorFreezing = 1, dTModNFactorThawing = 1;
    char temperaturePointFile[kPathBufferSize] = {0};
    char thawStatFile[kPathBufferSize] = {0};
    int32_t thawStatCode = 0;
    char temperatureStackFile[kPathBufferSize] = {0};
    int32_t temperatureStackCode = 0;
    char thawGridFile[kPathBufferSize] = {0};
    int32_t thawGridCode = 0;

    // ---- derived at set-up ----
    int32_t landuseLayerCount = 1;
    int32_t soilLayerCount = 0;           // n
    std::string configurationTag;
    irrigation_rule* irrigationTable = nullptr;   // non-owning
    statregistryrecord* statRegistry = nullptr;   // non-owning
    int32_t statRegistryCount = 0;
    bool heatOn() const { return heat_transfer_switch > 0; }

    // ---- bound input grids (non-owning) ----
    std::vector<double**> landuseGrid, rootDepthGrid, vegCoverGrid, laiGrid, canopyResGrid,
        intercepResGrid, roughnessGrid;
    std::vector<double**> potTranspirationGrid, realTranspirationGrid;   // 0..L
    double** evapResistanceGrid = nullptr;
    double** albedoGrid = nullptr;
    double** potEvaporationGrid = nullptr;
    double** realEvaporationGrid = nullptr;
    double** slopeGrid = nullptr;
    double** soilTypeGrid = nullptr;
    double** elevationGrid = nullptr;
    double** aquiferStorageGrid = nullptr;
    double** aquiferKxGrid = nullptr;
    double** aquiferKyGrid = nullptr;
    double** maxPondingGrid = nullptr;
    double** drainageDepthGrid = nullptr;
    double** drainageDistanceGrid = nullptr;
    double** clayDepthGrid = nullptr;
    double** airTemperatureGrid = nullptr;
    double** irrigationCodeGrid = nullptr;
    double** snowSolidGrid = nullptr;
    double** flowTimesGrid = nullptr;
    double** lowerHeatFluxGrid = nullptr;
    bool lowerHeatFluxGiven = false;
    double** permafrostThawGrid = nullptr;
    double** siltingUpGrid = nullptr;
    bool siltingUpIsDirectRunoff = false;
    double** lakeCodeGrid = nullptr;
    // "lake_overflow" of the routing: nodata off its lakes; on their cells
    // the pond overflow of the step, mm (the routing takes it and sets 0)
    double** lakeOverflowGrid = nullptr;
    bool lakeOverflowLookedUp = false;
    double** glacierGrid = nullptr;
    double** glacierOldGrid = nullptr;
    double** hruGrid = nullptr;
    double** hruMasterGrid = nullptr;
    double** riverLinkGrid = nullptr;
    double** inputGrid = nullptr;         // water reaching the soil surface
    bool inputGridChosen = false;
    bool interceptionFirst = false;

    // ---- own grids and stacks ----
    int32_t nextRecord = 0;               // next memory-grid record to register into
    struct ownedgrid {
        int32_t record;                   // memory-grid record, 0 until registered
        double** data;
        double*** stack;
    };
    std::vector<ownedgrid> ownGrids;      // grids and stacks registered by this part
    double*** thetaStack = nullptr;
    double*** geodeticStack = nullptr;
    double*** headStack = nullptr;
    double*** qDownStack = nullptr;
    double*** temperatureStack = nullptr;
    double** gwDistanceGrid = nullptr;
    double** gwLevelGrid = nullptr;
    double** thetaInGwGrid = nullptr;
    double** baseflowGrid = nullptr;
    double** pondingGrid = nullptr;
    double** sb1Grid = nullptr;
    double** meanThetaRootGrid = nullptr;
    double** maxPumpingGrid = nullptr;
    double** gwTableExternGrid = nullptr;
    double** balanceGrid = nullptr;
    double** drainageLevelGrid = nullptr;
    double** lowerTemperatureGrid = nullptr;
    double** riverInfiltrationGrid = nullptr;
    double** riverExfiltrationGrid = nullptr;
    bool soilTemperaturesSet = true;
    bool externalGwTable = false;

    // ---- statistics ----
    zonalstatistic* statistic[kSoilStatTables + 1] = {nullptr};   // 1..17
    zonestatrecord* statZones[kSoilStatTables + 1] = {nullptr};
    zonalstatistic* riverInfiltrationStat = nullptr;
    // the runoff zones' and the tables' sums over the cells, one per thread
    ZoneSumsByStatistic zoneSums;
    zonalstatistic* riverExfiltrationStat = nullptr;
    zonestatrecord* riverInfiltrationZones = nullptr;
    zonestatrecord* riverExfiltrationZones = nullptr;
    char glacierChangeStatFile[kPathBufferSize] = {0};

    // ---- control point ----
    struct pointrow {
        int64_t year, month, day, hour;
        double* values;
    };
    struct pointbuffer {
        std::string file;
        int32_t valueCount = 0;
        int64_t capacity = 0;
        int64_t used = 0;
        std::vector<pointrow> rows;
        std::vector<double> storage;
    };
    bool controlPointActive = false;
    std::vector<pointbuffer> pointBuffers;   // hhyd, other, theta, q_bottom, etr, interflow[, temper]

    // ---- glaciers ----
    struct glaciershare {
        double glacierized;
        double glacierSum;
        double freeSum;
    };
    std::vector<glaciershare> glacierShares;   // 0..N, empty without glacier grids

    // ---- runoff arrays and river records ----
    double** Qg = nullptr;
    double** QD = nullptr;
    double** QI = nullptr;
    double** QBb = nullptr;
    double** QDd = nullptr;
    double** QIi = nullptr;
    riverflowrecord* riverflow_table = nullptr;
    int32_t runoffTracerCount = 0;
    // Glacier runoff per subbasin (mm per step, index 1..N): the snow and
    // glacier model adds into it during a step; the step start clears it and
    // the step end adds it to Qg.
    std::vector<double> glacierRunoff;
    double* GetGlacierRunoff() { return glacierRunoff.empty() ? nullptr : glacierRunoff.data(); }

    // ---- tracers (soiltracer.cpp) ----
    struct soiltracer {
        TracerKind kind;
        zonestatrecord* zones = nullptr;     // statistic records per subbasin
        zonalstatistic* statistic = nullptr;
        std::string statFileName, stackFileName;
        double*** stack = nullptr;           // "concstor_tracer_%d_unsatzon_model"
        double** concGrid = nullptr;         // registered with the stack
        double** inputConc = nullptr;        // "concflux_tracer_%d_..." of the water input
        double** siltingConc = nullptr;      // silting-up water's, null: none
        double** directGrid = nullptr;       // "_CONC_QD_%i_"
        double** interflowGrid = nullptr;    // "_CONC_QI_%i_"
        double** baseAmount = nullptr;       // amount leaving as base flow in the sub-step
        double** gwConc = nullptr;           // groundwater flow's first aquifer layer
        std::vector<double> baseSum;         // per subbasin, sums of the sub-steps
        pointbuffer point;
    };
    std::vector<soiltracer> soilTracers;     // 1..T, entry 0 unused
    double** aquiferThicknessGrid = nullptr;
    void SetUpTracers();
    void SetUpTracerStack(int32_t t, soiltracer& tracer);
    void InitTracerConcentrations();
    // Qg's tracer rows before the first step: the base-flow weighted
    // concentration at the cells' groundwater tables.
    void InitialTracerQg();
    void UpdateTracerDecay();
    // Points the thread's tracer record at the cell; null when no tracers.
    ColumnTracers* BindCellTracers(int32_t r, int32_t c, ColumnTracers* work);
    void StoreCellTracers(int32_t r, int32_t c, const ColumnTracers* work);
    void AddCellTracerRunoff(int32_t r, int32_t c, int32_t s, int32_t zone, double weight);
    void StartTracerStep();
    void FinishTracerStep();
    void AppendTracerPointRows();
    // Frees the tracer records; writes the control-point series first when
    // writePoints is set (the run end, not the destructor).
    void ReleaseTracerRecords(bool writePoints);

    // ---- flow-travel-time zones (index [t][s][z], z = 1..maxzeit[s]) ----
    std::vector<double> maxzeit;
    flowtimezones zoneFZT_QD, zoneFZT_QI;
    // Base-flow sums of the sub-steps per subbasin: weighted base flow and weight.
    std::vector<double> baseflowSum, baseflowWeight;
    void InitFlowTimeZones();
    void ComputeInitialQg();
    void ShiftZones();
    // Takes the set-up's weights of the cells in transit out of the zones
    // (surface routing drains every cell into zone 1).
    void EmptyTransitZones();
    void ComputeSubbasinRunoff();
    // Adds one cell's runoff of one model sub-step (mm) with its weight
    // (relative cell area times soil share) to the zones of its subbasin.
    void AddCellRunoff(int32_t subbasin, int32_t zone, double directRunoff, double interflow,
                       double weight);

    // ---- step and run end (soilstep.cpp) and storage file (soilstorage.cpp) ----
    void WritePointBuffer(pointbuffer& buffer);
    // Appends one row stamped with the model's date; writes a full buffer.
    void AppendPointRow(pointbuffer& buffer, const double* values);
    void WriteEndReports();
    void WriteStorageSection(bool append);
    void ReadStorageSection();
    // The grids irrigation reads at the start of a step, at the end of the
    // section (with an irrigation table only).
    template <class F>
    void ForEachIrrigationCell(F f) const;
    // Their names: SB_1_grid, ETR2ETP, irrigation_amounts, then each
    // tracer's concentration grid.
    std::vector<std::string> IrrigationStateGrids() const;
    void WriteIrrigationState(cOutputFile& f);
    void ReadIrrigationState(cStoredFile& f);
    // A stored parameter fits the run's own when it lies within a relative
    // 1e-5 of it (a stored 0 only fits a 0).
    static bool StoredValueAccepted(double stored, double current);

    // ---- sub-step driver (soildriver.cpp) ----
    // Grids of the sub-steps, looked up once after the set-up.
    struct stepgrids {
        double **qDownExt = nullptr, **qDown2D = nullptr, **sb2 = nullptr,
               **macropore = nullptr, **substeps = nullptr, **root = nullptr,
               **recharge = nullptr, **uprise = nullptr, **percolation = nullptr,
               **direct = nullptr, **interflow = nullptr, **excess = nullptr,
               **infiltration = nullptr, **saturation = nullptr, **drainage = nullptr,
               **irrigation = nullptr, **etr2etp = nullptr, **sbHigh = nullptr,
               **riverDepth = nullptr, **riverWidth = nullptr, **kolmation = nullptr,
               **thaw = nullptr, **frozenInGroundwater = nullptr;
    } step;
    // Work records of one thread.
    struct cellwork {
        ColumnForcing forcing;
        ColumnState state;
        ColumnOutputs out;
        ColumnRiver river;
        std::unique_ptr<ColumnTracers> tracers;   // null without tracers
    };
    // The soil column and work records of one thread, sized for the layers
    // (and the tracers, tracerCount > 0), so that its cells allocate nothing.
    struct ColumnWorkspace {
        ColumnWorkspace(int layers, int landuseLayers, int tracerCount);
        SoilColumn column;
        cellwork work;
    };
    // Each thread's, made by the thread at its first sub-step.
    ThreadWorkspaces<ColumnWorkspace> columnWorkspaces;
    ColumnSettings columnSettings;
    // Powers of the saturated thermal conductivity per soil type and layer,
    // filled at set-up so that no column writes into the soil table.
    ConductivityTable heatConductivity;
    // Temperature pre-SpinUp (soilprespinup.cpp): step counters and the
    // degree-day grids of the pass with their records (0: not this part's).
    PreSpinUpCounters preSpinUp;
    double** degreeDayGrid[kDegreeDayGridCount] = {nullptr};
    int32_t degreeDayRecord[kDegreeDayGridCount] = {0};
    void CreateDegreeDayGrids();
    void InitSoilTemperatureRows(double years);
    // Forcing and state of a cell's heat steps.
    void SetCellHeat(int32_t r, int32_t c, ColumnForcing& in, ColumnState& st);
    int32_t lakeSwitch = 0;
    double** tangensGrid = nullptr;
    // Layer series of the control cell from the last sub-step.
    std::vector<double> controlEtr, controlInterflow;
    double controlInfiltration = 0;
    void BindStepGrids();
    int32_t RunCell(int32_t r, int32_t c, SoilColumn& column, cellwork& work, int64_t h,
                    int64_t d, int64_t m, int64_t y);
    void ZeroCellOutputs(int32_t r, int32_t c);
    // River infiltration of a sub-step: the river record a cell takes water
    // from (null when it takes none), each river's share factor of the
    // cells' potentials before the cell loop, and the booking of the
    // volumes the cells took after it.
    riverflowrecord* RiverRecordOf(int32_t r, int32_t c) const;
    void ShareRiverWater(double subStepSeconds);
    void BookRiverInfiltration();
    std::vector<double> riverShare;    // per subbasin record, 0..1
    // Per cell of the band, m3: its allowance before the cell loop, the river
    // water it took after it.
    std::vector<double> riverWater;
    void CopyMasterCellStates();
    void AggregateSubstep();
    void AppendControlPointRows();

    // ---- helpers shared by the topic files ----
    // True for a cell that takes part in the cell loops.
    bool ActiveCell(int32_t r, int32_t c) const;
    int32_t FirstColumn(int32_t r) const;
    int32_t LastColumn(int32_t r) const;
    // The soil entry of a cell (its "soil_types" value is the table row).
    soil_class& SoilOf(int32_t r, int32_t c) const;
    // Water of a cell's column in m (its saturated water with saturated set).
    double ColumnWater(int32_t r, int32_t c, bool saturated) const;

private:
    // soilconfig.cpp
    void ReadModelSection();
    void ReadSubbasinBlock();
    void ReadHeatSection();
    void ReadTuningSection();
    void ReadPermafrostSection();
    void ReopenControlFile();
    void CloseControlFile();
    void CheckStepBounds();
    // soilgrids.cpp
    void BindInputGrids();
    void RegisterStateGrids();
    void CheckSoilColumn();
    void RegisterOwn(const char* gridName, const char* path, int32_t writecode, double** data,
                     double*** stack);
    double** NewGrid(const char* gridName, const char* path, int32_t writecode,
                     double startValue, bool wholeGrid = false);
    double*** NewStack(const char* gridName, const char* path, int32_t writecode);
    double** ReadOwnGrid(const char* gridName, const char* path, int32_t writecode,
                         bool wholeGrid = false);
    double*** ReadOwnStack(const char* gridName, const char* path, int32_t writecode);
    // The saved state read back (readgrid 1, 2 or 3) must be a state a soil
    // column can have: contents between 0 and the cell's saturated content,
    // tables inside the column, temperatures of the Earth's surface.
    void CheckSavedWaterContents(const char* path) const;
    void CheckSavedGrid(const char* gridName, const char* path, double** data,
                        const ValueRange& range) const;
    void CheckSavedStack(const char* gridName, const char* path, double*** stack,
                         const ValueRange& range) const;
    void ComputeGeodeticHeads(int32_t r, int32_t c);
    void ComputeStartProfile();
    void ScanGroundwaterTable(int32_t r, int32_t c);
    void ComputeIrrigationStartValues();
    void ComputeDrainageLevels();
    void CompleteHeatValues();
    // soilreport.cpp
    void CreateMainStatistics();
    void CreateDrainagePondingStatistics();
    zonalstatistic* MakeStatistic(zonestatrecord*& zones, int32_t statcode, char* fileName,
                                  int32_t decimals, const char* title);
    zonalstatistic* NewStatistic(int index, int32_t statcode, char* fileName, int32_t decimals,
                                 const char* title);
    void CreateControlPointFiles();
    void BuildConfigurationTag();
    void SetUpGlaciers();
    void BindResponseUnits(bool hruMode);
    void WriteStartReports();
    // soilrunoff.cpp
    void AllocateRunoffArrays(int32_t tracers);
    void CheckRiverLinks();
    double** CheckedRunoffArray(double** array, const char* label);
    void ReleaseRunoffArrays();
    // unsatzon.cpp
    void ReleaseOwnMemory(bool releaseRecords);
    void ReleaseStatistics();
};

// Index of the first memory-grid record at or after from without a name,
// 1000 when none is free.
int32_t FreeRecordFrom(const memorygrid* table, int32_t from);

// The three log lines of the mean soil water content ("model-start" or
// "model-end"): all cells, unglacierized and glacierized parts.
std::string MeanSoilWaterLines(const char* when, double unglacierized, double glacierized);

// The file of the glacier-change table: the name of the absolute soil
// moisture table with "_immo" before its last "." (at its end without one).
std::string GlacierChangeFileName(const char* moistureFile);
