#pragma once
// gwflowclass: two-dimensional groundwater flow in one or more aquifer layers
// (section "[groundwater_flow]").  Every sub-step the heads of all layers are
// solved implicitly by point over-relaxation; the layers are coupled by
// leakage, and layer 1 starts every sub-step from the soil model's
// groundwater level.  Base flow, per-layer balances and tracer mixing follow
// from the final heads.
//
// The implementation is spread over files by topic:
//   gwflow.cpp    construction: "[groundwater_flow]", "[lake_model]", grids
//   gwsolver.cpp  the sub-step: leakage, transmissivities, sweeps, flows, balance
//   gwoutput.cpp  tracers, step-end grids, control-point file, teardown
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"

struct irrigation_rule;
struct riverflowrecord;

// Codes of the groundwater model's own checks.
constexpr int32_t kGwCodeControlRow = 8;
constexpr int32_t kGwCodeControlColumn = 9;
constexpr int32_t kGwCodeLakeFile = 28;
constexpr int32_t kGwCodeLakeEntries = 214;
constexpr int32_t kGwCodePointFileCreate = 62;
constexpr int32_t kGwCodePointFileAppend = 65;
constexpr int32_t kGwCodeBadAquiferGrid = 17;
constexpr int32_t kGwCodeHeadNotFinite = 67;

// Time weight alpha of the implicit scheme: from 0.5 on the scheme is stable
// at any step length; below it the heads of long steps grow without bound.
constexpr double kGwMinTimeWeight = 0.5;
constexpr double kGwMaxTimeWeight = 1.0;

// Largest over-relaxation factor: at 2 and above point relaxation diverges.
constexpr double kGwMaxRelaxation = 1.9;
constexpr double kGwDivergentRelaxation = 2.0;
// Smallest fixed factor: below it a sweep moves a head by less than a tenth
// of its correction while the convergence test looks at the full correction,
// so the solver ends every step at its sweep limit (1e-300 took 60 times the
// processor time and never converged).
constexpr double kGwMinRelaxation = 0.1;
// Upper bounds where no model reaches them: iterations of the solver in one
// step (a run needing more would not finish) and aquifer layers (each layer
// holds its own grids).
constexpr int32_t kGwMaxIterations = 1000000;
constexpr int32_t kGwMaxLayers = 1000;
// Value written for a control-point neighbour outside the grid.
constexpr double kGwOutsideGrid = -8888.0;
// Bytes of the control-point row buffer.
constexpr int64_t kGwPointBufferBytes = 2097152;

// A well: a cell of a layer with a negative fixed inflow.  What it could not
// pump for want of water above the aquifer bottom is summed from the date it
// first fell short and reported at the end of the run.
struct gwwell {
    int32_t row = 0, col = 0;
    double unmet = 0;                 // m3
    int64_t year = 0, month = 0, day = 0, hour = 0;
};

// The grids of one aquifer layer (index n = 1..L of the per-layer vector).
struct gwlayer {
    // inputs (memory-grid table, not owned)
    double** thickness = nullptr;
    double** kx = nullptr;
    double** ky = nullptr;
    double** storage = nullptr;
    double** fixedHead = nullptr;
    double** fixedFlux = nullptr;
    double** leakCoeff = nullptr;       // to layer n+1; null for the last layer
    // state (owned, registered)
    double** head = nullptr;
    double** headOld = nullptr;
    double** headPrev = nullptr;        // head at the start of the previous sub-step
    double** headIter = nullptr;        // iterate before the previous sweep
    double** tx = nullptr;
    double** ty = nullptr;
    double** flowX = nullptr;
    double** flowY = nullptr;
    double** balance = nullptr;
    double** leakage = nullptr;         // from layer n+1 into n, m/s, positive upwards
    double** top = nullptr;
    // sums of the sub-steps of the current step (flow rates are written as means)
    double** flowXSum = nullptr;
    double** flowYSum = nullptr;
    std::vector<gwwell> wells;
    // file names and write codes
    char headName[1201] = {0};
    char oldHeadName[1201] = {0};
    char xName[1201] = {0};
    char yName[1201] = {0};
    char balanceName[1201] = {0};
    int32_t headCode = 0, xCode = 0, yCode = 0, balanceCode = 0;
    // memory-grid records
    int32_t headRecord = 0, oldRecord = 0, flowXRecord = 0, flowYRecord = 0, balanceRecord = 0;
    std::vector<int32_t> ownRecords;
    // tracers: per tracer 1..T
    std::vector<double**> tracerStorage;
    std::vector<int32_t> tracerStorageRecord;
    std::vector<zonestatrecord*> tracerZones;
    std::vector<zonalstatistic*> tracerStat;
};

// One buffered row of the control-point file.
struct gwpointrow {
    int64_t year, month, day, hour;
    std::vector<double> values;       // 6 per layer
};

class gwflowclass : public teilmodellklasse {
public:
    // In place of the zone table the soil model's subbasin table; the
    // irrigation table follows the multilayer land-use table; the sub-step
    // count comes last.
    gwflowclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                FLUMO_PART_PARAMS_TAIL, int32_t subSteps);
    ~gwflowclass() override;

    void DeleteModule() override;
    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    virtual void ReadLakeModel(const char* section);
    virtual void ComputeTransmissivities();
    virtual void WritePointBuffer();
    virtual void ComputeFlows();
    virtual double RelaxLayer(int32_t n);
    virtual double CountOscillations(int32_t n);
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    int32_t SetQg(double** qg);
    // The exchange with the soil columns in "baseflow" at the start: kept
    // when the run continues the saved state of both (soilStateRead and the
    // heads read back), emptied otherwise.
    void StartExchange(bool soilStateRead);
    int32_t SetRiverflowTable(riverflowrecord* table);
    void FlushOutputs();

    // ---- members ----
    int32_t maxiter = 0;
    double maxerror_allowed = 0;
    double alpha = 1;
    double sorParameter = 0;
    int32_t automaticFactor = 0;
    int32_t gridReadParameter = 0;
    int32_t layerCount = 0;
    int32_t controlRow = 0, controlColumn = 0;
    char pointFileName[1201] = {0};
    int32_t usePondFlag = 0;
    int32_t pondGridFound = 0;
    int32_t pondGridIndex = -1;
    int32_t lakeFlowControl = 0, lakeInitMethod = 0;
    int32_t iterationCounter = 0;
    double lastLargestChange = 0, factorSum = 0;
    // cell of the largest head change of the last sweep (row 0: none)
    int32_t largestChangeRow = 0, largestChangeColumn = 0;
    long factorCount = 0;
    double oscillationCount = 0, oscillationSum = 0, oscillationMax = 0;
    int32_t subStepsInStep = 0;
    // A run that continues the saved state of the soil and of the aquifer:
    // the top layer's tracer read back is what the columns take with the
    // first exchange (set by StartExchange).
    bool continuesSavedState = false;
    // The top layer's tracer as read back, per tracer 1..T; the soil's set-up
    // writes its own start concentrations there, so it is put back before the
    // first step, then dropped.
    std::vector<std::vector<double>> savedTopTracer;

    // input grids (not owned)
    double** elevation = nullptr;
    double** gwDistance = nullptr;
    double** soilTypes = nullptr;
    double** baseflow = nullptr;
    int32_t baseflowRecord = 0;
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    double** glacier = nullptr;
    double** pond = nullptr;
    double** thawDepth = nullptr;
    double** frozenSoil = nullptr;
    double** siltingUp = nullptr;
    double** statZoneGrid = nullptr;

    std::vector<gwlayer> layers;          // [0..L], 0 unused
    std::vector<gwpointrow> pointRows;    // buffered control-point rows
    size_t pointCapacity = 0;

    double** Qg = nullptr;                // kept, not used
    riverflowrecord* riverflowTable = nullptr;   // kept, not used

    // ---- helpers (public for the unit tests) ----
    bool ActiveCell(int32_t r, int32_t c) const;
    bool InRegion(int32_t r, int32_t c) const;
    int32_t FirstColumn(int32_t r) const;
    int32_t LastColumn(int32_t r) const;
    double Glacier(int32_t r, int32_t c) const;
    double Dx(int32_t r, int32_t c) const;
    double Dy(int32_t r, int32_t c) const;
    double SubStepSeconds() const;
    // Thickness of layer n with the frozen-soil or thaw-depth correction of layer 1.
    double EffectiveThickness(int32_t n, int32_t r, int32_t c, double t) const;
    // Start head of layer 1 from the soil model's groundwater level.
    double SoilHead(int32_t r, int32_t c) const;
    // What the cell's soil column could not give of the aquifer's last
    // exchange (mm; negative: what it could not take), as the soil model
    // leaves it in "baseflow" before the sub-step.
    double Owed(int32_t r, int32_t c) const;
    // Start head of layer 1: the soil's head lowered by what the column
    // owes, not below the layer's bottom on that account.
    double StartHead(int32_t r, int32_t c) const;
    // Bottom of layer n at the cell (m).
    double Bottom(int32_t n, int32_t r, int32_t c) const;
    // The rate (m/s, negative) at which the well of layer n at the cell
    // takes water from the present heads: its own rate, or less where the
    // cell holds too little above the bottom.
    double WellTakes(int32_t n, int32_t r, int32_t c, double dt) const;

private:
    // Keeps the top layer's tracer read back (InitTracers), and puts it back
    // at the first step (BeginStep).
    void KeepTopTracer();
    void RestoreTopTracer();
    void ReadSection();
    void ReadPondFlag();
    void BindInputGrids();
    void CheckAquiferGrids();
    void RegisterLayerGrids();
    void CreatePointFile();
    double** OwnGrid(int32_t& record, const char* path, const char* gridName, int32_t code,
                     double fill);
    int32_t NextFreeRecord() const;
    // The heads read from a grid lie in the range of levels (code 19 otherwise).
    void CheckReadHeads(const char* path, const std::string& gridName, double** heads) const;

    // The implicit update of a cell from the present heads: the new head
    // without the cell's well and the head change per m/s of well rate.
    struct CellUpdate {
        double head;
        double perRate;
    };
    CellUpdate ImplicitUpdate(int32_t n, int32_t r, int32_t c, double dt) const;
    double WellLimitedHead(int32_t n, int32_t r, int32_t c, const CellUpdate& u,
                           double rate) const;
    void FindWells();
    void RecordWellShortfalls(int32_t n, double dt);
    void ReportWellShortfalls();
    // row bodies of the sub-step
    void LeakageRows(int32_t n);
    void InitIterateRows(int32_t n);
    void TransmissivityRows(int32_t n);
    void DarcyFlowRows(int32_t n);
    void BalanceRows(int32_t n, double dt);
    void AddTracerStatistics(int32_t n);
    void StoreTracerValues(int32_t n);
    void AppendPointRow();
    // Face transmissivity from the cell (r, c) towards (r2, c2).
    double FaceTransmissivity(int32_t n, int32_t r, int32_t c, int32_t r2, int32_t c2,
                              bool xDirection) const;
    // The storage coefficient of layer n: its own in both confined and
    // unconfined state, so that solver and balance agree.
    double StorageOf(int32_t n, int32_t r, int32_t c) const { return layers[n].storage[r][c]; }

    std::vector<double> rowLargest, rowFactorSum;
    std::vector<long> rowFactorCount;
    // per row: column of its largest head change, and the first column whose
    // new head is not finite (0: none)
    std::vector<int32_t> rowLargestColumn, rowNonFiniteColumn;
};
