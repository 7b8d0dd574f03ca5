// Water input, ponding, macropores and direct runoff of one soil column.
#include "soil/columnbound.h"

#include <algorithm>
#include <cmath>

#include "tables/soiltab.h"

namespace {
// Snow storage (mm) above which part of the input runs off directly.
constexpr double kSnowRunoffStorage = 10.0;
// A lake cell with at least this much ponded water (mm) takes no macropore flow.
constexpr double kLakePond = 1.0;
// Infiltration depth range ends at most this deep (m), and a clay layer's
// range at least this far below the first layer.
constexpr double kInfiltrationDepth = 1.0;
constexpr double kBelowFirstLayer = 0.01;

// Lets the pond or the silting-up water meet the transpiration demand of
// the valid land-use layers, in order; returns what is left.
double MeetTranspiration(SoilColumn& w, double water) {
    for (int l = 1; l <= w.L && water > 0; ++l) {
        if (!w.in->landuse[l].valid) continue;
        const double take = std::min(water, w.transp_demand[l]);
        w.transp_real[l] += take;
        w.transp_demand[l] -= take;
        water -= take;
    }
    return water;
}
}  // namespace

void SurfaceInput(SoilColumn& w) {
    const ColumnForcing& in = *w.in;
    const int S = w.set->substeps, nw = w.water_steps;
    // 1. Input and silting-up water of the step.
    double X = in.input / S / nw;
    double sigma = in.silting_mode != 0 ? in.silting / nw : 0.0;
    // 2. Snow runoff.
    double W = 0;
    if (in.snow_solid > kSnowRunoffStorage && X > 0) {
        W = in.snow_runoff_share * X;
        X -= W;
    }
    // 3. Ponding cells gather all surface water in the pond, which first meets
    //    the transpiration demand.
    if (in.max_ponding > 0) {
        double pond = w.st->ponding_storage + sigma + W;
        pond = MeetTranspiration(w, pond);
        sigma = 0;
        X += pond;
        w.st->ponding_storage = X;
        w.pond_start = X;
        W = 0;
    } else if (in.silting_mode == 2) {
        X += MeetTranspiration(w, sigma);
        sigma = 0;
    }
    w.silting = sigma;
    // 4. Rates.
    w.snow_rate = W / w.c;
    w.input_rate = X / w.c;
}

double MacroporeInfiltration(SoilColumn& w) {
    const soil_class& s = *w.soil;
    double* theta = w.st->theta;
    const int n = w.n;
    const double c = w.c;
    // 1. Only an input above the threshold reaches the macropores.
    if (!(w.input_rate > s.PMacroThresh)) return 0;
    // 2. Capacities of the layers whose centre lies above MacroDepth.
    int e = 0;
    if (s.MacroDepth - s.thickness[1] / 2 > 0) {
        double top = 0;
        for (int i = 1; i <= n; ++i) {
            const double centre = top + s.thickness[i] / 2;
            w.macro_capacity[i] = s.MacroCapacity * std::pow(s.CapacityRedu, centre);
            e = i;
            top += s.thickness[i];
            if (!(i < n && top < s.MacroDepth - s.thickness[i + 1] / 2)) break;
        }
    }
    // 3. Fill from the deepest macropore layer upward.
    double f = std::min(s.MacroCapacity, w.input_rate - s.PMacroThresh);
    double placed = 0;
    for (int i = e; i >= 1 && f > 0; --i) {
        const double dz = s.thickness[i];
        const double room = (s.theta_sat[i] - theta[i]) * dz * 1000;
        if (room <= 0) continue;
        const double v = f * c;
        const double cap = w.macro_capacity[i];
        if (v > room && room < cap * c) {
            theta[i] = s.theta_sat[i];
            w.macro_in[i] = room / c;
            f -= room / c;
            placed += room;
        } else if (f <= cap) {
            theta[i] += v / (1000 * dz);
            w.macro_in[i] = v / c;
            placed += v;
            f = 0;
        } else {
            theta[i] += cap * c / (1000 * dz);
            w.macro_in[i] = cap;
            f -= cap;
            placed += cap * c;
        }
    }
    // 4. The input rate loses what the macropores took.
    w.input_rate -= placed / c;
    return placed;
}

void MacroporeStep(SoilColumn& w) {
    const int control = w.set->lake_flow_control;
    w.active = 1;
    w.macro_sum = 0;
    if (control != 0 && control != 1) return;
    if (control == 1 && w.in->lake_cell && w.st->ponding_storage >= kLakePond) return;
    w.macro_sum = MacroporeInfiltration(w);
}

InfiltrationResult Infiltration(SoilColumn& w, double P, double dt, int layerIndex, bool hasClayGrid) {
    const soil_class& s = *w.soil;
    InfiltrationResult r;
    // 1. Depth range.
    double d = -w.st->groundwater_distance;
    if (hasClayGrid && layerIndex > 0) {
        double top = 0;
        for (int k = 1; k < layerIndex && k <= w.n; ++k) top += s.thickness[k];
        d = std::max(top, s.thickness[1] + kBelowFirstLayer);
    }
    d = std::min(d, kInfiltrationDepth);
    // 2. Fillable storage from the mean relative saturation.
    const double m = DepthIntegral(s, w.st->theta, 0, 0, d, w.set->nodata);
    const int k2 = std::min(2, w.n);
    double o = std::max(0.0, (1 - m) * s.theta_sat[k2]);
    const double t = 1000 * o;
    const double capacity = dt * s.ksat[1];
    double& flag = w.st->infiltration_saturation;
    // 3. Green-Ampt-like capacity when the amount exceeds the conductive one.
    if (P > capacity && capacity > 0 && o > 0) {
        o *= s.suction;
        double v = 0, weight = 1;
        if (flag < 0.5) {
            v = o / P / (P / capacity - 1);
            if (v > 1) {
                r.infiltration = P;
                r.excess = 0;
                flag = 0;
                return r;
            }
            weight = 1 - v;
        }
        const double a = capacity * weight;
        const double Pv = P * v;
        double inf = a / 2 + std::sqrt(a * a / 4 + (2 * o + Pv) * a + Pv * Pv);
        inf = std::min(std::max(inf, 0.0), P);
        inf = std::min(inf, t);
        r.infiltration = inf;
        r.excess = P - inf;
        flag = 1;
        return r;
    }
    // 4. Otherwise the fillable storage limits the amount.
    if (t < P) {
        r.excess = P - t;
        r.infiltration = t;
        flag = 1;
    } else {
        r.infiltration = P;
        flag = 0;
    }
    return r;
}

double SurfaceRunoff(SoilColumn& w, double& excess, double& infiltration) {
    const double c = w.c;
    const double q0 = w.st->flux[0];
    const bool ponding = w.in->max_ponding > 0;
    // 1. Infiltration excess: the input not taken by the soil, and water the
    //    soil returned through its surface (q0 > 0).
    double e = (w.input_rate + q0 + w.snow_rate) * c;
    infiltration = q0 < 0 ? -q0 * c : 0.0;
    if (ponding) e -= w.pond_start - w.macro_sum;
    excess = std::max(e, 0.0);
    // 2./3. Direct runoff: the excess, water pushed up from below and the
    //    silting-up water.
    double qD = excess / c + w.rise_in[0] + w.silting / c;
    // 4. Ponding cells keep their surface water in the pond; only what lies
    //    above the pond's maximum after infiltration and macropores runs off,
    //    on a routed lake's cell to the lake's outlet instead.
    w.lake_overflow = 0;
    if (ponding) {
        const double pond = (w.rise_in[0] + w.input_rate + q0) * c;
        const double maximum = w.in->max_ponding;
        if (pond > maximum) {
            qD = (pond - maximum) / c;
            if (w.in->routed_lake) {
                w.lake_overflow = pond - maximum;
                qD = 0;
            }
            w.st->ponding_storage = maximum;
            excess = 0;
        } else {
            w.st->ponding_storage = pond;
            qD = 0;
        }
    }
    return qD;
}
