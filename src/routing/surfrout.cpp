// surfaceroutingclass: settings, grids, the soil sub-step driver and the
// step opening and end around the kernels of surfcell and surfzones.
#include "routing/surfrout.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/stateset.h"
#include "frame/valuecheck.h"
#include "routing/surfstate.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"

namespace {

constexpr const char* kSourceFile = "surfrout";
constexpr double kSecondsPerMinute = 60.0;
constexpr double kMmPerM = 1000.0;
constexpr int32_t kNameLength = 1199;
// The iterations of a cell converge within tens of steps; a limit of ten
// million per cell and sub step is a typing error, as no run could finish it.
constexpr int64_t kMaxIterationSteps = 10000000;
// Rills concentrate the flow of a cell's width onto a strip; a factor of a
// million (a 100 m cell into 0.1 mm) is beyond any slope.
constexpr double kMaxConcentrationFactor = 1e6;
// Sub steps per soil sub-step when every one is the shortest: beyond a
// million no run finishes, and a shortest step of 1e-320 s would never end.
constexpr double kMaxSubStepsPerSoilStep = 1e6;

}  // namespace

surfaceroutingclass::surfaceroutingclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL,
                                         int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    error = 0;
    this->statRegistry = statRegistry;
    this->statRegistryCount = statRegistryCount;
    try {
        // 2. process grids, when the base has none yet
        if (!processGrid1) {
            const int32_t regions = FindGrid("MPIRegions");
            const int32_t helper = FindGrid("MPIHelper");
            processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;
            processGrid2 = helper > 0 ? memoryGrids[helper].data : nullptr;
        }
        // 3. off: nothing more
        if (controlSwitch == 0) return;
        *diag << "file " << kSourceFile << ", compiled at " << __DATE__ << ", " << __TIME__
              << "[end-entry]";
        // 4. hydrologic response units switch surface routing off
        if (hrus) {
            controlSwitch = 0;
            CloseSectionFile(*this);
            return;
        }
        // 5. the glacier model and surface routing exclude each other
        if (GlacierGridsExist()) {
            *diag << "FATAL: error: Surface routing module cannot be used when glacier model is "
                     "active. Remove grids for glacier codes and glaciated cell fractions from "
                     "the grid list"
                  << "[end-entry]";
            throw kSurfCodeGlacier;
        }
        // 6. required grids, 7. the section, 13. the remaining grids
        landuseLayerCount =
            multilayerTable && multilayerTable[0].code > 0 ? multilayerTable[1].layer_count : 1;
        BindGrids();
        ReadSettings();
        RegisterOwnGrids();
        RankZones(subbasinGrid, subbasinRecords, subbasinIndexOfCode, subbasinCount,
                  largestSubbasinCode);
        CreateStatistics();
        FillField();
    } catch (int code) {
        CloseSectionFile(*this);
        error = code;
    } catch (...) {
        CloseSectionFile(*this);
        error = kCodeOtherFailure;
    }
}

surfaceroutingclass::~surfaceroutingclass() {
    ReleaseTracerGrids();
    DeleteStatistics();
    ReleaseOwnGrids();
    for (double*** a : {&Qg, &QD, &QI, &QDd, &QIi}) FreeRunoffArray(*a, tracerCount);
    std::free(subbasinRecords);
    std::free(subbasinIndexOfCode);
}

void surfaceroutingclass::BindGrids() {
    elevation = memoryGrids[2].data;
    if (!elevation) elevation = memoryGrids[RequireGrid("[elevation_model]")].data;
    char name[kNameBufferSize + 16];
    for (int32_t k = 1; k <= landuseLayerCount; k++) {
        std::snprintf(name, sizeof name, "%s%d", "landuse", k);
        landuseGrids.push_back(memoryGrids[RequireGrid(name)].data);
    }
    for (int32_t k = 1; k <= landuseLayerCount; k++) {
        std::snprintf(name, sizeof name, "%s%d", "vegetation_coverage_degree", k);
        RequireGrid(name);
    }
    RequireGrid("soil_types");
    // the water left on the surface is a state the next run starts from
    const int32_t storageRecord = RequireGrid("SurfStorSiltingUp");
    surfaceStorage = memoryGrids[storageRecord].data;
    MarkRestartState(storageRecord);
}

void surfaceroutingclass::ReadSettings() {
    FILE* f = controlFile;
    char text[kNameLength + 1];
    int32_t code = 0;
    SurfaceSettings& s = settings;
    // 1. flow-path method
    ReadValue(f, "%d", &s.method, "method for flowpath-calculation ", restOfLine);
    if (s.method < kPathGroundSeveral || s.method > kPathSimple) {
        *diag << "FATAL: \n-----------------error------------\nwrong method (" << s.method
              << ") read for " << sectionName << "\n" << "[end-entry]";
        throw kSurfCodeBadSetting;
    }
    // 2.-9. statistic tables and stacks
    static const char* const kStatLabels[4] = {
        "name of the statistics for direct runoff from surface routing (QDSR) ",
        "name of the statistics for interflow from surface routing (QISR) ",
        "name of the statistics for baseflow from surface routing (QBSR) ",
        "name of the statistics for total runoff from surface routing (QGSR) "};
    for (int t = kStatQD; t <= kStatQG; t++) {
        ReadTwoValues(f, "%1199s%d", text, &statCode[t], kStatLabels[t], restOfLine);
        statName[t] = text;
    }
    ReadValue(f, "%1199s", text, "name of the surface-routing-velocity-stack, ", restOfLine);
    stackName[0] = text;
    ReadValue(f, "%d", &stackWritecode[0], "Writegrid for surface-routing-velocity-stack, ",
              restOfLine);
    ReadValue(f, "%1199s", text, "name of the surface-routing-fluxes-stack, ", restOfLine);
    stackName[1] = text;
    ReadValue(f, "%d", &stackWritecode[1], "Writegrid for surface-routing-fluxes-stack, ",
              restOfLine);
    // 10.-17. iteration limits, sub-step limits, crops and rills
    // iteration limits: above 0, the step counts bounded by what a run can
    // finish; the crop depth may be 0, the rill factor is a positive factor
    (void)code;
    const IntegerRange steps = IntegerRange::Between(1, kMaxIterationSteps);
    ReadNumber(f, s.maxErrorANL, "maximum iteration error for A_NL [m] in ", ValueRange::Positive(),
               restOfLine);
    ReadInteger(f, s.maxStepsANL, "maximum iteration steps for A_NL in ", steps, restOfLine);
    ReadNumber(f, s.maxErrorVelocity, "maximum iteration error [m/s] for velocity in ",
               ValueRange::Positive(), restOfLine);
    ReadInteger(f, s.maxStepsVelocity, "maximum iteration steps for velocity in ", steps,
                restOfLine);
    // the sub-step limits are tested together (above 0, shortest not above
    // longest) when they are adjusted below
    ReadValue(f, "%lf", &s.minSubTimeStep, "minimum sub time step [s] in ", restOfLine);
    // checked below, once its maximum and the values after it are read
    const int64_t minSubStepLine = ControlFileLine(controlFilePath, controlFile);
    ReadValue(f, "%lf", &s.maxSubTimeStep, "maximum sub time step [s] in ", restOfLine);
    ReadNumber(f, s.minCropFlowDepth,
               "minimum flow depth to take into account the roughness of the crops [m] in ",
               ValueRange::NonNegative(), restOfLine);
    ReadNumber(f, s.concentrationFactor, "Concentration factor [1/1] in ",
               ValueRange::Positive().UpTo(kMaxConcentrationFactor), restOfLine);
    AdjustSubStepLimits(minSubStepLine);
    // 18. read-grid mode: the first word of its line, a whole integer
    std::string line;
    const std::string word = ReadWordLine(f, line) ? FirstWord(line) : std::string();
    if (word.empty() || !BeginsLikeNumber(word)) {
        *diag << "FATAL: \n-----------------error------------\nerror reading readgrid-Parameter for "
              << sectionName
              << "\npossible reason: parameter missing or a linefeed \nbefore the end of the "
                 "parameter block"
              << "[end-entry]";
        throw kSurfCodeBadSetting;
    }
    readGridMode = static_cast<int32_t>(
        IntegerOfWord(diag, ControlFileSource(),
                      "read control parameter for storage grids", word,
                      IntegerRange::Int32()));
    // 19.-20. the storage statistic and the storage content file's name, a
    // line each.  The statistic is optional: a line that gives a name and a
    // statcode is its line, and the name stands on the next line; any other
    // line is already the name's line (the rest of each line is comment).
    std::string statLine;
    const bool anyLine = ReadWordLine(f, statLine);
    const std::vector<std::string> statWords = LineWords(statLine);
    std::string next;
    if (statWords.size() > 1 && IsSpeltNumber(statWords[1])) {
        statCode[kStatStorage] = static_cast<int32_t>(
            IntegerOfWord(diag, ControlFileSource(),
                          "statcode of the surface storage statistic", statWords[1],
                          IntegerRange::Int32()));
        statName[kStatStorage] = statWords[0];
        std::string nameLine;
        next = ReadWordLine(f, nameLine) ? FirstWord(nameLine) : std::string();
    } else {
        statCode[kStatStorage] = 0;
        statName[kStatStorage].clear();
        next = anyLine ? statWords[0] : std::string();
    }
    // a missing name, or the next section's header read in its place, is
    // only a warning
    std::snprintf(text, sizeof text, "%s", next.c_str());
    if (next.empty() || OpensHeader(next)) {
        *diag << "WARNING: \n-----------------error------------\nerror reading storage file name for "
              << sectionName
              << "\npossible reason: parameter missing or a linefeed \nbefore the end of the "
                 "parameter block"
              << "[end-entry]";
    }
    storageFileName = std::string(text) + "_" + std::to_string(processNumber);
    if (std::fclose(f) != 0) {
        controlFile = nullptr;
        *diag << "FATAL: error closing control file \"" << controlFilePath << "\"" << "[end-entry]";
        throw kCodeCloseControlFile;
    }
    controlFile = nullptr;
}

void surfaceroutingclass::AdjustSubStepLimits(int64_t minSubStepLine) {
    SurfaceSettings& s = settings;
    // limits that are not positive or cross each other would give sub steps
    // of no length or an endless loop
    if (!(s.minSubTimeStep > 0) || !(s.maxSubTimeStep > 0) || s.minSubTimeStep > s.maxSubTimeStep) {
        *diag << "FATAL: sub time steps in " << sectionName
              << " must be above 0 and the minimum (" << s.minSubTimeStep
              << ") not above the maximum (" << s.maxSubTimeStep << ")" << "[end-entry]";
        throw kCodeControlFile;
    }
    // both become integer fractions of the soil sub-step
    const double T = timeStepMinutes / subStepCount * kSecondsPerMinute;
    CheckControlValue("minimum sub time step [s] in ", s.minSubTimeStep,
                      ValueRange::AtLeast(T / kMaxSubStepsPerSoilStep), minSubStepLine);
    auto adjust = [&](double& limit, const char* head, const char* what) {
        const double n = std::floor(T / limit);
        const double adjusted = n > 0 ? T / n : T;
        if (adjusted != limit)
            *diag << head << what << " allowed subtimestep changed from " << limit << " to "
                  << adjusted << ". Must be integer fraction of time step in seconds."
                  << "[end-entry]";
        limit = adjusted;
    };
    adjust(s.maxSubTimeStep, "INFO: ", "longest");
    adjust(s.minSubTimeStep, "WARNING: ", "shortest");
}

bool surfaceroutingclass::ActiveCell(int32_t r, int32_t c) const {
    if (!subbasinGrid || !subbasinGrid[r] || subbasinGrid[r][c] == nodata) return false;
    return !processGrid1 || processGrid1[r][c] == processNumber;
}

int32_t surfaceroutingclass::SubbasinOf(int32_t r, int32_t c) const {
    return subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
}

double surfaceroutingclass::WeightOf(int32_t r, int32_t c) const {
    return relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
}

double surfaceroutingclass::FlowTimeOf(int32_t r, int32_t c) const {
    if (!flowTimes) return 1.0;
    const double v = flowTimes[r][c];
    return v == nodata || !std::isfinite(v) ? 1.0 : v;
}

void surfaceroutingclass::FillField() {
    directflow = memoryGrids[RequireGrid("directflow")].data;
    interflow = memoryGrids[RequireGrid("interflow")].data;
    riverDepth = memoryGrids[RequireGrid("river_depth")].data;
    riverWidth = memoryGrids[RequireGrid("river_width")].data;
    RequireGrid("river_links");
    const int32_t ft = FindGrid("flow_times");
    flowTimes = ft > 0 ? memoryGrids[ft].data : nullptr;

    field.Resize(nrows, ncols, cellsize);
    field.nodata = nodata;
    field.set = settings;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            const size_t k = field.At(r, c);
            field.elevation[k] = elevation[r][c];
            if (!ActiveCell(r, c)) continue;
            field.valid[k] = 1;
            field.river[k] = riverDepth[r][c] > 0 && riverWidth[r][c] > 0;
            // a depth over the cell's part inside the basin; the set-up
            // refuses a part not above 0 (its derived cell sizes)
            field.area[k] = WeightOf(r, c);
        }
    // a supplied plan curvature or critical shear stress replaces the computed
    // curvature and the uniform threshold
    if (gridIndex[kGridCurvature] < 0)
        CopySuppliedGrid("Plancurvature", field.curvature);
    else
        ComputePlanCurvature(field);
    CopySuppliedGrid("CriticalShearStress", field.criticalShear);
    CopyFieldToGrids();
    UpdateRoughness(false);
}

bool surfaceroutingclass::CopySuppliedGrid(const char* name, std::vector<double>& target) {
    const int32_t index = FindGrid(name);
    double** grid = index > 0 ? memoryGrids[index].data : nullptr;
    if (!grid) return false;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            if (grid[r] && field.valid[field.At(r, c)]) target[field.At(r, c)] = grid[r][c];
    return true;
}

void surfaceroutingclass::UpdateRoughness(bool withDate) {
    const int32_t entries = landuseTable ? landuseTable[0].code : 0;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            const size_t k = field.At(r, c);
            if (!field.valid[k]) continue;
            // the land use of the lowest layer that has one
            int32_t row = 0;
            for (int32_t layer = landuseLayerCount; layer >= 1 && row == 0; layer--) {
                const double v = landuseGrids[static_cast<size_t>(layer - 1)][r][c];
                if (v != kNodata && v != nodata) row = static_cast<int32_t>(v);
            }
            SurfaceRoughness lu;
            if (row >= 1 && row <= entries) {
                const landuse_class& e = landuseTable[row];
                lu.cultivation = e.GetSR_cultivation();
                lu.kst = e.GetSR_K_ST();
                lu.dragHighRe = e.GetSR_C_WR();
                lu.distX = e.GetSR_CropDistX();
                lu.distY = e.GetSR_CropDistY();
                e.GetSR_rough_coeff1(lu.coeffLow[0], lu.coeffLow[1], lu.coeffLow[2]);
                e.GetSR_rough_coeff2(lu.coeffHigh[0], lu.coeffHigh[1], lu.coeffHigh[2]);
                if (withDate && lu.cultivation == kCultivationRows)
                    lu.stemDiameter = e.GetStemDiameter(diag, day, month, year, landuseLayerCount,
                                                        elevation[r][c], r, c);
                if (withDate && lu.cultivation == kCultivationConserving)
                    lu.residueCoverage = e.GetResidueCoverage(diag, day, month, year,
                                                              landuseLayerCount, elevation[r][c], r, c);
                if (!(lu.distX > 0)) lu.distX = kDefaultCropDistance;
                if (!(lu.distY > 0)) lu.distY = kDefaultCropDistance;
            }
            CompleteRoughness(lu);
            field.roughness[k] = lu;
        }
}

void surfaceroutingclass::SetSubStepCount(int32_t count) { subStepCount = count; }

void surfaceroutingclass::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                      statregistryrecord* registry, int32_t registryCount) {
    error = 0;
    if (controlSwitch == 0) return;
    try {
        // 1. the base's tracer set-up
        teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
        if (error != 0) throw error;
        // 2. zones from the flow times
        *diag << "looking for longest flow travel time" << "[end-entry]";
        std::vector<SurfaceZoneCell> cells;
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++)
                if (ActiveCell(r, c))
                    cells.push_back({SubbasinOf(r, c), FlowTimeOf(r, c), WeightOf(r, c)});
        std::vector<int32_t> codes(static_cast<size_t>(subbasinCount) + 1, 0);
        for (int32_t s = 1; s <= subbasinCount; s++)
            codes[s] = static_cast<int32_t>(subbasinRecords[s].zoneCode);
        const int32_t ft = FindGrid("flow_times");
        const char* ftName = ft > 0 && memoryGrids[ft].path ? memoryGrids[ft].path : "flow_times";
        std::string log;
        SetUpZones(zones, subbasinCount, tracerCount, cells, flowTimes != nullptr, codes, ftName,
                   diag, log);
        if (processNumber == 0 && !AppendToLog(log, processNumber))
            *diag << "WARNING: log-file " << "modell_" << processNumber << ".log"
                  << " could not be opened" << "[end-entry]";
        // 3. the tracer grids
        BindTracerGrids();
        // 4. runoff arrays
        for (double*** a : {&Qg, &QD, &QDd, &QI, &QIi}) {
            *a = NewRunoffArray(tracerCount, subbasinCount);
            if (!*a) memory_error(1);
        }
        // 5. the saved state
        if (readGridMode == 1)
            ReadSurfaceState(StoragePath(InitialStateDirectory), zones, QDd, QIi, diag, &field);
    } catch (int code) {
        error = code;
    }
}

void surfaceroutingclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {
    if (controlSwitch == 0 || initialised == 0) return;
    const int32_t k = subStepCount;
    const double T = timeStepMinutes / k * kSecondsPerMinute;
    // 1. the water the soil model left on the surface, with its tracers
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            field.directflow[field.At(r, c)] = directflow[r][c];
            TakeTracerInput(r, c);
        }
    TakeSurfaceInput(field);
    // 2. the sub steps
    RunSubSteps(field, T);
    CopyFieldToGrids();
    if (field.nonFinite.exchange(false)) {
        fpeFlag = 1;
        ReportFPE(0, 0, 99, 0, 0, 0, 0, 0, 0);
    }
    // 3. back to the grids, and into the zones
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const size_t i = field.At(r, c);
            surfaceStorage[r][c] = field.storage[i];
            directflow[r][c] = field.directflow[i];
            const int32_t s = SubbasinOf(r, c);
            const int32_t z = zones.ZoneOf(s, FlowTimeOf(r, c));
            if (statistic[kStatStorage])
                statistic[kStatStorage]->AddZoneValue(r, c, s, surfaceStorage[r][c], 1);
            AddCellWater(zones, s, z, WeightOf(r, c), directflow[r][c], interflow[r][c],
                         field.river[i] != 0, k);
            HandOverTracers(r, c, s, z, WeightOf(r, c));
        }
}

void surfaceroutingclass::SetQBb(double** qbb) {
    if (controlSwitch != 0) QBb = qbb;
}
void surfaceroutingclass::SetKelsqd(double* values) {
    if (controlSwitch != 0) kelsqd = values;
}
void surfaceroutingclass::SetKelsqi(double* values) {
    if (controlSwitch != 0) kelsqi = values;
}

double** surfaceroutingclass::GetQg() {
    if (controlSwitch == 0) return nullptr;
    if (!Qg || !Qg[0]) {
        *diag << (!Qg ? "FATAL: Qg (surface routing) not initialized (may be, tracer module not "
                        "linked? -> programmers error!)"
                      : "FATAL: Qg[0] (surface routing) not initialized (may be, tracer module "
                        "not linked? -> programmers error!)")
              << "[end-entry]";
        throw kSurfCodeNoQg;
    }
    return Qg;
}

void surfaceroutingclass::BeginStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    teilmodellklasse::RunTimeStep(h, d, m, y);
    if (controlSwitch == 0 || initialised == 0) return;
    StartStatistics();
    UpdateRoughness(true);
    ShiftZones(zones);
}

void surfaceroutingclass::EndStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0 || initialised == 0) return;
    WriteStacks();
    if (!Qg || !kelsqd || !kelsqi) return;
    if (processNumber != 0) return;
    ZoneOutflow(zones, timeStepMinutes, kelsqd, kelsqi, QBb, QD, QI, QDd, QIi, Qg);
    for (int32_t s = 1; s <= subbasinCount; s++) {
        SetStatValue(kStatQD, s, QDd[0][s]);
        SetStatValue(kStatQI, s, QIi[0][s]);
        SetStatValue(kStatQB, s, QBb ? QBb[0][s] : 0.0);
        SetStatValue(kStatQG, s, Qg[0][s]);
    }
    FinishStatistics(y, m, d, h);
    FinishTracerStep(y, m, d, h);
}

void surfaceroutingclass::FlushOutputs() {
    if (controlSwitch == 0) return;
    for (zonalstatistic* table : statistic)
        if (table) table->WriteStatBuffer();
    for (int32_t t = 1; tracerRecords && t <= tracerCount; t++)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->WriteStatBuffer();
}

std::string surfaceroutingclass::StoragePath(const char* directory) {
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", storageFileName.c_str());
    PrependDirectory(directory, path);
    return path;
}

void surfaceroutingclass::PlanStorageFile(const char* soilStorageFile) {
    if (soilStorageFile && storageFileName == soilStorageFile) return;
    // read at the start of a restart chain and written anew at its end
    PlanOutputFile(StoragePath(DefaultOutputDirectory), "[SurfaceRoutingModel] storage content file",
                   true);
}

void surfaceroutingclass::FinishRun(bool append) {
    if (controlSwitch > 0 && initialised != 0 && QDd && QIi) {
        cOutputFile file;
        if (StateFileSet::Current().OpenStorageSection(
                file, StoragePath(DefaultOutputDirectory), append)) {
            WriteSurfaceState(file, zones, QDd, QIi, &field);
            file.CloseOrFail(diag);
        } else {
            *diag << "WARNING: error opening storage content file "
                  << StoragePath(DefaultOutputDirectory) << " for writing" << file.ReasonText()
                  << "[end-entry]";
        }
    }
    // the tracers were set up for any switch other than 0
    if (controlSwitch != 0) ClearTracers();
    DeleteStatistics();
    ReleaseOwnGrids();
    modelobject::DeleteModule();
}
