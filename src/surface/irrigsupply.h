#pragma once
// What irrigation exchanges with the soil model and the routing: the river
// state per subbasin (riverflow_table), the routing order of the subbasins
// (routing-target), the surface-water withdrawal records that routing takes
// out of its channels and reservoirs, and the allocation of the available
// surface water to the subbasins' requests.
#include <cstdint>
#include <vector>

#include "frame/zonestat.h"
#include "soil/runoffarrays.h"
#include "surface/routingtarget.h"

// The surface-water withdrawals of one step: per subbasin 1..count the
// accumulator record of the surface-water statistic ([0] cells, [1] sum of
// amount x relative cell area, [2] code, [3] area share, [4] sum of relative
// cell areas; record 0 the total area in its share).
struct irrigationwithdrawal {
    zonestatrecord* records;
    int32_t count;
};

// Result of the allocation of surface water in one step, per subbasin 1..Z.
struct SurfaceWaterAllocation {
    std::vector<double> request;     // q: mean requested depth, mm
    std::vector<double> reservoir;   // o: depth taken from reservoirs, mm
    std::vector<double> factor;      // share of the request that is supplied (0..1)
    bool reduced = false;            // some subbasin gets less than it asked for
};

// Shares the water available from reservoirs (reservoirDepth, R) and rivers
// (riverDepth, M; left holding the river supply ratio 0..1) among the
// subbasins' requests in the withdrawal records.  River water is taken in
// the routing order and lowers what the subbasins downstream can take and,
// where a routing element routes them, their river flow.
SurfaceWaterAllocation AllocateSurfaceWater(const zonestatrecord* records, int32_t zones,
                                            const double* reservoirDepth, double* riverDepth,
                                            const routingtarget& target,
                                            riverflowrecord* rivers, double stepMinutes);
