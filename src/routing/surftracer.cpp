// surfaceroutingclass: the tracers carried by the surface water.  The soil
// model hands over the tracer of its direct runoff with the water; the
// kernel moves it with the water's fluxes; after the sub steps the
// concentration of the water left on the surface goes to the tracer storage
// grid shared with silting-up, and the tracer that reached the river cells
// and the interflow's tracer enter the flow-time zones.
#include <cstdio>
#include <cstring>
#include <string>

#include "routing/surfrout.h"
#include "surface/tracerrelease.h"

namespace {

constexpr int32_t kGridNameBytes = 128;

}  // namespace

void surfaceroutingclass::BindTracerGrids() {
    const int32_t T = tracerCount;
    const size_t entries = static_cast<size_t>(T) + 1;
    tracerDirect.assign(entries, nullptr);
    tracerInterflow.assign(entries, nullptr);
    tracerStorage.assign(entries, nullptr);
    tracerStorageIndex.assign(entries, 0);
    field.SetTracerCount(T);
    siltingUpTracerStorage = 0;
    if (T < 1) return;
    // 1. a full memory-grid table ends the set-up before any grid is made
    FreeGridOrFail();
    siltingUpTracerStorage = 1;
    char name[kGridNameBytes];
    for (int32_t t = 1; t <= T; t++) {
        // 2. the soil model's tracer of direct runoff and interflow
        std::snprintf(name, sizeof name, "_CONC_QD_%i_", t);
        tracerDirect[t] = memoryGrids[RequireGrid(name)].data;
        std::snprintf(name, sizeof name, "_CONC_QI_%i_", t);
        tracerInterflow[t] = memoryGrids[RequireGrid(name)].data;
        // 3. silting-up's storage grid, or one of surface routing's own
        // under the same name, written by the tracer's gridcode
        std::snprintf(name, sizeof name, "concstor_tracer_%d_SiltingUpModel", t);
        const int32_t found = FindGrid(name);
        if (found > 0 && memoryGrids[found].data) {
            // the grid stays silting-up's to release; surface routing
            // finishes it in the step and so writes it (see FinishTracerStep)
            tracerStorage[t] = memoryGrids[found].data;
            tracerStorageIndex[t] = -found;
            continue;
        }
        siltingUpTracerStorage = 0;
        double** grid = nullptr;
        if (readGridMode == 1) {
            // 4. a continued run: the concentration of the water the last
            //    run left on the surface, which the soil takes in with that
            //    water, from the grid that run wrote at its end
            ReadGrid(tracerRecords[t].gridFileName, grid, 1, true, true, 0.0, true, true);
            for (int32_t r = 1; r <= nrows; r++)
                for (int32_t c = 1; c <= ncols; c++)
                    if (ActiveCell(r, c)) tracerRecords[t].storageGrid[r][c] = grid[r][c];
        } else {
            grid = matrix(1, nrows, 1, ncols, nrows);
            for (int32_t r = 1; r <= nrows; r++)
                for (int32_t c = 1; c <= ncols; c++) grid[r][c] = ActiveCell(r, c) ? 0.0 : nodata;
        }
        const int32_t index = FreeGridOrFail();
        RegisterGrid(index, tracerRecords[t].gridFileName, grid, nullptr, 0, name,
                     tracerInfo[t].gridcode, 1, nrows);
        MarkRestartState(index);
        tracerStorage[t] = grid;
        tracerStorageIndex[t] = index;
    }
}

std::string surfaceroutingclass::GridOutputOwner(int32_t index) const {
    const char* path = memoryGrids[index].path;
    for (int32_t t = 1; path && tracerRecords && t <= tracerCount; t++) {
        const tracerrecord& rec = tracerRecords[t];
        if (rec.storageGridRecord > 0 && rec.storageGridRecord != index && rec.gridFileName &&
            std::strcmp(rec.gridFileName, path) == 0)
            return modelobject::GridOutputOwner(rec.storageGridRecord);
    }
    return modelobject::GridOutputOwner(index);
}

void surfaceroutingclass::TakeTracerInput(int32_t r, int32_t c) {
    const size_t i = field.At(r, c);
    for (int32_t t = 1; t < static_cast<int32_t>(tracerDirect.size()); t++) {
        const tracer_info& info = tracerInfo[t];
        // decay only where silting-up does not keep the tracer on the surface
        const double decay =
            !siltingUpTracerStorage && info.radioactive == 1 ? tracerRecords[t].decayFactor : 1.0;
        const double value = tracerDirect[t][r][c];
        field.conc[t][i] = SurfaceInputConcentration(value != nodata ? value : 0.0,
                                                     directflow[r][c], info.evaporating == 1,
                                                     decay, subStepCount);
        tracerStorage[t][r][c] = 0;
        tracerDirect[t][r][c] = 0;
    }
}

void surfaceroutingclass::HandOverTracers(int32_t r, int32_t c, int32_t s, int32_t z, double w) {
    const size_t i = field.At(r, c);
    const bool river = field.river[i] != 0;
    const double D = directflow[r][c];
    for (int32_t t = 1; t < static_cast<int32_t>(tracerDirect.size()); t++) {
        // 1. the concentration of the water left on the surface
        tracerStorage[t][r][c] = field.conc[t][i];
        tracerRecords[t].storageGrid[r][c] = field.conc[t][i];
        tracerRecords[t].fluxGrid[r][c] = field.tracerIn[t][i];
        field.conc[t][i] = 0;
        // 2. the concentration of a river cell's direct runoff
        tracerDirect[t][r][c] = river && D > 0 ? field.riverTracer[t][i] / D : 0.0;
        // 5. both runoff components into the zones
        const double interflowValue = tracerInterflow[t][r][c];
        AddCellTracer(zones, t, s, z, w, D, interflow[r][c], tracerDirect[t][r][c],
                      interflowValue != nodata ? interflowValue : 0.0, river,
                      tracerInfo[t].evaporating == 1);
    }
}

void surfaceroutingclass::FinishTracerStep(int64_t y, int64_t m, int64_t d, int64_t h) {
    for (int32_t t = 1; t < static_cast<int32_t>(tracerDirect.size()); t++) {
        tracerrecord& rec = tracerRecords[t];
        // 4. the concentration of every subbasin's Qg
        if (rec.statistic && rec.zones) {
            for (int32_t s = 1; s <= subbasinCount; s++)
                rec.zones[s] = zonestatrecord{1.0, Qg[t][s], rec.zones[s].code,
                                              rec.zones[s].share, 1.0};
            rec.statistic->FinishStatStep(y, m, d, h);
        }
        // 5. the concentration of the water left on the surface is a state:
        //    written by the tracer's gridcode, whether the grid is ours or
        //    silting-up's, which leaves it to us since we change it last
        const int32_t index = tracerStorageIndex[t];
        if (index != 0) WriteGridByCode(index > 0 ? index : -index);
    }
}

void surfaceroutingclass::ReleaseTracerGrids() {
    for (size_t t = 1; t < tracerStorageIndex.size(); t++) {
        if (tracerStorageIndex[t] <= 0) continue;
        free_matrix(tracerStorage[t], 1, nrows, 1, ncols, nrows);
        ReleaseGrid(tracerStorageIndex[t]);
    }
    tracerDirect.clear();
    tracerInterflow.clear();
    tracerStorage.clear();
    tracerStorageIndex.clear();
}

void surfaceroutingclass::ClearTracers() {
    if (controlSwitch == 0) return;
    ReleaseTracerGrids();
    for (double*** a : {&Qg, &QD, &QDd, &QI, &QIi}) FreeRunoffArray(*a, tracerCount);
    teilmodellklasse::ClearTracers();
    ReleaseTracerRecords(*this);
}
