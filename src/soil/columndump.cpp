// Dump files and the convergence log of the soil column solver.
#include "soil/columndump.h"

#include <cstdint>
#include <cstdio>

#include "frame/outfile.h"
#include "soil/columnheat.h"
#include "tables/soiltab.h"

namespace {
// A water content this far above saturation marks an implausible step.
constexpr double kThetaSlack = 0.001;
// Base-flow rates beyond this magnitude mark an implausible step.
constexpr double kBaseFlowLimit = 10.0;
// Iterations above which a water step is logged.
constexpr int kSlowIterations = 100;

// Appends the eight bytes of the double as they lie in memory, with no separator or tag, so a
// reader depends on the order of the calls and on the machine's byte order.
void Put(std::string& b, double v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
void PutInt(std::string& b, int32_t v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
void PutArray(std::string& b, const double* v, int count) {
    for (int k = 0; k < count; ++k) Put(b, v[k]);
}
}  // namespace

// Neither the layer count, the land-use count nor the heat switch is written, so a reader must
// know all three to find the fields. Inserting or reordering a call shifts everything after it.
std::string DumpCopy(const SoilColumn& w, const ColumnPlace& place, const ColumnOutputs& out) {
    const soil_class& s = *w.soil;
    // Arrays go out from index 0, though layers count from 1: with n = 3 each takes 4 doubles, 32
    // bytes.
    const int n1 = w.n + 1;
    std::string b;
    PutInt(b, w.root_layers);
    Put(b, w.mean_suction);
    Put(b, w.input_rate);
    Put(b, w.baseflow_rate);
    for (int l = 0; l <= w.L; ++l) {
        // A total shorter than the land-use list counts as 0 for the absent entries; the
        // transpiration met so far in this step is added from entry 1 on.
        const double done = l < static_cast<int>(out.real_transpiration.size()) ? out.real_transpiration[l] : 0.0;
        Put(b, done + (l > 0 ? w.transp_real[l] : 0.0));
    }
    PutArray(b, w.river_in.data(), n1);
    PutArray(b, w.river_out.data(), n1);
    PutArray(b, w.suction_start.data(), n1);
    PutArray(b, w.theta_start.data(), n1);
    PutArray(b, w.theta_relaxed.data(), n1);
    PutArray(b, w.st->head, n1);
    PutArray(b, w.st->elevation, n1);
    PutArray(b, w.st->flux, n1);
    PutArray(b, w.interflow.data(), n1);
    PutArray(b, s.theta_sat, n1);
    PutArray(b, s.thickness, n1);
    PutArray(b, w.theta_balance.data(), n1);
    PutArray(b, s.theta_res, n1);
    PutArray(b, w.st->theta, n1);
    // One condition governs both heat blocks, here and near the end, so they appear together or
    // not at all.
    const bool heat = w.set->heat.on && w.st->temperature;
    if (heat) {
        const HeatWork& h = w.heat;
        PutArray(b, h.liquid.data(), n1);
        PutArray(b, w.st->temperature, n1);
        PutArray(b, h.lambda.data(), n1);
        PutArray(b, h.derivative.data(), n1);
        PutArray(b, h.capacity.data(), n1);
        PutArray(b, h.flux.data(), n1);
        PutArray(b, h.working.data(), n1);
        Put(b, h.step);
    }
    PutInt(b, place.soil_index);
    for (int l = 1; l <= w.L; ++l) Put(b, w.in->landuse[l].code);
    PutInt(b, place.model_hour);
    PutInt(b, place.model_day);
    PutInt(b, place.model_month);
    PutInt(b, place.model_year);
    // Goes through Put, so the step count is stored as a double, unlike the integers before it.
    Put(b, w.water_steps);
    Put(b, w.dt_w);
    if (heat) {
        Put(b, w.heat.heat_steps);
        PutInt(b, w.heat.per_water_step);
        Put(b, w.in->heat.air);
    }
    return b;
}

// Tests that hold add their prefixes in a fixed order, for example "th_dgw_".
std::string DumpPrefixes(const SoilColumn& w) {
    const soil_class& s = *w.soil;
    std::string prefixes;
    if (w.set->heat.on && w.st->temperature && HeatLooksImplausible(w)) prefixes += "h_";
    // The first offending layer settles it. With saturation 0.400, a content of 0.4005 passes and
    // 0.402 does not; below zero there is no slack.
    for (int k = 1; k <= w.n; ++k)
        if (w.st->theta[k] < 0 || w.st->theta[k] > s.theta_sat[k] + kThetaSlack) {
            prefixes += "th_";
            break;
        }
    if (w.baseflow_rate < -kBaseFlowLimit || w.baseflow_rate > kBaseFlowLimit) prefixes += "dgw_";
    return prefixes;
}

// With prefix "th_", row 3, column 7, step 1 and hour 9 of 5 February 2001 this gives
// "th_dump_row_3_col_7_substep_1_2001020509.dmp".
std::string DumpFileName(const std::string& prefixes, const ColumnPlace& p, int step) {
    char name[256];
    std::snprintf(name, sizeof name, "%sdump_row_%d_col_%d_substep_%d_%d%02d%02d%02d.dmp",
                  prefixes.c_str(), p.row, p.col, step, p.call_year, p.call_month, p.call_day,
                  p.call_hour);
    return name;
}

// Binary mode keeps the bytes unchanged, and an existing file of the same name is replaced.
void WriteDumpFile(const std::string& name, const std::string& copy) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    std::fwrite(copy.data(), 1, copy.size(), f);
    std::fclose(f);
}

bool LogSlowConvergence(const ColumnSettings& set, const ColumnPlace& p, int iterations,
                        double change) {
    // Having nothing to log counts as success: 100 iterations return here, 101 are logged, and
    // only by process 0.
    if (iterations <= kSlowIterations || set.process_number != 0) return true;
    cOutputFile f;
    if (!f.Open(set.log_file, "a")) return false;
    f.Print("%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n", p.model_day,
            p.model_month, p.model_hour, p.row, p.col, iterations, change);
    return f.Close();
}
