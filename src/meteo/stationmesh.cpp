// Geometry of the station mesh.
#include "meteo/stationmesh.h"

#include <cmath>
#include <vector>

#include "meteo/idw.h"

namespace {

// Direction classes of 10 degrees over half a circle; the histogram keeps
// room for a full circle.
constexpr int kDirectionClasses = 18;
constexpr int kHistogramSize = 37;
constexpr int kHistogramScan = 36;
constexpr double kClassWidth = 10.0;
constexpr double kClassHalfWidth = 5.0;
// A last candidate that is closer by more than this factor replaces the
// accepted neighbour.
constexpr double kCandidateFactor = 1.01;
constexpr double kMinimumSlope = 0.001;

// Nearest neighbour of every station; a station does not take a neighbour
// that has already chosen it.
std::vector<int> NearestNeighbours(int n, const double* x, const double* y) {
    std::vector<int> neighbour(n + 1, 0);   // 0: not yet scanned
    for (int i = 1; i <= n; ++i) {
        neighbour[i] = kNoNeighbour;
        double best = kNoDistance;
        int lastCandidate = 0;
        double lastQ = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double dx = x[j] - x[i];
            const double dy = y[j] - y[i];
            const double q = dx * dx + dy * dy;
            if (neighbour[i] == kNoNeighbour || q < best) {
                lastCandidate = j;
                lastQ = q;
                if (neighbour[j] != i) {
                    neighbour[i] = j;
                    best = q;
                }
            }
        }
        if (best > 0.0 && lastCandidate > 0 && lastQ * kCandidateFactor < best) {
            neighbour[i] = lastCandidate;
        }
    }
    return neighbour;
}

}  // namespace

MeshAngle EstimateMeshAngle(int n, const double* x, const double* y) {
    // 1. Neighbours.
    const std::vector<int> neighbour = NearestNeighbours(n, x, y);

    // 2. Directions folded onto half a circle, counted in classes of 10 degrees.
    std::vector<double> degrees(n + 1, 0.0);
    std::vector<int> directionClass(n + 1, -1);
    double histogram[kHistogramSize] = {0.0};
    for (int i = 1; i <= n; ++i) {
        const int j = neighbour[i];
        if (j < 1) continue;   // no neighbour accepted: no direction
        double angle = std::atan2(y[j] - y[i], x[j] - x[i]);
        if (angle > kHalfPi) angle -= kPi;
        if (angle < -kHalfPi) angle += kPi;
        const double d = angle * 180.0 / kPi;
        const int c = static_cast<int>(
            std::fmod(static_cast<int>(std::fmod(d + 365.0, 360.0) / kClassWidth),
                      kDirectionClasses));
        degrees[i] = d;
        directionClass[i] = c;
        histogram[c] += 1.0;
    }

    // 3. Main class: the first class with the largest count.
    int mainClass = 0;
    for (int c = 1; c < kHistogramScan; ++c) {
        if (histogram[c] > histogram[mainClass]) mainClass = c;
    }

    // 4. Mean direction of the stations of the main class.
    double sum = 0.0;
    int counted = 0;
    for (int i = 1; i <= n; ++i) {
        if (directionClass[i] != mainClass) continue;
        double e = std::fmod(degrees[i] + 360.0, 180.0);
        if (mainClass == 0 && e > kClassHalfWidth) e -= 180.0;
        const double centre = mainClass * kClassWidth;
        if (e >= centre - kClassHalfWidth && e <= centre + kClassHalfWidth) {
            sum += e;
            ++counted;
        }
    }

    // 5. Slope and ratio.
    MeshAngle result;
    if (counted > 0) {
        double mean = sum / counted;
        if (mean > 45.0) mean -= 90.0;
        if (std::fabs(mean) > kMinimumSlope) {
            result.slopeDegrees = mean;
            result.ratio = kMeshRatio;
        }
    }
    return result;
}

MeanSpacing MeanStationSpacing(int n, const double* x, const double* y) {
    double sumEast = 0.0, sumNorth = 0.0;
    int countEast = 0, countNorth = 0;
    for (int i = 1; i <= n; ++i) {
        double east = kNoDistance, north = kNoDistance;
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double dx = x[j] - x[i];
            const double dy = y[j] - y[i];
            const double d = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(dy) > std::fabs(dx)) {
                if (dy > 0.0 && (d < north || north < -1000.0)) north = d;
            } else {
                if (dx > 0.0 && (d < east || east < -1000.0)) east = d;
            }
        }
        if (east > -1000.0) { sumEast += east; ++countEast; }
        if (north > -1000.0) { sumNorth += north; ++countNorth; }
    }
    MeanSpacing result;
    if (countEast > 0) result.x = sumEast / countEast;
    if (countNorth > 0) result.y = sumNorth / countNorth;
    return result;
}

int FindStationInBox(int n, const double* stationX, const double* stationY, double x,
                     double y, double dxLow, double dxHigh, double dyLow, double dyHigh) {
    for (int k = 1; k <= n; ++k) {
        if (x + dxLow < stationX[k] && stationX[k] < x + dxHigh && y + dyLow < stationY[k] &&
            stationY[k] < y + dyHigh) {
            return k;
        }
    }
    return 0;
}

int AnyNonZero(const int* values, int n) {
    for (int k = 1; k <= n; ++k) {
        if (values[k] != 0) return 1;
    }
    return 0;
}
