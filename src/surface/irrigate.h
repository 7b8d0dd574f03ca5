#pragma once
// irrigationclass: irrigation water from groundwater, rivers and reservoirs
// (section "[irrigation]").  Works on the soil model's subbasins.
//
// Each step every cell with an irrigation code gets the amount its rule
// gives (fixed dates, or by the soil moisture or the ratio of real to
// potential evapotranspiration), limited by what groundwater can give in the
// cell ("Max_Pumping") or what reservoirs and rivers can give in its
// subbasin; the amount is added to "precipitation".  The surface-water
// withdrawals go to routing, which takes them out of its channels and
// reservoirs later in the step; what these could not give the fields give
// back at the next steps (irrigdebt.*).  "irrigation_amounts" and the statistics
// hold the amounts withdrawn; "precipitation" gets them less that payback.
// The debt and the surface water offered to the next step are kept in the
// storage content file, so that a continued run goes on as one run would.
//
//   irrigate.cpp     set-up, wiring, tracers, teardown
//   irrigstep.cpp    the time step
//   irrigsupply.*    the shared records and the surface-water allocation
//   irrigdebt.*      the river water the fields owe
//   irrigdebtstore.cpp  its section of the storage content file
#include <cstdint>
#include <string>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "surface/irrigdebt.h"
#include "surface/irrigsupply.h"

struct irrigation_rule;

// Code of an irrigation without routing.
constexpr int32_t kIrrigationWithoutRouting = 60;

class irrigationclass : public teilmodellklasse {
public:
    // In place of the zone table the soil model's subbasin table; the
    // irrigation table follows the multilayer land-use table.
    irrigationclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule* irrigationTable,
                    FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // qg: the soil model's total runoff, (tracers + 1) rows of (subbasins + 1).
    void SetQg(double** qg);
    // Per-subbasin records of water taken from surface water; null when off.
    irrigationwithdrawal* GetSurfaceWaterWithdrawals();
    void SetRiverflowTable(riverflowrecord* table);
    void SetIrrigationSupply(double** maxirrig, double** maxirrigFromReservoirs);
    // Routing's withdrawals that found no water in the rivers (mm per
    // subbasin), which irrigation collects every step.
    void SetRiverShortfall(double* shortfall);
    void SetRoutingTarget(routingtarget* target);
    void SetAbfrel(double* abfrel);
    void LinkSoilTracerStorages();
    void FlushStatistics();
    // What the fields owe the rivers and what these offer to the next step,
    // in the storage content file fileName (the soil model's): read at the
    // start of a continued run (readMode 1), written at the end by
    // WriteStorageSection after DeleteModule, which collects the last step's
    // shortfall.  Only with surface-water rules.
    void ReadStorageSection(const char* fileName, int32_t readMode);
    // False when nothing was written; append adds to a file an earlier part
    // wrote in this run.
    bool WriteStorageSection(bool append);

    // Statistics: groundwater and surface water.
    enum Source { kGroundwater = 0, kSurfaceWater = 1 };
    zonestatrecord* statZones[2] = {nullptr, nullptr};

private:
    bool Active() const { return controlSwitch != 0 && hruList == nullptr; }
    // Routing's supply of the next step, which the storage section carries.
    irrigationdebt::offer Offer() const;
    [[noreturn]] void NoRouting(const char* first, const char* detail);
    void ReleaseStatistics();
    // The amount of one cell by its rule, before the source limits it.
    double RuleAmount(const irrigation_rule& rule, int32_t row, int32_t col) const;
    // Zone index of a cell whose zone code is above 0, else 0.
    int32_t ZoneIndex(int32_t row, int32_t col) const;
    void RulePass();
    void ShareSurfaceWater();
    // The share of the surface-water amounts that reaches the fields of
    // every subbasin, after what they owe the rivers.
    void SettleDebt();
    void WaterPass();
    // Adds a cell's value to the accumulator record of its subbasin.
    void Book(Source source, int32_t row, int32_t col, int32_t z, double value);
    // Relative area of a cell (1 without the grid).
    double CellWeight(int32_t row, int32_t col) const;
    void ClearRecords(Source source);
    // Soil storage concentration of tracer k at a cell (fallback when not linked).
    double SoilTracer(int32_t k, int32_t row, int32_t col, double fallback) const;

    irrigation_rule* rules = nullptr;   // non-owning; [0].code holds the count
    double** precipitation = nullptr;
    double** codes = nullptr;           // "irrigation_codes"
    double** maxPumping = nullptr;
    double** amounts = nullptr;         // "irrigation_amounts"
    int32_t amountsRecord = 0;
    double** soilMoisture = nullptr;    // "SB_1_grid"
    double** lowThreshold = nullptr;    // "SBLOW_grid"
    double** highThreshold = nullptr;   // "SBHIGH_grid"
    double** etRatio = nullptr;         // "ETR2ETP"
    double** rootDepth = nullptr;       // "root_depth1"
    std::vector<double**> tracerInput;  // [1..tracers] "concflux_tracer_t_input"
    std::vector<double**> soilTracers;  // [1..tracers] soil storage concentrations

    char* statFiles[2] = {nullptr, nullptr};
    int32_t statcodes[2] = {0, 0};
    zonalstatistic* statistics[2] = {nullptr, nullptr};
    irrigationwithdrawal withdrawals = {nullptr, 0};

    // Wiring (not owned).
    double** qg = nullptr;
    riverflowrecord* rivers = nullptr;
    double** riverSupply = nullptr;       // maxirrig
    double** reservoirSupply = nullptr;   // maxirrigFromReservoirs
    routingtarget* routing = nullptr;
    double* abfrel = nullptr;
    double* riverShortfall = nullptr;     // routing's, mm per subbasin

    irrigationdebt debt;
    std::string storageFile;              // empty: no section to write
    // The run's tracers, which the section carries: the tracer teardown,
    // before the section is written, empties the base's count.
    int32_t runTracers = 0;
    std::vector<double> fieldShare;       // [subbasin] of SettleDebt
};
