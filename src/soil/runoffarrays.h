#pragma once
// The per-subbasin records through which runoff leaves the soil model:
// runoff arrays ((tracers + 1) rows of (subbasins + 1) doubles, row 0 water in
// mm per time step, rows 1..T tracer values), the flow-travel-time zones and
// the river exchange records that routing fills and the soil model adds its
// river infiltration to.  The soil model allocates and frees all of them; the
// other parts keep the pointers they are handed.
#include <cstddef>
#include <cstdint>
#include <vector>

// Most tracer values a river record carries (index 1..9 of flow_mm).
constexpr int32_t kRiverTracerSlots = 10;

// One subbasin's river state.
struct riverflowrecord {
    double flow_mm[kRiverTracerSlots];  // [0] river flow, mm per step; [1..T] tracer values
    double flowm3s;                     // river flow, m3/s
    double speed;                       // flow velocity, m/s
    double area;                        // area of the routing element, km2 (the channel's
                                        // hydraulics: flowm3s is flow_mm over it)
    double subbasinkm2;                 // area of routing's mm of this river, km2: the
                                        // zone-grid area of the catchment whose water the
                                        // river carries at the subbasin's outlet, so every
                                        // volume the soil and routing exchange uses it
    double infiltm3s;                   // river infiltration since routing filled the record,
                                        // m3/s as a mean over the time step
    double sum2;                        // second per-step sum (reset with infiltm3s)
    double storedm3;                    // water the river's channel held after the last
                                        // routing step, m3: the most the soil may take
                                        // from the river before the next
    int32_t routing_no;                 // routing description filling the record, 0 none
    int32_t element_no;                 // element within that description
};

// One flow-travel-time zone of one subbasin.
struct flowtimezone {
    double n;           // sum of the cell weights added to the zone
    double sx;          // water (or tracer amount) carried toward the outlet
    double zonenwert;   // zone number, 1 reaches the outlet in the current step
    double rel;         // share of the subbasin's cells in this zone
    double RelCellSum;  // relative cell areas whose water is counted in sx
};

// Flow-travel-time zones by [row 0..tracers][subbasin][zone], index 0 of the
// subbasins and zones unused.
using flowtimezones = std::vector<std::vector<std::vector<flowtimezone>>>;

// A zeroed runoff array of rows 0..tracers with subbasins + 1 values each;
// null when memory is short.  Freed with FreeRunoffArray.
double** NewRunoffArray(int32_t tracers, int32_t subbasins);
// Frees the rows, then the row array, and nulls the pointer.
void FreeRunoffArray(double**& array, int32_t tracers);
// Moves the water of every subbasin one zone nearer to the outlet: zone z
// takes the counts of zone z + 1 and the last zone is left empty.
inline void ShiftFlowTimeZones(flowtimezones& zones) {
    for (auto& tracerRow : zones)
        for (size_t s = 1; s < tracerRow.size(); s++) {
            std::vector<flowtimezone>& q = tracerRow[s];
            const size_t last = q.size() - 1;
            for (size_t z = 2; z <= last; z++) {
                q[z - 1].n = q[z].n;
                q[z - 1].sx = q[z].sx;
                q[z - 1].RelCellSum = q[z].RelCellSum;
            }
            q[last].n = q[last].sx = q[last].RelCellSum = 0;
        }
}
