#pragma once
// The upper boundary of one soil column: the water input of a water step,
// snow runoff, the ponding storage, macropore infiltration, the infiltration
// capacity operation and the direct runoff after the Picard iteration.
#include "soil/soilcolumn.h"

// Water input of the water step: snow runoff, pond, silting-up water; sets
// the input and snow-runoff rates (items 1 and 3 of the water step).
void SurfaceInput(SoilColumn& column);
// Macropore infiltration of the step in mm: lowers the column's input rate
// by it and raises theta of the receiving layers (macro_in per layer).
double MacroporeInfiltration(SoilColumn& column);
// Macropore infiltration unless a lake cell or the lake parameter forbids it.
void MacroporeStep(SoilColumn& column);

// Infiltration capacity of an amount of water P (mm) over dt seconds.
// Returns the infiltration; excess receives P minus it.  layerIndex > 0
// with a clay-depth grid sets the depth range from the top of that layer.
struct InfiltrationResult {
    double infiltration = 0;
    double excess = 0;
};
InfiltrationResult Infiltration(SoilColumn& column, double P, double dt, int layerIndex,
                                bool hasClayGrid);

// Direct runoff and infiltration excess after the Picard iteration, with
// the ponding storage update; returns the direct-runoff rate (m/s) and sets
// excess and total infiltration in mm.
double SurfaceRunoff(SoilColumn& column, double& excess, double& infiltration);
