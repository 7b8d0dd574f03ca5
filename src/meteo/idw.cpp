// Inverse distance weighting and the rotated frame of the anisotropy.
#include "meteo/idw.h"

#include <cmath>
#include <cstring>

int IdwWeightModeOf(double weight) { return static_cast<int>(std::floor(kIdwModeScale * weight)); }

bool UsesSquaredDistance(double weight) { return IdwWeightModeOf(weight) == kIdwModeSquared; }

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
        theta = dy > 0.0 ? kFrameHalfPi : -kFrameHalfPi;
    }
    // 3. Turn back by the slope.
    xr = r * std::cos(theta - slope) + originX;
    yr = r * std::sin(theta - slope) + originY;
}

double InverseDistanceValue(const IdwParameters& p, int n, const double* stationX,
                            const double* stationY, const double* values, double* scratch, double x,
                            double y) {
    const double invalid = -p.stationNodata - 1.0;
    if (n <= 0) return invalid;

    // Weights of the valid stations within the search radius, and the
    // weighted sum of their values in station order.  A station at the cell
    // itself gets distance 1, not an infinite weight.
    double weightSum = 0.0;
    double valueSum = 0.0;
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
        if (w > 0.0) valueSum += w * values[k];
    }
    if (weightSum == 0.0) return invalid;
    return valueSum / weightSum;
}

bool WithinSearchRadius(const IdwParameters& p, double q) {
    // A station at the point itself has distance 1, as in the weights.
    if (q <= 0.0) q = 1.0;
    if (p.mode == kIdwModeSquared) return q <= p.maxDistance;
    return std::sqrt(q) <= p.maxDistance;
}

namespace {

// Squared distance of station k from (x, y) in the frame of the IDW.
inline double SquaredDistance(const IdwParameters& p, const double* stationX,
                              const double* stationY, int k, double x, double y) {
    const double dx = (stationX[k] - x) * p.xFactor;
    const double dy = stationY[k] - y;
    return dx * dx + dy * dy;
}

}  // namespace

bool AnyStationWithinRadius(const IdwParameters& p, int n, const double* stationX,
                            const double* stationY, double x, double y) {
    for (int k = 1; k <= n; ++k)
        if (WithinSearchRadius(p, SquaredDistance(p, stationX, stationY, k, x, y))) return true;
    return false;
}

double NearestValidStationsValue(const IdwParameters& p, int n, const double* stationX,
                                 const double* stationY, const double* values, double x,
                                 double y) {
    // 1. The smallest distance of a valid station.
    double nearest = -1.0;
    for (int k = 1; k <= n; ++k) {
        if (!(values[k] >= -p.stationNodata)) continue;
        const double q = SquaredDistance(p, stationX, stationY, k, x, y);
        if (nearest < 0.0 || q < nearest) nearest = q;
    }
    if (nearest < 0.0) return -p.stationNodata - 1.0;
    // 2. The mean of the valid stations at that distance, in station order.
    double sum = 0.0;
    int count = 0;
    for (int k = 1; k <= n; ++k) {
        if (!(values[k] >= -p.stationNodata)) continue;
        if (SquaredDistance(p, stationX, stationY, k, x, y) != nearest) continue;
        sum += values[k];
        ++count;
    }
    return sum / count;
}

namespace {

// Points computed side by side.
constexpr int kRunWidth = 4;
typedef double RunVector __attribute__((vector_size(kRunWidth * sizeof(double))));
// Comparisons give masks of all ones or zeros per element; "mask & value"
// keeps the value where the mask is set and gives +0 elsewhere.
typedef long long RunMask __attribute__((vector_size(kRunWidth * sizeof(double))));

}  // namespace

// Built for AVX2 processors as well (same operations, no fused multiply-add,
// so the results do not depend on the processor); the loader picks the build.
__attribute__((target_clones("avx2", "default"))) void InverseDistanceSquaredRun(
    const IdwParameters& p, int n, const double* stationX, const double* stationY,
    const double* values, const double* x, const double* y, int count, double* out) {
    const double invalid = -p.stationNodata - 1.0;
    int i = 0;
    for (; i + kRunWidth <= count; i += kRunWidth) {
        RunVector px, py;
        std::memcpy(&px, x + i, sizeof px);
        std::memcpy(&py, y + i, sizeof py);
        RunVector weightSum = {};
        RunVector valueSum = {};
        const RunVector one = RunVector{} + 1.0;
        for (int k = 0; k < n; ++k) {
            const RunVector dx = (stationX[k] - px) * p.xFactor;
            const RunVector dy = stationY[k] - py;
            RunVector q = dx * dx + dy * dy;
            // Distance 0 counts as 1 (0 + 1 is exact).
            q += reinterpret_cast<RunVector>((q == 0.0) & reinterpret_cast<RunMask>(one));
            // Stations beyond the radius get w = +0, which leaves both sums as
            // they are.
            const RunVector inverse = one / q;
            const RunVector w = reinterpret_cast<RunVector>((q <= p.maxDistance) &
                                                            reinterpret_cast<RunMask>(inverse));
            weightSum += w;
            valueSum += w * values[k];
        }
        for (int j = 0; j < kRunWidth; ++j) {
            out[i + j] = weightSum[j] == 0.0 ? invalid : valueSum[j] / weightSum[j];
        }
    }
    // The remaining points one at a time, with the same operations.
    for (; i < count; ++i) {
        double weightSum = 0.0, valueSum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double dx = (stationX[k] - x[i]) * p.xFactor;
            const double dy = stationY[k] - y[i];
            double q = dx * dx + dy * dy;
            if (q == 0.0) q = 1.0;
            if (!(q <= p.maxDistance)) continue;
            const double w = 1.0 / q;
            weightSum += w;
            if (w > 0.0) valueSum += w * values[k];
        }
        out[i] = weightSum == 0.0 ? invalid : valueSum / weightSum;
    }
}
