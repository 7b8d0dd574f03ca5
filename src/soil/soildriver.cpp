// unsatzonmodellklasse: one model sub-step of the whole grid.  Every soil
// column of the row band runs its water steps in parallel rows (the column
// physics live in soilcolumn.*; this file feeds a column from the grids and
// writes its results back); response-unit members copy their master cell;
// then, on the calling thread in row-major order, every cell's runoff goes
// into the flow-time zones and the statistics, so the sums do not depend on
// the number of threads.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "setup/hru.h"
#include "soil/columnsinks.h"
#include "soil/runoffarrays.h"
#include "soil/soilcolumn.h"
#include "soil/unsatzon.h"
#include "tables/landuse.h"
#include "tables/soiltab.h"

namespace {

// Cheap cell operations one soil column costs (an iterative solver over the
// layers): columns pay for threads from a few hundred cells on.
constexpr int64_t kColumnWeight = 256;
// Most water steps of one column in one model sub-step: the dynamic step
// never gets shorter than the sub-step divided by this, however small the
// configured minimum, so a column always finishes its sub-step.
constexpr double kMaxWaterSteps = 10000;
// Entries of the other-data row besides the land-use columns.
constexpr int32_t kOtherDataFixedValues = 18;
constexpr int32_t kOtherDataPerLayer = 6;
// m³ in one mm over one km².
constexpr double kCubicMetresPerKm2Mm = 1000;

double ValueOr(double** grid, int32_t r, int32_t c, double fallback) {
    return grid ? grid[r][c] : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------
// set-up of the step grids
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::BindStepGrids() {
    auto grid = [&](const char* gridName) -> double** {
        const int32_t index = FindGrid(gridName);
        return index > 0 ? memoryGrids[index].data : nullptr;
    };
    step.qDownExt = grid("q_downext");
    step.qDown2D = grid("q_down");
    step.sb2 = grid("SB_2_grid");
    step.macropore = grid("macropore_infiltration");
    step.substeps = grid("number_of_substeps");
    step.root = grid("ROOTgrid");
    step.recharge = grid("groundwater_recharge");
    step.uprise = grid("Capillar_Uprise");
    step.percolation = grid("Percolation");
    step.direct = grid("directflow");
    step.interflow = grid("interflow");
    step.excess = grid("infiltration_excess");
    step.infiltration = grid("total_infiltration");
    step.saturation = grid("infiltration_saturation");
    step.drainage = grid("drainage_flow");
    step.irrigation = grid("irrigation_amounts");
    step.etr2etp = grid("ETR2ETP");
    step.sbHigh = grid("SBHIGH_grid");
    step.riverDepth = grid("river_depth");
    step.riverWidth = grid("river_width");
    step.kolmation = grid("kolmation");
    step.thaw = grid("ThawDepthTMod");
    step.frozenInGroundwater = grid("frozenSoilInGroundwater");

    // The column's settings, fixed for the run.
    columnSettings.methode = methode;
    columnSettings.max_error = max_error;
    columnSettings.max_iterations = max_iterations;
    columnSettings.min_step_seconds = dParameterMinStep;
    columnSettings.dt_minutes = timeStepMinutes;
    columnSettings.substeps = subStepCount;
    columnSettings.k_sat_clay = k_sat_clay;
    columnSettings.reduced_k_sat = reduced_k_sat;
    columnSettings.surface_water_interaction = surface_water_interaction;
    columnSettings.cell_size = cellsize;
    columnSettings.nodata = nodata;
    columnSettings.process_number = processNumber;
    // Heat transport, with the conductivity table of every soil type.
    HeatSettings& heat = columnSettings.heat;
    heat.on = heatOn() && temperatureStack && airTemperatureGrid;
    heat.method = heat_transfer_method;
    heat.lam_water = dTModLamWat;
    heat.lam_ice = dTModLamIce;
    heat.lam_dry = dTModLamDrySoil;
    heat.latent_heat = dTModLatHeat;
    heat.rho_water = dTModRhoWater;
    heat.c_water = dTModCWater;
    heat.c_ice0 = dTModCIce0;
    heat.c_ice20 = dTModCIce20;
    heat.shortest_step = dTModShortestStep;
    heat.longest_step = dTModLongestStep;
    heat.nf_freezing = dTModNFactorFreezing;
    heat.nf_thawing = dTModNFactorThawing;
    heat.se_for_stat = dTModSEForStat;
    if (heat.on && soilTable) {
        heatConductivity.Fill(soilTable, soilTable[0].code, dTModLamWat, dTModLamDrySoil);
        heat.conductivity = &heatConductivity;
    }
}

void unsatzonmodellklasse::SetCellHeat(int32_t r, int32_t c, ColumnForcing& in, ColumnState& st) {
    st.temperature = nullptr;
    if (!columnSettings.heat.on) return;
    st.temperature = temperatureStack[r][c];
    HeatForcing& heat = in.heat;
    heat.air = airTemperatureGrid[r][c];
    heat.lower = lowerTemperatureGrid ? lowerTemperatureGrid[r][c] : 0.0;
    heat.flux_mode = lowerHeatFluxGrid != nullptr;
    heat.lower_flux = lowerHeatFluxGrid ? lowerHeatFluxGrid[r][c] : 0.0;
    // n-factors of the first land-use layer at the model's date
    heat.nf_date = heat.nf_freezing = heat.nf_thawing = -1;
    const double row = landuseGrid.size() > 1 ? landuseGrid[1][r][c] : nodata;
    if (landuseTable && row != nodata && row >= 1) {
        const landuse_class& entry = landuseTable[static_cast<int32_t>(row)];
        heat.nf_date = entry.GetNFactor(diag, day, month, year);
        heat.nf_freezing = entry.GetNfFreezing();
        heat.nf_thawing = entry.GetNfThawing();
    }
}

// ---------------------------------------------------------------------------
// one sub-step
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // The settings that the wiring may change after the set-up.
    columnSettings.groundwater_flow = groundwaterFlowOn != 0;
    columnSettings.substeps = subStepCount;
    columnSettings.dump_mode = dump_mode != 0;
    columnSettings.close_after_dump = close_after_dump != 0;
    columnSettings.lake_flow_control = lakeSwitch;
    const double subStepSeconds = 60.0 * timeStepMinutes / subStepCount;
    columnSettings.min_step_seconds = std::max(dParameterMinStep, subStepSeconds / kMaxWaterSteps);

    // 1. every column of the band, rows in parallel, each river cell within
    // its share of the river's water; the first error of the region is kept
    // and raised on this thread
    int32_t firstError = 0;
    UpdateTracerDecay();
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
    ShareRiverWater(subStepSeconds);
    // Wet columns iterate longer than dry ones: rows go out in small chunks.
    const int chunk = RowChunk(lastRow - firstRow + 1);
    if (!columnWorkspaces.Prepare()) OutOfMemory("the soil columns of the threads");
    const int tracers = soilTracers.empty() ? 0 : tracerCount;
    bool outOfMemory = false;
#pragma omp parallel if (WorthThreads(cells, kColumnWeight))
    {
        ColumnWorkspace* space = columnWorkspaces.Own(
            [&] { return ColumnWorkspace(soilLayerCount, landuseLayerCount, tracers); });
#pragma omp for schedule(dynamic, chunk)
        for (int32_t r = firstRow; r <= lastRow; r++) {
            // without its workspace the thread computes nothing: the failed
            // allocation is reported below
            if (!space) continue;
            // A failed allocation (the dump copies of -dumpmode) must not
            // leave the parallel region: it is noted and reported below.
            try {
                for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
                    const int32_t status = RunCell(r, c, space->column, space->work, h, d, m, y);
                    if (status != kColumnOk) {
#pragma omp critical
                        if (firstError == 0) firstError = status;
                    }
                }
            } catch (const std::bad_alloc&) {
#pragma omp atomic write
                outOfMemory = true;
            }
        }
    }
    if (columnWorkspaces.Failed()) OutOfMemory("the soil columns of the threads");
    if (outOfMemory) OutOfMemory("the soil columns of a sub-step");
    if (firstError == kColumnCloseAfterDump) {
        ReportCloseAfterDump(diag);
        throw static_cast<int>(kColumnCloseAfterDump);
    }
    if (firstError != 0) {
        ReportLogOpenError(diag, columnSettings.log_file);
        throw static_cast<int>(firstError);
    }
    BookRiverInfiltration();

    // 2. response-unit members take their master's state
    if (hruGrid) CopyMasterCellStates();

    // 3. zones and statistics, 4. control-point rows
    AggregateSubstep();
    AppendControlPointRows();
    AppendTracerPointRows();
}

// ---------------------------------------------------------------------------
// river infiltration of a sub-step
// ---------------------------------------------------------------------------

riverflowrecord* unsatzonmodellklasse::RiverRecordOf(int32_t r, int32_t c) const {
    if (!groundwaterFlowOn || surface_water_interaction <= 1 || !riverLinkGrid ||
        !riverflow_table || !(riverLinkGrid[r][c] > 0) || !ActiveCell(r, c))
        return nullptr;
    // only computed columns take river water
    if (glacierGrid && glacierGrid[r][c] >= 1) return nullptr;
    if (hruGrid && hruMasterGrid[r][c] == nodata) return nullptr;
    // the link was checked at set-up
    return &riverflow_table[subbasinIndexOfCode[std::lround(riverLinkGrid[r][c])]];
}

// Before the cell loop: every river cell's potential infiltration from the
// state at the start of the sub-step; per river, in row order, the share
// f = min(1, water the river can still spare in the time step / water its
// cells would take in the sub-step); each cell may take f times its own
// potential.  The cells then run without reading each other's results, so
// the outcome depends neither on the thread count nor on the cell order.
void unsatzonmodellklasse::ShareRiverWater(double subStepSeconds) {
    riverWater.assign(static_cast<size_t>(lastRow - firstRow + 1) * ncols, 0.0);
    if (!groundwaterFlowOn || surface_water_interaction <= 1 || !riverLinkGrid || !riverflow_table)
        return;
    const double stepSeconds = 60.0 * timeStepMinutes;
    const int n = soilLayerCount;
    std::vector<double> potential(static_cast<size_t>(subbasinCount) + 1, 0.0);
    // 1. potentials (m3/s) of the cells and their sum per river
    ColumnForcing in;
    ColumnRiver river;
    ColumnState st;
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            riverflowrecord* record = RiverRecordOf(r, c);
            if (!record) continue;
            in.river_depth = ValueOr(step.riverDepth, r, c, 0.0);
            in.river_width = ValueOr(step.riverWidth, r, c, 0.0);
            in.kolmation = ValueOr(step.kolmation, r, c, 0.0);
            in.lake_cell = lakeCodeGrid && lakeCodeGrid[r][c] >= 0;
            river.discharge = record->flowm3s;
            river.velocity = record->speed;
            in.river = &river;
            st.head = headStack[r][c];
            st.elevation = geodeticStack[r][c];
            st.groundwater_distance = gwDistanceGrid[r][c];
            st.ponding_storage = pondingGrid ? pondingGrid[r][c] : 0.0;
            const int g = std::min(std::max(static_cast<int>(gwLevelGrid[r][c]), 1), n);
            const double P = RiverInfiltrationPotential(SoilOf(r, c), n, columnSettings, in, st, g);
            riverWater[static_cast<size_t>(r - firstRow) * ncols + (c - 1)] = P;
            potential[static_cast<size_t>(record - riverflow_table)] += P;
        }
    // 2. share factor per river: what is left of the time step's flow, and
    // never more than the river's channel held after the last routing step,
    // which routing can always give back (infiltm3s holds the mean rate
    // taken so far in the time step).  Both are water over the area of
    // routing's mm of the river (the record's subbasinkm2).
    riverShare.assign(potential.size(), 0.0);
    for (size_t x = 1; x < potential.size(); x++) {
        const riverflowrecord& record = riverflow_table[x];
        const double stepFlowM3 = record.flow_mm[0] * record.subbasinkm2 * kCubicMetresPerKm2Mm;
        const double left = std::min(stepFlowM3, record.storedm3) - record.infiltm3s * stepSeconds;
        const double wanted = potential[x] * subStepSeconds;
        riverShare[x] = wanted > 0 ? std::min(1.0, std::max(0.0, left) / wanted) : 0.0;
    }
    // 3. allowances (m3) of the cells
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            riverflowrecord* record = RiverRecordOf(r, c);
            if (!record) continue;
            double& water = riverWater[static_cast<size_t>(r - firstRow) * ncols + (c - 1)];
            water *= riverShare[static_cast<size_t>(record - riverflow_table)] * subStepSeconds;
        }
}

// After the cell loop: the water each cell took goes into its river's record
// in row order, as a mean rate over the time step (m3/s), the unit in which
// routing takes it out of the river.
void unsatzonmodellklasse::BookRiverInfiltration() {
    if (riverWater.empty()) return;
    const double stepSeconds = 60.0 * timeStepMinutes;
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++)
            if (riverflowrecord* record = RiverRecordOf(r, c))
                record->infiltm3s +=
                    riverWater[static_cast<size_t>(r - firstRow) * ncols + (c - 1)] / stepSeconds;
}

unsatzonmodellklasse::ColumnWorkspace::ColumnWorkspace(int layers, int landuseLayers,
                                                       int tracerCount)
    : column(layers, landuseLayers) {
    work.forcing.landuse.assign(static_cast<size_t>(landuseLayers) + 1, ColumnLanduse());
    // room for the layers' transpiration, which every cell fills
    work.out.real_transpiration.reserve(static_cast<size_t>(landuseLayers) + 1);
    if (tracerCount > 0) work.tracers = std::make_unique<ColumnTracers>(tracerCount, layers);
}

int32_t unsatzonmodellklasse::RunCell(int32_t r, int32_t c, SoilColumn& column, cellwork& work,
                                      int64_t h, int64_t d, int64_t m, int64_t y) {
    if (!ActiveCell(r, c)) return kColumnOk;
    const int32_t n = soilLayerCount, L = landuseLayerCount;
    const double gamma =
        glacierGrid ? std::min(1.0, std::max(0.0, glacierGrid[r][c])) : 0.0;
    const bool master = !hruGrid || hruMasterGrid[r][c] != nodata;
    const bool computed = gamma < 1 && master;
    double* flux = qDownStack[r][c];
    if (!computed) {
        // a glacier cell has no soil outputs; a response-unit member is
        // copied from its master afterwards
        if (master) {
            ZeroCellOutputs(r, c);
            StoreCellTracers(r, c, nullptr);
        }
        step.qDown2D[r][c] = step.qDownExt[r][c] = flux[0];
        return kColumnOk;
    }

    // 1. forcing of the cell
    const int32_t s = subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
    ColumnForcing& in = work.forcing;
    in.input = inputGrid ? inputGrid[r][c] : 0.0;
    in.snow_solid = snowSolidGrid ? snowSolidGrid[r][c] : -1.0;
    in.snow_runoff_share = SR_Anteil[s];
    in.potential_evaporation = potEvaporationGrid[r][c];
    in.silting_mode = siltingUpGrid ? (siltingUpIsDirectRunoff ? 1 : 2) : 0;
    in.silting = siltingUpGrid && siltingUpGrid[r][c] > nodata ? siltingUpGrid[r][c] : 0.0;
    in.max_ponding = maxPondingGrid ? maxPondingGrid[r][c] : 0.0;
    in.lake_cell = lakeCodeGrid && lakeCodeGrid[r][c] >= 0;
    in.routed_lake = lakeOverflowGrid && lakeOverflowGrid[r][c] != nodata;
    for (int32_t l = 1; l <= L; l++) {
        ColumnLanduse& lu = in.landuse[static_cast<size_t>(l)];
        const double row = landuseGrid[l][r][c];
        lu.valid = row != nodata && row >= 1 && landuseTable;
        lu.code = lu.valid ? landuseTable[static_cast<int32_t>(row)].code : 0;
        lu.pot_transpiration = potTranspirationGrid[l][r][c];
        lu.root_depth = rootDepthGrid[l][r][c];
        lu.coverage = vegCoverGrid[l][r][c];
        if (lu.valid) {
            const landuse_class& entry = landuseTable[static_cast<int32_t>(row)];
            lu.RootDist = entry.GetRootDist();
            lu.HReduDry = entry.GetHReduDry();
            lu.TReduWet = entry.GetTReduWet();
            lu.LimitReduWet = entry.GetLimitReduWet();
        }
    }
    in.flussdichte = flussdichte[s];
    in.kelsqlat = kelsqlat[s];
    in.Q0 = Q0[s];
    in.tangens_beta = tangensGrid[r][c];
    in.external_gw_table = externalGwTable;
    in.aquifer_exchange =
        groundwaterFlowOn && baseflowGrid[r][c] > nodata ? baseflowGrid[r][c] : 0.0;
    in.drainage_level = drainageLevelGrid ? static_cast<int>(drainageLevelGrid[r][c]) : 0;
    in.drain_spacing = ValueOr(drainageDistanceGrid, r, c, 0.0);
    in.clay_depth = ValueOr(clayDepthGrid, r, c, 0.0);
    in.has_thaw_depth = permafrostThawGrid && permafrostThawGrid[r][c] != nodata;
    in.thaw_depth = in.has_thaw_depth ? -permafrostThawGrid[r][c] : 0.0;
    in.river_depth = ValueOr(step.riverDepth, r, c, 0.0);
    in.river_width = ValueOr(step.riverWidth, r, c, 0.0);
    in.kolmation = ValueOr(step.kolmation, r, c, 0.0);
    in.river = nullptr;
    riverflowrecord* record = RiverRecordOf(r, c);
    const size_t cellIndex = static_cast<size_t>(r - firstRow) * ncols + (c - 1);
    if (record) {
        work.river.discharge = record->flowm3s;
        work.river.velocity = record->speed;
        work.river.allowance = riverWater[cellIndex];
        in.river = &work.river;
    }
    in.liquid_fraction = nullptr;
    SetCellHeat(r, c, in, work.state);

    // 2. state of the cell
    ColumnState& st = work.state;
    st.theta = thetaStack[r][c];
    st.flux = flux;
    st.head = headStack[r][c];
    st.elevation = geodeticStack[r][c];
    st.groundwater_level = gwLevelGrid[r][c];
    st.groundwater_distance = gwDistanceGrid[r][c];
    st.theta_in_gwlevel = thetaInGwGrid[r][c];
    st.baseflow = baseflowGrid[r][c];
    st.ponding_storage = pondingGrid ? pondingGrid[r][c] : 0.0;
    st.infiltration_saturation = step.saturation[r][c];

    PumpIrrigationWater(r, c);

    // 3. the water steps
    const soil_class& soil = SoilOf(r, c);
    column.Bind(soil, columnSettings, in, st);
    column.tracers = BindCellTracers(r, c, work.tracers.get());
    ColumnPlace place;
    place.row = r;
    place.col = c;
    place.soil_index = static_cast<int>(soilTypeGrid[r][c]);
    place.call_hour = static_cast<int>(h);
    place.call_day = static_cast<int>(d);
    place.call_month = static_cast<int>(m);
    place.call_year = static_cast<int>(y);
    place.model_hour = static_cast<int>(hour);
    place.model_day = static_cast<int>(day);
    place.model_month = static_cast<int>(month);
    place.model_year = static_cast<int>(year);
    ColumnOutputs& out = work.out;
    const int status = RunColumnSubstep(column, place, out);
    if (record) riverWater[cellIndex] = out.river_volume;
    StoreCellTracers(r, c, column.tracers);

    // 4. state and outputs back into the grids
    gwLevelGrid[r][c] = st.groundwater_level;
    if (aquiferStorageGrid)
        aquiferStorageGrid[r][c] =
            GroundwaterStorageCoefficient(soil, static_cast<int>(st.groundwater_level));
    gwDistanceGrid[r][c] = st.groundwater_distance;
    thetaInGwGrid[r][c] = st.theta_in_gwlevel;
    // With groundwater flow on, "baseflow" carries the exchange with the
    // groundwater model (mm per sub-step): it asked the column for
    // in.aquifer_exchange and gets back what the column could not give, which
    // it asks for again with its next exchange (an imposed groundwater table
    // takes the place of the exchange).
    if (!groundwaterFlowOn)
        baseflowGrid[r][c] = out.baseflow;
    else
        baseflowGrid[r][c] = in.external_gw_table ? 0.0 : in.aquifer_exchange - out.baseflow;
    if (pondingGrid) pondingGrid[r][c] = st.ponding_storage;
    step.saturation[r][c] = st.infiltration_saturation;
    if (step.drainage) step.drainage[r][c] = out.drainage_flow;
    if (riverInfiltrationGrid) riverInfiltrationGrid[r][c] = out.river_infiltration;
    if (riverExfiltrationGrid) riverExfiltrationGrid[r][c] = out.river_exfiltration;
    step.direct[r][c] = out.directflow;
    if (in.routed_lake) lakeOverflowGrid[r][c] += out.lake_overflow;
    step.interflow[r][c] = out.interflow;
    step.macropore[r][c] = out.macropore_infiltration;
    if (step.substeps) step.substeps[r][c] = out.water_steps;
    if (columnSettings.heat.on) {
        if (step.thaw) step.thaw[r][c] = out.thaw_depth;
        if (step.frozenInGroundwater) step.frozenInGroundwater[r][c] = out.frozen_in_groundwater;
    }
    for (int32_t l = 0; l <= L; l++)
        realTranspirationGrid[l][r][c] += out.real_transpiration[static_cast<size_t>(l)];
    realEvaporationGrid[r][c] += out.real_evaporation;
    step.recharge[r][c] = out.groundwater_recharge;
    step.percolation[r][c] = out.percolation;
    step.uprise[r][c] = out.capillary_rise;
    step.excess[r][c] = out.infiltration_excess;
    step.infiltration[r][c] = out.total_infiltration;
    if (step.irrigation) step.irrigation[r][c] = 0;
    sb1Grid[r][c] = out.sb1;
    meanThetaRootGrid[r][c] = out.mean_suction_root_zone;
    step.sb2[r][c] = out.sb2;
    step.root[r][c] = out.root;
    if (step.etr2etp) {
        double potential = 0, real = 0;
        for (int32_t l = 1; l <= L; l++) {
            potential += potTranspirationGrid[l][r][c];
            real += out.real_transpiration[static_cast<size_t>(l)];
        }
        const bool wet = step.sbHigh && step.sbHigh[r][c] > sb1Grid[r][c] && L > 0;
        step.etr2etp[r][c] = wet ? (potential > 0 ? real / potential : 1.0) : 1.0;
    }
    // 5. the control cell's layer series (appended on the calling thread)
    if (controlPointActive && !hruGrid && r == control_row && c == control_column) {
        controlEtr.assign(static_cast<size_t>(n) + 1, 0.0);
        controlInterflow.assign(static_cast<size_t>(n) + 1, 0.0);
        for (int32_t k = 0; k <= n; k++) {
            controlEtr[static_cast<size_t>(k)] = column.etr[static_cast<size_t>(k)] * column.c;
            controlInterflow[static_cast<size_t>(k)] =
                column.interflow[static_cast<size_t>(k)] * column.c;
        }
        controlInfiltration = -flux[0] * column.c;
    }
    step.qDown2D[r][c] = step.qDownExt[r][c] = flux[0];
    return status;
}

void unsatzonmodellklasse::ZeroCellOutputs(int32_t r, int32_t c) {
    for (double** g : {step.drainage, riverInfiltrationGrid, riverExfiltrationGrid, step.excess,
                       step.infiltration, step.direct, step.interflow, pondingGrid,
                       step.percolation, step.uprise, step.recharge, step.macropore,
                       step.substeps, baseflowGrid, realEvaporationGrid})
        if (g) g[r][c] = 0;
    for (double** g : realTranspirationGrid) g[r][c] = 0;
}

// ---------------------------------------------------------------------------
// response units
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::CopyMasterCellStates() {
    const int32_t n = soilLayerCount;
    std::vector<double**> grids = {pondingGrid, drainageLevelGrid, step.irrigation,
                                   permafrostThawGrid, maxPumpingGrid, step.thaw, step.etr2etp,
                                   inputGrid, realEvaporationGrid, siltingUpGrid, gwDistanceGrid,
                                   gwLevelGrid, baseflowGrid, step.drainage, riverInfiltrationGrid,
                                   riverExfiltrationGrid, step.direct, step.interflow,
                                   step.macropore, step.recharge, step.percolation, step.uprise,
                                   step.excess, step.infiltration, thetaInGwGrid, sb1Grid, step.sb2,
                                   step.root, step.substeps};
    grids.insert(grids.end(), realTranspirationGrid.begin(), realTranspirationGrid.end());
    std::vector<double***> stacks = {temperatureStack, thetaStack, geodeticStack, headStack,
                                     qDownStack};
    for (size_t t = 1; t < soilTracers.size(); t++) {
        stacks.push_back(soilTracers[t].stack);
        for (double** g : {soilTracers[t].directGrid, soilTracers[t].interflowGrid,
                           soilTracers[t].baseAmount})
            grids.push_back(g);
    }
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, n + 1))
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            if (!ActiveCell(r, c) || hruMasterGrid[r][c] != nodata) continue;
            // indices and master cells were checked at set-up
            const HRU& unit = hruList[static_cast<int32_t>(hruGrid[r][c])];
            const int32_t mr = unit.row, mc = unit.col;
            for (double** g : grids)
                if (g) g[r][c] = g[mr][mc];
            for (double*** st : stacks)
                if (st)
                    for (int32_t j = 0; j <= n; j++) st[r][c][j] = st[mr][mc][j];
        }
}

// ---------------------------------------------------------------------------
// serial aggregation
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::AggregateSubstep() {
    const double S = subStepCount;
    // A cell's glacier share, its subbasin and its base flow of the sub-step.
    auto glacierShare = [&](int32_t r, int32_t c) {
        return glacierGrid ? std::min(1.0, std::max(0.0, glacierGrid[r][c])) : 0.0;
    };
    auto subbasinOf = [&](int32_t r, int32_t c) {
        return subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
    };
    auto baseFlow = [&](int32_t r, int32_t c) {
        return groundwaterFlowOn && riverExfiltrationGrid ? S * riverExfiltrationGrid[r][c]
                                                          : S * baseflowGrid[r][c];
    };

    // 1. what is summed: the runoff zones with the tracers and the base-flow
    //    sums (they share the subbasins' accumulators), then the statistic
    //    tables, the river tables after the others.  A table adds the soil
    //    part of a cell with its grid's value (times the sub-step count where
    //    the grid holds a rate per sub-step; a table without its grid adds
    //    nothing there) and the glacier part with 0; the glacier change has
    //    values of its own.
    struct Sum {
        zonalstatistic* table;  // null: the runoff zones
        double** grid;
        double scale;
        bool glacierChange;
    };
    constexpr int kTableGlacierChange = 17;
    Sum sums[kSoilStatTables + 3];
    int count = 0;
    sums[count++] = {nullptr, nullptr, 1, false};
    double** const baseGrid =
        groundwaterFlowOn && riverExfiltrationGrid ? riverExfiltrationGrid : baseflowGrid;
    // the grid of each table 1 to 17 (7, 8 and 10 hold the subbasins' runoff)
    double** const tableGrid[kSoilStatTables + 1] = {
        nullptr,       gwDistanceGrid, step.recharge,     sb1Grid,        step.sb2,
        step.root,     step.excess,    nullptr,           nullptr,        baseGrid,
        nullptr,       step.macropore, step.infiltration, step.substeps,  step.thaw,
        step.drainage, pondingGrid,    nullptr};
    auto perSubStep = [](int table) {
        return table == 2 || table == 6 || table == 9 || table == 11 || table == 12 || table == 15;
    };
    for (int table = 1; table <= kSoilStatTables; table++) {
        if (!statistic[table] || table == 7 || table == 8 || table == 10) continue;
        sums[count++] = {statistic[table], tableGrid[table], perSubStep(table) ? S : 1.0,
                         table == kTableGlacierChange};
    }
    if (riverInfiltrationStat)
        sums[count++] = {riverInfiltrationStat, riverInfiltrationGrid, S, false};
    if (riverExfiltrationStat)
        sums[count++] = {riverExfiltrationStat, riverExfiltrationGrid, S, false};
    // the glacier change of the soil part and of the glacier part of a cell
    auto soilGlacierChange = [&](int32_t r, int32_t c) {
        if (!glacierOldGrid) return 0.0;
        const double before = glacierOldGrid[r][c], now = glacierGrid[r][c];
        return before != now && before >= 0 && now >= 0 ? (before - now) * step.sb2[r][c] : 0.0;
    };
    auto glacierPartChange = [&](int32_t r, int32_t c, double gamma) {
        const double before = glacierOldGrid ? glacierOldGrid[r][c] : 0;
        return glacierOldGrid && before != glacierGrid[r][c] && gamma <= before &&
                       gamma <= glacierGrid[r][c]
                   ? (before - glacierGrid[r][c]) * step.sb2[r][c]
                   : 0.0;
    };
    // a cell's share of the runoff zones, tracers and base-flow sums
    auto addRunoff = [&](int32_t s, int32_t r, int32_t c) {
        const double gamma = glacierShare(r, c);
        const double D = 1 - gamma;
        const double w = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
        const int32_t zone = surface_routing_active || !flowTimesGrid
                                 ? 1
                                 : static_cast<int32_t>(flowTimesGrid[r][c]);
        // the soil part of the cell
        if (gamma < 1) {
            AddCellRunoff(s, zone, step.direct[r][c], step.interflow[r][c], w * D);
            AddCellTracerRunoff(r, c, s, zone, w * D);
            baseflowSum[s] += w * D * baseFlow(r, c);
            baseflowWeight[s] += w * D;
        }
        // the glacier part: weight without water
        if (gamma > 0) {
            AddCellRunoff(s, zone, 0, 0, w * gamma);
            baseflowWeight[s] += w * gamma;
        }
    };

    // 2. one accumulator per thread, each adding its cells in cell order: in
    //    the tables the soil part with its value, the glacier part with 0
    //    (the glacier change with its own)
    zoneSums.Add(
        count, firstRow, lastRow, validColumns, ncols,
        [&](int32_t r, int32_t c) -> int32_t { return ActiveCell(r, c) ? subbasinOf(r, c) : -1; },
        [&](int e, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
            const Sum sum = sums[e];
            if (!sum.table) {
                for (int32_t c = first; c <= last; c++)
                    if (zone[c] >= 0) addRunoff(zone[c], r, c);
                return;
            }
            const double* const values = sum.grid ? sum.grid[r] : nullptr;
            for (int32_t c = first; c <= last; c++) {
                const int32_t s = zone[c];
                if (s < 0) continue;
                const double gamma = glacierShare(r, c);
                if (gamma < 1) {
                    if (sum.glacierChange)
                        sum.table->AddZoneValue(r, c, s, soilGlacierChange(r, c), 1 - gamma);
                    else if (values)
                        sum.table->AddZoneValue(r, c, s, sum.scale * values[c], 1 - gamma);
                }
                if (gamma > 0) {
                    const double value = sum.glacierChange ? glacierPartChange(r, c, gamma) : 0;
                    sum.table->AddZoneValue(r, c, s, value, gamma);
                }
            }
        });
}

void unsatzonmodellklasse::AppendControlPointRows() {
    if (!controlPointActive || pointBuffers.empty()) return;
    const int32_t n = soilLayerCount, L = landuseLayerCount;
    const int32_t r = control_row, c = control_column;
    std::vector<double> values;
    auto append = [&](size_t file) { AppendPointRow(pointBuffers[file], values.data()); };
    // theta, bottom fluxes and heads of layers 1..n
    values.assign(thetaStack[r][c] + 1, thetaStack[r][c] + n + 1);
    append(2);
    values.assign(qDownStack[r][c] + 1, qDownStack[r][c] + n + 1);
    append(3);
    values.assign(headStack[r][c] + 1, headStack[r][c] + n + 1);
    append(0);
    if (temperatureStack && heat_transfer_method > 0 && pointBuffers.size() > 6) {
        values.assign(temperatureStack[r][c] + 1, temperatureStack[r][c] + n + 1);
        append(6);
    }
    if (hruGrid || controlEtr.empty()) return;
    // transpiration and evaporation per layer (0..n), interflow per layer (1..n)
    values = controlEtr;
    append(4);
    values.assign(controlInterflow.begin() + 1, controlInterflow.end());
    append(5);
    // other data
    auto at = [&](double** g) { return g ? g[r][c] : nodata; };
    values = {at(step.direct),      at(step.interflow),      at(baseflowGrid),
              controlInfiltration,  at(riverInfiltrationGrid), at(riverExfiltrationGrid),
              at(step.recharge),    at(step.uprise),         at(step.percolation),
              at(step.macropore),   at(step.drainage),       at(pondingGrid),
              at(step.excess),      at(gwDistanceGrid),      at(gwLevelGrid),
              at(step.root),        at(albedoGrid),          at(evapResistanceGrid)};
    for (int32_t l = 1; l <= L; l++) {
        values.push_back(at(laiGrid[l]));
        values.push_back(at(vegCoverGrid[l]));
        values.push_back(at(canopyResGrid[l]));
        values.push_back(at(intercepResGrid[l]));
        values.push_back(at(rootDepthGrid[l]));
        values.push_back(at(roughnessGrid[l]));
    }
    values.resize(static_cast<size_t>(kOtherDataFixedValues + kOtherDataPerLayer * L));
    append(1);
}
