#pragma once
// Temperature pre-SpinUp of the soil model, per cell on plain values: the
// freezing and thawing degree-day sums of a pass over the input period, and
// the start profile of the soil temperatures derived from them (a
// temperature-at-the-top-of-permafrost estimate with a geothermal gradient).
// The soil model owns the grids, counts the steps and calls these per cell.
#include <cstdint>

class cDiagStream;
class soil_class;

// Code of the failed pass: heat transport off, no air temperature, or a
// pass without a single step.
constexpr int32_t kCodePreSpinUp = 1040;

// Grids of the pass, in the order they are created and registered.
enum DegreeDayGrid { kFreezingDegreeDays, kThawingDegreeDays, kDailyTemperature,
                     kAnnualTemperature, kDegreeDayGridCount };
extern const char* const kDegreeDayGridNames[kDegreeDayGridCount];

// The last step of a day: its hour plus the whole hours of the step-end
// shift (min_to_int_end / 60) is 24.
bool IsDayEnd(int64_t hour, double minToIntEnd);

// Step counters of the pass (changed on the main thread before the cells).
struct PreSpinUpCounters {
    int64_t steps = 0;        // all steps of the pass
    int64_t steps_today = 0;  // steps since the last day end
    // Counts one step; returns true when it ends a day.  Call DayDone after
    // the cells of a day-end step.
    bool Step(int64_t hour, double minToIntEnd);
    void DayDone() { steps_today = 0; }
};

// One pass step of one cell.  At a day end the day's mean air temperature
// goes to thawing (mean >= 0) or, negated, to freezing degree days.
void AccumulateDegreeDayCell(double air, bool dayEnd, int64_t stepsToday, double& daily,
                             double& annual, double& freezing, double& thawing);

// Years of the pass (365 days each).
double PreSpinUpYears(int64_t steps, double dtMinutes);

// "FATAL: ..." of a pass without a single step (nothing to average).
void ReportEmptyPreSpinUp(cDiagStream* diag);

// What the start profile of one cell needs.
struct StartProfileCell {
    const soil_class* soil = nullptr;
    int layers = 0;                  // n
    const double* theta = nullptr;   // water contents 1..n
    const double* heights = nullptr; // "geodetic_heads": layer boundaries 0..n (0 the surface)
    double freezing = 0;             // "FreezingDegreeDays"
    double thawing = 0;              // "thawingDegreeDays"
    double years = 0;                // PreSpinUpYears
    double nf_freezing = -1;         // the first land-use layer's nf_freezing (negative: none)
    double nf_thawing = -1;          // its nf_thawing (negative: none)
    double default_nf_freezing = 1;  // dTModNFactorFreezing
    double default_nf_thawing = 1;   // dTModNFactorThawing
    double lam_water = 0.5562;       // dTModLamWat
    double lam_ice = 2.33;           // dTModLamIce
    double lam_dry = 0.58;           // dTModLamDrySoil, for soils without a dry row
    double heat_flux = 0.06;         // heat flux from below, W/m2
};

// Heat flux from below where no "HeatFlux_Lower_Boundary_Condition" is given.
constexpr double kDefaultGeothermalFlux = 0.06;

// Thawed and frozen conductivity of layer k at water content theta.
void PreSpinUpConductivities(const soil_class& soil, int k, double theta, double lamWater,
                             double lamIce, double lamDry, double& thawed, double& frozen);

// Layer m (the last layer of the top metre) and the reference layer r.
int TopMetreLayer(const soil_class& soil, int layers, int& reference);

// Temperature at the top of the permafrost (TTOP).
double PermafrostTopTemperature(const StartProfileCell& cell);

// Turns the cell's annual sum into the mean annual air temperature
// (annual /= steps) and sets the soil temperatures T[0..n] of the cell.
// Each layer's temperature belongs to the middle of the layer.
void StartTemperatureProfile(const StartProfileCell& cell, int64_t steps, double& annual,
                             double* T);
