#pragma once
// Elevation regression: a meteorological quantity as a piecewise linear
// function of elevation in up to three zones, optionally with a plane in x
// and y that takes the place of the first zone's intercept.  The coefficients
// come from a regression file row or are fitted to the station values of the
// step.  Station arrays are indexed 1..n (entry 0 not used).

// Number of coefficients of a regression row.
constexpr int kRegressionCoefficients = 11;
// Lapse rates at or below this limit are "not given".
constexpr double kRegressionLapseNotGivenLimit = -9998.0;
// A plane-fit determinant whose size is below this share of the product of
// its columns' sizes counts as singular (all stations on one line).
constexpr double kSingularShare = 1e-12;
// Stations needed for the plane fit: more than this.
constexpr int kPlaneMinStations = 3;

// One regression set.  intercept[k] and slope[k] are the lines of zones
// k = 1..3 (entry 0 not used); a coefficient below -N is missing.
struct RegressionSet {
    double intercept[4] = {0, 0, 0, 0};
    double slope[4] = {0, 0, 0, 0};
    double zoneTop1 = 0.0;  // lower bound of zone 2
    double zoneTop2 = 0.0;  // upper bound of zone 2
    double trend0 = 0.0, trendX = 0.0, trendY = 0.0;

    // The zone (1..3) of elevation e; the zone tops themselves belong to
    // zone 2.
    int Zone(double e) const { return e > zoneTop2 ? 3 : (e < zoneTop1 ? 1 : 2); }
    // Every coefficient set to the invalid marker.
    void SetMissing(double invalid);
    // The eleven coefficients in the order of a regression-file row.
    void FromRow(const double* c);
};

// Value of the set at (x, y) and elevation e; -N - 1 when the zone-1
// intercept is missing.  The plane applies when trend0 is valid and neither
// x nor y is the grid nodata value.
double RegressionSetValue(const RegressionSet& s, double stationNodata, double gridNodata,
                          double x, double y, double e);

// Parameters of the fit to the station values.
struct RegressionFitParameters {
    double lower = 0.0;       // L: lower inversion
    double upper = 0.0;       // U: upper inversion, above L
    double tolerance = 0.0;   // T
    double cluster = 0.0;     // C
    int overlap = 0;
    double lapseRate = -9999.0;  // slope above the upper inversion; not given at or below -9998
};

// Fits a set to the valid stations (value > -N) of one station file.
RegressionSet FitRegression(const RegressionFitParameters& p, int n, const double* altitude,
                            const double* x, const double* y, const double* values,
                            double stationNodata);

// a1 b2 c3 + b1 c2 a3 + c1 a2 b3 - a3 b2 c1 - b3 c2 a1 - a2 c3 b1 of the
// columns a, b, c (three entries each, from 0).
double Determinant3(const double* a, const double* b, const double* c);
