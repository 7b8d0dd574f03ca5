#pragma once
// Finite-difference kernels of one soil column: hydraulic heads, interface
// conductivities and Darcy fluxes, the limiter that keeps the heads of two
// layers from crossing, the redistribution of water above saturation or
// below the residual content, the water balance with relaxation and the
// Picard iteration that repeats them.
#include "soil/soilcolumn.h"

// Flux between two layers of heads h_upper and h_lower through conductivity
// K; positive when the lower layer has the higher head (upward).
double DarcyFlux(double K, double hUpper, double hLower, double dzUpper, double dzLower);

// Deepest layer that can change in this iteration, from `start` extended
// downward over layers with river exchange.
int ActiveDepth(const SoilColumn& column, int start);

// Suctions and hydraulic heads of the layers; suction_start in iteration 0.
void UpdateConductivities(SoilColumn& column, int iteration);
// ksat_eff (in iteration 0, as it holds for the whole water step), flux[0],
// river exchange, interface conductivities with interflow and drains, then
// the limiter on every computed interface.  Sets the column's last_interface
// and last_layer for the rest of the iteration.
void ComputeFluxes(SoilColumn& column, int iteration);
// The accepted flux across the bottom of layer k; may scale interflow[k].
double LimitInterfaceFlux(SoilColumn& column, int k);
// Moves water the fluxes would put above saturation or below the residual
// content, in up to `passes` passes.  Returns true when its last pass found
// every layer within its bounds and changed no flux: theta_balance then
// holds the contents the fluxes give.
bool RedistributeExcess(SoilColumn& column, int passes);
// New water contents and relaxed iterate; returns the largest change.  With
// `balanced` the contents are taken from theta_balance (see above).
double UpdateWaterContent(SoilColumn& column, int iteration, bool balanced = false);
// Repeats the kernels until the contents settle; returns the iteration count
// and the last largest change in `change`.
int PicardIteration(SoilColumn& column, double& change);
