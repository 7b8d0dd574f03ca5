#pragma once
// Records of the heat transport of one soil column: the settings of
// "[heat_transfer]", what a cell receives for it, and the work arrays of one
// thread.  The operations are in columnheat.* and heatkernels.*.
#include <algorithm>
#include <vector>

class ConductivityTable;

// Settings of "[heat_transfer]", filled once at set-up; read only while the
// columns run.
struct HeatSettings {
    bool on = false;                  // heat_transfer_switch above 0
    int method = 0;                   // heat_transfer_method: <= 10 explicit, >= 11 implicit
    double lam_water = 0.5562;        // dTModLamWat
    double lam_ice = 2.33;            // dTModLamIce
    double lam_dry = 0.58;            // dTModLamDrySoil, for soils without a dry row
    double latent_heat = 334000;      // dTModLatHeat, J/kg
    double rho_water = 1000;          // dTModRhoWater
    double c_water = 4187;            // dTModCWater, J/(kg K)
    double c_ice0 = 2090;             // dTModCIce0
    double c_ice20 = 1940;            // dTModCIce20
    double shortest_step = 60;        // dTModShortestStep, s
    double longest_step = 1800;       // dTModLongestStep, s
    double nf_freezing = 1;           // dTModNFactorFreezing
    double nf_thawing = 1;            // dTModNFactorThawing
    double se_for_stat = 0.5;         // dTModSEForStat
    // Powers of the saturated conductivity per soil type; null computes them.
    const ConductivityTable* conductivity = nullptr;
};

// What a cell receives for its heat steps (read only).
struct HeatForcing {
    double air = 0;                   // "temperature"
    double lower = 0;                 // "T_Lower_Boundary_Condition"
    bool flux_mode = false;           // "HeatFlux_Lower_Boundary_Condition" exists
    double lower_flux = 0;            // its value at the cell, W/m2
    double nf_date = -1;              // the land use's n-factor at the date; negative: none
    double nf_freezing = -1;          // the land use's nf_freezing; negative: none
    double nf_thawing = -1;           // the land use's nf_thawing; negative: none
};

// Heat arrays of one thread, n + 1 entries each (layers 1..n).
struct HeatWork {
    std::vector<double> liquid;       // fl: liquid fraction of the water
    std::vector<double> working;      // T': working temperatures
    std::vector<double> reference;    // temperatures before the heat step
    std::vector<double> step_start;   // temperatures at the start of the water step
    std::vector<double> lambda, derivative, capacity, flux, change, fresh;
    std::vector<double> a, b, c, d;   // tridiagonal system of the implicit solver
    int heat_steps = 1;               // n_h of the sub-step
    int per_water_step = 1;           // heat steps per water step
    double step = 0;                  // heat step length, s
    double nf = 1;                    // n-factor of the last heat step
    // The cell's soil row of the conductivity table (null: computed on the spot).
    const double* dry_pow = nullptr;
    const double* wet_pow = nullptr;

    void Size(int layers) {
        for (auto* v : {&liquid, &working, &reference, &step_start, &lambda, &derivative, &capacity,
                        &flux, &change, &fresh, &a, &b, &c, &d})
            v->assign(layers + 1, 0.0);
        std::fill(liquid.begin(), liquid.end(), 1.0);
    }
};
