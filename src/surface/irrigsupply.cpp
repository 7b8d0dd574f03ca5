// Allocation of the surface water available for irrigation to the
// subbasins' requests.
#include "surface/irrigsupply.h"

#include <algorithm>

namespace {

// km² x mm per minute of step in m³/s: a volume of A km² x D mm taken over a
// step of dt minutes is a flow of A x D / (dt x 0.06) m³/s.
constexpr double kKm2MmPerM3sMinute = 0.06;
// Least river request (mm) for which a supply ratio is formed.
constexpr double kMinRiverRequest = 1e-8;

// Takes a volume (km² x mm) out of a subbasin's river record: out of its
// flow in m³/s, and out of its depth, which is water over the subbasin's
// zone-grid area (the channel's hydraulic area may be another); a record
// that would turn negative becomes 0.
void TakeFromRiver(riverflowrecord& river, double volume, double stepMinutes) {
    const double km2 = river.subbasinkm2 > 0.0 ? river.subbasinkm2 : river.area;
    const double flow = river.flowm3s - volume / (stepMinutes * kKm2MmPerM3sMinute);
    const double depth = km2 > 0.0 ? river.flow_mm[0] - volume / km2 : 0.0;
    if (depth < 0.0 || flow < 0.0) {
        river.flowm3s = 0.0;
        river.flow_mm[0] = 0.0;
        return;
    }
    river.flowm3s = flow;
    river.flow_mm[0] = depth;
}

bool RoutedRiver(const riverflowrecord* rivers, int32_t s) {
    return rivers != nullptr && rivers[s].routing_no != 0;
}

}  // namespace

SurfaceWaterAllocation AllocateSurfaceWater(const zonestatrecord* records, int32_t zones,
                                            const double* reservoirDepth, double* riverDepth,
                                            const routingtarget& target,
                                            riverflowrecord* rivers, double stepMinutes) {
    SurfaceWaterAllocation a;
    a.request.assign(zones + 1, 0.0);
    a.reservoir.assign(zones + 1, 0.0);
    a.factor.assign(zones + 1, 1.0);

    // a. Mean requested depth of each subbasin and the part its reservoirs give.
    for (int32_t z = 1; z <= zones; ++z) {
        const double q = records[z].area > 0.0 ? records[z].sum / records[z].area : 0.0;
        a.request[z] = q;
        a.reservoir[z] = reservoirDepth[z] > 0.0 ? std::min(q, reservoirDepth[z]) : 0.0;
    }

    // b. River water in the routing order; what a subbasin takes is missing
    //    in the rivers of every subbasin downstream of it.
    const double totalArea = records[0].share;
    for (int32_t i = 1; i <= zones && target.tributaries; ++i) {
        const int32_t v = target.tributaries[i];
        if (v <= 0 || v > zones) continue;
        const double taken =
            std::max(0.0, std::min(riverDepth[v], a.request[v] - a.reservoir[v]));
        const double volume = totalArea * records[v].share * taken;
        if (RoutedRiver(rivers, v)) TakeFromRiver(rivers[v], volume, stepMinutes);
        // A chain longer than the subbasin count can only be a loop.
        int32_t w = target.downstream ? target.downstream[v] : 0;
        for (int32_t hops = 0; w > 0 && w <= zones && hops < zones; ++hops) {
            if (records[w].share > 0.0)
                riverDepth[w] = std::max(0.0, riverDepth[w] - records[v].share * taken /
                                                                  records[w].share);
            if (RoutedRiver(rivers, w)) TakeFromRiver(rivers[w], volume, stepMinutes);
            w = target.downstream[w];
        }
    }

    // c. River supply ratio, and the share of each request that is supplied:
    //    the reservoir part plus the ratio of the river part.
    for (int32_t z = 1; z <= zones; ++z) {
        const double q = a.request[z], o = a.reservoir[z];
        if (records[z].sum > 0.0 && q - o > kMinRiverRequest)
            riverDepth[z] = std::clamp(riverDepth[z] / (q - o), 0.0, 1.0);
        else
            riverDepth[z] = 1.0;
        if (riverDepth[z] < 1.0 || q > reservoirDepth[z]) a.reduced = true;
        a.factor[z] = q > 0.0 ? (o + riverDepth[z] * (q - o)) / q : 0.0;
    }
    return a;
}
