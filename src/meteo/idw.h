#pragma once
// Inverse distance weighting and the rotated frame of the anisotropy.
//
// The kernels work on one set of stations (arrays indexed 1..n, entry 0 not
// used) and only write the caller's scratch array, so that the per-cell loop
// can call them from many threads at once.

// Angles of the rotated frame.
constexpr double kFramePi = 3.14159265359;
constexpr double kFrameHalfPi = 1.570796326795;
constexpr double kFrameDegreesToRadians = 0.017453292519944444;

// Weight modes of inverse distance weighting: floor(1000 x weight).
constexpr int kIdwModeSquared = 2000;  // weights 1/d^2 on squared distances
constexpr int kIdwModeLinear = 1000;   // weights 1/d
constexpr double kIdwModeScale = 1000.0;

// The weight mode of an IDW exponent.
int IdwWeightModeOf(double weight);

// True when the exponent selects the mode on squared distances; the search
// radius is then held squared.  Both the control section and the kernel set-up
// use this one test, so the radius and the distances always match.
bool UsesSquaredDistance(double weight);

// Turns points about the grid's lower-left corner by the slope of the
// anisotropy's main axis (radians), so that the main axis becomes the x axis.
struct RotatedFrame {
    double originX = 0.0;
    double originY = 0.0;
    double slope = 0.0;

    // Rotated point (xr, yr) of (x, y) and its distance r from the origin.
    void Rotate(double x, double y, double& xr, double& yr, double& r) const;
};

// Parameters of one IDW interpolation.
struct IdwParameters {
    double weight = 2.0;         // the exponent
    int mode = kIdwModeSquared;  // IdwWeightModeOf(weight)
    double maxDistance = 0.0;    // search radius, squared in mode kIdwModeSquared
    double xFactor = 1.0;        // factor on x differences: the anisotropy ratio, or 1
    double stationNodata = 0.0;  // N: a value v is valid when v >= -N
};

// IDW of the valid stations 1..n at (x, y).  scratch (n + 1 doubles) receives
// the weight of every counting station, 0 for the others.  Returns the invalid
// marker -N - 1 when no valid station lies within the search radius.
double InverseDistanceValue(const IdwParameters& p, int n, const double* stationX,
                            const double* stationY, const double* values, double* scratch, double x,
                            double y);

// Whether a station at squared distance q (x differences already scaled by
// xFactor) lies within the search radius, as InverseDistanceValue counts it.
bool WithinSearchRadius(const IdwParameters& p, double q);

// Whether any station 1..n, valid or not, lies within the search radius of
// (x, y): a cell for which none does has no station by the geometry of the
// network, whatever the data.
bool AnyStationWithinRadius(const IdwParameters& p, int n, const double* stationX,
                            const double* stationY, double x, double y);

// The value of the nearest valid stations 1..n at (x, y), whatever the
// search radius: the mean of those at the smallest distance (in station
// order), measured as the IDW measures it.  The invalid marker when no
// station is valid.
double NearestValidStationsValue(const IdwParameters& p, int n, const double* stationX,
                                 const double* stationY, const double* values, double x,
                                 double y);

// IDW in mode kIdwModeSquared at count points (x[i], y[i]) from n stations
// given as compact arrays (valid stations only, indexed from 0, in station
// order).  Every point gets exactly the result of InverseDistanceValue: the
// same operations in the same order; only several points run side by side.
void InverseDistanceSquaredRun(const IdwParameters& p, int n, const double* stationX,
                               const double* stationY, const double* values, const double* x,
                               const double* y, int count, double* out);
