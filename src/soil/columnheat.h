#pragma once
// Heat transport of one soil column through one model sub-step: the trial
// step that sets the number of heat steps, its combination with the water
// steps, the heat steps of a water step (explicit or implicit), and the
// thaw depth of the column after the sub-step.
#include "soil/soilcolumn.h"

// n-factor of the surface temperature: the land use's value at the date, or
// its freezing/thawing value by the sign of the air temperature, or the
// section's defaults where the land use gives none.
double SurfaceNFactor(const HeatForcing& in, const HeatSettings& set);

// Liquid fraction, conductivity, latent heat and heat capacity of every
// layer at the temperatures T and the column's water contents.
void HeatProperties(SoilColumn& column, const double* T);

// Heat step count n_h from a trial explicit step over the whole model time
// step: the smallest n whose step 60 dt / n is not longer than the longest
// step and is at or below the shortest one or moves layer 1 by at most a
// quarter of its distance to the air temperature per step.  Leaves the
// liquid fractions of the present temperatures in the column.
int HeatStepCount(SoilColumn& column);

// Combines the water and heat step counts (methode 2 or 3); sets the heat
// steps per water step.
void CombineStepCounts(int methode, int& waterSteps, int& heatSteps, int& perWaterStep);

// One heat step of `step` seconds on the cell's temperatures.
void HeatStep(SoilColumn& column, double step);

// The heat steps of one water step (the column's per_water_step steps).
void WaterStepHeat(SoilColumn& column);

// Freezing temperature of layer k for the thaw-depth output: the first
// freezing-table temperature whose liquid fraction is not above `share`.
double LayerFreezingTemperature(const soil_class& soil, int k, double share);

// "ThawDepthTMod" and "frozenSoilInGroundwater" of the column.
void ThawDepthOutputs(const SoilColumn& column, ColumnOutputs& out);

// The "h_" test of the dump files: some layer 1..n-1 within +-50 degrees is
// a local extreme in space and time after the water step's heat steps.
bool HeatLooksImplausible(const SoilColumn& column);
