#pragma once
// Sinks and sources of one soil column and the groundwater boundary below
// it: root uptake and soil evaporation, interflow and drains, river
// exchange, base flow, the groundwater-table layer and the recharge.
#include "soil/soilcolumn.h"

// Root shares, stress reduction, uptake and soil evaporation of land-use
// layer l for the water step; returns the number of root layers.
int DistributeUptake(SoilColumn& column, int l, double transpirationRate, double evaporationRate);
// Root uptake and soil evaporation of every land-use layer (water step item
// 5): takes the water from the layers and books the real transpiration.
void RootUptakeAndEvaporation(SoilColumn& column);
// Base flow, negative base flow from below, the groundwater-table layer and
// the drainage of water above field capacity into base flow (item 6).
void BaseFlowAndTableLayer(SoilColumn& column);
// Interflow and drain outflow of layer j (inside ComputeFluxes).
void LateralOutflow(SoilColumn& column, int j);
// Exchange with the river of the cell (groundwater flow on); infiltration
// stays within the river's allowance for the column's sub-step.
void RiverExchange(SoilColumn& column);
// The rate (m3/s) at which the river would infiltrate into a column of n
// layers in state st with groundwater-table layer g, before any limit by
// what the river carries; 0 where the column does not take river water.
double RiverInfiltrationPotential(const soil_class& soil, int n, const ColumnSettings& settings,
                                  const ColumnForcing& forcing, const ColumnState& state, int g);
// New groundwater table elevation and the recharge of the step in mm.
double GroundwaterTableAndRecharge(SoilColumn& column);
// Storage term plus boundary terms of the recharge between the table
// elevations tableOld (layer gOld) and tableNew (layer gNew), in mm.
double GroundwaterRecharge(const SoilColumn& column, int gOld, int gNew, double tableOld,
                           double tableNew);
// Groundwater that irrigation may pump from a column of n layers whose
// groundwater table lies at elevation `table` in layer g: the water above
// field capacity below the table, from layer g down to layer n - 1, mm.
double PumpableGroundwater(const soil_class& soil, int n, int g, const double* theta,
                           const double* elevation, double table);
// Pumps up to `amount` mm from layers g .. n - 1, each down to field
// capacity; returns the amount pumped (mm).
double PumpGroundwater(const soil_class& soil, int n, int g, double* theta, double amount);
