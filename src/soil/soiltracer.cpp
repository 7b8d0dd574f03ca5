// unsatzonmodellklasse: dissolved tracers.  The set-up of each tracer's
// stack, grids and statistic; the binding of a cell's tracer values to the
// soil column of a thread (the transport itself lives in columntracer.*);
// the tracer runoff of the subbasins, the step-end outputs and the release.
//
// Runoff arrays: the tracer rows of QD, QDd, QI, QIi and QBb carry tracer
// amounts (concentration x mm per step) through the same zones and linear
// storages as the water, so no tracer is made or lost on the way to the
// outlet; Qg's tracer rows hold the concentration of the subbasin runoff.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/specialout.h"
#include "soil/unsatzon.h"
#include "tables/soiltab.h"

namespace {

// Minutes per day and the factor between the mean life and the half-life.
constexpr double kMinutesPerDay = 60.0 * 24.0;
constexpr double kMeanLifePerHalfLife = 1.442695041111;
// Decimals of the tracer statistics.
constexpr int32_t kTracerDecimals = 99;
// Concentration grid value of a non-evaporating tracer in a top layer too dry
// to give one, and the content below which it is too dry.
constexpr double kDryTopConcentration = 99999;
constexpr double kDryTopTheta = 1e-4;
// Control-point concentration of a layer too dry to give one.
constexpr double kDryLayerConcentration = 1e9;
constexpr double kDryLayerTheta = 1e-5;
// Code of a tracer control-point file that cannot be created.
constexpr int32_t kCodeTracerPointFile = 65;

// "%s%.3s%.5s.%s": directory, tracer name, five letters, extension.
std::string TracerFileName(const tracer_info& info, const char* middle, const char* ext) {
    char name[4 * kTracerTextBytes];
    std::snprintf(name, sizeof name, "%s%.3s%.5s.%s", info.path ? info.path : "",
                  info.name ? info.name : "", middle, ext ? ext : "");
    return name;
}

std::string Numbered(const char* format, int32_t t, const char* part = nullptr) {
    char name[128];
    if (part) std::snprintf(name, sizeof name, format, t, part);
    else std::snprintf(name, sizeof name, format, t);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// set-up
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::SetUpTracers() {
    const int32_t T = tracerCount;
    soilTracers.assign(static_cast<size_t>(T) + 1, soiltracer());
    for (int32_t t = 1; t <= T; t++) {
        const tracer_info& info = tracerInfo[t];
        soiltracer& tracer = soilTracers[static_cast<size_t>(t)];
        // 1. kind; the decay follows the sub-step count of each step
        tracer.kind.evaporating = info.evaporating == 1;
        tracer.kind.max_conc = info.max_conc;
        // 2. statistic of the subbasin concentrations
        tracer.statFileName = TracerFileName(info, name, info.statext);
        tracer.stackFileName = TracerFileName(info, name, info.gridext);
        char title[256];
        std::snprintf(title, sizeof title, "tracer concentration for tracer %d (%s) ", t,
                      info.name ? info.name : "");
        std::vector<char> statFile(tracer.statFileName.begin(), tracer.statFileName.end());
        statFile.push_back('\0');
        tracer.statistic =
            MakeStatistic(tracer.zones, info.statcode, statFile.data(), kTracerDecimals, title);
        // 3. concentration of the water input
        const std::string inputNames[4] = {
            Numbered("concflux_tracer_%1d_%s", t, "interception_model"),
            Numbered("concflux_tracer_%1d_%s", t, "snow_model"),
            Numbered("concflux_tracer_%1d_%s", t, "irrigation"),
            Numbered("concflux_tracer_%1d_%s", t, "input")};
        tracer.inputConc = memoryGrids[RequireGridOf4(inputNames[0].c_str(), inputNames[1].c_str(),
                                                      inputNames[2].c_str(),
                                                      inputNames[3].c_str())]
                               .data;
        // 4. control-point series
        if (controlPointActive) {
            pointbuffer& b = tracer.point;
            b.file = TracerFileName(info, "point", info.statext);
            b.valueCount = soilLayerCount;
            b.capacity = std::max<int64_t>(
                1, kPointBufferBytes /
                       ((static_cast<int64_t>(soilLayerCount) + 1) * 8 + kPointRowOverheadBytes));
            b.storage.assign(static_cast<size_t>(b.capacity * b.valueCount), 0.0);
            b.rows.resize(static_cast<size_t>(b.capacity));
            for (int64_t k = 0; k < b.capacity; k++)
                b.rows[static_cast<size_t>(k)] =
                    pointrow{0, 0, 0, 0, b.storage.data() + k * b.valueCount};
            // the file with its header line, made once every file of the run is checked
            std::string header = std::string("YY\tMM\tDD\tHH\t") + title + "[" +
                                 std::to_string(control_row) + "][" +
                                 std::to_string(control_column) + "]";
            for (int32_t k = 1; k <= soilLayerCount; k++)
                header += "[" + std::to_string(k) + "]\t";
            PlanOutputFile(b.file, "[unsatzon_model] control point file of tracer " +
                                       std::to_string(t));
            WriteWhenChecked([diag = diag, file = b.file, header] {
                cOutputFile out;
                if (out.Open(file, "wt")) out.Print("%s\n", header.c_str());
                if (!out.Close()) {
                    *diag << "FATAL: error opening tracer concentration file " << file << " ("
                          << out.FailureText() << ")" << "[end-entry]";
                    throw kCodeTracerPointFile;
                }
            });
        }
        // 5. the tracer stack with its concentration grid
        SetUpTracerStack(t, tracer);
        // 6. silting-up water's concentration
        const int32_t silting =
            FindGrid(Numbered("concflux_tracer_%d_SiltingUpModel", t).c_str());
        tracer.siltingConc = silting > 0 ? memoryGrids[silting].data : nullptr;
        // 7. tracer of the direct runoff and the interflow of each cell
        nextRecord = 1;
        tracer.directGrid = NewGrid(Numbered("_CONC_QD_%i_", t).c_str(),
                                    Numbered("_CONC_QD_%i_", t).c_str(), 0, 0.0);
        tracer.interflowGrid = NewGrid(Numbered("_CONC_QI_%i_", t).c_str(),
                                       Numbered("_CONC_QI_%i_", t).c_str(), 0, 0.0);
        tracer.baseAmount = matrix(1, nrows, 1, ncols, nrows);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) tracer.baseAmount[r][c] = 0;
        tracer.baseSum.assign(static_cast<size_t>(subbasinCount) + 1, 0.0);
    }
    // 8. with groundwater flow the aquifer below the column
    if (groundwaterFlowOn) {
        const int32_t thickness = FindGrid("aquifer_thickness_1");
        aquiferThicknessGrid = thickness > 0 ? memoryGrids[thickness].data : nullptr;
        for (int32_t t = 1; t <= T; t++) {
            const int32_t index = FindGrid(
                Numbered("concstor_tracer_%d_layer_1_%s", t, "groundwater_flow").c_str());
            soilTracers[static_cast<size_t>(t)].gwConc =
                index > 0 ? memoryGrids[index].data : nullptr;
        }
    }
}

void unsatzonmodellklasse::SetUpTracerStack(int32_t t, soiltracer& tracer) {
    const tracer_info& info = tracerInfo[t];
    const int32_t n = soilLayerCount;
    if (FreeRecordFrom(memoryGrids, 1) >= kMemoryGridFull) {
        *diag << "FATAL: no free grid left. please contact the author to set the number of "
                 "grids to a larger value "
              << kMemoryGridFull << "[end-entry]";
        throw kCodeNoFreeGrid;
    }
    nextRecord = 1;
    const std::string stackName = Numbered("concstor_tracer_%d_%s", t, name);
    if (readgrid == 1) {
        tracer.stack = ReadOwnStack(stackName.c_str(), tracer.stackFileName.c_str(), info.gridcode);
        MarkRestartState(FindGrid(stackName.c_str()));
    } else {
        tracer.stack = NewStack(stackName.c_str(), tracer.stackFileName.c_str(), info.gridcode);
        MarkRestartState(FindGrid(stackName.c_str()));
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                double* v = tracer.stack[r][c];
                v[0] = 0;
                if (!ActiveCell(r, c)) {
                    for (int32_t k = 1; k <= n; k++) v[k] = nodata;
                    continue;
                }
                // soil water above the groundwater-table layer, groundwater below
                const int32_t g = std::min(std::max(static_cast<int32_t>(gwLevelGrid[r][c]), 1), n);
                const soil_class& soil = SoilOf(r, c);
                for (int32_t k = 1; k <= n; k++) {
                    const double conc = k < g ? info.soilini : info.gwini;
                    v[k] = tracer.kind.evaporating
                               ? conc
                               : conc * thetaStack[r][c][k] * 1000 * soil.thickness[k];
                }
            }
    }
    tracer.concGrid = ownGrids.back().data;
}

void unsatzonmodellklasse::InitTracerConcentrations() {
    const int32_t n = soilLayerCount;
    for (size_t t = 1; t < soilTracers.size(); t++) {
        soiltracer& tracer = soilTracers[t];
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                if (!ActiveCell(r, c)) continue;
                const int32_t g = std::min(std::max(static_cast<int32_t>(gwLevelGrid[r][c]), 1), n);
                const double value = tracer.stack[r][c][g];
                double conc = value;
                if (!tracer.kind.evaporating) {
                    const double water = thetaStack[r][c][g] * 1000 * SoilOf(r, c).thickness[g];
                    conc = water > 0 ? value / water : 0.0;
                    if (tracer.kind.max_conc > 0) conc = std::min(conc, tracer.kind.max_conc);
                }
                tracer.concGrid[r][c] = conc;
                if (tracer.gwConc) tracer.gwConc[r][c] = conc;
            }
    }
}

void unsatzonmodellklasse::InitialTracerQg() {
    const int32_t N = subbasinCount;
    for (size_t t = 1; t < soilTracers.size(); t++) {
        std::vector<double> sum(static_cast<size_t>(N) + 1, 0.0), weight(sum);
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                if (!ActiveCell(r, c)) continue;
                const int32_t s =
                    subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
                const double w =
                    relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
                const double b = baseflowGrid[r][c];
                sum[static_cast<size_t>(s)] += w * b * soilTracers[t].concGrid[r][c];
                weight[static_cast<size_t>(s)] += w * b;
            }
        for (int32_t s = 1; s <= N; s++)
            Qg[t][s] = weight[static_cast<size_t>(s)] > 0
                           ? sum[static_cast<size_t>(s)] / weight[static_cast<size_t>(s)]
                           : 0.0;
    }
}

void unsatzonmodellklasse::UpdateTracerDecay() {
    // the share left after one model sub-step: the column spreads it over
    // its water steps, so each tracer decays once per step of this model
    const double days = timeStepMinutes / subStepCount / kMinutesPerDay;
    for (size_t t = 1; t < soilTracers.size(); t++) {
        const tracer_info& info = tracerInfo[t];
        soilTracers[t].kind.decay_substep =
            info.radioactive == 1 && info.half_time > 0
                ? std::exp(-days / (kMeanLifePerHalfLife * info.half_time))
                : 1.0;
    }
}

// ---------------------------------------------------------------------------
// per cell (on the threads of the sub-step driver)
// ---------------------------------------------------------------------------

ColumnTracers* unsatzonmodellklasse::BindCellTracers(int32_t r, int32_t c, ColumnTracers* work) {
    if (!work) return nullptr;
    for (int32_t t = 1; t <= work->count; t++) {
        const soiltracer& tracer = soilTracers[static_cast<size_t>(t)];
        work->kind[t] = tracer.kind;
        work->value[t] = tracer.stack[r][c];
        const double input = tracer.inputConc[r][c];
        work->input_conc[t] = input != nodata ? input : 0.0;
        const double silting = tracer.siltingConc ? tracer.siltingConc[r][c] : 0.0;
        work->silting_conc[t] = silting != nodata ? silting : 0.0;
        work->silting_given[t] = tracer.siltingConc != nullptr;
        work->river_conc[t] = 0;
        if (riverflow_table && riverLinkGrid && riverLinkGrid[r][c] > 0 && t < kRiverTracerSlots)
            work->river_conc[t] =
                riverflow_table[subbasinIndexOfCode[std::lround(riverLinkGrid[r][c])]].flow_mm[t];
        work->gw_conc[t] = tracer.gwConc ? &tracer.gwConc[r][c] : nullptr;
    }
    work->aquifer_thickness = aquiferThicknessGrid ? aquiferThicknessGrid[r][c] : 0.0;
    return work;
}

void unsatzonmodellklasse::StoreCellTracers(int32_t r, int32_t c, const ColumnTracers* work) {
    for (size_t t = 1; t < soilTracers.size(); t++) {
        soiltracer& tracer = soilTracers[t];
        if (!work) {
            tracer.directGrid[r][c] = tracer.interflowGrid[r][c] = tracer.baseAmount[r][c] = 0;
            continue;
        }
        const TracerFlows& f = work->flows[t];
        const bool evaporating = tracer.kind.evaporating;
        tracer.directGrid[r][c] = TracerFlows::Value(f.direct, f.direct_water, evaporating);
        tracer.interflowGrid[r][c] = TracerFlows::Value(f.interflow, f.interflow_water, evaporating);
        // with groundwater flow the base flow is the exfiltration into the river
        tracer.baseAmount[r][c] = groundwaterFlowOn ? f.river : f.base;
    }
}

// ---------------------------------------------------------------------------
// subbasin runoff and outputs (on the calling thread)
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::AddCellTracerRunoff(int32_t r, int32_t c, int32_t s, int32_t zone,
                                               double weight) {
    const int32_t z =
        std::min(std::max(zone, 1), static_cast<int32_t>(maxzeit[static_cast<size_t>(s)]));
    for (size_t t = 1; t < soilTracers.size(); t++) {
        const soiltracer& tracer = soilTracers[t];
        // amounts: a concentration times the water that carried it
        double direct = tracer.directGrid[r][c], lateral = tracer.interflowGrid[r][c];
        if (tracer.kind.evaporating) {
            direct *= step.direct[r][c];
            lateral *= step.interflow[r][c];
        }
        zoneFZT_QD[t][s][z].sx += weight * direct;
        zoneFZT_QI[t][s][z].sx += weight * lateral;
        soilTracers[t].baseSum[static_cast<size_t>(s)] +=
            weight * subStepCount * tracer.baseAmount[r][c];
    }
}

void unsatzonmodellklasse::StartTracerStep() {
    for (size_t t = 1; t < soilTracers.size(); t++) {
        std::fill(soilTracers[t].baseSum.begin(), soilTracers[t].baseSum.end(), 0.0);
        if (soilTracers[t].statistic) soilTracers[t].statistic->StartStatStep();
    }
}

void unsatzonmodellklasse::FinishTracerStep() {
    for (size_t t = 1; t < soilTracers.size(); t++) {
        soiltracer& tracer = soilTracers[t];
        // 1. concentration of the top layer per cell
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                if (!ActiveCell(r, c)) continue;
                const double value = tracer.stack[r][c][1];
                if (tracer.kind.evaporating) {
                    tracer.concGrid[r][c] = value;
                    continue;
                }
                const double theta = thetaStack[r][c][1];
                tracer.concGrid[r][c] =
                    theta > kDryTopTheta
                        ? value / (theta * 1000 * SoilOf(r, c).thickness[1])
                        : kDryTopConcentration;
            }
        // 2. subbasin runoff: amounts through the zones and storages of the
        //    water, weighted by the water row's weights (which also hold the
        //    weight of the water still in transit), then the concentration
        for (int32_t s = 1; s <= subbasinCount; s++) {
            const flowtimezone& dWater = zoneFZT_QD[0][s][1];
            const flowtimezone& iWater = zoneFZT_QI[0][s][1];
            QD[t][s] = dWater.RelCellSum > 0 ? zoneFZT_QD[t][s][1].sx / dWater.RelCellSum : 0.0;
            QI[t][s] = iWater.RelCellSum > 0 ? zoneFZT_QI[t][s][1].sx / iWater.RelCellSum : 0.0;
            const double md = surface_routing_active ? 0.0 : std::exp(-timeStepMinutes / kelsqd[s]);
            const double mi = surface_routing_active ? 0.0 : std::exp(-timeStepMinutes / kelsqi[s]);
            QDd[t][s] = QD[t][s] * (1 - md) + md * QDd[t][s];
            QIi[t][s] = QI[t][s] * (1 - mi) + mi * QIi[t][s];
            QBb[t][s] = baseflowWeight[s] > 0 ? tracer.baseSum[static_cast<size_t>(s)] /
                                                    baseflowWeight[s]
                                              : 0.0;
            const double water = QDd[0][s] + QIi[0][s] + QBb[0][s];
            Qg[t][s] = water > 0 ? (QDd[t][s] + QIi[t][s] + QBb[t][s]) / water : 0.0;
            if (tracer.zones) {
                tracer.zones[s].count = 1;
                tracer.zones[s].sum = Qg[t][s];
                tracer.zones[s].area = 1;
            }
        }
        if (tracer.statistic) tracer.statistic->FinishStatStep(year, month, day, hour);
    }
}

void unsatzonmodellklasse::AppendTracerPointRows() {
    if (!controlPointActive) return;
    const int32_t n = soilLayerCount, r = control_row, c = control_column;
    std::vector<double> values(static_cast<size_t>(n));
    for (size_t t = 1; t < soilTracers.size(); t++) {
        soiltracer& tracer = soilTracers[t];
        if (tracer.point.rows.empty()) continue;
        for (int32_t k = 1; k <= n; k++) {
            const double value = tracer.stack[r][c][k];
            const double theta = thetaStack[r][c][k];
            double conc = value;
            if (!tracer.kind.evaporating)
                conc = theta > kDryLayerTheta ? value / (SoilOf(r, c).thickness[k] * 1000 * theta)
                                              : kDryLayerConcentration;
            values[static_cast<size_t>(k - 1)] = conc;
        }
        AppendPointRow(tracer.point, values.data());
    }
}

// ---------------------------------------------------------------------------
// release
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ReleaseTracerRecords(bool writePoints) {
    for (size_t t = 1; t < soilTracers.size(); t++) {
        soiltracer& tracer = soilTracers[t];
        if (writePoints && controlPointActive && initialised != 0 && !tracer.point.rows.empty())
            WritePointBuffer(tracer.point);
        if (tracer.statistic) {
            tracer.statistic->DeleteStatistic();
            delete tracer.statistic;
        }
        delete[] tracer.zones;
        if (tracer.baseAmount) free_matrix(tracer.baseAmount, 1, nrows, 1, ncols, nrows);
    }
    // the stacks and grids belong to the part's own grids and go with them
    soilTracers.clear();
}
