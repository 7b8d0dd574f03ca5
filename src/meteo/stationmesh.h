#pragma once
// Geometry of the station mesh: the main direction of a more or less regular
// mesh of stations, the mean station spacing along the axes of the rotated
// frame and the search for a station in a box.  Station arrays are indexed
// 1..n (entry 0 not used).

// Fraction of the mean spacing accepted as deviation in neighbour searches.
constexpr double kMeshTolerance = 0.25;
// Marks "no neighbour" / "no spacing".
constexpr int kNoNeighbour = -9999;
constexpr double kNoDistance = -9999.0;
// Anisotropy ratio that switches the rotated frame on for a turned mesh.
constexpr double kMeshRatio = 0.995;

// Main direction of the mesh: the slope in degrees (-45..45) and the ratio.
struct MeshAngle {
    double slopeDegrees = 0.0;
    double ratio = 1.0;
};

// Estimates the mesh angle from the direction of every station to its nearest
// neighbour.  A station for which no neighbour could be accepted contributes
// no direction.
MeshAngle EstimateMeshAngle(int n, const double* x, const double* y);

// Mean distance to the nearest station to the east and to the north.
struct MeanSpacing {
    double x = kNoDistance;
    double y = kNoDistance;
};

// Mean spacing of stations given in the rotated frame; kNoDistance along an
// axis where no station has such a neighbour.
MeanSpacing MeanStationSpacing(int n, const double* x, const double* y);

// The first station k (ascending) with x + dxLow < x[k] < x + dxHigh and
// y + dyLow < y[k] < y + dyHigh (all strict); 0 when there is none.
int FindStationInBox(int n, const double* stationX, const double* stationY, double x,
                     double y, double dxLow, double dxHigh, double dyLow, double dyHigh);

// 1 when any of the entries 1..n is not 0, else 0 (also for n <= 0).
int AnyNonZero(const int* values, int n);
