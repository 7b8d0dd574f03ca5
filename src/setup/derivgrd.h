#pragma once
// Terrain formulas of the derived static grids.

// Degrees per radian.
constexpr double kDegreesPerRadian = 57.29577951307855;

// Slope (degrees, 0 flat) and aspect (degrees clockwise from north the slope
// faces; 0 for a flat cell) of a cell from the elevations of its four direct
// neighbours.
void SlopeAndAspect(double north, double west, double east, double south, double cellsize,
                    double& slope, double& aspect);
