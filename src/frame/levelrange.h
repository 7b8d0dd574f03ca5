#pragma once
// The ranges of the grids that describe the land surface: elevations and
// every level measured like them (groundwater heads, fixed heads), slopes and
// aspects.  A cell outside them is a void or a nodata value the file does not
// declare (-32768, -3.4e38, 99999), not a landscape.
#include "frame/valuecheck.h"

// Metres above sea level: below the lowest land surface (the Dead Sea shore,
// -430 m) and above the highest summit (8849 m), with a margin for heads
// below the surface and for local datums.
constexpr double kLowestElevation = -1000.0;
constexpr double kHighestElevation = 9000.0;
constexpr ValueRange kLevelRange = ValueRange::Between(kLowestElevation, kHighestElevation);

// Slope angle in degrees from the horizontal, aspect in degrees of the compass.
constexpr double kSteepestSlope = 90.0;
constexpr double kCompassFullTurn = 360.0;
constexpr ValueRange kSlopeRange = ValueRange::Between(0.0, kSteepestSlope);
constexpr ValueRange kAspectRange = ValueRange::Between(0.0, kCompassFullTurn);
