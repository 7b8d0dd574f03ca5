// Root uptake, soil evaporation, interflow, drains, river exchange, base flow
// and the groundwater table of one soil column.
#include "soil/columnsinks.h"

#include <algorithm>
#include <cmath>

#include "tables/interp.h"
#include "tables/soiltab.h"

namespace {
// Margin of the root bottom below the root depth (m).
constexpr double kRootEdge = 1e-5;
// A lost stress share moves to the next layer until that one has tripled.
constexpr double kMaxShareGain = 2.0;
// Drains take twice the layer's conductive capacity over the spacing.
constexpr double kDrainFactor = 2.0;
// Saturated and unsaturated part of the table layer differ by more than this.
constexpr double kTableLayerContrast = 1e-4;
// Heads of the layer below suctions larger than this give no interflow (m).
constexpr double kInterflowSuction = 3.45;
constexpr double kMmPerM = 1000.0;
}  // namespace

int DistributeUptake(SoilColumn& w, int l, double rT, double e) {
    const soil_class& s = *w.soil;
    const ColumnLanduse& lu = w.in->landuse[l];
    const double* el = w.st->elevation;
    const double* theta = w.st->theta;
    const int n = w.n;
    // 1. Root shares from the weight function over the root zone.
    const double R = std::max(lu.root_depth, s.thickness[1]);
    const double A = el[0] - R - kRootEdge;
    double sum = 0;
    int m = 0;
    for (int i = 1; i <= n; ++i) {
        // A layer whose bottom lies at the root depth holds the root bottom;
        // the next layer would get an empty part.
        const bool whole = el[i] > A + kRootEdge;
        const double D = whole ? s.thickness[i] : el[i - 1] - A - kRootEdge;
        const double H = whole ? el[0] - el[i] - D / 2 : R - D / 2;
        const double weight = (1 - H / R) * (H * lu.RootDist / R + 1) * D / R;
        w.root_share[i] = std::max(0.0, weight);
        sum += w.root_share[i];
        m = i;
        if (!whole) break;
    }
    for (int i = 1; i <= m; ++i) w.root_share[i] = sum > 0 ? w.root_share[i] / sum : 0.0;
    for (int i = m + 1; i <= n; ++i) w.root_share[i] = 0;
    // 2. Stress reduction; a lost share moves one layer down or is lost.
    double lost = 0;
    for (int j = 1; j <= m; ++j) {
        double thetaDry = s.ThetaFromSuction(j, lu.HReduDry);
        const double ts = s.theta_sat[j], tr = s.theta_res[j];
        if (tr >= thetaDry) thetaDry = (2 * tr + ts) / 3;
        const double wet = lu.TReduWet * ts;
        double factor = 1;
        if (theta[j] > wet) factor = InterpolateTwoPoints(wet, 1.0, ts, lu.LimitReduWet, std::min(theta[j], ts));
        else if (theta[j] < thetaDry) factor = theta[j] <= tr ? 0.0 : (theta[j] - tr) / (thetaDry - tr);
        if (factor >= 1) continue;
        const double M = (1 - factor) * w.root_share[j];
        if (j < w.g && j < m) {
            const double moved = std::min(M, kMaxShareGain * w.root_share[j + 1]);
            w.root_share[j + 1] += moved;
            lost += M - moved;
        } else {
            lost += M;
        }
        w.root_share[j] -= M;
    }
    // 3. Uptake per layer.
    const double vcf = lu.coverage;
    for (int k = 1; k <= m; ++k) {
        w.uptake[k] = vcf * rT * w.root_share[k];
        w.etr[k] += w.uptake[k];
    }
    // 4. Soil evaporation: the lost transpiration share and the evaporation
    //    demand, from the layers above EvapMaxDepth (layer 1 always).
    double E = lost * rT * vcf + e;
    double top = 0;
    for (int k = 1; k <= n && (k == 1 || top < s.EvapMaxDepth); ++k) {
        const double dz = s.thickness[k];
        const double rho = (s.theta_sat[k] - theta[k]) / s.theta_sat[k];
        double P = (1 - rho * rho) * E;
        if (theta[k] <= (w.uptake[k] * vcf + P) * w.dt_w / dz) P = (1 - vcf) * theta[k] * dz / w.dt_w;
        w.soil_evap[k] = std::max(0.0, std::min(E, P));
        w.etr[0] += w.soil_evap[k];
        E -= w.soil_evap[k];
        top += dz;
    }
    return m;
}

void RootUptakeAndEvaporation(SoilColumn& w) {
    const soil_class& s = *w.soil;
    const ColumnForcing& in = *w.in;
    double* theta = w.st->theta;
    const int n = w.n, L = w.L;
    for (int l = 1; l <= L; ++l) {
        if (!in.landuse[l].valid) continue;
        // 1. Demands as rates; the evaporation demand goes with the last layer.
        const bool last = l == L || !in.landuse[l + 1].valid;
        const double rT = w.transp_demand[l] / w.c;
        const double e = last ? in.potential_evaporation / w.set->substeps / w.water_steps / w.c : 0.0;
        std::fill(w.uptake.begin(), w.uptake.end(), 0.0);
        std::fill(w.soil_evap.begin(), w.soil_evap.end(), 0.0);
        const int m = DistributeUptake(w, l, rT, e);
        w.root_layers = m;
        // 2. Uptake above the table from the root layers themselves, never
        //    below the residual content (0 in layer 1) and never negative.
        std::fill(w.scratch.begin(), w.scratch.end(), 0.0);
        int gBelow = w.g;
        for (int j = 1; j <= m; ++j) {
            const double dz = s.thickness[j];
            if (j <= w.g) {
                const double floor = j == 1 ? 0.0 : s.theta_res[j];
                const double available = std::max(0.0, (theta[j] - floor) * dz / w.dt_w);
                w.uptake[j] = std::min(w.uptake[j], available);
                theta[j] -= w.uptake[j] * w.dt_w / dz;
                continue;
            }
            // 3. Roots below the table draw on the water above field capacity
            //    of the table layer and, when that is spent, of the layers
            //    below it, for what is still missing.
            double need = w.uptake[j];
            w.uptake[j] = 0;
            while (need > 0 && gBelow <= n) {
                const double dzg = s.thickness[gBelow];
                const double give = std::max(0.0, (theta[gBelow] - w.fc[gBelow]) * dzg / w.dt_w);
                const double taken = std::min(need, give);
                theta[gBelow] -= taken * w.dt_w / dzg;
                w.scratch[gBelow] += taken;
                need -= taken;
                if (need > 0) ++gBelow;
            }
        }
        for (int k = 1; k <= n; ++k) w.uptake[k] += w.scratch[k];
        // 4. Soil evaporation of every layer that has some, at most its water.
        int evapLayers = 0;
        for (int k = 1; k <= n && w.soil_evap[k] > 0; ++k) {
            const double dz = s.thickness[k];
            const double available = std::max(0.0, theta[k] * dz / w.dt_w);
            if (w.soil_evap[k] > available) {
                w.etr[0] -= w.soil_evap[k] - available;
                w.soil_evap[k] = available;
            }
            theta[k] -= w.soil_evap[k] * w.dt_w / dz;
            evapLayers = k;
        }
        w.active = std::max(w.active, evapLayers);
        // 5. Real transpiration and evaporation of the step (mm).
        double uptake = 0, evap = 0;
        for (int k = 1; k <= n; ++k) {
            uptake += w.uptake[k];
            evap += w.soil_evap[k];
        }
        w.transp_real[l] += uptake * w.c;
        w.evaporation += evap * w.c;
    }
}

void BaseFlowAndTableLayer(SoilColumn& w) {
    const soil_class& s = *w.soil;
    const ColumnForcing& in = *w.in;
    const ColumnSettings& set = *w.set;
    double* theta = w.st->theta;
    const int n = w.n;
    // 1. Base flow from the groundwater distance, or, with groundwater flow
    //    on, what the aquifer took out of the cell, spread over the steps.
    double rate = 0;
    if (set.groundwater_flow && !in.external_gw_table)
        rate = in.aquifer_exchange / (w.c * w.water_steps);
    else if (!set.groundwater_flow && !in.external_gw_table)
        rate = in.Q0 * std::exp(in.kelsqlat * w.st->groundwater_distance) /
               (set.substeps * w.c * w.water_steps);
    // 2. Negative base flow fills the layers from the deepest unsaturated one
    //    up; what is left reaches the surface.
    if (rate < 0) {
        double amount = -rate;
        int k = n;
        while (k >= 1 && theta[k] > kSaturatedShare * s.theta_sat[k]) --k;
        for (; k >= 1 && amount > 0; --k) {
            const double dz = s.thickness[k];
            const double room = std::max(0.0, (s.theta_sat[k] - theta[k]) * dz / w.dt_w);
            const double fill = std::min(amount, room);
            w.rise_in[k] = fill;
            theta[k] += fill * w.dt_w / dz;
            amount -= fill;
        }
        w.rise_in[0] = amount;
    }
    // 3. Groundwater-table layer.  When the table rises into a higher layer,
    //    the whole of that layer has been unsaturated until now: its content
    //    becomes the content of the layer's unsaturated part, so the table
    //    enters the layer at its bottom instead of jumping up by the share
    //    of the layer that lies above field capacity (as the set-up's scan
    //    does for the start profile).
    const int below = w.g;
    w.g = GroundwaterTableLayer(s, theta, n);
    if (w.g < below) w.st->theta_in_gwlevel = theta[w.g];
    // 4. Non-negative base flow drains the water above field capacity from
    //    the table layer down; a layer at or below field capacity gives none.
    if (rate >= 0) {
        double remaining = rate;
        int k = w.g;
        while (remaining > 0 && k <= n) {
            const double dz = s.thickness[k];
            if (theta[k] - remaining * w.dt_w / dz >= w.fc[k]) {
                w.gw_drain[k] = remaining;
                theta[k] -= remaining * w.dt_w / dz;
                remaining = 0;
                break;
            }
            const double give = std::max(0.0, (theta[k] - w.fc[k]) * dz / w.dt_w);
            w.gw_drain[k] = give;
            theta[k] -= give * w.dt_w / dz;
            remaining -= give;
            ++k;
            w.g = std::min(k, n);
        }
        rate -= remaining;
    }
    w.baseflow_rate = rate;
    w.st->groundwater_level = w.g;
}

void LateralOutflow(SoilColumn& w, int j) {
    const soil_class& s = *w.soil;
    const ColumnForcing& in = *w.in;
    w.interflow[j] = 0;
    if (j >= w.g || w.st->elevation[j] - w.st->head[j] >= kInterflowSuction) return;
    // Water leaves sideways only where the conductivity drops below the
    // layer or through drains; otherwise there is nothing to look up.
    const bool sideways = w.ksat_eff[j] > w.ksat_eff[j + 1];
    const bool drained = j == in.drainage_level && DrainSpacingValid(in.drain_spacing);
    if (!sideways && !drained) return;
    const double dz = s.thickness[j];
    const double available = std::max(0.0, (w.theta_relaxed[j] - w.fc[j]) * dz / w.dt_w);
    const double relK = s.RelKFromTheta(j, w.theta_relaxed[j], w.Liquid(j));
    // Interflow where the conductivity drops below the layer.
    if (sideways)
        w.interflow[j] = relK * w.ksat_eff[j] * dz * in.flussdichte * std::min(1.0, in.tangens_beta);
    // Drains in their layer.
    double drain = 0;
    if (drained) {
        drain = std::min(available, relK * kDrainFactor * w.ksat_eff[j] * dz * w.set->cell_size /
                                        (in.drain_spacing * in.drain_spacing));
        w.interflow[j] += drain;
    }
    w.interflow[j] = std::min(w.interflow[j], available);
    if (drain > 0 && w.interflow[j] > 0) {
        w.drainage_share = std::min(1.0, drain / w.interflow[j]);
        w.drainage_rate = w.drainage_share * w.interflow[j];
    }
}

namespace {
// Where the river meets the column: the layer b holding the river bed, the
// bed elevation B and the groundwater table elevation T.
struct RiverBed {
    int b = 1;
    double B = 0, T = 0;
};

// Step 1 of the exchange: the settings and the cell allow an exchange.
bool RiverExchangeAllowed(const ColumnSettings& set, const ColumnForcing& in, const ColumnState& st) {
    if (set.surface_water_interaction <= 0) return false;
    if (set.lake_flow_control == 1 && in.lake_cell && st.ponding_storage >= 1) return false;
    if (set.lake_flow_control != 0 && set.lake_flow_control != 1) return false;
    return in.river_depth > 0 && in.river_width > 0;
}

// Step 2: the river bed in the column of n layers.
RiverBed FindRiverBed(const soil_class& s, int n, const ColumnForcing& in, const ColumnState& st) {
    RiverBed bed;
    double depth = s.thickness[1];
    while (depth < in.river_depth && bed.b < n) depth += s.thickness[++bed.b];
    bed.B = st.elevation[0] - in.river_depth;
    bed.T = st.elevation[0] + st.groundwater_distance;
    return bed;
}

// The river's water depth above its bed, m.
double RiverWaterDepth(const ColumnRiver& r, double width) {
    return r.velocity != 0 ? r.discharge / r.velocity / width : 0.0;
}

// Step 4: the rate the river would lose into the column, m3/s, before any
// limit by what the river carries (the table lies at or below the bed).
double InfiltrationPotential(const ColumnForcing& in, const ColumnState& st, const RiverBed& bed,
                             int g, double cellSize) {
    const double y = RiverWaterDepth(*in.river, in.river_width);
    const double hg = g < bed.b ? bed.T : st.head[bed.b];
    return std::max(0.0, (st.elevation[0] - in.river_depth + y - hg) * in.kolmation *
                             in.river_width * cellSize);
}

// Infiltration happens when the table lies at or below the bed and the cell
// has a river that may lose water.
bool Infiltrates(const ColumnSettings& set, const ColumnForcing& in, const RiverBed& bed) {
    return bed.T <= bed.B && in.river && set.surface_water_interaction != 1;
}
}  // namespace

double RiverInfiltrationPotential(const soil_class& s, int n, const ColumnSettings& set,
                                  const ColumnForcing& in, const ColumnState& st, int g) {
    if (!RiverExchangeAllowed(set, in, st)) return 0;
    const RiverBed bed = FindRiverBed(s, n, in, st);
    return Infiltrates(set, in, bed) ? InfiltrationPotential(in, st, bed, g, set.cell_size) : 0.0;
}

void RiverExchange(SoilColumn& w) {
    const soil_class& s = *w.soil;
    const ColumnForcing& in = *w.in;
    const ColumnSettings& set = *w.set;
    const double* el = w.st->elevation;
    const int n = w.n, g = w.g;
    // 1. No exchange, unless the settings and the cell allow it.
    std::fill(w.river_in.begin(), w.river_in.end(), 0.0);
    std::fill(w.river_out.begin(), w.river_out.end(), 0.0);
    if (!RiverExchangeAllowed(set, in, *w.st)) return;
    // 2. River bed.
    const RiverBed bed = FindRiverBed(s, n, in, *w.st);
    const int b = bed.b;
    const double B = bed.B, T = bed.T;
    const double cell = set.cell_size;
    auto place = [&](std::vector<double>& target, int k, double amount, double cap) {
        const double taken = std::min(amount, std::max(0.0, cap));
        target[k] += taken;
        return amount - taken;
    };
    if (T > B) {
        // 3. Exfiltration of the water above field capacity down to the bed.
        double X = in.kolmation * (T - B) * in.river_width / cell;
        const double H = (w.theta_start[g] + w.theta_relaxed[g]) / 2 - w.fc[g];
        if (g < b) {
            X = place(w.river_out, g, X, (T - el[g]) * H / w.dt_w);
            for (int k = g + 1; k <= b - 1; ++k) X = place(w.river_out, k, X, s.thickness[k] * H / w.dt_w);
            place(w.river_out, b, X, (el[b - 1] - B) * H / w.dt_w);
        } else {
            place(w.river_out, b, X, (T - B) * H / w.dt_w);
        }
        return;
    }
    // 4. Infiltration from the river into free pore space, never more than
    // what is left of the column's allowance for the sub-step.
    if (!Infiltrates(set, in, bed)) return;
    const double left = std::max(0.0, in.river->allowance - w.river_volume);
    const double V = std::min(InfiltrationPotential(in, *w.st, bed, g, cell), left / w.dt_w);
    double rate = V / (cell * cell);
    auto room = [&](int k) {
        return (s.theta_sat[k] - (w.theta_start[k] + w.theta_relaxed[k]) / 2) * s.thickness[k] / w.dt_w;
    };
    if (g >= b)
        for (int k = b; k <= g && rate > 0; ++k) rate = place(w.river_in, k, rate, room(k));
    int sLayer = 0;
    const double surfaceDepth = in.river_depth - RiverWaterDepth(*in.river, in.river_width);
    if (surfaceDepth > 0) {
        double d = 0;
        for (sLayer = 1; sLayer <= n; ++sLayer) {
            d += s.thickness[sLayer];
            if (d >= surfaceDepth) break;
        }
    }
    for (int k = b - 1; k >= sLayer + 2 && rate > 0; --k) rate = place(w.river_in, k, rate, room(k));
}

double GroundwaterTableAndRecharge(SoilColumn& w) {
    const soil_class& s = *w.soil;
    const ColumnSettings& set = *w.set;
    const double* el = w.st->elevation;
    const double* theta = w.st->theta;
    const double* flux = w.st->flux;
    const int g = w.g;
    // 1. Old table elevation.
    const double tableOld = w.st->groundwater_distance + el[0];
    // 2. Net outflow of the table layer lowers its unsaturated part.
    double N = flux[g - 1] + w.uptake[g] + w.soil_evap[g] + w.baseflow_rate + w.interflow[g] -
               w.river_in[g];
    if (set.groundwater_flow) N += w.river_out[g];
    if (N > 0)
        w.st->theta_in_gwlevel =
            std::max(w.fc[g], w.st->theta_in_gwlevel - N * w.dt_w / s.thickness[g]);
    // 3. New table elevation within the table layer.
    double tableNew;
    if (g == 1 && theta[1] > kSaturatedShare * s.theta_sat[1]) {
        tableNew = el[0];
    } else {
        const double tu = w.st->theta_in_gwlevel;
        const double ts = s.theta_sat[g];
        tableNew = ts - tu > kTableLayerContrast
                       ? el[g] + (theta[g] - tu) * s.thickness[g] / (ts - tu)
                       : el[g - 1];
        tableNew = std::min(std::max(tableNew, el[g]), el[g - 1]);
    }
    w.st->groundwater_distance = tableNew - el[0];
    // 4. Recharge.
    if (w.in->external_gw_table) return g < 2 ? 0.0 : -w.c * flux[g - 1];
    return GroundwaterRecharge(w, g, g, tableOld, tableNew);
}

double GroundwaterRecharge(const SoilColumn& w, int gOld, int gNew, double tableOld,
                           double tableNew) {
    const soil_class& s = *w.soil;
    const double* el = w.st->elevation;
    const double* theta = w.st->theta;
    const double* start = w.theta_begin.data();
    double dS = 0;
    if (gNew == gOld) {
        const int g = gNew;
        const double ts = s.theta_sat[g], dz = s.thickness[g];
        const bool falling = tableNew <= tableOld;
        const double content = falling ? theta[g] : start[g];
        const double level = falling ? tableNew : tableOld;
        const double denominator = el[g - 1] - level;
        if (denominator != 0)
            dS = (tableNew - tableOld) * (ts - (dz * content - (level - el[g]) * ts) / denominator) * 1000;
    } else if (gNew < gOld) {
        for (int k = gNew + 1; k <= gOld; ++k) dS += (theta[k] - start[k]) * s.thickness[k] * 1000;
        dS += (tableNew - el[gNew]) *
              (s.theta_sat[gNew] - (theta[gNew] - w.dt_w * w.rise_in[gNew] / s.thickness[gNew])) * 1000;
    } else {
        dS = (el[gOld] - tableOld) * (s.theta_sat[gOld] - theta[gOld]) * 1000;
        for (int k = gOld + 1; k <= gNew; ++k) dS -= s.thickness[k] * (start[k] - theta[k]) * 1000;
    }
    double boundary = w.baseflow_rate + w.rise_in[0];
    if (w.set->groundwater_flow) boundary += w.river_out_sum - w.river_in_sum;
    return dS + boundary * w.c;
}

double PumpableGroundwater(const soil_class& s, int n, int g, const double* theta,
                           const double* elevation, double table) {
    double sum = 0;
    for (int k = g; k <= n - 1; ++k) {
        const double fc = s.ThetaFromSuction(k, kFieldCapacitySuction);
        double water = std::max(0.0, std::min(theta[k], s.theta_sat[k]) - fc) * s.thickness[k];
        // of the table layer only its saturated part below the table
        if (k == g)
            water = std::min(water, std::min(s.thickness[k], std::max(0.0, table - elevation[k])) *
                                        (s.theta_sat[k] - fc));
        sum += water;
    }
    return kMmPerM * sum;
}

double PumpGroundwater(const soil_class& s, int n, int g, double* theta, double amount) {
    double pumped = 0;
    for (int k = std::max(g, 1); k <= n - 1 && pumped < amount; ++k) {
        const double fc = s.ThetaFromSuction(k, kFieldCapacitySuction);
        const double give = std::min(amount - pumped,
                                     kMmPerM * std::max(0.0, theta[k] - fc) * s.thickness[k]);
        theta[k] -= give / kMmPerM / s.thickness[k];
        pumped += give;
    }
    return pumped;
}
