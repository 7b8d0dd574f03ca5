#pragma once
// irrigationclass: irrigation water from groundwater, rivers and reservoirs
// (section "[irrigation]").  Works on the soil model's subbasins.
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

struct irrigation_rule;
struct riverflowrecord;
struct routingtarget;
struct irrigationwithdrawal;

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

    void SetRiverflowTable(riverflowrecord* table);
    // qg: the soil model's total runoff, (tracers + 1) rows of (subbasins + 1).
    void SetQg(double** qg);
    void LinkSoilTracerStorages();
    void SetIrrigationSupply(double** maxirrig, double** maxirrigFromReservoirs);
    void SetRoutingTarget(routingtarget* target);
    void SetAbfrel(double* abfrel);
    // Per-subbasin records of water taken from surface water; null when off.
    irrigationwithdrawal* GetSurfaceWaterWithdrawals();
    void FlushStatistics();
};
