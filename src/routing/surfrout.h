#pragma once
// surfaceroutingclass: surface water moved from cell to cell over the grid in
// sub-steps (section "[SurfaceRoutingModel]"), direct runoff and interflow
// carried to the subbasin outlets through flow-time zones and linear storages.
//
// The grid work is done by the kernels of surfcell.h (directions, fluxes, sub
// steps) and surfzones.h (zones and storages); this class reads the settings,
// binds the grids of the other parts and moves the water between them and the
// kernels.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "routing/surfcell.h"
#include "routing/surfzones.h"

// Codes of the surface routing set-up.
constexpr int32_t kSurfCodeGlacier = 2;
constexpr int32_t kSurfCodeBadSetting = 10;
constexpr int32_t kSurfCodeNoQg = 57;

class surfaceroutingclass : public teilmodellklasse {
public:
    // The sub-step count comes last.
    surfaceroutingclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL, int32_t subSteps);
    ~surfaceroutingclass() override;

    // Without silting-up a tracer's storage is written through a grid of
    // surface routing's own under the tracer's file, in place of the tracer
    // list's grid of that file (never written here): both are one owner of
    // the file.
    std::string GridOutputOwner(int32_t index) const override;

    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    // One soil sub-step: takes the surface water over, routes it, and adds the
    // direct runoff and interflow to the zones.
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void SetQBb(double** qbb);
    void SetKelsqd(double* kelsqd);
    void SetKelsqi(double* kelsqi);
    // Its runoff array; null when off.
    double** GetQg();
    void BeginStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void EndStep(int64_t h, int64_t d, int64_t m, int64_t y);
    void FlushOutputs();
    // Writes "[SurfaceRoutingModel]" into the storage content file (appended
    // when append is set, else into a new file) when initialised; releases the part.
    void FinishRun(bool append);
    // Name of the storage content file surface routing writes its section to.
    const std::string& GetStorageFileName() const { return storageFileName; }
    // Plans the storage content file as an output of its own, unless it is
    // soilStorageFile (the soil model's, which takes the section).
    void PlanStorageFile(const char* soilStorageFile);

    // ---- settings of "[SurfaceRoutingModel]" ----
    SurfaceSettings settings;
    int32_t readGridMode = 0;
    std::string storageFileName;
    // ---- state ----
    SurfaceField field;
    SurfaceZones zones;
    double** Qg = nullptr;
    double** QD = nullptr;
    double** QI = nullptr;
    double** QDd = nullptr;
    double** QIi = nullptr;
    double** QBb = nullptr;        // the soil model's
    double* kelsqd = nullptr;      // the soil model's
    double* kelsqi = nullptr;      // the soil model's

    // ---- statistic tables: direct runoff, interflow, base flow, total runoff, storage ----
    enum StatTable { kStatQD, kStatQI, kStatQB, kStatQG, kStatStorage, kStatTables };
    std::string statName[kStatTables];
    int32_t statCode[kStatTables] = {0, 0, 0, 0, 0};
    zonalstatistic* statistic[kStatTables] = {nullptr};
    zonestatrecord* statZones[kStatTables] = {nullptr};

    // ---- memory grids: the velocity, flux and weight stacks, the water depth,
    // and the curvature, last sub step's in- and outflow and critical shear
    // stress; created ones are kept by a positive index, supplied ones by
    // the negative of theirs ----
    enum OwnGrid {
        kGridVelocity, kGridFluxes, kGridWeights, kGridTotalInput,
        kGridCurvature, kGridQIn, kGridQOut, kGridCriticalShear, kOwnGrids
    };
    int32_t gridIndex[kOwnGrids] = {0};
    double** grid[kOwnGrids] = {nullptr};
    double*** stack[kOwnGrids] = {nullptr};
    std::string stackName[2];
    int32_t stackWritecode[2] = {0, 0};

    // ---- tracers 1..T (entry 0 unused): the soil model's direct-runoff and
    // interflow tracer grids, and the storage grid the surface water's
    // concentration is handed over to after every soil sub-step ----
    std::vector<double**> tracerDirect, tracerInterflow, tracerStorage;
    // record of a storage grid surface routing made itself, or minus the
    // record of silting-up's (written here, released by silting-up)
    std::vector<int32_t> tracerStorageIndex;
    // set when every storage grid came from silting-up
    int32_t siltingUpTracerStorage = 0;

private:
    void ReadSettings();
    // Registers the stacks and grids at the next free records (surfgrids.cpp).
    void RegisterOwnGrids();
    // Copies the field's stacks and grids into the memory grids after a soil sub-step.
    void CopyFieldToGrids();
    // Writes the velocity and flux stacks by their writecode.
    void WriteStacks();
    // Frees the created stacks and grids and releases their records.
    void ReleaseOwnGrids();
    // The five statistic tables (surfstat.cpp).
    void CreateStatistics();
    void StartStatistics();
    // Sets a table's record of subbasin s to value.
    void SetStatValue(int table, int32_t s, double value);
    void FinishStatistics(int64_t y, int64_t m, int64_t d, int64_t h);
    void DeleteStatistics();
    // The storage content file's path in the given directory.
    std::string StoragePath(const char* directory);
    // Checks and adjusts the sub-step limits; the minimum was read at the
    // control-file line given.
    void AdjustSubStepLimits(int64_t minSubStepLine);
    // First free record of the memory-grid table; code 12 when it is full.
    int32_t FreeGridOrFail();
    // Tracers (surftracer.cpp): the grids of every tracer at set-up; the
    // concentrations of the water taken over at the start of a soil
    // sub-step; the hand-over and the zones after its sub steps; the
    // concentrations of Qg at the step end; the release of the grid lists.
    void BindTracerGrids();
    void TakeTracerInput(int32_t r, int32_t c);
    void HandOverTracers(int32_t r, int32_t c, int32_t s, int32_t z, double w);
    void FinishTracerStep(int64_t y, int64_t m, int64_t d, int64_t h);
    void ReleaseTracerGrids();
    void BindGrids();
    void FillField();
    // Copies the model-area cells of the memory grid name into target; false
    // when no such grid was supplied.
    bool CopySuppliedGrid(const char* name, std::vector<double>& target);
    // Roughness of every cell's land use; the stem diameter and residue cover
    // follow the current date (withDate), which the set-up does not know yet.
    void UpdateRoughness(bool withDate);
    bool ActiveCell(int32_t r, int32_t c) const;
    int32_t SubbasinOf(int32_t r, int32_t c) const;
    double WeightOf(int32_t r, int32_t c) const;
    double FlowTimeOf(int32_t r, int32_t c) const;

    double** subbasinGrid = nullptr;
    zonerecord* subbasinRecords = nullptr;
    int32_t* subbasinIndexOfCode = nullptr;
    int32_t subbasinCount = 0, largestSubbasinCode = 0;
    int32_t landuseLayerCount = 1;
    statregistryrecord* statRegistry = nullptr;
    int32_t statRegistryCount = 0;
    std::vector<double**> landuseGrids;
    double** elevation = nullptr;
    double** surfaceStorage = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** riverDepth = nullptr;
    double** riverWidth = nullptr;
    double** flowTimes = nullptr;
};
