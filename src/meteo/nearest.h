#pragma once
// Nearest-station methods: the value of the nearest valid station (Thiessen
// polygons) and the same value moved to the cell's elevation by a lapse rate.
// Station arrays are indexed 1..n; the kernels write only the scratch array.

// Values at or below this mark "not given" for an inversion height or an
// upper lapse rate.
constexpr double kNotGivenLimit = -9998.0;
constexpr double kNotGiven = -9999.0;
// Starting value of the nearest squared distance.
constexpr double kFarAway = 1e20;

// Lapse-rate parameters of the nearest station with elevation gradient.
struct LapseParameters {
    double lapseRate = 0.0;                // a: change per metre below the inversion
    double inversionHeight = kNotGiven;    // H; kNotGiven: no inversion
    double upperLapseRate = kNotGiven;     // b: change per metre above the inversion
    bool pTypeLapse = false;               // a station value of exactly 0 stays 0
};

// Value of the nearest valid station at (x, y); of stations at equal distance
// the later one wins.  scratch[k] receives the squared distance of every valid
// station.  Returns -N - 1 when no station is valid.
double NearestStationValue(int n, const double* stationX, const double* stationY,
                           const double* values, double stationNodata, double* scratch,
                           double x, double y);

// The nearest valid station's value moved from the station's altitude to the
// elevation e; of stations at equal distance the earlier one wins.  Returns
// -N - 1 when no station is valid.
double NearestStationLapseValue(int n, const double* stationX, const double* stationY,
                                const double* altitude, const double* values,
                                double stationNodata, double x, double y, double e,
                                const LapseParameters& p);

// Moves a value v from the altitude h to the elevation e by the lapse rates.
double MoveByLapseRate(double v, double h, double e, const LapseParameters& p);
