#pragma once
// Linear interpolation between two points, shared by the land-use time
// courses and the soil lookup tables.

// y1 (x2 - x)/(x2 - x1) + y2 (x - x1)/(x2 - x1); y1 when x1 equals x2.
inline double InterpolateTwoPoints(double x1, double y1, double x2, double y2, double x) {
    if (x1 == x2) return y1;
    return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}
