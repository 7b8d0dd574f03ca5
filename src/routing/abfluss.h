#pragma once
// abflussmodellklasse: routing of the subbasin runoff through the channel
// network with inflows, abstractions, reservoirs and lakes (section
// "[routing_model]").  Works on the soil model's subbasins.
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

struct riverflowrecord;
struct routingtarget;
struct irrigationwithdrawal;

class abflussmodellklasse : public teilmodellklasse {
public:
    // In place of the zone table the soil model's subbasin table; the start
    // date is the reference date; the tracer list follows the multilayer
    // land-use table; the soil model's readgrid comes last.
    abflussmodellklasse(FLUMO_PART_PARAMS_HEAD, int32_t tracerCount,
                        tracer_info_table tracerTable, FLUMO_PART_PARAMS_TAIL,
                        int32_t readgrid);

    // When initialised creates the storage content file anew with
    // "[routing_model]"; frees the routing.
    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void SetRunoffInput(double** qg);
    void InitLakeGrids(bool interceptionFirst);
    void RouteInitDischarges();
    void SetIrrigationTable(irrigationwithdrawal* withdrawals);
    void SetRiverflowTable(riverflowrecord* table);
    void ReadStorageSection(const char* storageFileName, int32_t readgrid);
    double** GetMaxIrrig();
    double** GetMaxIrrigFromReservoirs();
    routingtarget* GetRoutingTarget();
    double* GetAbfrel();
    void FlushOutputs();
};
