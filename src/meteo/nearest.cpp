// Nearest-station methods.
#include "meteo/nearest.h"

namespace {
// Index of the station with a valid value (not below -stationNodata) nearest
// to (x, y); 0 when none is nearer than kNearestStartDistance.  Of equally
// near stations the later one wins when laterWins, else the earlier.  The
// squared distance of every valid station goes to scratch when it is given.
int NearestValidStation(int n, const double* stationX, const double* stationY,
                        const double* values, double stationNodata, double x, double y,
                        bool laterWins, double* scratch) {
    int nearest = 0;
    double best = kNearestStartDistance;
    for (int k = 1; k <= n; ++k) {
        if (!(values[k] >= -stationNodata)) continue;
        const double dx = stationX[k] - x;
        const double dy = stationY[k] - y;
        const double q = dx * dx + dy * dy;
        if (scratch) scratch[k] = q;
        if (q < best || (laterWins && q == best)) {
            nearest = k;
            best = q;
        }
    }
    return nearest;
}

// The result when no station holds a valid value.
double NoStationValue(double stationNodata) { return -stationNodata - 1.0; }
}  // namespace

double NearestStationValue(int n, const double* stationX, const double* stationY,
                           const double* values, double stationNodata, double* scratch, double x,
                           double y) {
    const int k =
        NearestValidStation(n, stationX, stationY, values, stationNodata, x, y, true, scratch);
    return k > 0 ? values[k] : NoStationValue(stationNodata);
}

double MoveByLapseRate(double v, double h, double e, const LapseParameters& p) {
    if (p.pTypeLapse && v == 0.0) return 0.0;
    const double a = p.lapseRate;
    if (!(p.inversionHeight > kLapseNotGivenLimit)) return v + (e - h) * a;

    // Below the inversion height the lapse rate a holds, above it b.
    const double H = p.inversionHeight;
    const double b = p.upperLapseRate;
    if (h <= H) {
        if (e <= H) return v + (e - h) * a;
        return v + (H - h) * a + (e - H) * b;
    }
    if (e > H) return v + (e - h) * b;
    return v + (H - h) * b + (e - H) * a;
}

double NearestStationLapseValue(int n, const double* stationX, const double* stationY,
                                const double* altitude, const double* values, double stationNodata,
                                double x, double y, double e, const LapseParameters& p) {
    const int k =
        NearestValidStation(n, stationX, stationY, values, stationNodata, x, y, false, nullptr);
    return k > 0 ? MoveByLapseRate(values[k], altitude[k], e, p) : NoStationValue(stationNodata);
}
