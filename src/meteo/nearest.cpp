// Nearest-station methods.
#include "meteo/nearest.h"

double NearestStationValue(int n, const double* stationX, const double* stationY,
                           const double* values, double stationNodata, double* scratch,
                           double x, double y) {
    double result = -stationNodata - 1.0;
    double best = kFarAway;
    for (int k = 1; k <= n; ++k) {
        if (!(values[k] >= -stationNodata)) continue;
        const double dx = stationX[k] - x;
        const double dy = stationY[k] - y;
        const double q = dx * dx + dy * dy;
        scratch[k] = q;
        if (q <= best) {
            result = values[k];
            best = q;
        }
    }
    return result;
}

double MoveByLapseRate(double v, double h, double e, const LapseParameters& p) {
    if (p.pTypeLapse && v == 0.0) return 0.0;
    const double a = p.lapseRate;
    if (!(p.inversionHeight > kNotGivenLimit)) return v + (e - h) * a;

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
                                const double* altitude, const double* values,
                                double stationNodata, double x, double y, double e,
                                const LapseParameters& p) {
    double result = -stationNodata - 1.0;
    double best = kFarAway;
    for (int k = 1; k <= n; ++k) {
        if (!(values[k] >= -stationNodata)) continue;
        const double dx = stationX[k] - x;
        const double dy = stationY[k] - y;
        const double q = dx * dx + dy * dy;
        if (q < best) {
            result = MoveByLapseRate(values[k], altitude[k], e, p);
            best = q;
        }
    }
    return result;
}
