// Heat transport of one soil column through one model sub-step.
#include "soil/columnheat.h"

#include <algorithm>
#include <cmath>

#include "soil/heatkernels.h"
#include "tables/soiltab.h"

namespace {
// Share of the distance between air and top-layer temperature that one heat
// step may cover in the trial.
constexpr double kTrialShare = 0.25;
// Water steps below which the heat count is folded into them (methode 2).
constexpr int kFixedMethodHeatLimit = 2;
// Temperatures beyond this magnitude are not judged by the dump test.
constexpr double kDumpTemperatureRange = 50;
// A layer this far beyond all its neighbours is a local extreme.
constexpr double kDumpTemperatureSlack = 0.001;
}  // namespace

double SurfaceNFactor(const HeatForcing& in, const HeatSettings& set) {
    if (in.nf_date >= 0) return in.nf_date;
    if (in.air < 0) return in.nf_freezing >= 0 ? in.nf_freezing : set.nf_freezing;
    return in.nf_thawing >= 0 ? in.nf_thawing : set.nf_thawing;
}

void HeatProperties(SoilColumn& w, const double* T) {
    const soil_class& s = *w.soil;
    const HeatSettings& hs = w.set->heat;
    HeatWork& h = w.heat;
    const double* theta = w.st->theta;
    s.LiquidWaterFraction(h.liquid.data(), T, theta);
    ThermalConductivity(h.lambda.data(), s, h.dry_pow, h.wet_pow, h.liquid.data(), theta,
                        hs.lam_water, hs.lam_ice, hs.lam_dry, w.n);
    s.LiquidWaterDerivative(h.derivative.data(), T, theta);
    LatentHeat(theta, s.theta_res, h.derivative.data(), hs.latent_heat, hs.rho_water, w.n);
    s.ComputeLayerThermalValues(T, h.capacity.data(), h.liquid.data(), h.derivative.data(), theta,
                                hs.rho_water, hs.c_water, hs.c_ice0, hs.c_ice20);
}

int HeatStepCount(SoilColumn& w) {
    const HeatSettings& hs = w.set->heat;
    const HeatForcing& in = w.in->heat;
    HeatWork& h = w.heat;
    const double* T = w.st->temperature;
    // 1. A trial explicit step over the whole model time step.
    HeatProperties(w, T);
    h.nf = SurfaceNFactor(in, hs);
    const double whole = 60.0 * w.set->dt_minutes;
    HeatFluxes(h.flux.data(), h.lambda.data(), w.soil->thickness, T, in.lower, in.air, h.nf, w.n);
    TemperatureChange(h.change.data(), h.flux.data(), w.soil->thickness, h.capacity.data(), whole,
                      w.n);
    // Its application would only touch the working temperatures, which
    // start every heat step from the layer temperatures anyway.
    std::copy(T, T + w.n + 1, h.working.begin());
    // 2. The smallest count that keeps the step short enough.  A heat step
    // is at least one second long: shorter ones would be truncated to none.
    const double move = std::fabs(h.change[1]);
    const double gap = std::fabs(in.air - T[1]);
    const int most = std::max(1, static_cast<int>(std::floor(whole)));
    for (int n = 1; n < most; ++n) {
        const double step = whole / n;
        if (step > hs.longest_step) continue;
        if (step <= hs.shortest_step || move <= gap * kTrialShare * n) return n;
    }
    return most;
}

void CombineStepCounts(int methode, int& nw, int& nh, int& perWaterStep) {
    const int limit = methode == 3 ? 2 * nw : kFixedMethodHeatLimit;
    perWaterStep = 1;
    if (nw < 1) return;
    if (nh > limit) {
        nh = (nh / nw + 1) * nw;
        perWaterStep = nh / nw;
    } else if (nh > nw) {
        nw = nh;
    } else {
        nh = nw;
    }
}

void HeatStep(SoilColumn& w, double step) {
    const HeatSettings& hs = w.set->heat;
    const HeatForcing& in = w.in->heat;
    HeatWork& h = w.heat;
    double* T = w.st->temperature;
    const double* dz = w.soil->thickness;
    const int n = w.n;
    std::copy(T, T + n + 1, h.reference.begin());
    std::copy(T, T + n + 1, h.working.begin());
    HeatProperties(w, T);
    h.nf = SurfaceNFactor(in, hs);
    if (hs.method <= kLastExplicitHeatMethod) {
        // Explicit: fluxes of the present temperatures, limited change.
        HeatFluxes(h.flux.data(), h.lambda.data(), dz, T, in.lower, in.air, h.nf, n);
        TemperatureChange(h.change.data(), h.flux.data(), dz, h.capacity.data(), step, n);
        ApplyTemperatureChange(h.working.data(), h.reference.data(), h.change.data(), h.flux.data(),
                               true, in.lower, in.air, n);
        std::copy(h.working.begin() + 1, h.working.end(), T + 1);
        return;
    }
    ImplicitHeatInputs implicit;
    implicit.step = step;
    implicit.nf = h.nf;
    implicit.air = in.air;
    implicit.lower = in.lower;
    implicit.flux_mode = in.flux_mode;
    implicit.lower_flux = in.lower_flux;
    implicit.advection = hs.method >= kFirstAdvectiveHeatMethod;
    implicit.snow = w.in->snow_solid > 0;
    implicit.source = w.macro_in.data();
    implicit.water = w.st->flux;
    SolveHeatImplicit(h.lambda.data(), h.capacity.data(), dz, T, implicit, h.a.data(), h.b.data(),
                      h.c.data(), h.d.data(), h.fresh.data(), n);
    std::copy(h.fresh.begin() + 1, h.fresh.end(), T + 1);
}

void WaterStepHeat(SoilColumn& w) {
    const double* T = w.st->temperature;
    std::copy(T, T + w.n + 1, w.heat.step_start.begin());
    for (int i = 0; i < w.heat.per_water_step; ++i) HeatStep(w, w.heat.step);
}

double LayerFreezingTemperature(const soil_class& s, int k, double share) {
    const int steps = s.freeze_steps;
    const double* table = s.liquid_fraction[k];
    int m = 0;
    while (m < steps - 1 && table[m + 1] > share) ++m;
    return (m + 1) * s.freeze_floor / steps;
}

void ThawDepthOutputs(const SoilColumn& w, ColumnOutputs& out) {
    const soil_class& s = *w.soil;
    const double* T = w.st->temperature;
    const double share = w.set->heat.se_for_stat;
    const int n = w.n;
    // Walk the layer centres downward (depths positive downward).
    double top = 0, thaw = 0;
    double prevCentre = 0, prevT = 0, prevFreeze = 0;
    for (int k = 1; k <= n; ++k) {
        const double mid = top + s.thickness[k] / 2;
        const double Tf = LayerFreezingTemperature(s, k, share);
        // the temperature falls to freezing between layer k - 1 and layer k
        if (k > 1 && prevT > prevFreeze && T[k] <= prevFreeze)
            thaw = -(prevCentre + (prevT - prevFreeze) / (prevT - T[k]) * (mid - prevCentre));
        prevCentre = mid;
        prevT = T[k];
        prevFreeze = Tf;
        top += s.thickness[k];
    }
    // An unfrozen bottom layer over frozen ground thaws the whole profile.
    if (T[n] > prevFreeze && prevFreeze >= w.in->heat.lower) thaw = -top;
    out.thaw_depth = thaw;
    out.frozen_in_groundwater = 0;
    if (!w.set->groundwater_flow) return;
    double layerTop = 0;
    for (int k = 1; k <= n; ++k) {
        const bool frozen = T[k] <= LayerFreezingTemperature(s, k, share);
        if (k >= w.g && frozen && layerTop > -thaw) out.frozen_in_groundwater += s.thickness[k];
        layerTop += s.thickness[k];
    }
}

bool HeatLooksImplausible(const SoilColumn& w) {
    const double* T = w.st->temperature;
    const double* S = w.heat.step_start.data();
    const double surface = w.in->heat.air * w.heat.nf;
    for (int k = 1; k <= w.n - 1; ++k) {
        if (std::fabs(T[k]) > kDumpTemperatureRange) continue;
        const double others[6] = {S[k],
                                  S[k + 1],
                                  T[k + 1],
                                  k == 1 ? surface : S[k - 1],
                                  k == 1 ? surface : T[k - 1],
                                  k == 1 ? surface : T[k - 1]};
        bool above = true, below = true;
        for (double v : others) {
            above = above && T[k] > v + kDumpTemperatureSlack;
            below = below && T[k] < v - kDumpTemperatureSlack;
        }
        if (above || below) return true;
    }
    return false;
}
