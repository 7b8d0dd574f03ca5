// ModellApplication: set-up and wiring of one model, the time-step loop with
// its Ctrl-C dialogue, the temperature pre-SpinUp and the coupling handshake,
// and the shutdown.
#include "app/modapuzr.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/gridhelp.h"
#include "frame/memgrid.h"
#include "frame/outputpaths.h"
#include "frame/runlock.h"
#include "frame/sigctl.h"
#include "frame/specialout.h"
#include "frame/stateset.h"
#include "frame/storagefile.h"
#include "frame/teilmod.h"
#include "frame/zonestat.h"
#include "meteo/expokorr.h"
#include "meteo/meteogroup.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "meteo/superpos.h"
#include "routing/abfluss.h"
#include "routing/surfrout.h"
#include "setup/defltuzr.h"
#include "setup/hru.h"
#include "setup/tracerini.h"
#include "soil/gwflow.h"
#include "soil/unsatzon.h"
#include "surface/etpetr.h"
#include "surface/interzep.h"
#include "surface/irrigate.h"
#include "surface/siltingup.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
// Interception methods above this run interception before snow.
constexpr int32_t kInterceptionFirstMethod = 10;
// Land-use parameter time step when evapotranspiration is off (minutes).
constexpr int32_t kDailyStepMinutes = 1440;
constexpr double kHoursPerDay = 24.0;
constexpr int kPreSpinUpNameWidth = 20;
constexpr int64_t kMillisecondsPerSecond = 1000;
// Room for the log file's name ("modell_<process>.log").
constexpr size_t kLogNameBytes = 32;

const char kCtrlCPrompt[] =
    "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
    "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush "
    "buffers and go on\n\nchoose one of the above options: ";

// Creates a part: a constructor's int code passes on, any other exception
// becomes otherCode.  A constructor that caught a failed allocation as
// "another exception" ran out of memory: that is said, with the part's name,
// and the code is kOutOfMemoryCode.
template <class Part, class... Args>
Part* NewPart(int32_t& error, int32_t otherCode, Args&&... args) {
    error = 0;
    Part* part = nullptr;
    try {
        part = new Part(error, std::forward<Args>(args)...);
    } catch (int) {
        throw;
    } catch (const std::bad_alloc&) {
        throw static_cast<int>(kOutOfMemoryCode);
    } catch (...) {
        throw static_cast<int>(otherCode);
    }
    if (error == otherCode && RanOutOfMemory()) part->OutOfMemory("its set-up");
    return part;
}

void ThrowIfFailed(int32_t error) {
    if (error != 0) throw static_cast<int>(error);
}

bool IsOn(teilmodellklasse* part) { return part && part->GetControlSwitch() > 0; }

// Without a soil model nothing names the read mode of the storage content
// file: a run reads its sections back when it reads the state grids of its
// snow cover or interception back (their read mode 1), and starts anew
// otherwise.
int32_t StateGridReadMode(std::initializer_list<teilmodellklasse*> parts) {
    for (teilmodellklasse* part : parts)
        if (IsOn(part) && part->readInitialStates == 1) return 1;
    return 0;
}

// Inputs of the station-regression methods (10 and 11) fit their three-zone
// regression to the current station values before they interpolate.  The
// fitting is the interpolator's ComputeRegression; an interpolator class
// without it fits nothing here.
template <class Input>
auto FitRegression(Input* input, int) -> decltype(input->ComputeRegression(0), void()) {
    input->ComputeRegression(0);
}
template <class Input>
void FitRegression(Input*, long) {}

void FitRegressionOfInput(meteointerpol* input) {
    if (input->Method == kMethodStationRegression || input->Method == kMethodStationRegressionIdw)
        FitRegression(input, 0);
}


// Takes the run lock of the output folder: two runs writing the same files
// would append every step of every table twice.  A folder whose lock cannot
// be made (missing or read-only) is left to the writers to report.  A refused
// run leaves the diagnostics file to the run that holds the folder and
// reports on the console only; otherwise the file is opened (the first
// run's) once the set-up has checked every file of the run.
void LockOutputFolder(cDiagStream& diag, const char* folder) {
    std::string path;
    long holder = 0;
    if (TakeRunLock(folder ? folder : "", path, holder) != RunLock::Busy) return;
    diag.DropHeldFile();
    diag << "FATAL: another run";
    if (holder > 0) diag << " (process " << holder << ")";
    diag << " writes its output files into this output folder (lock file " << path.c_str()
         << "); start this run in another folder, or remove the lock file when no run is "
            "going on there"
         << kEnd;
    throw static_cast<int>(kCodeOutputFolderInUse);
}

}  // namespace

// Common constructor arguments of the process parts: the head up to the
// multilayer land-use table and the tail from WriteAsciiGrids on.
#define APP_PART_HEAD(section, zoneMap, zoneTable, zones, largestZone, rh, rd, rm, ry)         \
    diag, statRegistry, statRegistryCount, section, latitude, longitude, referenceMeridian,   \
        min_to_int_end, xllcorner, yllcorner, cellsize, nodata, controlFileCopy,              \
        reportInterval, outputListCount, outputList, memoryGrids, zoneMap, zoneTable,          \
        validColumns, zones, largestZone, ncols, nrows, firstRow, lastRow, rh, rd, rm, ry,     \
        timeShift, landuseTable, soilTable, multilayerTable
#define APP_PART_COMMON_HEAD(section)                                                          \
    APP_PART_HEAD(section, zoneIndexOfCode, zoneRecords, zoneCount, largestZoneCode, endHour,  \
                  endDay, endMonth, endYear)
#define APP_PART_TAIL                                                                          \
    WriteAsciiGrids, WriteDoubleGrids, InitialStateDirectory, DefaultOutputDirectory,          \
        decompCellCounts, decompList1, decompList2, spinUpSwitch, PartHruList()

// ===========================================================================
// set-up
// ===========================================================================

void ModellApplication::init(cDiagStream* diagStream, int argc, char** argv, int position) {
    // 1. every member starts at 0 or null (initialisers)
    initialised = 0;
    couplingMode = 'I';
    couplingHour = couplingDay = couplingMonth = couplingYear = -1;
    diag = diagStream;
    try {
        // 2. build stamp
        *diag << "file modapuzr, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;

        // 3. control-file path
        controlFilePath = static_cast<char*>(std::calloc(kAppPathBufferBytes, 1));
        controlFileCopy = static_cast<char*>(std::calloc(kAppPathBufferBytes, 1));
        if (!controlFilePath || !controlFileCopy) memory_error(1);
        std::strncpy(controlFilePath, argv[position], kAppPathBufferBytes - 1);

        // The files the run reads and writes are collected while it is set
        // up; two outputs of one file, or an output that is an input, end it.
        BeginPlannedFiles(diag);
        NoteInputFile(controlFilePath, "control file");
        PlanDiagnosticsFile(diag->GetFileName());
        char logName[kLogNameBytes];
        std::snprintf(logName, sizeof logName, kLogFileFormat, 0);
        PlanOutputFile(logName, "log file");

        // 4., 5. memory-grid table and statistics registry
        AllocateTables();

        // 6. the set-up object and the model-wide settings
        int32_t error = 0;
        BuildSettings(error);

        // 7. SpinUp classes and response units
        settings->InitSpinUp(spinUpSwitch, doTemperaturePreSpinUp, repeatCnt, hruList,
                             hruCount);

        // 8. one interpolator per meteorological input, once the parts'
        //    sections agree on the time step
        RefuseSectionStepsApart();
        BuildInputs();

        // 9. tracer list
        tracerList = NewPart<tracer_ini_class>(
            error, kPartOtherFailureCode, diag, controlFileCopy, 0, tracerCount,
            tracerInfoTable, WriteAsciiGrids, WriteDoubleGrids, InitialStateDirectory,
            DefaultOutputDirectory, decompCellCounts, decompList1, decompList2, spinUpSwitch,
            PartHruList());
        ThrowIfFailed(error);
        tracerList->SetInitialized(1);

        // 10.-12. superposition, precipitation and radiation correction
        BuildMeteoParts();

        // 13.-16. evapotranspiration, snow, interception, silting-up
        BuildSurfaceParts();

        // 17.-21. soil model, surface routing, irrigation, groundwater flow
        BuildSoilAndRoutingParts(argc, argv);
        if (spinUpSwitch > 0 && doTemperaturePreSpinUp > 0 && IsOn(soilModel))
            soilModel->PlanPreSpinUpFiles();

        // 22. tracers of the process parts
        InitPartTracers();

        // 23.-29. routing and the wiring of the runoff arrays
        WireRunoffAndRouting();

        // 30. point output
        const int32_t k = settings->GetGroundwaterSubsteps();
        pointOutput = NewPart<SpecialOutputClass>(error, kPointOutputOtherFailureCode,
                                                  APP_PART_COMMON_HEAD("special_output"),
                                                  APP_PART_TAIL, k);
        ThrowIfFailed(error);

        // 31. names of the coupling grids and statistics; every section
        //     header is now known to the parts that read one
        settings->ResolveCouplingNames(statRegistry, statRegistryCount);
        settings->RefuseMisspeltSectionHeaders();
        CollectFpeFlags();
        // every part has read its start state: it must be the state of the
        // step before the run's first
        StateFileSet::Current().CheckStartStep(TellInputsTheModelStep(), diag);

        // 32. done: the files are checked, the diagnostics file among them
        EndPlannedFiles();
        diag->OpenHeldFile();
        WriteWaitingFiles();
        WriteWaitingStatHeaders();
        *diag << "end of initialization reached..." << kEnd;
        initialised = 1;
    } catch (int) {
        *diag << "FATAL: exceptions in ModellApplication::init() caught!" << kEnd;
        throw;
    }
}

HRU* ModellApplication::PartHruList() const {
    // The parts take a list only when it holds units besides its placeholder:
    // a part with a list looks up the response-unit grids.
    return hruCount > 1 ? hruList : nullptr;
}

void ModellApplication::AllocateTables() {
    memoryGrids = AllocateMemoryGridTable();
    if (!memoryGrids) {
        *diag << "FATAL: kein Speicher mehr fuer memory-grids (1) : out of memory for the "
                 "memory-grid table"
              << kEnd;
        throw static_cast<int>(kNoMemoryGridTableCode);
    }
    statRegistry = AllocateStatRegistry(kAppStatRegistryCount);
    if (!statRegistry) OutOfMemory("the statistics registry");
    statRegistryCount = kAppStatRegistryCount;
}

void ModellApplication::BuildSettings(int32_t& error) {
    settings = NewPart<defaultini>(error, kPartOtherFailureCode, diag, controlFilePath,
                                   statRegistry, statRegistryCount,
                                   kModelVariant, &memoryGrids);
    ThrowIfFailed(error);
    // Step 0 reads the control file and its model-wide settings, the output
    // folder among them, and writes nothing.  The run takes the folder's lock
    // before anything is written, the preprocessed copy included.
    bool done = false;
    settings->InitStep(done);
    LockOutputFolder(*diag, settings->DefaultOutputDirectory);
    settings->WritePreprocessedCopy();
    while (!done) settings->InitStep(done);
    settings->InitZonalStatistics();
    settings->GetModelSettings(
        controlFileCopy, reportInterval, searchWarnings, routedDischargeUnit, min_to_int_end,
        meteoInputCount, latitude, longitude, referenceMeridian, timeShift, meteoNames,
        outputListCount, outputList, standardGridCount, zoneIndexOfCode, zoneRecords,
        validColumns, zoneCount, largestZoneCode, regionCentroids, regionCount,
        largestRegionCode, regionRankOfCode, ncols, nrows, firstRow, lastRow, xllcorner,
        yllcorner, cellsize, nodata, startHour, startDay, startMonth, startYear, endHour, endDay,
        endMonth, endYear, landuseTable, soilTable, irrigationTable, multilayerTable,
        WriteAsciiGrids, WriteDoubleGrids, InitialStateDirectory, DefaultOutputDirectory,
        decompCellCounts, decompList1, decompList2);
    // the run's period, the set it writes and the set it starts from: its
    // start state must belong to the step before its first step
    StateFileSet::Current().Begin(
        {static_cast<int32_t>(startYear), static_cast<int32_t>(startMonth),
         static_cast<int32_t>(startDay), static_cast<int32_t>(startHour), true},
        {static_cast<int32_t>(endYear), static_cast<int32_t>(endMonth),
         static_cast<int32_t>(endDay), static_cast<int32_t>(endHour), true},
        DefaultOutputDirectory ? DefaultOutputDirectory : "",
        InitialStateDirectory ? InitialStateDirectory : "");
    settings->SetInitialized(1);
}

void ModellApplication::BuildInputs() {
    inputs = static_cast<meteointerpol**>(
        std::calloc(static_cast<size_t>(meteoInputCount) + 1, sizeof(meteointerpol*)));
    if (!inputs) memory_error(2);
    for (int32_t i = 1; i <= meteoInputCount; i++) {
        // a. a free memory-grid record for the result grid
        inputGridIndex = kMemoryGridFull;
        for (int32_t r = 1; r < kMemoryGridFull; r++) {
            if (!memoryGrids[r].name) {
                inputGridIndex = r;
                break;
            }
        }
        if (inputGridIndex == kMemoryGridFull) {
            *diag << "FATAL: no more free grids in memeory, (max. " << kMemoryGridFull << ")!"
                  << kEnd;
            throw static_cast<int>(kNoFreeInputGridCode);
        }
        // b. the interpolator
        int error = 0;
        try {
            inputs[i] = new meteointerpol(
                error, diag, statRegistry, statRegistryCount, meteoNames[i],
                min_to_int_end, xllcorner, yllcorner, cellsize, nodata, controlFileCopy,
                reportInterval, outputListCount, outputList, memoryGrids, inputGridIndex,
                zoneIndexOfCode, zoneRecords, validColumns, zoneCount, largestZoneCode,
                regionCentroids, regionCount, largestRegionCode, regionRankOfCode, ncols, nrows,
                firstRow, lastRow, startHour, startDay, startMonth, startYear, endHour, endDay,
                endMonth, endYear, landuseTable, multilayerTable, WriteAsciiGrids,
                WriteDoubleGrids, InitialStateDirectory, DefaultOutputDirectory,
                decompCellCounts, decompList1, decompList2, spinUpSwitch, PartHruList());
        } catch (int code) {
            if (code == kPartOtherFailureCode && RanOutOfMemory())
                OutOfMemory(std::string("the input ") + meteoNames[i]);
            throw;
        } catch (...) {
            throw static_cast<int>(kPartOtherFailureCode);
        }
        ThrowIfFailed(error);
        // c. settings of the input
        inputs[i]->SetSearchWarnings(searchWarnings);
        inputs[i]->SetTimeStep(min_to_int_end / 60.0);
        if (std::strstr(meteoNames[i], "irrigation_amounts")) inputs[i]->SetSearchWarnings(0);
        inputs[i]->SetInitialized(1);
    }
}

void ModellApplication::BuildMeteoParts() {
    int32_t error = 0;
    // 10. superposition: reports by throwing only
    try {
        superposition = new RegionalSuperposition(
            error, diag, statRegistry, statRegistryCount, "RegionalSuperposition", latitude,
            longitude, referenceMeridian, min_to_int_end, xllcorner, yllcorner, cellsize,
            nodata, controlFileCopy, reportInterval, outputListCount, outputList, memoryGrids,
            zoneIndexOfCode, zoneRecords, validColumns, zoneCount, largestZoneCode, regionCount,
            largestRegionCode, regionRankOfCode, ncols, nrows, firstRow, lastRow, endHour,
            endDay, endMonth, endYear, timeShift, landuseTable, soilTable, multilayerTable,
            APP_PART_TAIL);
    } catch (int) {
        throw;
    } catch (...) {
        throw static_cast<int>(kPartOtherFailureCode);
    }

    // 11. precipitation correction
    precipitationCorrection = NewPart<precicorrclass>(
        error, kPartOtherFailureCode, diag, inputs, meteoNames, controlFileCopy, xllcorner,
        yllcorner, cellsize, nodata, meteoInputCount, regionCount, memoryGrids, validColumns,
        ncols, nrows, firstRow, lastRow, landuseTable, multilayerTable, APP_PART_TAIL);
    ThrowIfFailed(error);
    precipitationCorrection->SetMaxElevation(settings->GetMaxElevation());
    precipitationCorrection->SetInitialized(1);

    // 12. radiation correction
    radiationCorrection = NewPart<expokorrklasse>(
        error, kPartOtherFailureCode, APP_PART_COMMON_HEAD("radiation_correction"),
        APP_PART_TAIL);
    ThrowIfFailed(error);
    radiationCorrection->SetInitialized(1);
}

void ModellApplication::BuildSurfaceParts() {
    int32_t error = 0;
    // 13. evapotranspiration
    evapotranspiration = NewPart<verdunstungsmodellklasse>(
        error, kPartOtherFailureCode, APP_PART_COMMON_HEAD("evapotranspiration"),
        APP_PART_TAIL);
    ThrowIfFailed(error);
    evapotranspiration->SetRadiationCorrectionGrid(radiationCorrection->GetCorrectionGrid());

    // 14. snow
    snow = NewPart<schneemodellklasse>(error, kPartOtherFailureCode,
                                       APP_PART_COMMON_HEAD("snow_model"), APP_PART_TAIL);
    ThrowIfFailed(error);
    snow->SetRadiationCorrectionGrid(radiationCorrection->GetCorrectionGrid());
    evapotranspiration->SetSolidSnowStorageGrid(snow->GetSolidSnowStorageGrid());
    evapotranspiration->SetSnowMethod(snow->GetMethod());
    evapotranspiration->SetInitialized(1);

    // 15. interception
    interception = NewPart<interzeptionsmodellklasse>(
        error, kPartOtherFailureCode, APP_PART_COMMON_HEAD("interception_model"),
        APP_PART_TAIL);
    ThrowIfFailed(error);
    interceptionMethod = interception->GetMethod();
    interceptionFirst = interceptionMethod > kInterceptionFirstMethod;
    snow->SelectInputGrid(interceptionFirst);

    // 16. silting-up
    siltingUp = NewPart<siltingupclass>(error, kPartOtherFailureCode,
                                        APP_PART_COMMON_HEAD("SiltingUpModel"), APP_PART_TAIL);
    ThrowIfFailed(error);
    siltingUp->SelectInputGrid(interceptionFirst);
}

void ModellApplication::BuildSoilAndRoutingParts(int argc, char** argv) {
    int32_t error = 0;
    // 17. sub-step count
    const int32_t k = settings->GetGroundwaterSubsteps();

    // 18. soil model
    soilModel = NewPart<unsatzonmodellklasse>(error, kPartOtherFailureCode,
                                              APP_PART_COMMON_HEAD("unsatzon_model"),
                                              irrigationTable, APP_PART_TAIL, k);
    ThrowIfFailed(error);
    soilModel->CheckResponseUnits(hruCount);
    soilModel->ComputeMaxPumping();
    soilModel->SelectInputGrid(interceptionFirst);
    bool dumpMode = false, closeAfterDump = false;
    for (int a = 1; a < argc; a++) {
        if (std::strcmp(argv[a], "-dumpmode") == 0) dumpMode = true;
        if (std::strcmp(argv[a], "-closeAfterDump") == 0) closeAfterDump = true;
    }
    soilModel->SetDumpMode(dumpMode, closeAfterDump);

    // 19. lake model
    evapotranspiration->ReadLakeModel("[lake_model]");
    snow->ReadLakeModel("[lake_model]");

    // 20. surface routing, irrigation and groundwater flow
    surfaceRouting = NewPart<surfaceroutingclass>(error, kPartOtherFailureCode,
                                                  APP_PART_COMMON_HEAD("SurfaceRoutingModel"),
                                                  APP_PART_TAIL, k);
    ThrowIfFailed(error);
    irrigation = NewPart<irrigationclass>(
        error, kPartOtherFailureCode,
        APP_PART_HEAD("irrigation", soilModel->subbasinIndexOfCode, soilModel->subbasinRecords,
                      soilModel->subbasinCount, soilModel->largestSubbasinCode, endHour, endDay,
                      endMonth, endYear),
        irrigationTable, APP_PART_TAIL);
    ThrowIfFailed(error);
    groundwaterFlow = NewPart<gwflowclass>(
        error, kPartOtherFailureCode,
        APP_PART_HEAD("groundwater_flow", soilModel->subbasinIndexOfCode,
                      soilModel->subbasinRecords, soilModel->subbasinCount,
                      soilModel->largestSubbasinCode, endHour, endDay, endMonth, endYear),
        irrigationTable, APP_PART_TAIL, k);
    ThrowIfFailed(error);

    // 21. sub-steps of evapotranspiration; groundwater flow known to the soil model
    evapotranspiration->SetSubStepCount(k);
    soilModel->groundwaterFlowOn = groundwaterFlow->GetControlSwitch() != 0 ? 1 : 0;
    groundwaterFlow->StartExchange(soilModel->ReadsSavedState());
}

void ModellApplication::InitPartTracers() {
    int32_t error = 0;
    irrigation->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                            statRegistryCount);
    ThrowIfFailed(error);
    snow->InitTracers(error, tracerCount, tracerInfoTable, statRegistry, statRegistryCount);
    ThrowIfFailed(error);
    interception->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                              statRegistryCount);
    ThrowIfFailed(error);
    interception->SetInitialized(1);
    siltingUp->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                           statRegistryCount);
    ThrowIfFailed(error);
    siltingUp->SetInitialized(1);
    groundwaterFlow->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                                 statRegistryCount);
    ThrowIfFailed(error);
    soilModel->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                           statRegistryCount);
    ThrowIfFailed(error);
    soilModel->SetInitialized(1);
    surfaceRouting->InitTracers(error, tracerCount, tracerInfoTable, statRegistry,
                                statRegistryCount);
    ThrowIfFailed(error);
    surfaceRouting->SetInitialized(1);
}

void ModellApplication::WireRunoffAndRouting() {
    int32_t error = 0;
    // 23. routing, on the soil model's subbasins from the start date
    routing = NewPart<abflussmodellklasse>(
        error, kPartOtherFailureCode,
        APP_PART_HEAD("routing_model", soilModel->subbasinIndexOfCode,
                      soilModel->subbasinRecords, soilModel->subbasinCount,
                      soilModel->largestSubbasinCode, startHour, startDay, startMonth,
                      startYear),
        tracerCount, tracerInfoTable, APP_PART_TAIL, soilModel->readgrid,
        CalendarDate{endYear, endMonth, endDay, endHour});
    ThrowIfFailed(error);

    // 24. runoff input of the routing
    const bool surfaceRoutingOn = IsOn(surfaceRouting);
    const bool routingOn = IsOn(routing);
    if (surfaceRoutingOn) {
        surfaceRouting->SetQBb(soilModel->GetQBb());
        surfaceRouting->SetKelsqd(soilModel->GetKelsqd());
        surfaceRouting->SetKelsqi(soilModel->GetKelsqi());
        soilModel->SetSurfaceRoutingActive(1);
        surfaceRouting->PlanStorageFile(soilModel->GetStorageFileName());
        if (routingOn) {
            routing->CheckRunoffTimeStep(surfaceRouting->timeStepMinutes, "[SurfaceRoutingModel]");
            routing->SetRunoffInput(surfaceRouting->GetQg());
        }
    } else if (routingOn) {
        if (IsOn(soilModel))
            routing->CheckRunoffTimeStep(soilModel->timeStepMinutes, "[unsatzon_model]");
        routing->SetRunoffInput(soilModel->GetQg());
    }

    // 25. lake grids
    routing->InitLakeGrids(interceptionFirst);

    // 26. routing's links, irrigation records, river-flow table and saved state
    if (routingOn) {
        routing->RouteInitDischarges();
        routing->SetIrrigationTable(irrigation->GetSurfaceWaterWithdrawals());
        groundwaterFlow->SetRiverflowTable(soilModel->GetRiverflowTable());
        routing->SetRiverflowTable(soilModel->GetRiverflowTable());
        routing->ReadStorageSection(soilModel->GetStorageFileName(), soilModel->readgrid);
        routing->SetInitialized(1);
    }

    // 27. irrigation
    irrigation->SetRiverflowTable(soilModel->GetRiverflowTable());
    irrigation->SetQg(soilModel->GetQg());
    irrigation->LinkSoilTracerStorages();
    irrigation->SetIrrigationSupply(routing->GetMaxIrrig(), routing->GetMaxIrrigFromReservoirs());
    irrigation->SetRiverShortfall(routing->GetIrrigationShortfall());
    irrigation->ReadStorageSection(soilModel->GetStorageFileName(), soilModel->readgrid);
    irrigation->SetRoutingTarget(routing->GetRoutingTarget());
    irrigation->SetAbfrel(routing->GetAbfrel());
    irrigation->SetInitialized(1);

    // 28. groundwater flow
    groundwaterFlow->SetQg(soilModel->GetQg());
    groundwaterFlow->SetInitialized(1);

    // 29. snow
    if (IsOn(snow)) {
        snow->SetQg(soilModel->GetQg());
        snow->ReadStorageSection(soilModel->GetStorageFileName(), soilModel->readgrid);
        snow->SetInitialized(1);
    }

    // 29a. the sunshine bookkeeping of the evapotranspiration, when it has any;
    // without a soil model in the file the parts share without one
    const StorageFileChoice stateFile =
        ChooseStorageFile(soilModel->GetStorageFileName(), soilModel->readgrid,
                          StateGridReadMode({snow, interception}));
    if (IsOn(evapotranspiration))
        evapotranspiration->ReadStorageSection(stateFile.fileName, stateFile.readMode);

    // 29b. the phenology and vegetation periods of the land-use parameters
    settings->ReadLanduseState(stateFile.fileName, stateFile.readMode);

    // 29c. the albedo and root depth the snow model's last step left in the
    // land-use grids, over the values 29b gave them
    if (IsOn(snow)) {
        snow->SetAlbedoHandedOn(IsOn(evapotranspiration) && evapotranspiration->ReadsAlbedo());
        snow->ReadSurfaceSection(stateFile.fileName, stateFile.readMode);
    }
}

void ModellApplication::CollectFpeFlags() {
    // the soil model's flag first: it decides whether a SIGFPE is new
    teilmodellklasse* const parts[] = {soilModel,   radiationCorrection, evapotranspiration,
                                       snow,        interception,        irrigation,
                                       groundwaterFlow, routing};
    fpeFlagCount = 0;
    for (teilmodellklasse* part : parts)
        if (part && fpeFlagCount < kMaxFpeFlags) fpeFlags[fpeFlagCount++] = &part->fpeFlag;
}

int32_t ModellApplication::TellInputsTheModelStep() {
    // Every step takes one row of every input file, and every part computes
    // its amounts for its own time step while the frame calls it at every
    // model step: a part with another step than the others would compute a
    // day's amounts every hour (or an hour's every day), and a file whose
    // next row lies two steps ahead (a row missing) would give the parts a
    // day's weather for two.  So every part that is on must have the model's
    // time step: that of the soil model, which all water passes through, or
    // without it that of the first part that is on in the order of a step.
    // The point output reads its step but does not use it.  With no part on,
    // the sections that give a step and agree set the step of the files.
    teilmodellklasse* const parts[] = {superposition, radiationCorrection, evapotranspiration,
                                       irrigation,    snow,                interception,
                                       siltingUp,     soilModel,           surfaceRouting,
                                       groundwaterFlow, routing};
    std::vector<PartStep> steps;
    size_t soil = std::size(parts);
    for (teilmodellklasse* part : parts) {
        if (part && part == soilModel) soil = steps.size();
        steps.push_back({part ? part->name : "", part && part->GetControlSwitch() != 0,
                         part ? part->GetTimeStepMinutes() : 0, 0});
    }
    const int32_t stepMinutes = RefuseStepsApart(steps, soil);
    if (stepMinutes <= 0) return 0;
    RefuseDailyStepOutsideItsDay(stepMinutes);
    for (int32_t i = 1; i <= meteoInputCount; i++)
        inputs[i]->FollowModelStep(stepMinutes);
    return stepMinutes;
}

int32_t ModellApplication::RefuseStepsApart(const std::vector<PartStep>& parts, size_t soil) {
    const PartStep* model = soil < parts.size() && parts[soil].on ? &parts[soil] : nullptr;
    for (const PartStep& part : parts)
        if (!model && part.on) model = &part;
    int32_t stepMinutes = 0;
    if (model) {
        stepMinutes = model->minutes;
        for (const PartStep& part : parts) {
            if (!part.on || part.minutes == stepMinutes) continue;
            *diag << "FATAL: error in control file " << ControlFileName(controlFileCopy).c_str()
                  << (part.line > 0 ? " at line " + std::to_string(part.line) : std::string())
                  << ", [" << part.name << "]: the time step of " << part.minutes
                  << " minutes differs from the model's time step of " << stepMinutes
                  << " minutes (that of [" << model->name
                  << "]); every part that is on computes its amounts for the model's time step"
                  << kEnd;
            throw kCodeControlFile;
        }
    } else {
        // with no part on, the sections that give a step and agree set it
        for (const PartStep& part : parts) {
            if (part.minutes <= 0) continue;
            if (stepMinutes != 0 && part.minutes != stepMinutes) return 0;
            stepMinutes = part.minutes;
        }
    }
    return stepMinutes;
}

void ModellApplication::RefuseSectionStepsApart() {
    // The sections of the parts, in the order of a step, and the soil
    // model's among them.
    static const char* const kSections[] = {
        "RegionalSuperposition", "radiation_correction", "evapotranspiration", "irrigation",
        "snow_model",            "interception_model",   "SiltingUpModel",     "unsatzon_model",
        "SurfaceRoutingModel",   "groundwater_flow",     "routing_model"};
    constexpr size_t kSoilSection = 7;
    FILE* file = std::fopen(controlFileCopy, "r");
    if (!file) return;   // each part reports the copy it cannot open
    std::vector<PartStep> steps;
    for (const char* name : kSections) {
        PartStep step{name, false, 0, 0};
        // the first word of the section's first two value lines
        const std::string header = std::string("[") + name + "]";
        std::rewind(file);
        std::string line;
        bool found = false;
        while (!found && ReadWordLine(file, line)) found = LineWords(line)[0] == header;
        std::string switchLine, stepLine;
        double on = 0, minutes = 0;
        if (found && ReadWordLine(file, switchLine) && ReadWordLine(file, stepLine) &&
            ParseNumberWord(LineWords(switchLine)[0], on) &&
            ParseNumberWord(LineWords(stepLine)[0], minutes) && std::isfinite(on) &&
            minutes >= 1 && minutes <= std::numeric_limits<int32_t>::max() &&
            minutes == std::floor(minutes)) {
            step.on = on != 0;
            step.minutes = static_cast<int32_t>(minutes);
            step.line = ControlFileLine(controlFileCopy, file);
        }
        steps.push_back(step);
    }
    std::fclose(file);
    RefuseStepsApart(steps, kSoilSection);
}

void ModellApplication::RefuseDailyStepOutsideItsDay(int32_t stepMinutes) {
    // A daily step is the day its row stands for: its end, the rows' hour
    // plus the shift min_to_int_end, must be the end of that day.  Rows
    // stamped 0 (the day's start) without the shift, or 24 with a shift of a
    // day, put the end at hour 0 or 48: the sun of the row's day would not
    // shine in the step, and every step would count as night.
    constexpr int32_t kMinutesPerDay = 1440;
    if (stepMinutes != kMinutesPerDay) return;
    const double stepEnd = static_cast<double>(startHour) + min_to_int_end / 60.0;
    if (stepEnd == kHoursPerDay) return;
    std::ostringstream text;
    text << "FATAL: error in control file " << ControlFileName(controlFileCopy)
         << ", [model_time]: the rows of the daily step are stamped hour " << startHour
         << " with min_to_int_end " << min_to_int_end
         << " (fourth value of [output_interval]), so each step would end at hour " << stepEnd
         << ", outside the day it stands for; a daily step ends at hour 24 of its day: rows "
            "stamped 24 (the end of the day) take min_to_int_end 0, rows stamped 0 (its start) "
            "take min_to_int_end 1440";
    *diag << text.str().c_str() << kEnd;
    throw kCodeControlFile;
}

// ===========================================================================
// time-step loop
// ===========================================================================

int ModellApplication::run() {
    try {
        // 1. pre-SpinUp; no step when no SpinUp run is asked for
        if (spinUpSwitch > 0) {
            if (doTemperaturePreSpinUp > 0) PreSpinUp();
            if (repeatCnt < 1) endOfData = 1;
        }
        // a termination signal during the pre-SpinUp: no step
        if (terminating) endOfData = 1;

        // 2. the steps
        int32_t runNumber = 1;
        while (endOfData == 0) {
            // 2.1 a pending Ctrl-C
            const int32_t request = ctrlCRequest;
            ctrlCRequest = 0;
            if (request == 1) CtrlCDialogue();

            // 2.2 the step's date
            if (meteoInputCount > 0) {
                inputs[1]->GetCurrentDate(hour, day, month, year);
            } else {
                hour = day = month = year = kNoInputDate;
            }

            // the last row of data before the end date closes the period
            EndPeriodWhenDataEndEarly();

            // 2.3 grids of the coupled program; a termination signal before
            // they come ends the run before this step
            if (!CouplingInput()) break;

            // a termination signal (also one during the set-up) makes this
            // step the last one
            if (!terminating && PendingTerminationSignal() != 0) EndRunOnTermination();
            // the rows of the month before are complete: write them out
            WriteBuffersAtNewMonth();

            // 2.4 inputs
            InterpolateInputs();

            // 2.5 periodic grids and land-use parameters
            const int32_t etStepMinutes = evapotranspiration->GetControlSwitch() != 0
                                              ? evapotranspiration->GetTimeStepMinutes()
                                              : kDailyStepMinutes;
            settings->UpdatePeriodicGrids(hour, day, month, year);
            settings->UpdateActualParameters(hour, day, month, year, etStepMinutes);

            // 2.6 output of the inputs
            for (int32_t i = 1; i <= meteoInputCount; i++) inputs[i]->WriteResultGrid();
            superposition->WriteResultGrids();

            // 2.7-2.10 the process parts
            RunProcessParts();

            // 2.11 standard output and the step's point-output row
            settings->WriteStandardGrids(hour, day, month, year);
            settings->WriteVariableGrids(hour, day, month, year);
            settings->ResetZonalStatistics();
            settings->AddZonalStatistics();
            settings->WriteZonalStatistics(hour, day, month, year);
            pointOutput->SampleStep(hour, day, month, year, false, 0);

            // 2.12 next rows
            AdvanceInputs();

            // 2.13 exchange output
            CouplingOutput();

            // 2.14 SpinUp repetition
            RepeatForSpinUp(runNumber);

            // the step is done: the state written from now on is its state
            if (meteoInputCount > 0)
                stepDone = {static_cast<int32_t>(year), static_cast<int32_t>(month),
                            static_cast<int32_t>(day), static_cast<int32_t>(hour), true};

            // the step a termination signal made the last one is done
            if (terminating) break;
        }
        // 3.
        return terminating ? TerminationStatus() : ctrlCRequest;
    } catch (int) {
        *diag << "FATAL: Exception in Modellapplication::run() caught!" << kEnd;
        // Whatever ends the time loop (a malformed row, a failed write, a
        // value out of range), the tables and held outputs of the steps
        // computed are the run's work: they are written first.  A writer
        // that fails as well says so and is passed over; the run ends with
        // the first status.
        *diag << "INFO: the tables of the steps computed so far are written before the run ends"
              << kEnd;
        FlushAllBuffers(/*pastFailures=*/true);
        throw;
    }
}

void ModellApplication::InterpolateInputs() {
    for (int32_t i = 1; i <= meteoInputCount; i++) FitRegressionOfInput(inputs[i]);
    if (superposition->GetControlSwitch() == 0) precipitationCorrection->CorrectStations();
    // The cells of all inputs share one parallel region.
    if (meteoInputCount > 0)
        InterpolateAllInputs(inputs + 1, meteoInputCount, hour, day, month, year);
    superposition->RunTimeStep(hour, day, month, year);
    if (superposition->GetControlSwitch() != 0) precipitationCorrection->CorrectGrid();
}

void ModellApplication::RunProcessParts() {
    // surface
    radiationCorrection->RunTimeStep(hour, day, month, year);
    evapotranspiration->ComputePotentialET(hour, day, month, year);
    irrigation->RunTimeStep(hour, day, month, year);
    evapotranspiration->ComputeSnowEvaporation(hour, day, month, year);
    if (interceptionFirst) {
        interception->RunTimeStep(hour, day, month, year);
        snow->RunTimeStep(hour, day, month, year);
    } else {
        snow->RunTimeStep(hour, day, month, year);
        interception->RunTimeStep(hour, day, month, year);
    }
    siltingUp->RunTimeStep(hour, day, month, year);

    // step openings
    soilModel->BeginStep(hour, day, month, year);
    surfaceRouting->BeginStep(hour, day, month, year);
    evapotranspiration->StartRealETStep(hour, day, month, year);
    groundwaterFlow->BeginStep(hour, day, month, year);

    // sub-steps
    const int32_t k = soilModel->GetSubStepCount();
    for (int32_t s = 1; s <= k; s++) {
        soilModel->RunTimeStep(hour, day, month, year);
        surfaceRouting->RunTimeStep(hour, day, month, year);
        evapotranspiration->RealETSubStep(hour, day, month, year);
        groundwaterFlow->RunTimeStep(hour, day, month, year);
        pointOutput->SampleStep(hour, day, month, year, true, s);
    }

    // step ends
    soilModel->ComputeMaxPumping();
    soilModel->EndStep(hour, day, month, year);
    surfaceRouting->EndStep(hour, day, month, year);
    evapotranspiration->FinishRealETStep(hour, day, month, year);
    groundwaterFlow->EndStep(hour, day, month, year);
    routing->RunTimeStep(hour, day, month, year);
}

void ModellApplication::AdvanceInputs() {
    if (meteoInputCount == 0) {
        endOfData = 1;
        return;
    }
    for (int32_t i = 1; i <= meteoInputCount; i++) inputs[i]->ReadNextRows();
    bool allEnded = true;
    for (int32_t i = 1; i <= meteoInputCount; i++)
        if (!inputs[i]->IsEndOfData()) allEnded = false;
    endOfData = allEnded ? 1 : 0;
}

void ModellApplication::RepeatForSpinUp(int32_t& runNumber) {
    if (spinUpSwitch != 1 || endOfData != 1 || runNumber >= repeatCnt || terminating) return;
    *diag << "INFO: SpinUp reached end of defined time range for run #" << runNumber
          << ", resetting inputs and starting again now (repetition " << runNumber + 1
          << " of " << repeatCnt << ")" << kEnd;
    endOfData = 0;
    for (int32_t i = 1; i <= meteoInputCount; i++) {
        inputs[i]->ResetInput();
        inputs[i]->ReadNextRows();
    }
    runNumber++;
}

void ModellApplication::EndRunOnTermination() {
    terminating = true;
    EndPeriodAtCurrentStep();
    ReportTermination(": the run ends with the time step of " + StepDateText());
}

void ModellApplication::ReportTermination(const std::string& whatEnds) {
    *diag << "WARNING: " << TerminationSignalName() << " received" << whatEnds
          << "; every table, grid and the storage content file are written, exit status "
          << TerminationStatus() << kEnd;
}

std::string ModellApplication::StepDateText() const {
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
           std::to_string(hour) + " h";
}

void ModellApplication::WriteBuffersAtNewMonth() {
    // Writing the buffers early changes no byte of the files: the rows are
    // only appended sooner.
    const bool newMonth = monthOfStepBefore != 0 && month != monthOfStepBefore;
    monthOfStepBefore = month;
    if (newMonth) FlushAllBuffers();
}

// ---- coupling handshake ----

namespace {

// Whether the interval of the given letter changes between the kept date and
// the date (hour, day, month, year); letters other than H, D, M and Y never do.
bool CouplingUnitChanged(char letter, int64_t keptHour, int64_t keptDay, int64_t keptMonth,
                         int64_t keptYear, int64_t h, int64_t d, int64_t m, int64_t y) {
    switch (letter) {
        case 'H': return keptHour != h;
        case 'D': return keptDay != d;
        case 'M': return keptMonth != m;
        case 'Y': return keptYear != y;
        default: return false;
    }
}

}  // namespace

bool ModellApplication::CouplingInput() {
    if (!settings->IsCouplingOn()) return true;
    couplingMode = settings->GetCouplingMode();
    const bool due = couplingMode == 'I' ||
                     CouplingUnitChanged(couplingMode, couplingHour, couplingDay, couplingMonth,
                                         couplingYear, hour, day, month, year);
    if (!due) return true;
    if (WaitForFile(settings->GetSemaphoreFile(), settings->GetWaitInterval()) == 0) {
        // Without the coupled program's grids this step cannot be computed:
        // the run ends with the step before.
        terminating = true;
        ReportTermination(" while waiting for the coupled program: the run ends before the time "
                          "step of " + StepDateText());
        return false;
    }
    couplingHour = hour;
    couplingDay = day;
    couplingMonth = month;
    couplingYear = year;
    settings->ReadExternalGrids(year, month, day, hour);
    if (settings->HasExternalGWTable())
        soilModel->ApplyExternalGWTable(settings->GetExternalTimeStep());
    return true;
}

void ModellApplication::CouplingOutput() {
    if (!settings->IsCouplingOn()) return;
    // The output holds the values up to the step just computed: its dated
    // totals carry that step's date, not the date of the last exchange (which
    // with a month or a year between exchanges names another day).
    const int64_t stepDay = day, stepMonth = month, stepYear = year;
    if (meteoInputCount > 0) inputs[1]->GetCurrentDate(hour, day, month, year);
    couplingMode = settings->GetCouplingMode();
    const bool intervalEnds = couplingMode == 'I' || endOfData == 1 ||
                              CouplingUnitChanged(couplingMode, couplingHour, couplingDay,
                                                  couplingMonth, couplingYear, hour, day, month,
                                                  year);
    if (!intervalEnds) {
        settings->AccumulateExternalOutput();
        return;
    }
    const bool dayEnd = stepDay != day || endOfData == 1;
    const bool monthEnd = stepMonth != month || endOfData == 1;
    const bool yearEnd = stepYear != year || endOfData == 1;
    settings->WriteExternalOutput(static_cast<int>(stepDay), static_cast<int>(stepMonth),
                                  static_cast<int>(stepYear), dayEnd, monthEnd, yearEnd);
    WriteSemaphoreFile(settings->GetInformSemaphoreFile(),
                       settings->GetInformSemaphoreContent());
}

int64_t ModellApplication::DelayTicks(int64_t ticks) {
    // The pause is given in processor-clock ticks; it is slept on the wall
    // clock, at least one millisecond, so that waiting costs no processor time.
    if (ticks > 0) {
        const double seconds = static_cast<double>(ticks) / CLOCKS_PER_SEC;
        long milliseconds = static_cast<long>(std::ceil(seconds * kMillisecondsPerSecond));
        if (milliseconds < 1) milliseconds = 1;
        SleepMilliseconds(milliseconds);
    }
    return static_cast<int64_t>(std::clock());
}

int ModellApplication::WaitForFile(const char* path, int64_t ticks) {
    try {
        // The waiting line is a message of its own, so that it reaches the
        // console at once (a message is flushed when it ends).
        *diag << "waiting for external synchronisation file " << path << "..." << kEnd;
        FILE* file = nullptr;
        while (!(file = std::fopen(path, "r"))) {
            // SIGTERM or SIGHUP: the coupled program may never answer
            if (PendingTerminationSignal() != 0) return 0;
            // A request already answered with 1 in this step (99) is no new Ctrl-C.
            if (ctrlCRequest != 0 && ctrlCRequest != kCtrlCEndAfterStep) {
                ctrlCRequest = 0;
                *diag << "SKIP: \n\nCtrl-C pressed while waiting for " << path
                      << "\nCancel the model? \n0 = no (continue)\n2 = cancel now without "
                         "saving buffers!\n\nchoose one of the above options: "
                      << kEnd;
                ctrlCRequest = ReadAnswer();
                if (ctrlCRequest == 2) throw static_cast<int>(kCtrlCEndNow);
                if (ctrlCRequest > 3) ctrlCRequest = 0;
                arm_sigint();
            }
            DelayTicks(ticks);
            arm_sigint();
        }
        std::fclose(file);
        *diag << "found it! " << kEnd;
        return 1;
    } catch (int) {
        *diag << "FATAL: Exception in Modellapplication::WaitForFile() caught!" << kEnd;
        throw;
    }
}

void ModellApplication::WriteSemaphoreFile(const char* fileName, const char* content) {
    // The temporary file lies in the directory of the target, so that the
    // rename never crosses a file system.
    const std::string target = fileName ? fileName : "";
    const size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string temporary = directory + kTemporarySemaphoreFile;

    FILE* file = std::fopen(temporary.c_str(), "w");
    bool written = file != nullptr;
    if (file) {
        if (content && std::fputs(content, file) == EOF) written = false;
        if (std::fclose(file) != 0) written = false;
    }
    if (!written) {
        *diag << "FATAL: could not write the semaphore file " << temporary << " (code "
              << kSemaphoreWriteCode << ")" << kEnd;
        throw static_cast<int>(kSemaphoreWriteCode);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        *diag << "FATAL: could not rename the semaphore file " << temporary << " to " << target
              << " (code " << kSemaphoreWriteCode << ")" << kEnd;
        throw static_cast<int>(kSemaphoreWriteCode);
    }
}

// ---- Ctrl-C dialogue ----

int32_t ModellApplication::ReadAnswer() {
    // One character, leading white space skipped; a digit is its value, any
    // other character and a closed standard input count as 0 (continue).  A
    // termination signal ends the wait for the answer as 0 too: the run then
    // ends at the step boundary where it would have ended without the
    // question.  The bytes are read one at a time, unbuffered, so that what
    // follows the answer stays for the next question.
    std::cout.flush();
    for (;;) {
        if (!WaitForInputOrTermination()) return 0;
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        const int character = static_cast<unsigned char>(c);
        if (std::isspace(character)) continue;
        return std::isdigit(character) ? character - '0' : 0;
    }
}

void ModellApplication::CtrlCDialogue() {
    *diag << kCtrlCPrompt << kEnd;
    ctrlCRequest = ReadAnswer();
    switch (ctrlCRequest) {
        case 0:
            return;
        case 1:
            // the current step becomes the last one of the period
            EndPeriodAtCurrentStep();
            ctrlCRequest = kCtrlCEndAfterStep;
            arm_sigint();
            return;
        case 2:
            *diag << "WARNING: program manually killed by pressing Ctrl-C and selecting 2!"
                  << kEnd;
            delete diag;
            diag = nullptr;
            std::cout.flush();
            std::fflush(nullptr);
            ReleaseRunLock();
            std::_Exit(kCtrlCEndNow);
        case 3:
            FlushAllBuffers();
            ctrlCRequest = 0;
            arm_sigint();
            return;
        default:
            ctrlCRequest = 0;
            arm_sigint();
            return;
    }
}

void ModellApplication::EndPeriodAtCurrentStep() {
    for (int32_t i = 1; i <= meteoInputCount; i++) inputs[i]->SetReferenceToCurrent();
    if (meteoInputCount > 0) {
        int64_t h = 0, d = 0, m = 0, y = 0;
        inputs[1]->GetCurrentDate(h, d, m, y);
        SetReferenceDateEverywhere(y, m, d, h);
    }
}

void ModellApplication::EndPeriodWhenDataEndEarly() {
    // When every input's data end with this row before the end date, the
    // whole-run and period aggregates, statistics and point output fall due
    // now, as they do at the regular end: otherwise they would never be
    // written.
    if (meteoInputCount == 0) return;
    for (int32_t i = 1; i <= meteoInputCount; i++)
        if (!inputs[i]->EndsEarlyAfterCurrentRow()) return;
    EndPeriodAtCurrentStep();
}

void ModellApplication::SetReferenceDateEverywhere(int64_t y, int64_t m, int64_t d, int64_t h) {
    modelobject* const parts[] = {radiationCorrection, superposition, evapotranspiration,
                                  snow,                interception,  siltingUp,
                                  irrigation,          soilModel,     surfaceRouting,
                                  groundwaterFlow,     routing,       settings,
                                  pointOutput};
    for (modelobject* part : parts)
        if (part) part->SetReferenceDate(y, m, d, h);
}

void ModellApplication::FlushAllBuffers(bool pastFailures) {
    const std::function<void()> flushes[] = {
        [this] {
            for (int32_t i = 1; i <= meteoInputCount; i++) inputs[i]->FlushStatistics();
        },
        [this] { superposition->FlushStatistics(); },
        [this] { evapotranspiration->FlushStatistics(); },
        [this] { snow->FlushStatistics(); },
        [this] { interception->FlushStatistics(); },
        [this] { siltingUp->FlushStatistics(); },
        [this] { irrigation->FlushStatistics(); },
        [this] { soilModel->FlushOutputs(); },
        [this] { surfaceRouting->FlushOutputs(); },
        [this] { groundwaterFlow->FlushOutputs(); },
        [this] { routing->FlushOutputs(); },
        [this] { settings->FlushZonalStatistics(); },
        [this] { pointOutput->FlushAll(); },
    };
    for (const std::function<void()>& flush : flushes) {
        if (!pastFailures) {
            flush();
            continue;
        }
        // a writer that fails as well has said so (or ran out of memory);
        // the others still write, and the first status stands
        try {
            flush();
        } catch (...) {
        }
    }
}

// ---- temperature pre-SpinUp ----

void ModellApplication::PreSpinUp() {
    // 1. input 1 must be the temperature
    if (meteoInputCount < 1 || !inputs[1] || !inputs[1]->name ||
        std::strcmp(inputs[1]->name, "temperature") != 0) {
        *diag << "FATAL: temperature interpolation not found. This is required for pre-SpinUp! "
                 "(no regions should be used for pre-SpinUp)"
              << kEnd;
        throw static_cast<int>(kPreSpinUpInputCode);
    }
    meteointerpol* temperature = inputs[1];

    // 2. one pass over the period; a termination signal ends the run before
    //    its first step
    while (endOfData == 0) {
        if (PendingTerminationSignal() != 0) {
            terminating = true;
            ReportTermination(" during the temperature pre-SpinUp: the run ends before its first "
                              "time step");
            return;
        }
        const int32_t request = ctrlCRequest;
        ctrlCRequest = 0;
        if (request == 1) CtrlCDialogue();

        temperature->GetCurrentDate(hour, day, month, year);
        FitRegressionOfInput(temperature);

        if (static_cast<double>(hour) + min_to_int_end / 60.0 == kHoursPerDay) {
            *diag << std::setw(kPreSpinUpNameWidth) << "temperature pre-SpinUp " << day << "."
                  << month << "." << year << " " << hour << ". h " << kEnd;
        }

        temperature->InterpolateStep(hour, day, month, year);
        temperature->WriteResultGrid();
        soilModel->AccumulateDegreeDays(hour, day, month, year);
        temperature->ReadNextRows();
        if (temperature->IsEndOfData()) endOfData = 1;
    }

    // 3. soil temperatures; the input starts again
    *diag << "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going "
             "to be set now."
          << kEnd;
    soilModel->FinishPreSpinUp();
    endOfData = 0;
    temperature->ResetInput();
    temperature->ReadNextRows();
}

// ===========================================================================
// shutdown
// ===========================================================================

void ModellApplication::ClearMemory() {
    try {
        // 1.
        *diag << "reached end of simulation sucessfully" << kEnd;
        // 2.
        FlushForShutdown();
        // 3.
        DeleteInputs();
        // 4.
        if (snow) snow->ClearTracers();
        if (interception) interception->ClearTracers();
        if (siltingUp) siltingUp->ClearTracers();
        if (irrigation) irrigation->ClearTracers();
        if (groundwaterFlow) groundwaterFlow->ClearTracers();
        if (superposition) superposition->teilmodellklasse::ClearTracers();
        // 5. the state a continued run reads: the storage content files and
        // the state grids, written aside, then put in place as one set that
        // belongs to the last step
        // belongs to the last step computed
        StateFileSet::Current().SetStep(stepDone);
        TearDownParts();
        StateFileSet::Current().Commit(diag);
        // 6.
        FreeMemoryGridTable(memoryGrids);
        memoryGrids = nullptr;
        std::free(controlFilePath);
        controlFilePath = nullptr;
        std::free(controlFileCopy);
        controlFileCopy = nullptr;
        if (outputListCount > 0) {
            std::free(outputList);
            outputList = nullptr;
            outputListCount = 0;
        }
        // 7.
        *diag << "o.k.\n" << kEnd;
        *diag << "deleting modules..." << kEnd;
        // 8.
        DeleteParts();
        // 9.
        FreeOwnedTables();
    } catch (int) {
        *diag << "FATAL: Exception in Modellapplication::ClearMemory() caught!" << kEnd;
        throw;
    }
}

void ModellApplication::FlushForShutdown() {
    for (int32_t i = 1; i <= meteoInputCount; i++)
        if (inputs && inputs[i]) inputs[i]->FlushStatistics();
    if (superposition) superposition->FlushStatistics();
    if (evapotranspiration) evapotranspiration->FlushStatistics();
    if (snow) snow->FlushStatistics();
    if (interception) interception->FlushStatistics();
    if (irrigation) irrigation->FlushStatistics();
    if (siltingUp) siltingUp->FlushStatistics();
    if (soilModel) soilModel->FlushOutputs();
    if (surfaceRouting) surfaceRouting->FlushOutputs();
    if (groundwaterFlow) groundwaterFlow->FlushOutputs();
    if (routing) routing->FlushOutputs();
    if (pointOutput) pointOutput->FlushAll();
    if (settings) settings->FlushZonalStatistics();
}

void ModellApplication::DeleteInputs() {
    for (int32_t i = meteoInputCount; i >= 1; i--) {
        if (inputs && inputs[i]) inputs[i]->DeleteModule();
        if (meteoNames) {
            std::free(meteoNames[i]);
            meteoNames[i] = nullptr;
        }
    }
    std::free(meteoNames);
    meteoNames = nullptr;
}

StorageFileModes StorageFileOrder(bool routingWrites, bool soilWrites, bool surfaceWrites) {
    StorageFileModes modes;
    modes.soilAppends = routingWrites;
    modes.surfaceAppends = routingWrites || soilWrites;
    modes.snowAppends = routingWrites || soilWrites || surfaceWrites;
    return modes;
}

void ModellApplication::TearDownParts() {
    // The storage content file: the first part that writes its section creates
    // the file, every later one appends (sections in the order routing, soil
    // model, surface routing, irrigation, the land-use grids of snow, snow,
    // evapotranspiration, land-use state).
    const bool routingWrites = routing && routing->initialised != 0;
    if (routing) routing->DeleteModule();
    const bool soilWrites =
        soilModel && soilModel->initialised != 0 && soilModel->GetControlSwitch() != 0;
    const bool surfaceWrites = surfaceRouting && surfaceRouting->initialised != 0 &&
                               surfaceRouting->GetControlSwitch() != 0;
    const StorageFileModes modes = StorageFileOrder(routingWrites, soilWrites, surfaceWrites);
    if (soilModel) soilModel->FinishRun(modes.soilAppends);
    if (siltingUp) siltingUp->DeleteModule();
    if (surfaceRouting) {
        // Surface routing names its file itself: it appends only to the file
        // an earlier writer created in this run, never to one an earlier run
        // left, where its sections would pile up and the oldest be read back.
        std::string earlierFile;
        if (soilWrites && soilModel->GetStorageFileName())
            earlierFile = soilModel->GetStorageFileName();
        else if (routingWrites)
            earlierFile = routing->StorageFileWritten();
        surfaceRouting->FinishRun(modes.surfaceAppends &&
                                  surfaceRouting->GetStorageFileName() == earlierFile);
    }
    if (interception) interception->DeleteModule();
    // the parts from irrigation on append to a file a part before them wrote
    // in this run, and create any other anew
    StorageFileWrites written;
    if (routingWrites) written.Note(routing->StorageFileWritten());
    if (soilWrites && soilModel->GetStorageFileName()) written.Note(soilModel->GetStorageFileName());
    if (surfaceWrites) written.Note(surfaceRouting->GetStorageFileName());
    if (irrigation) {
        // its debt once DeleteModule has collected the last step's shortfall
        irrigation->DeleteModule();
        if (irrigation->WriteStorageSection(modes.snowAppends) && soilModel->GetStorageFileName())
            written.Note(soilModel->GetStorageFileName());
    }
    if (snow) {
        // the land-use grids its last step left for the next, then its own
        // section when on, set up and given the file's name
        const std::string surfaceFile = snow->SurfaceSectionFile();
        if (snow->WriteSurfaceSection(written.Appends(surfaceFile))) written.Note(surfaceFile);
        const std::string snowFile = snow->storageFileName ? snow->storageFileName : "";
        snow->SetStorageAppend(written.Appends(snowFile));
        const bool snowWrites = snow->initialised != 0 && IsOn(snow);
        snow->DeleteModule();
        if (snowWrites) written.Note(snowFile);
    }
    if (evapotranspiration) {
        const std::string etpFile = evapotranspiration->StorageFileName();
        if (evapotranspiration->initialised != 0 &&
            evapotranspiration->WriteStorageSection(written.Appends(etpFile)))
            written.Note(etpFile);
        evapotranspiration->DeleteModule();
    }
    if (radiationCorrection) radiationCorrection->DeleteModule();
    if (superposition) superposition->DeleteModule();
    if (precipitationCorrection) precipitationCorrection->DeleteModule();
    if (groundwaterFlow) groundwaterFlow->DeleteModule();
    if (tracerList) tracerList->DeleteModule();
    if (pointOutput) pointOutput->DeleteModule();
    if (settings) {
        // the last section of the storage content file, while the land-use
        // grids are still there
        if (settings->initialised != 0)
            settings->WriteLanduseState(written.Appends(settings->landuseStateFile));
        settings->DeleteModule();
    }
}

void ModellApplication::DeleteParts() {
    // the SIGFPE handler must not reach the flags of deleted parts
    fpeFlagCount = 0;
    for (int32_t i = meteoInputCount; i >= 1; i--) {
        delete inputs[i];
        inputs[i] = nullptr;
    }
    std::free(inputs);
    inputs = nullptr;
    meteoInputCount = 0;
    delete tracerList;
    tracerList = nullptr;
    delete routing;
    routing = nullptr;
    delete groundwaterFlow;
    groundwaterFlow = nullptr;
    delete irrigation;
    irrigation = nullptr;
    delete siltingUp;
    siltingUp = nullptr;
    delete surfaceRouting;
    surfaceRouting = nullptr;
    delete soilModel;
    soilModel = nullptr;
    delete interception;
    interception = nullptr;
    delete snow;
    snow = nullptr;
    delete evapotranspiration;
    evapotranspiration = nullptr;
    delete radiationCorrection;
    radiationCorrection = nullptr;
    delete superposition;
    superposition = nullptr;
    delete precipitationCorrection;
    precipitationCorrection = nullptr;
    delete pointOutput;
    pointOutput = nullptr;
    delete settings;
    settings = nullptr;
}

void ModellApplication::FreeOwnedTables() {
    FreeStatRegistry(statRegistry);
    statRegistry = nullptr;
    std::free(decompCellCounts);
    decompCellCounts = nullptr;
    for (processlist** list : {&decompList1, &decompList2}) {
        if (*list) std::free((*list)->start);
        std::free(*list);
        *list = nullptr;
    }
    FreeHRUList(hruList, hruCount);
}
