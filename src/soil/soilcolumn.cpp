// One soil column through one model sub-step: the water steps and the order
// of the operations inside each of them.
#include "soil/soilcolumn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "soil/columnbound.h"
#include "soil/columndump.h"
#include "soil/columnheat.h"
#include "soil/heatkernels.h"
#include "soil/columnflux.h"
#include "soil/columnsinks.h"
#include "soil/columntracer.h"
#include "tables/soiltab.h"

namespace {
// Ranges thinner than this (m) have no extent of their own.
constexpr double kThinRange = 1e-8;
// Lowest top of a depth range that still counts as the surface (m).
constexpr double kTopTolerance = -1e-4;
// Bottom of a depth range that stands for the whole profile.
constexpr double kWholeProfile = 9999;
// Smallest storage coefficient handed to groundwater flow.
constexpr double kMinStorageCoefficient = 0.01;

// Item 2 of the water step: step arrays to zero, start contents.
void ResetStep(SoilColumn& w) {
    for (auto* a : {&w.interflow, &w.river_in, &w.river_out, &w.rise_in, &w.gw_drain, &w.uptake,
                    &w.soil_evap, &w.etr, &w.macro_in, &w.macro_capacity})
        std::fill(a->begin(), a->end(), 0.0);
    std::fill(w.st->flux, w.st->flux + w.n + 1, 0.0);
    for (int k = 0; k <= w.n; ++k)
        w.theta_begin[k] = w.theta_start[k] = w.theta_relaxed[k] = w.theta_balance[k] = w.st->theta[k];
    w.evaporation = 0;
    w.drainage_rate = w.drainage_share = 0;
    w.river_in_sum = w.river_out_sum = 0;
    w.baseflow_rate = 0;
    w.pond_start = 0;
}

// First layer whose bottom lies at or below the clay depth; 0 without clay.
int ClayLayer(const SoilColumn& w) {
    if (!(w.in->clay_depth > 0)) return 0;
    double depth = 0;
    for (int k = 1; k <= w.n; ++k) {
        depth += w.soil->thickness[k];
        if (depth >= w.in->clay_depth) return k;
    }
    return 0;
}

// Item 13 of the water step: root-zone and profile values.
void RootZoneOutputs(const SoilColumn& w, ColumnOutputs& out) {
    double R = 0;
    for (int l = 1; l <= w.L; ++l)
        if (w.in->landuse[l].valid) R = std::max(R, w.in->landuse[l].root_depth);
    const soil_class& s = *w.soil;
    const double nodata = w.set->nodata;
    out.sb1 = R > 0 ? RootZoneWaterContent(s, w.st->theta, R, nodata) : w.st->theta[1];
    out.mean_suction_root_zone = s.SuctionFromTheta(1, out.sb1);
    out.sb2 = 1000 * DepthIntegral(s, w.st->theta, 1, 0, kWholeProfile, nodata);
    out.root = 1000 * R;
}

// Whether layers k and k + 1 have equal conductivity tables: then a
// look-up in one gives the same value as in the other (the segment index is
// built from the same contents).
bool SameConductivityTable(const soil_class& s, int k) {
    if (s.psi_points > s.k_points) return false;
    const double* t = s.theta_of_k[k];
    const double* t1 = s.theta_of_k[k + 1];
    const double* r = s.relk[k];
    const double* r1 = s.relk[k + 1];
    if (t == t1 && r == r1) return true;
    const size_t bytes = sizeof(double) * static_cast<size_t>(s.k_points + 1);
    return std::memcmp(t, t1, bytes) == 0 && std::memcmp(r, r1, bytes) == 0;
}

}  // namespace

SoilColumn::SoilColumn(int layers, int landuseLayers) : n(layers), L(landuseLayers) {
    for (auto* a : {&theta_start, &theta_relaxed, &theta_balance, &suction_start, &interflow,
                    &river_in, &river_out, &rise_in, &ksat_eff, &macro_capacity, &macro_in, &uptake,
                    &soil_evap, &etr, &root_share, &gw_drain, &fc, &theta_begin, &scratch})
        a->assign(n + 1, 0.0);
    same_k_table.assign(n + 1, 0);
    transp_demand.assign(L + 1, 0.0);
    transp_real.assign(L + 1, 0.0);
    heat.Size(n);
}

void SoilColumn::Bind(const soil_class& s, const ColumnSettings& settings,
                      const ColumnForcing& forcing, ColumnState& state) {
    soil = &s;
    set = &settings;
    in = &forcing;
    st = &state;
    liquid = settings.heat.on ? heat.liquid.data() : forcing.liquid_fraction;
    // Neighbouring cells mostly share their soil: its field capacities and
    // table comparisons are made again only when the soil changes (the
    // tables stay fixed while the columns run).
    if (&s == fc_soil) return;
    for (int k = 1; k <= n; ++k) fc[k] = s.ThetaFromSuction(k, kFieldCapacitySuction);
    for (int k = 1; k < n; ++k) same_k_table[k] = SameConductivityTable(s, k);
    fc_soil = &s;
}

int WaterStepCount(const SoilColumn& w) {
    const ColumnSettings& set = *w.set;
    if (set.methode != 3) return 1;
    const soil_class& s = *w.soil;
    const double T = 60.0 * set.dt_minutes / set.substeps;
    double critical = T;
    const int g = std::min(std::max(static_cast<int>(w.st->groundwater_level), 1), w.n);
    const int last = std::max(1, g - 1);
    for (int j = 1; j <= last; ++j) {
        double k = 1;
        if (w.in->input == 0) {
            const double cap = w.liquid ? std::max(0.5, w.Liquid(j)) : 1.0;
            k = s.RelKFromTheta(j, w.st->theta[j], cap);
        }
        if (k <= 0 || !(s.ksat[j] > 0)) continue;
        critical = std::min(critical, s.thickness[j] / (k * s.ksat[j]));
    }
    return static_cast<int>(std::ceil(T / std::max(set.min_step_seconds, critical)));
}

int RunColumnSubstep(SoilColumn& w, const ColumnPlace& place, ColumnOutputs& out) {
    const ColumnSettings& set = *w.set;
    const ColumnForcing& in = *w.in;
    ColumnState& st = *w.st;
    // The outputs start from zero; the transpiration array keeps its storage
    // from the last cell, so no cell allocates.
    std::vector<double> transpiration = std::move(out.real_transpiration);
    out = ColumnOutputs();
    transpiration.assign(w.L + 1, 0.0);
    out.real_transpiration = std::move(transpiration);
    // 1. Water steps.
    w.g = std::min(std::max(static_cast<int>(st.groundwater_level), 1), w.n);
    const bool heat = set.heat.on && st.temperature;
    int heatSteps = 1;
    if (heat) {
        // The trial heat step also gives the liquid fractions the dynamic
        // water step count needs.
        const ConductivityTable* table = set.heat.conductivity;
        const bool filled = table && table->Filled(place.soil_index);
        w.heat.dry_pow = filled ? table->Dry(place.soil_index) : nullptr;
        w.heat.wet_pow = filled ? table->Wet(place.soil_index) : nullptr;
        heatSteps = HeatStepCount(w);
    }
    w.water_steps = WaterStepCount(w);
    if (heat) CombineStepCounts(set.methode, w.water_steps, heatSteps, w.heat.per_water_step);
    out.water_steps = w.water_steps;
    if (w.water_steps < 1) return kColumnOk;
    const double T = 60.0 * set.dt_minutes / set.substeps;
    w.heat.heat_steps = out.heat_steps = heat ? heatSteps : 0;
    w.heat.step = T / heatSteps;
    w.dt_w = T / w.water_steps;
    w.c = 1000 * w.dt_w;
    double baseflow = 0;
    w.river_volume = 0;
    int status = kColumnOk;
    for (int step = 1; step <= w.water_steps; ++step) {
        // 2.1 Demands of the step.
        for (int l = 1; l <= w.L; ++l) {
            w.transp_demand[l] = in.landuse[l].pot_transpiration / set.substeps / w.water_steps;
            w.transp_real[l] = 0;
        }
        // 2.2 Step arrays.
        ResetStep(w);
        if (w.tracers) TracerWaterStepBegin(w, step);
        // 2.3 Clay layer, snow runoff, pond, silting-up water and rates.
        w.clay_layer = ClayLayer(w);
        SurfaceInput(w);
        // 2.4 Macropores.
        MacroporeStep(w);
        // 2.5 Root uptake and soil evaporation.
        RootUptakeAndEvaporation(w);
        // 2.6 Base flow and the groundwater-table layer.
        BaseFlowAndTableLayer(w);
        // The changes above are part of the step's start contents, so the
        // balance of the Picard iteration keeps them.
        for (int k = 0; k <= w.n; ++k)
            w.theta_start[k] = w.theta_relaxed[k] = w.theta_balance[k] = st.theta[k];
        std::string copy;
        if (set.dump_mode) copy = DumpCopy(w, place, out);
        // 2.7 Picard iteration.
        double change = 0;
        const int iterations = PicardIteration(w, change);
        out.last_iterations = iterations;
        out.last_change = change;
        w.river_in_sum = w.river_out_sum = 0;
        for (int k = 1; k <= w.n; ++k) {
            w.river_in_sum += w.river_in[k];
            w.river_out_sum += w.river_out[k];
        }
        // 2.8 Heat steps.
        if (heat) WaterStepHeat(w);
        // 2.9 Dump test.
        if (set.dump_mode) {
            const std::string prefixes = DumpPrefixes(w);
            if (!prefixes.empty()) {
                WriteDumpFile(DumpFileName(prefixes, place, step), copy);
                if (set.close_after_dump && status == kColumnOk) status = kColumnCloseAfterDump;
            }
        }
        // 2.10 The river water the step took (booked by the driver after
        // the cell loop) and the convergence log.
        w.river_volume += w.river_in_sum * w.dt_w * set.cell_size * set.cell_size;
        if (!LogSlowConvergence(set, place, iterations, change) && status == kColumnOk)
            status = kColumnLogOpenError;
        // 2.11 Groundwater table and recharge.
        const double recharge = GroundwaterTableAndRecharge(w);
        // 2.12 Direct runoff and ponding.
        double excess = 0, infiltration = 0;
        const double qD = SurfaceRunoff(w, excess, infiltration);
        if (w.tracers) TracerWaterStepEnd(w, qD);
        // 2.13 Root zone and accumulation.
        RootZoneOutputs(w, out);
        double lateral = 0;
        for (int k = 1; k <= w.n; ++k) lateral += w.interflow[k];
        const double c = w.c;
        if (w.drainage_share > 0) w.drainage_rate = w.drainage_share * w.interflow[in.drainage_level];
        out.drainage_flow += w.drainage_rate * c;
        out.river_infiltration += w.river_in_sum * c;
        out.river_exfiltration += w.river_out_sum * c;
        out.directflow += qD * c;
        out.lake_overflow += w.lake_overflow;
        out.interflow += lateral * c;
        out.macropore_infiltration += w.macro_sum;
        double transpiration = 0;
        for (int l = 1; l <= w.L; ++l) {
            if (!in.landuse[l].valid) continue;
            out.real_transpiration[l] += w.transp_real[l];
            transpiration += w.transp_real[l];
        }
        out.real_transpiration[0] += transpiration + w.evaporation;
        out.groundwater_recharge += recharge;
        if (recharge > 0) out.percolation += recharge;
        else out.capillary_rise += recharge;
        out.real_evaporation += w.evaporation;
        out.infiltration_excess += excess;
        out.total_infiltration += infiltration;
        baseflow += w.baseflow_rate * c;
        if (status != kColumnOk) break;
    }
    // 3. Base flow of the sub-step: the water the steps really drained.
    out.baseflow = baseflow;
    st.baseflow = baseflow;
    out.river_volume = w.river_volume;
    // 4. Thaw depth of the sub-step's temperatures.
    if (heat) ThawDepthOutputs(w, out);
    return status;
}

void ReportCloseAfterDump(cDiagStream* diag) {
    if (!diag) return;
    *diag << "FATAL: \n\n -------- command line option -closeAfterDump active! "
             "---------------------------------------------\n\n"
          << " a dumpfile has been written and Flumo aborts now.\n"
          << "-------------------------------------------------------------\n\n"
          << kEndEntry;
}

void ReportLogOpenError(cDiagStream* diag, const std::string& logFile) {
    if (!diag) return;
    // The columns found the log closed to them inside the parallel loop, where
    // no reason can be kept; one more try here, on the reporting thread,
    // gives the system's reason (none when the log opens again now).
    cOutputFile probe;
    const std::string reason = probe.Open(logFile, "a") ? "" : probe.ReasonText();
    probe.Close();
    *diag << "FATAL: error opening log-file " << logFile << reason << kEndEntry;
}

int GroundwaterLevelFromScan(int topSaturatedLayer, int layers) {
    if (topSaturatedLayer <= 0) return layers;
    return std::max(1, topSaturatedLayer - 1);
}

int GroundwaterTableLayer(const soil_class& s, const double* theta, int layers) {
    for (int k = layers; k >= 1; --k)
        if (theta[k] <= kSaturatedShare * s.theta_sat[k]) return k;
    return 1;
}

double DepthIntegral(const soil_class& s, const double* values, int mode, double top,
                     double bottom, double nodata) {
    if (bottom <= 0 || top < kTopTolerance) return nodata;
    const double profile = s.total_depth > 0 ? s.total_depth : [&] {
        double d = 0;
        for (int k = 1; k <= s.layer_count; ++k) d += s.thickness[k];
        return d;
    }();
    const double end = std::min(bottom, profile - kThinRange);
    // An empty range holds no water; its mean is the value where it lies.
    if (end - top < kThinRange) {
        if (mode == 1) return 0;
        double d = 0;
        for (int k = 1; k <= s.layer_count; ++k) {
            d += s.thickness[k];
            if (d > top || k == s.layer_count) return values[k] / s.theta_sat[k];
        }
        return 0;
    }
    double sum = 0, layerTop = 0;
    for (int k = 1; k <= s.layer_count && layerTop < end; ++k) {
        const double layerBottom = layerTop + s.thickness[k];
        const double part = std::min(layerBottom, end) - std::max(layerTop, top);
        if (part > 0) sum += mode == 1 ? values[k] * part : values[k] / s.theta_sat[k] * part;
        layerTop = layerBottom;
    }
    return mode == 1 ? sum : sum / (end - top);
}

double RootZoneWaterContent(const soil_class& s, const double* theta, double rootDepth,
                            double nodata) {
    if (!(rootDepth > kThinRange)) return theta[1];
    return DepthIntegral(s, theta, 1, 0, rootDepth, nodata) / rootDepth;
}

double GroundwaterStorageCoefficient(const soil_class& s, int g) {
    return std::max(kMinStorageCoefficient, s.theta_sat[g] - s.ThetaFromSuction(g, kFieldCapacitySuction));
}

std::string CheckColumnSoil(const soil_class& s) {
    std::ostringstream why;
    if (!(s.maxratio > 0)) why << "maxratio must be above 0 (here " << s.maxratio << ")";
    for (int k = 1; k <= s.layer_count && why.str().empty(); ++k) {
        if (!(s.thickness[k] > 0))
            why << "the thickness of layer " << k << " must be above 0 (here " << s.thickness[k] << ")";
        else if (!(s.theta_sat[k] > s.theta_res[k]) || !(s.theta_sat[k] > 0))
            why << "theta_sat of layer " << k << " must be above 0 and above theta_res (here "
                << s.theta_sat[k] << " and " << s.theta_res[k] << ")";
        else if (!(s.ksat[k] >= 0))
            why << "ksat of layer " << k << " must not be negative (here " << s.ksat[k] << ")";
    }
    return why.str();
}
