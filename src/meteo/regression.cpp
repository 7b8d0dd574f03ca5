// Elevation regression: evaluation and the fit to the station values.
#include "meteo/regression.h"

#include <cmath>
#include <initializer_list>

namespace {

// Elevation limits of the overlap search when no station lies below or above
// the lower inversion.
constexpr double kNoStationBelow = -1e8;
constexpr double kNoStationAbove = 1e9;

// Sums of one group of stations (elevation h, value v).
struct Group {
    int n = 0;
    double sumH = 0, sumV = 0, sumHV = 0, sumHH = 0;
    double lowest = 0, highest = 0;

    void Add(double h, double v) {
        if (n == 0 || h < lowest) lowest = h;
        if (n == 0 || h > highest) highest = h;
        ++n;
        sumH += h;
        sumV += v;
        sumHV += h * v;
        sumHH += h * h;
    }
    // The group becomes the one point of its means.
    void ToPoint() {
        const double meanH = sumH / n;
        const double meanV = sumV / n;
        n = 1;
        sumH = meanH;
        sumV = meanV;
        sumHH = meanH * meanH;
        sumHV = meanV * meanH;
        lowest = highest = meanH;
    }
    void Clear() { *this = Group(); }
};

// A straight line v = intercept + slope h.
struct Line {
    double intercept = 0;
    double slope = 0;
    double At(double h) const { return intercept + slope * h; }
};

// Least-squares line of a group of more than one station at different
// elevations; false when it cannot be fitted.
bool FitLine(const Group& g, Line& line) {
    if (g.n <= 1) return false;
    const double sxx = g.sumHH - g.sumH * g.sumH / g.n;
    if (sxx == 0.0) return false;
    line.slope = (g.sumHV - g.sumH * g.sumV / g.n) / sxx;
    line.intercept = (g.sumV - g.sumH * line.slope) / g.n;
    return true;
}

// The line through the point (h, v) and the other line's value at the
// elevation at.  When the point lies at that elevation itself, the line takes
// the other line's slope through the point.
Line JoinPoint(double h, double v, const Line& other, double at) {
    Line line;
    if (h == at) {
        line.slope = other.slope;
        line.intercept = v - line.slope * h;
    } else {
        line.slope = (other.At(at) - v) / (at - h);
        line.intercept = at * (other.slope - line.slope) + other.intercept;
    }
    return line;
}

double Norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

}  // namespace

void RegressionSet::SetMissing(double invalid) {
    for (int k = 1; k <= 3; ++k) intercept[k] = slope[k] = invalid;
    zoneTop1 = zoneTop2 = invalid;
    trend0 = trendX = trendY = invalid;
}

void RegressionSet::FromRow(const double* c) {
    intercept[1] = c[0];
    slope[1] = c[1];
    zoneTop1 = c[2];
    intercept[2] = c[3];
    slope[2] = c[4];
    zoneTop2 = c[5];
    intercept[3] = c[6];
    slope[3] = c[7];
    trend0 = c[8];
    trendX = c[9];
    trendY = c[10];
}

double RegressionSetValue(const RegressionSet& s, double stationNodata, double gridNodata,
                          double x, double y, double e) {
    // 1. A missing row.
    if (s.intercept[1] < -stationNodata) return -stationNodata - 1.0;
    // 2. The zone of the elevation.
    const int k = s.Zone(e);
    // 3. The plane replaces the zone-1 intercept.
    if (s.trend0 >= -stationNodata && x != gridNodata && y != gridNodata) {
        return s.trendX * x + s.trend0 + s.trendY * y - s.intercept[1] + s.intercept[k] +
               s.slope[k] * e;
    }
    // 4. Without a plane.
    return s.intercept[k] + s.slope[k] * e;
}

double Determinant3(const double* a, const double* b, const double* c) {
    return a[0] * b[1] * c[2] + b[0] * c[1] * a[2] + c[0] * a[1] * b[2] - a[2] * b[1] * c[0] -
           b[2] * c[1] * a[0] - a[1] * c[2] * b[0];
}

RegressionSet FitRegression(const RegressionFitParameters& p, int n, const double* altitude,
                            const double* x, const double* y, const double* values,
                            double stationNodata) {
    const double invalid = -stationNodata - 1.0;
    const double L = p.lower;
    auto valid = [&](int k) { return values[k] > -stationNodata; };

    // 1. Groups below and above the lower inversion.
    Group low, up;
    for (int k = 1; k <= n; ++k) {
        if (!valid(k)) continue;
        (altitude[k] <= L ? low : up).Add(altitude[k], values[k]);
    }

    // 2. Overlap: the station just below L may join the upper group, the one
    //    just above L the lower group.
    double below = kNoStationBelow, above = kNoStationAbove;
    for (int k = 1; k <= n; ++k) {
        const double h = altitude[k];
        if (h < L && h > below) below = h;
        if (h > L && h < above) above = h;
    }
    for (int k = 1; k <= n; ++k) {
        if (!valid(k)) continue;
        const double h = altitude[k];
        if (h == below && (p.overlap > 0 || up.n == 1)) up.Add(h, values[k]);
        if (h == above && (p.overlap > 0 || low.n == 1)) low.Add(h, values[k]);
    }

    // 3. Clusters: a group spread over less than C (or all at one elevation,
    //    which no line can be fitted to) becomes one point.
    for (Group* g : {&low, &up}) {
        if (g->n > 1 && (g->highest - g->lowest < p.cluster || g->highest == g->lowest)) {
            g->ToPoint();
        }
    }

    // 4. Two single points: close together they give one value, else one line.
    if (low.n == 1 && up.n == 1) {
        if (up.highest - low.lowest < p.cluster) {
            up.Clear();
        } else {
            Group both = low;
            both.Add(up.sumH, up.sumV);
            low = up = both;
        }
    }

    // 5. No station at all.
    RegressionSet s;
    if (low.n == 0 && up.n == 0) {
        s.SetMissing(invalid);
        return s;
    }

    // 6. Least squares per group.
    Line lowLine, upLine;
    const bool lowFitted = FitLine(low, lowLine);
    const bool upFitted = FitLine(up, upLine);
    if (!lowFitted) lowLine = Line{invalid, invalid};
    if (!upFitted) upLine = Line{invalid, invalid};

    // 7. A group of one station or none takes its line from the other group.
    if (low.n == 0 && up.n == 1) {
        lowLine = upLine = Line{up.sumV, 0.0};
    } else if (low.n == 0) {
        lowLine = upLine;
    } else if (low.n == 1 && up.n == 0) {
        lowLine = upLine = Line{low.sumV, 0.0};
    } else if (low.n == 1) {
        lowLine = JoinPoint(low.sumH, low.sumV, upLine, L);
    } else if (up.n == 0) {
        upLine = lowLine;
    } else if (up.n == 1) {
        upLine = JoinPoint(up.sumH, up.sumV, lowLine, L);
    }

    // 8. Zone bounds from the crossing of the two lines.
    double crossing = L;
    if (!(upLine.intercept <= -stationNodata) && lowLine.slope != upLine.slope) {
        crossing = (upLine.intercept - lowLine.intercept) / (lowLine.slope - upLine.slope);
    }
    s.zoneTop1 = 0.0;
    s.zoneTop2 = crossing;
    const bool outside = crossing < L - p.tolerance || crossing > p.upper + p.tolerance;
    if (outside) {
        s.zoneTop2 = p.upper;
        s.zoneTop1 = L;
    }
    if (outside && L > 0.0) {
        // Three zones joined at L and U.
        const double U = p.upper;
        s.intercept[3] = upLine.intercept;
        s.slope[3] = upLine.slope;
        s.slope[2] = (upLine.At(U) - lowLine.intercept - L * lowLine.slope) / (U - L);
        s.intercept[2] = L * (lowLine.slope - s.slope[2]) + lowLine.intercept;
        s.intercept[1] = lowLine.intercept;
        s.slope[1] = lowLine.slope;
    } else {
        // Two zones; zone 1 holds the lower line's value at elevation 0.
        s.intercept[3] = upLine.intercept;
        s.slope[3] = upLine.slope;
        s.intercept[2] = lowLine.intercept;
        s.slope[2] = lowLine.slope;
        s.intercept[1] = lowLine.intercept;
        s.slope[1] = 0.0;
    }

    // 9. A given lapse rate above the upper zone top, continuous at the top.
    if (p.lapseRate > kRegressionLapseNotGivenLimit) {
        s.intercept[3] = s.slope[3] * s.zoneTop2 + s.intercept[3] - p.lapseRate * s.zoneTop2;
        s.slope[3] = p.lapseRate;
    }

    // 10. Plane through the residuals.  The sums are taken about the mean
    //     position, which gives the same plane with far less cancellation
    //     for coordinates of hundreds of kilometres.
    s.trend0 = s.trendX = s.trendY = invalid;
    int m = 0;
    double meanX = 0, meanY = 0;
    for (int k = 1; k <= n; ++k) {
        if (!valid(k)) continue;
        ++m;
        meanX += x[k];
        meanY += y[k];
    }
    if (m <= kPlaneMinStations) return s;
    meanX /= m;
    meanY /= m;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sg = 0, sxg = 0, syg = 0;
    for (int k = 1; k <= n; ++k) {
        if (!valid(k)) continue;
        const double h = altitude[k];
        const int zone = h < s.zoneTop1 ? 1 : (h <= s.zoneTop2 ? 2 : 3);
        const double g = values[k] - (s.intercept[zone] + s.slope[zone] * h) + s.intercept[1];
        const double dx = x[k] - meanX;
        const double dy = y[k] - meanY;
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
        sg += g;
        sxg += dx * g;
        syg += dy * g;
    }
    const double A[3] = {static_cast<double>(m), sx, sy};
    const double B[3] = {sx, sxx, sxy};
    const double Cc[3] = {sy, sxy, syy};
    const double G[3] = {sg, sxg, syg};
    const double D = Determinant3(A, B, Cc);
    // All stations on one straight line: no plane.
    if (!(std::fabs(D) > kSingularShare * Norm3(A) * Norm3(B) * Norm3(Cc))) return s;
    s.trendX = Determinant3(A, G, Cc) / D;
    s.trendY = Determinant3(A, B, G) / D;
    s.trend0 = (sg - sx * s.trendX - sy * s.trendY) / m - meanX * s.trendX - meanY * s.trendY;
    return s;
}
