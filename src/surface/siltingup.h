#pragma once
// siltingupclass: silting-up of the soil surface by rain on tilled soil and
// the direct runoff it causes (section "[SiltingUpModel]").
//
// Each step every cell gets its silting disposition, the time since the last
// rain and since the last tillage, the kinetic energy of the rain since the
// last long pause, and the infiltration capacity of its silted surface; the
// water above that capacity leaves the water-input grid (throughfall, snow
// cover outflow or precipitation) as direct runoff QDSU before the soil model
// reads it.  Methods 1 and 2 use a fixed formula (2 with its own parameters
// A to H), method 3 the user's expressions ("SiltingUpExpressions").
//
//   siltingup.cpp       set-up, section, grids, statistics, tracers, teardown
//   siltingstep.cpp     the time step
//   siltingcell.*       the formulas of one cell
#include <cstdint>
#include <string>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "surface/siltingcell.h"

class Parser;
class ParserVariables;
class ParallelEvalErrors;
struct LanduseEvalError;

// Codes of the silting-up set-up and step.
constexpr int32_t kSiltingGlacierCode = 2;
constexpr int32_t kSiltingSubbasinCode = 10;
constexpr int32_t kSiltingOpenBracketCode = 400;
constexpr int32_t kSiltingCloseBracketCode = 401;
constexpr int32_t kSiltingNoExpressionsCode = 402;
constexpr int32_t kSiltingExpressionCode = 403;
// The key of the expressions of method 3.
constexpr const char* kSiltingExpressionKey = "SiltingUpExpressions";

// Methods: 1 and 2 the fixed formula, 3 the user's expressions.
constexpr int32_t kSiltingDefaultMethod = 1;
constexpr int32_t kSiltingOwnParameters = 2;
constexpr int32_t kSiltingExpressions = 3;

class siltingupclass : public teilmodellklasse {
public:
    siltingupclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void FlushStatistics();
    // Binds the water input grid (once); interceptionFirst: interception runs
    // before snow, so the snow cover's outflow is the water reaching the soil.
    void SelectInputGrid(bool interceptionFirst);
    void SetInputGrid(bool interceptionFirst);

    // The five result grids, in the order of their records.
    enum ResultGrid { kSdisp = 0, kRainPause, kEkin, kTsbb, kQdsu, kResultGrids };

    // ---- state, readable by the tests ----
    SiltingParameters parameters;
    std::vector<std::string> expressions;       // method 3, in order, without white space
    std::vector<std::string> writtenExpressions;   // the same as the control file writes them
    std::vector<double> minRainPause;           // [1..zones], days
    int32_t landuseLayers = 1;
    double** grids[kResultGrids] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    int32_t gridRecords[kResultGrids] = {0, 0, 0, 0, 0};

private:
    // ---- set-up (siltingup.cpp) ----
    void SetUp();
    void BindInputGrids();
    void ReadSection(std::string gridFiles[kResultGrids], int32_t writecodes[kResultGrids]);
    void ReadMethodAndFirstStatistic();
    void ReadSubbasinRainPauses();
    void ReadParameters();
    void ReadExpressionBlock();
    void MakeStatistics();
    void MakeResultGrids(const std::string gridFiles[kResultGrids],
                         const int32_t writecodes[kResultGrids]);
    [[noreturn]] void SubbasinError(const std::string& text);

    // ---- time step (siltingstep.cpp) ----
    void SiltingUpRows(int32_t row, ParallelEvalErrors& errors);
    // One cell; false with err filled when a table look-up or an expression fails.
    bool ComputeCell(int32_t row, int32_t col, Parser* parser, ParserVariables* variables,
                     LanduseEvalError& err);
    // Evaluates expressions [from, to) for the cell (row, col); false with err
    // filled at the first that cannot be evaluated or gives no finite value.
    bool EvaluateExpressions(Parser& parser, size_t from, size_t to, int32_t row, int32_t col,
                             LanduseEvalError& err) const;
    // The FATAL text of expression i giving no finite value at the cell.
    std::string NonFiniteExpressionText(size_t i, int32_t row, int32_t col,
                                        const ParserVariables& vars) const;
    void FindResponseUnits();
    bool IsMasterCell(int32_t row, int32_t col) const;
    void CopyResponseUnitCells();
    void CollectStatistics();

    double** elevation = nullptr;
    double** soilTypes = nullptr;
    double** surfaceStorage = nullptr;          // "SurfStorSiltingUp"
    double** waterInput = nullptr;
    std::vector<double**> landuseGrids;         // [1..layers] "landuse"k
    std::vector<double**> coverGrids;           // [1..layers] "vegetation_coverage_degree"k
    std::vector<double**> tracerInput;          // [1..tracers] input concentration
    double** hruGrid = nullptr;
    double** masterHruGrid = nullptr;
    std::vector<int32_t> hruMasterRow, hruMasterCol;   // master cell of each unit
    int64_t dayOfYear = 0;                      // of the current step
    bool interceptionFirst = false;
    bool surfaceRouting = false;
    bool surfaceRoutingKnown = false;

    std::string statFiles[2];
    int32_t statcodes[2] = {0, 0};
    zonestatrecord* statZones[2] = {nullptr, nullptr};
    zonalstatistic* statistics[2] = {nullptr, nullptr};
    statregistryrecord* statRegistry = nullptr;
    int32_t statRegistryCount = 0;
};
