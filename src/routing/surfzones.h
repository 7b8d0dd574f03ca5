#pragma once
// Flow-travel-time zones of surface routing: direct runoff (the water that
// reached river cells) and interflow travel to the subbasin outlet through a
// queue of zones shifted by one zone per time step, then pass one linear
// storage each; with the soil model's base flow they form Qg.
//
// Index [t][s][z]: t = 0 water, 1..T tracers; s = 1..N subbasins; z = 1..
// maxzeit[s], zone 1 reaching the outlet in the current step.
#include <cstdint>
#include <string>
#include <vector>

#include "soil/runoffarrays.h"

class cDiagStream;

// Codes of the zone set-up.
constexpr int32_t kSurfCodeZoneWithoutCells = 6;
constexpr int32_t kSurfCodeFirstZoneEmpty = 61;

// One valid cell as the zones see it.
struct SurfaceZoneCell {
    int32_t subbasin;   // 1..N
    double flowTime;    // "flow_times" value, time steps (1 without the grid)
    double weight;      // "RelCellArea" value, 1 without the grid
};

struct SurfaceZones {
    using ZoneArray = std::vector<std::vector<std::vector<flowtimezone>>>;
    int32_t subbasins = 0, tracers = 0;
    std::vector<double> maxzeit;
    ZoneArray QD, QI;

    // Zone of a cell with the given flow time: its integer part, but never
    // below 1 (a zone 0 would never drain) nor above the subbasin's last zone.
    int32_t ZoneOf(int32_t s, double flowTime) const;
};

// Builds the zones of N subbasins and T tracers.  Without flow times every
// subbasin has one zone; with them the shares per zone go to log (one line
// per subbasin, code[s] its subbasin code).  A subbasin without cells stops
// with code 6 (flowTimesName names the grid), one whose first zone has no
// cells with code 61; both messages go to diag.
void SetUpZones(SurfaceZones& zones, int32_t N, int32_t T, const std::vector<SurfaceZoneCell>& cells,
                bool haveFlowTimes, const std::vector<int32_t>& codes, const char* flowTimesName,
                cDiagStream* diag, std::string& log);
// Opening of a step: every queue moves one zone towards the outlet.
void ShiftZones(SurfaceZones& zones);
// Adds one cell's water of one soil sub-step (k sub-steps per step): direct
// runoff D (mm, river cells only) and interflow I (mm) with the cell's weight.
void AddCellWater(SurfaceZones& zones, int32_t s, int32_t z, double w, double D, double I,
                  bool river, int32_t k);
// Adds one cell's tracer t of one soil sub-step: cD is the concentration of
// its direct runoff D (river cells only), cI its interflow's tracer value, a
// concentration for an evaporating tracer and an amount (mm x
// concentration) otherwise.  The zone sums are amounts and their weights the
// water (D, I) that carried them, so that zone 1 yields the flow-weighted
// concentration of the step; unlike the water's sum the amount carries no
// sub-step factor, since its weight already adds up over the sub-steps.
void AddCellTracer(SurfaceZones& zones, int32_t t, int32_t s, int32_t z, double w, double D,
                   double I, double cD, double cI, bool river, bool evaporating);
// Step end: zone 1 leaves through the linear storages (constants in minutes,
// step dtMinutes) and Qg = QDd + QIi + QBb.  The tracer rows 1..T mix into
// the storages by the water they came with, and a tracer's Qg is the
// concentration of the mixed runoff (0 when there is no runoff).  QBb is the
// soil model's: its tracer rows hold amounts (mm x concentration).
void ZoneOutflow(SurfaceZones& zones, double dtMinutes, const double* kelsqd,
                 const double* kelsqi, double** QBb, double** QD, double** QI, double** QDd,
                 double** QIi, double** Qg);
