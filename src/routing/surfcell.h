#pragma once
// The grid-level kernel of surface routing: water on the surface of every cell
// moves to its eight neighbours in sub steps whose length follows the flow
// velocities; water that reaches a river cell leaves the surface there.
//
// The kernel works on its own copy of the cells (SurfaceField), so that it can
// run and be tested without the memory-grid table; surfaceroutingclass fills
// the field from its grids and copies the results back.
//
// Directions d = 1..8 are N, NE, E, SE, S, SW, W, NW; row 1 is the northern
// edge; a neighbour outside the grid or outside the model area does not exist.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/tracerops.h"

// Flow-path methods: which surface the directions look at, how many
// neighbours receive water, and the velocity law.
constexpr int32_t kPathGroundSeveral = 1;
constexpr int32_t kPathGroundOne = 2;
constexpr int32_t kPathWaterSeveral = 3;
constexpr int32_t kPathWaterOne = 4;
constexpr int32_t kPathSimple = 5;

// Cell classes of SlopeAndAspect.
constexpr int32_t kClassRiver = 1;
constexpr int32_t kClassInner = 2;
constexpr int32_t kClassEdge = 3;

// Cultivation types of a land use.
constexpr int32_t kCultivationConserving = 1;
constexpr int32_t kCultivationRows = 2;
constexpr int32_t kCultivationOther = 3;

// The block format's defaults of the surface-routing land-use values.
constexpr double kDefaultStrickler = 10.0;
constexpr double kDefaultDragHighRe = 1.5;
constexpr double kDefaultCropDistance = 0.3;
constexpr double kDefaultRoughA = 0.0198, kDefaultRoughB = 0.712, kDefaultRoughP = 0.142;

// Flow-resistance values of one cell's land use at the current date.
struct SurfaceRoughness {
    int32_t cultivation = kCultivationOther;
    double kst = kDefaultStrickler;
    double dragHighRe = kDefaultDragHighRe;
    double distX = kDefaultCropDistance, distY = kDefaultCropDistance;
    double coeffLow[3] = {kDefaultRoughA, kDefaultRoughB, kDefaultRoughP};
    double coeffHigh[3] = {kDefaultRoughA, kDefaultRoughB, kDefaultRoughP};
    double stemDiameter = 0.0;
    double residueCoverage = 0.0;
};

// An entry without surface-routing values (single-line land-use entries carry
// cultivation type 0 and roughness 0) takes the block format's defaults, so
// that its surface water moves like that of any "other" land use.
void CompleteRoughness(SurfaceRoughness& r);

// Settings of "[SurfaceRoutingModel]" that the kernel uses.
struct SurfaceSettings {
    int32_t method = kPathGroundSeveral;
    double maxErrorANL = 0.001;
    int32_t maxStepsANL = 10;
    double maxErrorVelocity = 0.001;
    int32_t maxStepsVelocity = 10;
    double minSubTimeStep = 1.0;
    double maxSubTimeStep = 60.0;
    double minCropFlowDepth = 0.0;
    double concentrationFactor = 1.0;
};

// Coefficient k of v = k * h^(2/3) * sqrt(S) for a land use, a velocity v
// (m/s), a flow depth h (m) and the root r of the slope.
double RoughnessCoefficient(const SurfaceRoughness& lu, const SurfaceSettings& set, double v,
                            double h, double r);

struct SurfaceField {
    // Sizes the field for rows x cols cells of size cell (m); every cell starts
    // outside the model area, dry, with the default land use.
    void Resize(int32_t rows, int32_t cols, double cell);
    size_t At(int32_t r, int32_t c) const {
        return static_cast<size_t>(r) * static_cast<size_t>(cols + 2) + static_cast<size_t>(c);
    }
    // A cell inside the grid that belongs to the model area.
    bool Counts(int32_t r, int32_t c) const {
        return r >= 1 && r <= rows && c >= 1 && c <= cols && valid[At(r, c)] != 0;
    }

    int32_t rows = 0, cols = 0;
    double cell = 1.0;          // cell size c, m
    double nodata = -9999.0;
    SurfaceSettings set;
    // per cell, indexed with At(r, c); a border of one cell all round
    std::vector<uint8_t> valid, river;
    std::vector<double> elevation, curvature, criticalShear;
    // The cell's relative area: the part of the cell inside the basin (1 for
    // a whole cell).  Its water is a depth over that part: a cell holds and
    // sends depth x area x c^2, and what it receives raises its depth by the
    // volume over the same area, so that every cell's water counts once.
    std::vector<double> area;
    std::vector<double> depth;       // water depth, m
    std::vector<double> storage;     // surface storage, mm
    std::vector<double> directflow;  // mm; water that reached a river cell
    std::vector<double> qin, qout;   // mm of the last sub step
    std::vector<SurfaceRoughness> roughness;
    std::vector<std::array<double, 9>> weight;     // [0] unchanged weights, [1..8]
    std::vector<std::array<double, 10>> velocity;  // [0] main direction, [1..8] m/s, [9] H
    std::vector<std::array<double, 9>> flux;       // [0] main flux, [1..8] m3/s
    std::vector<double> sendShare;                 // share of its fluxes a cell can give
    // Tracers 1..tracers (row 0 unused), per cell: the concentration of the
    // surface water, the tracer inflow of the last sub step and the tracer
    // that reached a river cell in the soil sub-step (both mm x concentration).
    int32_t tracers = 0;
    std::vector<std::vector<double>> conc, tracerIn, riverTracer;
    // The concentrations a sub step computes, kept apart until every cell has
    // taken its inflow at the neighbours' concentrations of the sub step's start.
    std::vector<std::vector<double>> concNext;
    // Sizes the tracer rows for count tracers (0..kMaxTracers), all 0.
    void SetTracerCount(int32_t count);
    // Set by worker threads when a weight, velocity or flux is not finite.
    std::atomic<bool> nonFinite{false};
};

// Slope (largest drop or degrees), aspect (degrees from north) and class.
void SlopeAndAspect(const SurfaceField& f, int32_t r, int32_t c, double& slope, double& aspect,
                    int32_t& cls);
// Weights of the eight neighbours, main direction and water-surface height.
void FlowDirectionWeights(SurfaceField& f, int32_t r, int32_t c, int32_t& cls, int32_t i,
                          double slope, double aspect);
// Velocities and fluxes towards the neighbours.
void CellFluxes(SurfaceField& f, int32_t r, int32_t c, int32_t i, int32_t refreshIndex);
// Shortest admissible sub step (s) over all cells, 1e36 when none limits it.
double MinSubStepLimit(const SurfaceField& f);
// Plan curvature of the elevation model; nodata windows take their neighbours' mean.
void ComputePlanCurvature(SurfaceField& f);

// The water left on the surface becomes the cells' storage and depth; the
// tracer that reached the river cells is counted anew.  The concentrations
// of the water (conc) are set by the caller.
void TakeSurfaceInput(SurfaceField& f);
// Concentration of the surface water taken over from the soil model: value
// is its direct-runoff tracer at the cell, a concentration for an
// evaporating tracer and an amount (mm x concentration) of the water mm
// otherwise.  A radioactive tracer (decayPerStep below 1) decays over the
// soil sub-step, one of subSteps per time step.
double SurfaceInputConcentration(double value, double water, bool evaporating,
                                 double decayPerStep, int32_t subSteps);
// Directions, velocities and fluxes of every cell (parallel over rows).
void SurfaceLimitRows(SurfaceField& f, int32_t i, int32_t refreshIndex);
// Moves the water of one sub step of dt seconds (parallel over rows).
void SurfaceRouteRows(SurfaceField& f, double dt);
// All sub steps of one soil sub-step of T seconds; returns their number.
int32_t RunSubSteps(SurfaceField& f, double T);
