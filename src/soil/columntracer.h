#pragma once
// Dissolved tracers in one soil column: what the water of one water step
// carries into, through and out of the layers and the surface water.
//
// Values kept between steps (the tracer stack of the cell, levels 0..n):
// an evaporating tracer is kept as a concentration, a non-evaporating tracer
// as an amount per area (concentration x water depth in mm).  Inside a water
// step both kinds are moved as amounts, so every amount that leaves one place
// arrives at another or leaves the column through a named outflow: the column
// conserves tracer exactly, whatever the step length.
//
// The soil column calls the two hooks below once per water step when the
// driver has bound a ColumnTracers record to it (SoilColumn::tracers).
#include <vector>

class SoilColumn;

// How one tracer moves.
struct TracerKind {
    bool evaporating = false;     // moves with evaporation and transpiration too
    double max_conc = 0;          // highest concentration of water leaving a place
                                  // (non-evaporating tracer); none when not above 0
    double decay_substep = 1;     // share left after one model sub-step (1: stable)
};

// Tracer leaving the cell in one model sub-step: amounts (concentration x mm)
// and the water (mm) that carried them.
struct TracerFlows {
    double direct = 0, direct_water = 0;        // direct runoff
    double interflow = 0, interflow_water = 0;  // interflow (drains included)
    double base = 0, base_water = 0;            // base flow out of the column
    double river = 0, river_water = 0;          // exfiltration into the river
    // The value handed on: a concentration for an evaporating tracer (0 when
    // no water left), else the amount.
    static double Value(double amount, double water, bool evaporating) {
        if (!evaporating) return amount;
        return water > 0 ? amount / water : 0.0;
    }
};

// Tracer state and forcing of one cell, bound by the driver before the cell's
// sub-step; entries 1..count (entry 0 unused).
struct ColumnTracers {
    explicit ColumnTracers(int tracerCount, int layers);

    int count;
    std::vector<TracerKind> kind;
    std::vector<double*> value;        // the cell's column of the tracer stack, 0..n
    std::vector<double> input_conc;    // concentration of the water input
    // of the silting-up water (going to direct runoff, or joining the input
    // as the water surface routing left on the surface)
    std::vector<double> silting_conc;
    // set where a grid gives silting_conc; without one the silting-up water
    // that joins the input takes the input's concentration
    std::vector<unsigned char> silting_given;
    std::vector<double> river_conc;    // of the cell's river (river infiltration)
    std::vector<double*> gw_conc;      // aquifer concentration at the cell; null: none
    double aquifer_thickness = 0;      // "aquifer_thickness_1" at the cell (m)
    std::vector<TracerFlows> flows;    // results of the sub-step

    // Work values of the current water step.
    double pond_before = 0;            // ponded water at the start of the step, mm
    std::vector<double> mass, start_mass, up_mass;   // per layer, one tracer at a time
};

// Start of a water step, before any water moves: the sub-step's results are
// reset on the first step; with groundwater flow on the layers below the
// groundwater-table layer take the aquifer's concentration.
void TracerWaterStepBegin(SoilColumn& column, int waterStep);

// End of a water step, after the direct runoff is known (qD in m/s): the
// surface water takes the step's input, then every tracer moves with the
// step's water, the saturated zone mixes and radioactive tracers decay by
// one water step.
void TracerWaterStepEnd(SoilColumn& column, double qD);
