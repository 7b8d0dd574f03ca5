// Tracer transport through one soil column in one water step.
//
// The water step of the column changes the layers in two stages: before the
// Picard iteration macropores fill layers, roots and soil evaporation take
// water, water rises from below and the base-flow drain empties layers above
// field capacity; the iteration then moves water across the layer interfaces
// and out through interflow and the river.  The transport follows the same
// stages with amounts (concentration x mm of water), so each amount is taken
// from exactly one place and given to exactly one other place or outflow.
#include "soil/columntracer.h"

#include <algorithm>
#include <cmath>

#include "soil/soilcolumn.h"
#include "tables/soiltab.h"

namespace {

// Water (mm) below which a place holds no concentration of its own: the
// tracer stays where it is instead of leaving with a vanishing amount of water.
constexpr double kNoWater = 1e-12;

// Concentration of water holding an amount in a depth of water (mm), limited
// to max_conc for a non-evaporating tracer.
double Concentration(const TracerKind& kind, double amount, double water) {
    if (!(water > kNoWater)) return 0.0;
    const double conc = amount / water;
    if (!kind.evaporating && kind.max_conc > 0) return std::min(conc, kind.max_conc);
    return conc;
}

// An amount leaving with a depth of water, limited to max_conc x water for a
// non-evaporating tracer.
double Limited(const TracerKind& kind, double amount, double water) {
    if (!kind.evaporating && kind.max_conc > 0) return std::min(amount, kind.max_conc * water);
    return amount;
}

// Share of a pool of tracer that leaves with part of its water.
double Share(const TracerKind& kind, double pool, double part, double whole) {
    if (!(part > 0) || !(whole > kNoWater)) return 0.0;
    return Limited(kind, pool * std::min(1.0, part / whole), part);
}

}  // namespace

ColumnTracers::ColumnTracers(int tracerCount, int layers)
    : count(tracerCount),
      kind(static_cast<size_t>(tracerCount) + 1),
      value(static_cast<size_t>(tracerCount) + 1, nullptr),
      input_conc(static_cast<size_t>(tracerCount) + 1, 0.0),
      silting_conc(static_cast<size_t>(tracerCount) + 1, 0.0),
      silting_given(static_cast<size_t>(tracerCount) + 1, 0),
      river_conc(static_cast<size_t>(tracerCount) + 1, 0.0),
      gw_conc(static_cast<size_t>(tracerCount) + 1, nullptr),
      flows(static_cast<size_t>(tracerCount) + 1),
      mass(static_cast<size_t>(layers) + 1, 0.0),
      start_mass(static_cast<size_t>(layers) + 1, 0.0),
      up_mass(static_cast<size_t>(layers) + 2, 0.0) {}

void TracerWaterStepBegin(SoilColumn& w, int waterStep) {
    ColumnTracers& tr = *w.tracers;
    if (waterStep == 1)
        for (TracerFlows& f : tr.flows) f = TracerFlows();
    tr.pond_before = w.st->ponding_storage;
    if (!w.set->groundwater_flow) return;
    // Below the groundwater-table layer the column is the aquifer's water.
    const int g = std::min(std::max(static_cast<int>(w.st->groundwater_level), 1), w.n);
    const double* theta = w.st->theta;
    for (int t = 1; t <= tr.count; ++t) {
        if (!tr.gw_conc[t]) continue;
        const double gc = *tr.gw_conc[t];
        double* v = tr.value[t];
        for (int k = g + 1; k <= w.n; ++k)
            v[k] = tr.kind[t].evaporating ? gc : gc * theta[k] * w.soil->thickness[k] * 1000;
    }
}

void TracerWaterStepEnd(SoilColumn& w, double qD) {
    ColumnTracers& tr = *w.tracers;
    const ColumnForcing& in = *w.in;
    const ColumnSettings& set = *w.set;
    const soil_class& s = *w.soil;
    const int n = w.n;
    const double c = w.c;
    const double* flux = w.st->flux;
    const double* theta = w.st->theta;
    const bool ponding = in.max_ponding > 0;

    // 1. Water of the step at the surface (mm).  The input X and, where it
    //    stays at the surface, the silting-up water Y bring tracer; water
    //    pushed up from below (rise0) and returned by the soil (up) join it.
    const double X = in.input / set.substeps / w.water_steps;
    const double Y = in.silting_mode != 0 ? in.silting / w.water_steps : 0.0;
    const double joining = ponding || in.silting_mode == 2 ? Y : 0.0;
    const double added = X + joining;
    const double infiltration = flux[0] < 0 ? -flux[0] * c : 0.0;
    const double up = flux[0] > 0 ? flux[0] * c : 0.0;
    const double rise0 = w.rise_in[0] * c;
    const double siltDirect = w.silting;   // silting-up water going to direct runoff
    const double runoff = std::max(0.0, qD * c - siltDirect);
    const double pondAfter = ponding ? w.st->ponding_storage : 0.0;
    const double macro = w.macro_sum;
    const double surfaceWater = infiltration + macro + runoff + pondAfter;
    const double inputWater = std::max(0.0, surfaceWater - rise0 - up);

    for (int t = 1; t <= tr.count; ++t) {
        const TracerKind& kind = tr.kind[t];
        TracerFlows& fl = tr.flows[t];
        double* v = tr.value[t];
        double* gcp = set.groundwater_flow ? tr.gw_conc[t] : nullptr;
        const double gc = gcp ? *gcp : 0.0;
        const double cin = tr.input_conc[t];
        // the silting-up water that joins the input brings its own tracer
        // (the water surface routing left on the surface carries what it
        // was given upslope) where a grid gives its concentration
        const bool ownTracer = tr.silting_given[t] && joining > 0;
        const double addedMass = ownTracer ? cin * X + tr.silting_conc[t] * joining : cin * added;

        // 2. The surface water takes the input: an evaporating tracer's
        //    concentration mixes with the pond (or is the input's in cells
        //    without ponding); a non-evaporating tracer's amount grows.
        double pool, surfaceConc = 0;
        if (kind.evaporating) {
            const double P = ponding ? tr.pond_before : 0.0;
            const double total = P + added;
            const double addedConc = ownTracer ? addedMass / added : cin;
            surfaceConc = ponding ? (total > 0 ? (v[0] * P + addedMass) / total : 0.0) : addedConc;
            pool = surfaceConc * inputWater;
        } else {
            v[0] += addedMass;
            pool = v[0];
        }
        pool += gc * rise0;

        // 3. Macropore water takes its share of the surface pool first (it
        //    left the surface before the soil returned any water).
        const double macroMass = Share(kind, pool, macro, surfaceWater - up);
        pool -= macroMass;

        // 4. Changes ahead of the Picard iteration, per layer: macropore
        //    water in, evaporation and transpiration out (an evaporating
        //    tracer goes with them), water from below in, the base-flow drain
        //    out at the layer's concentration.
        for (int k = 1; k <= n; ++k) {
            const double dz = s.thickness[k];
            double water = w.theta_begin[k] * dz * 1000;
            double m = kind.evaporating ? v[k] * water : v[k];
            const double macroIn = w.macro_in[k] * c;
            if (macroIn > 0 && macro > 0) m += macroMass * std::min(1.0, macroIn / macro);
            water += macroIn;
            const double et = (w.uptake[k] + w.soil_evap[k]) * c;
            if (kind.evaporating) m -= Concentration(kind, m, water) * std::min(et, water);
            water -= et;
            const double rise = w.rise_in[k] * c;
            m += gc * rise;
            water += rise;
            const double drain = w.gw_drain[k] * c;
            if (drain > 0) {
                const double out = Limited(kind, Concentration(kind, m, water) * drain, drain);
                m -= out;
                fl.base += out;
                fl.base_water += drain;
            }
            tr.start_mass[k] = m;
        }

        // 5. The surface pool, with what the soil returned through its top,
        //    goes to infiltration, direct runoff and the pond in proportion
        //    to their water.
        double upMass = 0;
        if (up > 0)
            upMass = Limited(kind,
                             Concentration(kind, tr.start_mass[1],
                                           w.theta_start[1] * s.thickness[1] * 1000) * up,
                             up);
        pool += upMass;
        const double remainingWater = infiltration + runoff + pondAfter;
        const double infMass = Share(kind, pool, infiltration, remainingWater);
        const double runMass = Share(kind, pool, runoff, remainingWater);
        pool -= infMass + runMass;
        fl.direct += runMass + tr.silting_conc[t] * siltDirect;
        fl.direct_water += runoff + siltDirect;
        if (kind.evaporating) v[0] = pondAfter > kNoWater ? pool / pondAfter : surfaceConc;
        else v[0] = pool;

        // 6. The Picard stage, top down.  Water leaving a layer leaves at the
        //    layer's own concentration as far as the layer's start water
        //    serves it; the rest is water that has just come in from above
        //    and leaves at that water's concentration.
        std::fill(tr.up_mass.begin(), tr.up_mass.end(), 0.0);
        tr.up_mass[1] = upMass;
        double fromAbove = infMass, fromAboveWater = infiltration;
        for (int k = 1; k <= n; ++k) {
            const double dz = s.thickness[k];
            const double startWater = w.theta_start[k] * dz * 1000;
            double m = tr.start_mass[k] - tr.up_mass[k];   // rising out through the top
            const double own = Concentration(kind, tr.start_mass[k], startWater);
            // water rising from the layer below, at that layer's concentration
            if (k < n && flux[k] > 0) {
                const double rising = flux[k] * c;
                tr.up_mass[k + 1] = Limited(
                    kind,
                    Concentration(kind, tr.start_mass[k + 1],
                                  w.theta_start[k + 1] * s.thickness[k + 1] * 1000) * rising,
                    rising);
                m += tr.up_mass[k + 1];
            }
            const double down = flux[k] < 0 ? -flux[k] * c : 0.0;
            const double lateral = w.interflow[k] * c;
            const double toRiver = w.river_out[k] * c;
            const double outflow = down + lateral + toRiver;
            const double served =
                startWater > 0 && startWater < outflow ? startWater / outflow : 1.0;
            const double passing = fromAboveWater > kNoWater ? fromAbove / fromAboveWater : own;
            auto leaving = [&](double water) {
                return Limited(kind, water * (served * own + (1 - served) * passing), water);
            };
            const double downMass = leaving(down);
            const double lateralMass = leaving(lateral);
            const double riverMass = leaving(toRiver);
            const double gain = w.river_in[k] > 0 ? w.river_in[k] * c * tr.river_conc[t] : 0.0;
            m += fromAbove - downMass - lateralMass - riverMass + gain;
            tr.mass[k] = m;
            fl.interflow += lateralMass;
            fl.interflow_water += lateral;
            fl.river += riverMass;
            fl.river_water += toRiver;
            if (k == n) {
                // water leaving through the bottom of the column is base flow
                fl.base += downMass;
                fl.base_water += down;
            }
            fromAbove = downMass;
            fromAboveWater = down;
        }

        // 7. The saturated zone from the groundwater-table layer down mixes,
        //    with groundwater flow on together with the aquifer below.
        const int g = std::min(std::max(w.g, 1), n);
        double W = 0, M = 0;
        for (int k = g; k <= n; ++k) {
            W += theta[k] * s.thickness[k];
            M += tr.mass[k];
        }
        if (gcp) {
            const double A = tr.aquifer_thickness - (w.st->elevation[0] - w.st->elevation[n]);
            if (A > 0) {
                W += A * s.theta_sat[n];
                M += gc * s.theta_sat[n] * A * 1000;
            }
        }
        if (W > 0) {
            for (int k = g; k <= n; ++k) tr.mass[k] = M * theta[k] * s.thickness[k] / W;
            if (gcp) *gcp = M / W / 1000;
        }

        // 8. Values kept: concentrations or amounts.
        for (int k = 1; k <= n; ++k) {
            const double water = theta[k] * s.thickness[k] * 1000;
            v[k] = kind.evaporating ? (water > 0 ? tr.mass[k] / water : 0.0) : tr.mass[k];
        }

        // 9. Decay by one water step: the sub-step's factor shared evenly
        //    among its water steps, so a sub-step decays by the same share
        //    however many water steps it takes.
        if (kind.decay_substep < 1) {
            const double f = std::pow(kind.decay_substep, 1.0 / w.water_steps);
            for (int k = 0; k <= n; ++k) v[k] *= f;
        }
    }
}
