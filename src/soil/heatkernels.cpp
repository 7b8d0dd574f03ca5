// Kernels of one heat step of one soil column.
#include "soil/heatkernels.h"

#include <algorithm>
#include <cmath>

#include "tables/soiltab.h"

namespace {
// A layer this close to saturation (m3/m3) has no air in its pores.
constexpr double kNearlySaturated = 0.01;
// Liquid fractions from here on count as unfrozen: the ice factor drops out.
constexpr double kUnfrozen = 0.99;
}  // namespace

double DryConductivity(const soil_class& soil, int k, double lamDry) {
    return soil.DryThermalConduct ? soil.DryThermalConduct[k] : lamDry;
}

void ConductivityTable::Fill(const soil_class* table, int entries, double lamWater,
                             double lamDry) {
    dry_.assign(entries + 1, {});
    wet_.assign(entries + 1, {});
    for (int s = 1; s <= entries; ++s) {
        const soil_class& soil = table[s];
        if (!soil.theta_sat) continue;
        dry_[s].assign(soil.layer_count + 1, 0.0);
        wet_[s].assign(soil.layer_count + 1, 0.0);
        for (int k = 1; k <= soil.layer_count; ++k) {
            dry_[s][k] = std::pow(DryConductivity(soil, k, lamDry), 1 - soil.theta_sat[k]);
            wet_[s][k] = std::pow(lamWater, soil.theta_sat[k]);
        }
    }
}

void ThermalConductivity(double* lambda, const soil_class& soil, const double* dryPow,
                         const double* wetPow, const double* fl, const double* theta,
                         double lamWater, double lamIce, double lamDry, int n) {
    for (int k = 1; k <= n; ++k) {
        const double ts = soil.theta_sat[k];
        const double th = theta[k];
        const double f = fl[k];
        const double dry = DryConductivity(soil, k, lamDry);
        if (ts - th < kNearlySaturated) {
            // 1./2. Saturated: dry matrix, water and ice in the pores.
            const double K1 = dryPow ? dryPow[k] : std::pow(dry, 1 - ts);
            if (f < kUnfrozen)
                lambda[k] = K1 * std::pow(lamWater, f * th) * std::pow(lamIce, (1 - f) * th);
            else
                lambda[k] = K1 * (wetPow ? wetPow[k] : std::pow(lamWater, ts));
            continue;
        }
        // 3. Partly filled pores: the air part conducts on its own.
        const double e = th + (1 - ts);
        double l = std::pow(dry, (1 - ts) / e) * e * std::pow(lamWater, f * th / e);
        if (f < kUnfrozen) l *= std::pow(lamIce, (1 - f) * th / e);
        lambda[k] = (ts - th) * kAirConductivity + l;
    }
}

void LatentHeat(const double* theta, const double* thetaRes, double* D, double latentHeat,
                double rhoWater, int n) {
    for (int k = 1; k <= n; ++k) {
        const double freezable = theta[k] - thetaRes[k];
        D[k] = freezable > 0 ? latentHeat * rhoWater * freezable * D[k] : 0.0;
    }
}

void HeatFluxes(double* F, const double* lambda, const double* dz, const double* T, double Tlow,
                double Tair, double nf, int n) {
    F[0] = -2 * lambda[1] / dz[1] * (Tair * nf - T[1]);
    for (int k = 1; k < n; ++k) F[k] = lambda[k] / (-0.5 * (dz[k] + dz[k + 1])) * (T[k] - T[k + 1]);
    F[n] = -2 * lambda[n] / dz[n] * (T[n] - Tlow);
}

void TemperatureChange(double* dT, const double* F, const double* dz, const double* C,
                       double step, int n) {
    const double seconds = std::trunc(step);
    for (int k = 1; k <= n; ++k) dT[k] = seconds / (dz[k] * C[k]) * (F[k] - F[k - 1]);
}

void ApplyTemperatureChange(double* T, const double* R, const double* dT, const double* F,
                            bool limiter, double Tlow, double Tair, int n) {
    for (int k = n; k >= 1; --k) {
        T[k] += dT[k];
        if (!limiter) continue;
        const double above = k == 1 ? Tair : R[k - 1];
        const double below = k == n ? Tlow : R[k + 1];
        const bool upTop = F[k - 1] >= 0, upBottom = F[k] >= 0;
        if (upTop && upBottom) T[k] = std::fmin(T[k], below);            // heat rises through it
        else if (upTop) T[k] = std::fmax(T[k], std::fmin(above, below)); // loses heat both ways
        else if (upBottom) T[k] = std::fmin(T[k], std::fmax(above, below)); // gains both ways
        else T[k] = std::fmin(T[k], above);                              // heat sinks through it
    }
}

void SolveHeatImplicit(const double* lambda, const double* C, const double* dz, const double* T,
                       const ImplicitHeatInputs& in, double* a, double* b, double* c, double* d,
                       double* Tnew, int n) {
    const double h = 2 * in.step;
    auto g = [&](int k) { return in.step / (dz[k] * C[k]); };
    // 1. Conduction between the layer centres, to the air and to the boundary.
    for (int k = 1; k <= n; ++k) {
        a[k] = k >= 2 ? -lambda[k - 1] * h / ((dz[k - 1] + dz[k]) * dz[k] * C[k]) : 0.0;
        c[k] = k <= n - 1 ? -lambda[k] * h / ((dz[k] + dz[k + 1]) * dz[k] * C[k]) : 0.0;
    }
    double s1 = lambda[1] * h / (dz[1] * dz[1] * C[1]);
    double sn = lambda[n] * h / (dz[n] * dz[n] * C[n]);
    // 2. Temperature below the column: given, or set by the heat flux from below
    // (half a layer below the last layer's centre).
    const double E = in.flux_mode ? in.lower_flux * dz[n] / (2 * lambda[n]) + T[n] : in.lower;
    // 3./4. Water carries heat in the direction it flows (upwind): water
    // entering a layer brings the temperature of where it comes from, water
    // leaving takes the layer's own, so only inflows enter the coefficients.
    // Fluxes are positive upward; w[k] crosses the bottom of layer k, so
    // w[n] crosses the lower boundary and nothing beyond the column is read.
    std::fill_n(d, n + 1, 0.0);
    std::fill_n(b, n + 1, 0.0);
    double sourceTemperature = 0;
    if (in.advection) {
        const double* w = in.water;
        const double* m = in.source;
        sourceTemperature = in.snow ? 0.0 : in.air;
        for (int k = 1; k <= n; ++k) {
            const double gk = g(k) * kWaterHeatCapacity;
            // from above: across the surface (at the surface temperature) or
            // from layer k - 1
            if (w && w[k - 1] < 0) {
                if (k == 1) s1 += -w[0] * gk;
                else a[k] += w[k - 1] * gk;
            }
            // from below: from layer k + 1 or through the lower boundary at E
            if (w && w[k] > 0) {
                if (k == n) sn += w[n] * gk;
                else c[k] += -w[k] * gk;
            }
            // macropore water mixing into the layer
            if (m && m[k] > 0) {
                b[k] += m[k] * gk;
                d[k] += m[k] * gk * sourceTemperature;
            }
        }
    }
    for (int k = 1; k <= n; ++k) {
        double diag = 1 - a[k] - c[k];
        double rhs = T[k];
        if (k == 1) {
            diag += s1;
            rhs += in.air * in.nf * s1;
        }
        if (k == n) {
            diag += sn;
            rhs += sn * E;
        }
        b[k] += diag;
        d[k] += rhs;
    }
    // 5. Forward elimination and back substitution.
    for (int k = 2; k <= n; ++k) {
        const double q = a[k] / b[k - 1];
        b[k] -= c[k - 1] * q;
        d[k] -= q * d[k - 1];
    }
    Tnew[n] = d[n] / b[n];
    for (int k = n - 1; k >= 1; --k) Tnew[k] = (d[k] - c[k] * Tnew[k + 1]) / b[k];
}
