// Hydraulic and freezing functions of a soil: the lookup tables built from
// the van Genuchten/Mualem curves and the per-layer look-ups of the soil
// model (the three table look-ups are inline in soiltab.h).  The look-ups
// only read the entry and write into the caller's arrays, so they may run on
// many threads at once.
#include <cmath>

#include "tables/interp.h"
#include "tables/soiltab.h"

namespace {
// The fixed suctions of the hydraulic tables in m (indices 1..30).
constexpr double kTableSuctions[kHydraulicPoints + 1] = {
    0,    0,    0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05,
    0.07, 0.1,  0.15,   0.2,   0.3,   0.4,   0.6,   0.8,  1.2,  1.6,  2.6,
    3.45, 6.9,  20,     35,    50,    75,    100,   125,  150};
// Shift of the freezing-point depression beyond the derivative's peak.
constexpr double kPeakShift = 1.15;
// Conductivity used when the unfrozen one is not above 0.
constexpr double kTinyConductivity = 1e-23;
constexpr double kMinRelativeWater = 0.001;
// Temperature below which ice has its cold heat capacity.
constexpr double kIceColdTemperature = -20.0;
}  // namespace

double soil_class::EffectiveSaturation(int l, double s) const {
    return std::pow(1.0 / (1.0 + std::pow(alpha[l] * s, Par_n[l])), Par_m[l]);
}

double soil_class::RelativeConductivity(int l, double se) const {
    const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / Par_m[l]), Par_m[l]);
    return std::pow(se, Par_tau[l]) * inner * inner;
}

void soil_class::BuildHydraulicTables(int l) {
    // 1. Tables.
    theta_of_k[l] = new double[k_points + 1]();
    relk[l] = new double[k_points + 1]();
    theta_of_psi[l] = new double[psi_points + 1]();
    psi[l] = new double[psi_points + 1]();
    // 2. Ends: saturation and residual water content.
    const double ts = theta_sat[l], tr = theta_res[l];
    theta_of_psi[l][0] = theta_of_k[l][0] = theta_of_k[l][1] = ts;
    theta_of_psi[l][psi_points] = theta_of_k[l][k_points] = tr;
    // 3. Suctions.
    for (int i = 1; i <= psi_points && i <= kHydraulicPoints; ++i) psi[l][i] = kTableSuctions[i];
    // 4. Curve points.
    for (int i = 1; i <= psi_points - 1; ++i) {
        const double se = EffectiveSaturation(l, psi[l][i]);
        const double theta = tr + (ts - tr) * se;
        theta_of_psi[l][i] = theta;
        if (i < k_points) {
            theta_of_k[l][i] = theta;
            relk[l][i] = RelativeConductivity(l, se);
        }
    }
    // 5. No conductivity at the last point.
    relk[l][k_points] = 0;
    // 6. Segment indexes of the water-content tables for the look-ups.
    if (theta_psi_index.size() <= static_cast<size_t>(l)) {
        theta_psi_index.resize(l + 1);
        theta_k_index.resize(l + 1);
    }
    theta_psi_index[l].Build(theta_of_psi[l], psi_points);
    theta_k_index[l].Build(theta_of_k[l], psi_points);
}

void soil_class::BuildFreezingTables(int l, double x) {
    const int N = freeze_steps;
    const double delta = freeze_floor / N;
    double* lf = liquid_fraction[l];
    double* ld = liquid_derivative[l];
    double* fd = freezing_depression[l];
    const double a = alpha[l], n = Par_n[l], m = Par_m[l];
    // 1./2. Liquid fraction and its derivative; the derivative's first peak.
    lf[0] = 1;
    ld[0] = 0;
    double peak = 0, peakT = 0;
    for (int j = 1; j <= N; ++j) {
        const double T = j * delta;
        const double b = std::fabs(x * T * a);
        lf[j] = std::pow(1.0 / (1.0 + std::pow(std::fabs(x * T) * a, n)), m);
        ld[j] = std::pow(std::pow(b, n) + 1, -m - 1) * std::pow(b, n - 1) * (m * n * a * x);
        if (ld[j] > peak) {
            peak = ld[j];
            peakT = T;
        }
    }
    // 3./4. Per saturation level: the cold-side crossing and its shift.
    const double c = kPeakShift - 1;
    for (int s = 0; s <= N; ++s) {
        const double level = (static_cast<double>(s) / N) * peak;
        double crossing = N * delta;
        if (ld[N] < level) {
            crossing = delta;
            for (int k = N - 1; k >= 1; --k)
                if (ld[k] >= level) {
                    const double f = (level - ld[k + 1]) / (ld[k] - ld[k + 1]);
                    crossing = f * k * delta + (1 - f) * (k + 1) * delta;
                    break;
                }
        }
        if (crossing >= peakT) fd[s] = 0;
        else if (crossing < (kPeakShift + c) * peakT) fd[s] = crossing - kPeakShift * peakT;
        else fd[s] = crossing - ((crossing - peakT) * c / (peakT * 2 * c) + 1) * peakT;
    }
}

double soil_class::FreezingPointOfLayer(int l, double s) const {
    const int N = freeze_steps;
    const double* fd = freezing_depression[l];
    const double p = N * s;
    if (!(p > -1)) return std::fabs(fd[0]);
    if (p >= N) return std::fabs(fd[N]);
    const int k = static_cast<int>(p);
    return std::fabs(fd[k + 1] * (p - k) + fd[k] * (1 - (p - k)));
}

namespace {
// Interpolated value of a freezing table at temperature Tx (below 0).
double FreezingTableAt(const double* table, int N, double floor, double Tx) {
    const double p = Tx * N / floor;
    int j = static_cast<int>(p);
    const double f = p - j;
    if (j >= N) j = N - 1;
    return table[j + 1] * f + table[j] * (1 - f);
}
}  // namespace

void soil_class::LiquidWaterFraction(double* out, const double* T, const double* theta) const {
    if (!T) return;
    for (int i = 1; i <= layer_count; ++i) {
        if (T[i] > 0) { out[i] = 1; continue; }
        if (T[i] <= freeze_floor) { out[i] = 0; continue; }
        const double s = (theta[i] - theta_res[i]) / (theta_sat[i] - theta_res[i]);
        const double Tx = T[i] + FreezingPointOfLayer(i, s);
        out[i] = Tx >= 0 ? 1 : FreezingTableAt(liquid_fraction[i], freeze_steps, freeze_floor, Tx);
    }
}

void soil_class::LiquidWaterDerivative(double* out, const double* T, const double* theta) const {
    if (!T) return;
    for (int i = 1; i <= layer_count; ++i) {
        if (T[i] > 0) { out[i] = 0; continue; }
        if (T[i] < freeze_floor) { out[i] = 0; continue; }
        const double s = (theta[i] - theta_res[i]) / (theta_sat[i] - theta_res[i]);
        const double Tx = T[i] + FreezingPointOfLayer(i, s);
        out[i] = Tx >= 0 ? 0
                         : FreezingTableAt(liquid_derivative[i], freeze_steps, freeze_floor, Tx);
    }
}

void soil_class::FrozenConductivity(double* out, const double* f, const double* theta,
                                    const double* thetaRef) const {
    for (int i = 1; i <= layer_count; ++i) {
        if (!f) { out[i] = ksat[i]; continue; }
        double e = theta[i] / thetaRef[i];
        if (!(e > 0)) e = kMinRelativeWater;
        if (e > 1) e = 1;
        const double w = theta[i] < 1 ? theta[i] : 1;
        double K = RelKFromTheta(i, w, w) * ksat[i];
        if (!(K > 0)) K = kTinyConductivity;
        const double ice = (1 - f[i]) * e;
        out[i] = std::exp(std::log(K) * (1 - ice) + ice * ln_KMinFrozenSoil);
    }
}

void soil_class::ComputeLayerThermalValues(const double* T, double* out, const double* f,
                                           const double* added, const double* theta, double rho,
                                           double cw, double ci0, double ci20) const {
    for (int i = 1; i <= layer_count; ++i) {
        double ci;
        if (T[i] >= 0) ci = ci0;
        else if (T[i] < kIceColdTemperature) ci = ci20;
        else ci = (T[i] / -kIceColdTemperature + 1) * ci0 + (T[i] / kIceColdTemperature) * ci20;
        const double dry = (DryDensity && DryHeatCapacity) ? DryDensity[i] * DryHeatCapacity[i] : 0;
        out[i] = theta[i] * rho * (f[i] * cw + (1 - f[i]) * ci) + dry + added[i];
    }
}
