// Inverse distance weighting and the rotated frame of the anisotropy.
#include "meteo/idw.h"

#include <cmath>

int IdwWeightModeOf(double weight) {
    return static_cast<int>(std::floor(kIdwModeScale * weight));
}

bool UsesSquaredDistance(double weight) {
    return IdwWeightModeOf(weight) == kIdwModeSquared;
}

void RotatedFrame::Rotate(double x, double y, double& xr, double& yr, double& r) const {
    // 1. Polar coordinates about the origin.
    const double dx = x - originX;
    const double dy = y - originY;
    r = std::sqrt(dx * dx + dy * dy);
    // 2. Direction; straight up or down when dx is 0.
    double theta;
    if (dx != 0.0) {
        theta = std::atan2(dy, dx);
    } else {
        theta = dy > 0.0 ? kHalfPi : -kHalfPi;
    }
    // 3. Turn back by the slope.
    xr = r * std::cos(theta - slope) + originX;
    yr = r * std::sin(theta - slope) + originY;
}

double InverseDistanceValue(const IdwParameters& p, int n, const double* stationX,
                            const double* stationY, const double* values, double* scratch,
                            double x, double y) {
    const double invalid = -p.stationNodata - 1.0;
    if (n <= 0) return invalid;

    // Weights of the valid stations within the search radius.  A station at
    // the cell itself gets distance 1, not an infinite weight.
    double weightSum = 0.0;
    for (int k = 1; k <= n; ++k) {
        scratch[k] = 0.0;
        if (!(values[k] >= -p.stationNodata)) continue;
        const double dx = (stationX[k] - x) * p.xFactor;
        const double dy = stationY[k] - y;
        double q = dx * dx + dy * dy;
        double w;
        if (p.mode == kIdwModeSquared) {
            if (q == 0.0) q = 1.0;
            if (!(q <= p.maxDistance)) continue;
            w = 1.0 / q;
        } else if (p.mode == kIdwModeLinear) {
            if (q == 0.0) q = 1.0;
            const double d = std::sqrt(q);
            if (!(d <= p.maxDistance)) continue;
            w = 1.0 / d;
        } else {
            if (q <= 0.0) q = 1.0;
            const double d = std::sqrt(q);
            if (!(d <= p.maxDistance)) continue;
            w = std::pow(d, -p.weight);
        }
        scratch[k] = w;
        weightSum += w;
    }
    if (weightSum == 0.0) return invalid;

    // Weighted mean of the counting stations.
    double valueSum = 0.0;
    for (int k = 1; k <= n; ++k) {
        if (scratch[k] > 0.0) valueSum += scratch[k] * values[k];
    }
    return valueSum / weightSum;
}
