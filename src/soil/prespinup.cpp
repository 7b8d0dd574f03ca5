// Temperature pre-SpinUp of the soil model, per cell.
#include "soil/prespinup.h"

#include <cmath>

#include "frame/diagstrm.h"
#include "soil/heatkernels.h"
#include "tables/interp.h"
#include "tables/soiltab.h"

namespace {
// Minutes of a year of 365 days.
constexpr double kMinutesPerYear = 525600;
constexpr double kDaysPerYear = 365;
constexpr int64_t kHoursPerDay = 24;
// Depth that the reference layer of the TTOP estimate is taken from, m.
constexpr double kTopMetre = 1.0;
// The reference layer is a third of the way down the top metre.
constexpr int kReferenceDivisor = 3;
}  // namespace

const char* const kDegreeDayGridNames[kDegreeDayGridCount] = {
    "FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"};

bool IsDayEnd(int64_t hour, double minToIntEnd) {
    return hour + static_cast<int64_t>(minToIntEnd / 60) == kHoursPerDay;
}

bool PreSpinUpCounters::Step(int64_t hour, double minToIntEnd) {
    ++steps;
    ++steps_today;
    return IsDayEnd(hour, minToIntEnd);
}

void AccumulateDegreeDayCell(double air, bool dayEnd, int64_t stepsToday, double& daily,
                             double& annual, double& freezing, double& thawing) {
    daily += air;
    annual += air;
    if (!dayEnd) return;
    const double mean = stepsToday > 0 ? daily / stepsToday : 0.0;
    if (mean >= 0) thawing += mean;
    else freezing -= mean;
    daily = 0;
}

double PreSpinUpYears(int64_t steps, double dtMinutes) {
    return static_cast<double>(steps) * dtMinutes / kMinutesPerYear;
}

void ReportEmptyPreSpinUp(cDiagStream* diag) {
    if (!diag) return;
    *diag << "FATAL: pre-SpinUp of unsatzon_model ended without a single time step: no degree "
             "days and no mean air temperature to set the soil temperatures from!"
          << kEndEntry;
}

void PreSpinUpConductivities(const soil_class& s, int k, double theta, double lamWater,
                             double lamIce, double lamDry, double& thawed, double& frozen) {
    const double ts = s.theta_sat[k];
    const double e = theta + (1 - ts);
    const double p = (1 - ts) / e;
    const double air = (ts - theta) * kAirConductivity;
    const double matrix = std::pow(DryConductivity(s, k, lamDry), p) * e;
    thawed = matrix * std::pow(lamWater, theta / e) + air;
    frozen = matrix * std::pow(lamIce, theta / e) + air;
}

int TopMetreLayer(const soil_class& s, int layers, int& reference) {
    int m = 0;
    double depth = 0;
    while (m < layers && depth < kTopMetre) depth += s.thickness[++m];
    reference = m >= kReferenceDivisor ? m / kReferenceDivisor : 1;
    return m;
}

double PermafrostTopTemperature(const StartProfileCell& cell) {
    int r = 1;
    TopMetreLayer(*cell.soil, cell.layers, r);
    const double nf = cell.nf_freezing >= 0 ? cell.nf_freezing : cell.default_nf_freezing;
    const double nt = cell.nf_thawing >= 0 ? cell.nf_thawing : cell.default_nf_thawing;
    double thawed = 0, frozen = 0;
    PreSpinUpConductivities(*cell.soil, r, cell.theta[r], cell.lam_water, cell.lam_ice,
                            cell.lam_dry, thawed, frozen);
    return (thawed * nt * cell.thawing - nf * frozen * cell.freezing) /
           (frozen * cell.years * kDaysPerYear);
}

void StartTemperatureProfile(const StartProfileCell& cell, int64_t steps, double& annual,
                             double* T) {
    const soil_class& s = *cell.soil;
    const int n = cell.layers;
    const double* z = cell.heights;
    // 1. Mean annual air temperature.
    annual /= static_cast<double>(steps);
    const double Ta = annual;
    // 2.-5. Layer m and TTOP (from the reference layer).
    int reference = 1;
    const int m = TopMetreLayer(s, n, reference);
    const double ttop = PermafrostTopTemperature(cell);
    auto conductivity = [&](int k, bool thawedLayer) {
        double thawed = 0, frozen = 0;
        PreSpinUpConductivities(s, k, cell.theta[k], cell.lam_water, cell.lam_ice, cell.lam_dry,
                                thawed, frozen);
        return thawedLayer ? thawed : frozen;
    };
    // Height of a layer's temperature: the middle of the layer; level 0 is
    // the surface.
    auto height = [&](int k) { return k == 0 ? z[0] : (z[k - 1] + z[k]) / 2; };
    if (ttop < 0) {
        // 7. Permafrost: TTOP at layer m, the geothermal gradient below it,
        // a linear course up to the mean air temperature at the surface.
        T[m] = ttop;
        for (int k = m + 1; k <= n; ++k)
            T[k] = T[k - 1] + s.thickness[k] * cell.heat_flux / conductivity(k, T[k - 1] > 0);
        for (int k = m - 1; k >= 0; --k)
            T[k] = InterpolateTwoPoints(height(m), ttop, height(0), Ta, height(k));
        return;
    }
    // 8. No permafrost: the mean air temperature at the top, thawed below.
    T[1] = Ta;
    for (int k = 2; k <= n; ++k)
        T[k] = T[k - 1] + s.thickness[k] * cell.heat_flux / conductivity(k, true);
}
