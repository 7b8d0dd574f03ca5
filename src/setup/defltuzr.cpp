// defaultini: construction, the set-up step driver, the hand-over of the
// model-wide settings and the teardown.
#include "setup/defltuzr.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/gridhelp.h"
#include "frame/inputfile.h"
#include "frame/outputpaths.h"
#include "setup/derivname.h"

namespace {
constexpr int32_t kSiteConstructor = 1;
constexpr int32_t kCouplingWaitInterval = 100;
constexpr char kCouplingIntervalLetter = 'I';
// Handed back through error when the constructor catches anything but an int.
constexpr int32_t kCodeOtherException = 103;
constexpr int32_t kCodeWriteError = 18;
constexpr int32_t kCodeDerivedPath = 26;
constexpr const char* kEndStackSuffix = "_End";
}  // namespace

// Failures inside the body come back through error, not as exceptions: a thrown int becomes the
// code itself. The base class is constructed outside the try block, so an exception from there
// still reaches the caller.
defaultini::defaultini(int32_t& error, cDiagStream* diagStream, const char* controlFile,
                       statregistryrecord* registry, int32_t registryCount, int32_t variant,
                       memorygrid** memoryGridTable)
    : modelobject(diagStream, controlFile, 0, false, false, nullptr, nullptr, nullptr, nullptr,
                  nullptr, 0, nullptr) {
    try {
        statisticsRegistry = registry;
        statisticsRegistryCount = registryCount;
        couplingWaitInterval = kCouplingWaitInterval;
        couplingIntervalLetter = kCouplingIntervalLetter;
        groundwaterSubsteps = 1;
        setupStep = 0;
        error = 0;
        *diag << "file defltuzr, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
        SetName("defaults");
        modelVariant = variant;
        // The table stays the caller's: DeleteModule empties the records it set up but does not
        // free the table. The pointer is read once, so a table moved later would not be noticed
        // here.
        memoryGrids = *memoryGridTable;
        // Filled by InitStepPreprocess and released by GetModelSettings or, failing that, by
        // DeleteModule.
        controlFileCopy = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteConstructor));
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherException;
    }
}

// ---------------------------------------------------------------------------
// helpers

int32_t defaultini::FirstFreeRecord() const {
    // A record counts as free while it has no path. Record 0 is never offered, and kMemoryGridFull
    // itself is the answer for a full table, so callers must compare before using the result as an
    // index.
    for (int32_t r = 1; r < kMemoryGridFull; ++r)
        if (!memoryGrids[r].path) return r;
    return kMemoryGridFull;
}

// Registers the record first, then gives it a matrix with rows 1 to nrows and columns 1 to ncols.
// The record owns the matrix, which DeleteModule frees; the returned pointer is only a view of it.
double** defaultini::CreateDerivedGrid(int32_t index, const char* path, const char* gridName) {
    RegisterGrid(index, path, nullptr, nullptr, 0, gridName, 0, 1, nrows);
    NoteSetupRecord(index);
    double** data = matrix(1, nrows, 1, ncols, nrows);
    memoryGrids[index].data = data;
    // Derived grids raise the same count that DeleteModule starts from when it works out the last
    // record to release.
    ++standardGridCount;
    return data;
}

double** defaultini::CreateDerivedGridInFreeRecord(int32_t& index, const char* gridName,
                                                   const char* source, const char* suffix,
                                                   const char* suffixWithoutDot) {
    // index is an output: it receives the record that was chosen, or kMemoryGridFull just before
    // the fatal report.
    index = FirstFreeRecord();
    if (index == kMemoryGridFull)
        ReportFatal(("FATAL: no free grid found in memory (at position " +
                     std::to_string(kMemoryGridFull) + ")").c_str(),
                    kCodeTableFull);
    char path[kPathBufferSize];
    FormDerivedPath(source, suffix, suffixWithoutDot, path);
    return CreateDerivedGrid(index, path, gridName);
}

void defaultini::FormDerivedPath(const char* source, const char* suffix,
                                 const char* suffixWithoutDot, char* out) {
    // The size passed includes the terminating zero, so out must hold at least kMaxPathLength + 1
    // characters.
    if (!DerivedFileName(source, suffix, suffixWithoutDot, out, kMaxPathLength + 1))
        ReportFatal((std::string("FATAL: the file name derived from ") + source + " with " + suffix +
               " is longer than " + std::to_string(kMaxPathLength) + " characters").c_str(),
              kCodeDerivedPath);
}

void defaultini::NoteSetupRecord(int32_t index) {
    // Keeps the highest record number seen. Free records can lie above the standard grid count,
    // and DeleteModule would not reach those by the count alone.
    if (index > lastSetupRecord) lastSetupRecord = index;
}

void defaultini::WriteDerivedGridOnce(int32_t index) {
    // The derived grids are made at set-up but written once every file of
    // the run is checked: a derived name that is another output, or one of
    // the inputs, must not be written.
    const memorygrid& planned = memoryGrids[index];
    // The name is planned now, so that it takes part in the check of the run's files; only the
    // writing is put off.
    PlanOutputFile(FullPath(*this, planned.outname, DefaultOutputDirectory).data(),
                   std::string("the set-up's derived grid ") + (planned.name ? planned.name : ""));
    // The lambda keeps this and the record number, not the reference above, and looks the record
    // up again when it runs. This object and its grid table must therefore still exist at that
    // time.
    WriteWhenChecked([this, index] {
        memorygrid& record = memoryGrids[index];
        // Only the last digit of the writecode changes: 23 becomes 21 for this one write and 20
        // afterwards, so the higher digits survive and the last digit ends as 0.
        record.writecode = record.writecode - record.writecode % 10 + 1;
        WriteGridByCode(index, 1, 0);
        record.writecode = record.writecode - record.writecode % 10;
    });
}

// Cells outside the zone grid get nodata, all others insideValue, so the zone grid must be loaded
// before this is called. The caller receives the new matrix and has to store or free it.
double** defaultini::DomainFilledMatrix(double insideValue) {
    double** data = matrix(1, nrows, 1, ncols, nrows);
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
            data[r][c] = zoneGridData[r][c] != nodata ? insideValue : nodata;
    return data;
}

void defaultini::OpenControlFileCopy() {
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) ReportFatal(("FATAL: error opening " + failure).c_str(),
                            kCodeOpenControlFile);
}

void defaultini::CloseControlFile() {
    if (!controlFile) return;
    FILE* file = controlFile;
    // The member is cleared before fclose, because the stream may not be used again even if
    // closing fails. A later call, or DeleteModule, then finds null and does not close it twice.
    controlFile = nullptr;
    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing ") + controlFilePath).c_str(),
              kCodeCloseControlFile);
}

// ---------------------------------------------------------------------------
// the step driver

int32_t defaultini::InitStep(bool& done) {
    // Each call does one step, and the caller repeats until done is true; done is never set to
    // false here, so the caller must initialise it. If a step throws, the counter is not advanced,
    // except in step 15.
    switch (setupStep) {
        case 0: InitStepPreprocess(); break;
        case 1: InitStepGridList(); break;
        case 2: InitStepModelTime(); break;
        case 3: InitStepLanduseTable(); break;
        case 4: InitStepSoilTable(); break;
        case 5: InitStepRadiationCorrection(); break;
        case 6: InitStepZoneGrid(); break;
        case 7: InitStepRankZones(); break;
        case 8: InitStepLoadGrids(); break;
        case 9: InitStepFindRelCellArea(); break;
        case 10: CheckCellSizes(); break;
        case 11: MakeCoordinateGrids(); break;
        case 12:
            CheckElevationModel();
            // Record 2 holds the elevation model; the pointer and the maximum are taken only after
            // the check has run.
            elevationData = memoryGrids[2].data;
            maxElevation = GridMaximum(2);
            break;
        case 13: InitStepLanduseLayers(); break;
        case 14: InitStepLanduseParameterGrids(); break;
        case 15:
            // The early return skips the shared increment below, which would otherwise raise the
            // counter to 17 and leave out the soil codes of step 16.
            setupStep = 16;   // this step counts itself before its work
            InitStepIrrigationCodes();
            return 0;
        case 16: InitStepSoilCodes(); break;
        // The empty case has to stay: without it, step 17 would fall into the default branch and
        // end the set-up before slopes, region weights and coupling are done.
        case 17: break;   // derived soil grids: only with model variant 1
        case 18:
            *diag << "make_Slope_and_Aspect..." << "[end-entry]";
            make_Slope_and_Aspect();
            CheckGridMeanings();
            *diag << "...ok" << "[end-entry]";
            break;
        case 19:
            *diag << "check_ice_firn_grid..." << "[end-entry]";
            check_ice_firn_grid();
            *diag << "...ok" << "[end-entry]";
            break;
        case 20:
            *diag << "MakeRegionWeightGrids..." << "[end-entry]";
            MakeRegionWeightGrids();
            *diag << "...ok" << "[end-entry]";
            break;
        // Kept for the numbering as well; without it the default branch would finish the set-up
        // before the coupling step.
        case 21: break;
        case 22: InitStepCoupling(); break;
        default:
            InitStepComplete();
            done = true;
            // A further call would run the completing step again, so the caller has to stop once
            // done is set.
            return 0;   // setupStep stays at the completing step
    }
    ++setupStep;
    return 0;
}

void defaultini::InitStepPreprocess() {
    // The copy stays in memory: the output folder is known only from it, and
    // the run writes nothing before it holds that folder.
    std::strcpy(controlFileCopy, controlFilePath);
    CompileSymbols(controlFileCopy, controlFilePath);
    // CompileSymbols is given both buffers, so the copy is set again from controlFilePath before
    // the general settings are read with it.
    std::strcpy(controlFileCopy, controlFilePath);
    try {
        ReadGeneralSettings(controlFileCopy, reportIntervalSetting, searchWarnings,
                            routedDischargeUnit, min_to_int_end, meteoInputCount, latitude,
                            longitude, referenceMeridian, timeShift, meteoNames,
                            outputListCount, outputList);
    } catch (int) {
        // the copy of a faulty control file is left for the user to look at;
        // the fault already reported decides the end
        try {
            WritePreprocessedCopy();
        } catch (int) {
        }
        // Rethrows the first fault, the one from ReadGeneralSettings; an int thrown while writing
        // the copy was swallowed above so that it cannot replace it.
        throw;
    }
    // Converts minutes to hours: 30 gives 0.5. The divisor is a double, so fractions are kept.
    stepShift = min_to_int_end / 60.0;
}

void defaultini::InitStepGridList() {
    // The copy is written before the control file is opened for the grid list. This cannot move
    // into step 0's normal path ahead of ReadGeneralSettings, since the output folder is not known
    // until then.
    WritePreprocessedCopy();
    OpenControlFileCopy();
    ReadGridList();
}

void defaultini::InitStepModelTime() {
    ReadModelTime();
    // the end date is the reference date; end-of-run outputs fall due on it
    SetReferenceDate(endYear, endMonth, endDay, endHour);
}

void defaultini::InitStepRadiationCorrection() {
    irrigationSwitch = 0;
    InitStepIrrigationTable();
    ReadRadiationCorrection();
    // Ends the reading that InitStepGridList began by opening the file. The completing step calls
    // CloseControlFile too, which does nothing if no file is open.
    CloseControlFile();
}

void defaultini::InitStepFindRelCellArea() {
    const int32_t index = FindGrid("RelCellArea");
    // The grid is optional: without it the pointer is null, and users of relCellAreaData must test
    // for that.
    relCellAreaData = index > 0 ? memoryGrids[index].data : nullptr;
}

void defaultini::InitStepComplete() {
    CloseControlFile();
    SetReportInterval(1);
}

// The coupling section is read from the still open control file, which the
// completing step closes.
void defaultini::InitStepCoupling() {
    *diag << "GetCouplingParameters..." << "[end-entry]";
    GetCouplingParameters();
    *diag << "...ok" << "[end-entry]";
}

// ---------------------------------------------------------------------------
// hand-over of the model-wide settings

void defaultini::GetModelSettings(
    char* controlFileOut, int32_t& reportIntervalOut, int32_t& searchWarningsOut,
    int32_t& routedDischargeUnitOut, double& minToIntEndOut, int32_t& meteoInputCountOut,
    double& latitudeOut, double& longitudeOut, double& referenceMeridianOut,
    double& timeShiftOut, char**& meteoNamesOut, int32_t& outputListCountOut,
    int32_t*& outputListOut, int32_t& standardGridCountOut, int32_t*& zoneIndexOfCodeOut,
    zonerecord*& zoneRecordsOut, columnrange*& validColumnsOut, int32_t& zoneCountOut,
    int32_t& largestZoneCodeOut, centroidrecord*& regionCentroidsOut, int32_t& regionCountOut,
    int32_t& largestRegionCodeOut, int32_t*& regionRankOfCodeOut, int32_t& ncolsOut,
    int32_t& nrowsOut, int32_t& firstRowOut, int32_t& lastRowOut, double& xllcornerOut,
    double& yllcornerOut, double& cellsizeOut, double& nodataOut, int64_t& startHourOut,
    int64_t& startDayOut, int64_t& startMonthOut, int64_t& startYearOut, int64_t& endHourOut,
    int64_t& endDayOut, int64_t& endMonthOut, int64_t& endYearOut,
    landuse_class*& landuseTableOut, soil_class*& soilTableOut,
    irrigation_rule*& irrigationTableOut, multilayer_landuse_class*& multilayerTableOut,
    bool& writeAsciiGridsOut, bool& writeDoubleGridsOut, const char*& initialStateDirectoryOut,
    const char*& defaultOutputDirectoryOut, uint64_t*& cellCountsOut, processlist*& list1Out,
    processlist*& list2Out) {
    constexpr int32_t kModelVariantWithIrrigation = 2;
    // controlFileOut must have room for the whole path; strcpy does not check the size.
    std::strcpy(controlFileOut, controlFilePath);
    reportIntervalOut = reportIntervalSetting;
    searchWarningsOut = searchWarnings;
    routedDischargeUnitOut = routedDischargeUnit;
    minToIntEndOut = min_to_int_end;
    meteoInputCountOut = meteoInputCount;
    latitudeOut = latitude;
    longitudeOut = longitude;
    referenceMeridianOut = referenceMeridian;
    timeShiftOut = timeShift;
    // From here on, tables, lists and directory names are handed over as pointers, not copies.
    // Those that DeleteModule frees, such as zoneRecords and validColumns, must not be freed by
    // the receiver or used after the teardown.
    meteoNamesOut = meteoNames;
    outputListCountOut = outputListCount;
    outputListOut = outputList;
    standardGridCountOut = standardGridCount;
    zoneIndexOfCodeOut = zoneIndexOfCode;
    zoneRecordsOut = zoneRecords;
    validColumnsOut = validColumns;
    zoneCountOut = zoneCount;
    largestZoneCodeOut = largestZoneCode;
    regionCentroidsOut = regionCentroids;
    regionCountOut = regionCount;
    largestRegionCodeOut = largestRegionCode;
    regionRankOfCodeOut = regionRankOfCode;
    ncolsOut = ncols;
    nrowsOut = nrows;
    firstRowOut = firstRow;
    lastRowOut = lastRow;
    xllcornerOut = xllcorner;
    yllcornerOut = yllcorner;
    cellsizeOut = cellsize;
    nodataOut = nodata;
    startHourOut = startHour;
    startDayOut = startDay;
    startMonthOut = startMonth;
    startYearOut = startYear;
    endHourOut = endHour;
    endDayOut = endDay;
    endMonthOut = endMonth;
    endYearOut = endYear;
    landuseTableOut = landuseTable;
    soilTableOut = soilTable;
    // The receiver gets null for every model variant but 2, even if a table exists.
    irrigationTableOut = modelVariant == kModelVariantWithIrrigation ? irrigationTable : nullptr;
    multilayerTableOut = multilayerTable;
    writeAsciiGridsOut = WriteAsciiGrids;
    writeDoubleGridsOut = WriteDoubleGrids;
    initialStateDirectoryOut = InitialStateDirectory;
    defaultOutputDirectoryOut = DefaultOutputDirectory;
    cellCountsOut = cellCountPerInstance;
    list1Out = decompositionList1;
    list2Out = decompositionList2;
    // The set-up steps must be finished by now, since InitStepPreprocess writes into this buffer.
    // Setting it to null makes the second free in DeleteModule harmless.
    std::free(controlFileCopy);
    controlFileCopy = nullptr;
}

// ---------------------------------------------------------------------------
// teardown

// Teardowns of the coupling buffers, the parameter tables, the land-use
// parameter grids and the zone statistics of the standard grids: filled in by
// the parts of the set-up that build them.
void defaultini::DeleteCouplingBuffers() { FreeCouplingLists(); }
void defaultini::DeleteZonalStatistics() { FreeZonalStatistics(); }

// Writes the phenology stack as it stands at teardown, under the record's path with the suffix
// added. It does nothing if no stack record was set.
void defaultini::WritePhenologyEndStack() {
    if (phenologyStackIndex <= 0) return;
    const memorygrid& record = memoryGrids[phenologyStackIndex];
    const size_t pathLength = record.path ? std::strlen(record.path) : 0;
    // The suffix takes 4 characters, so a path of kMaxPathLength - 4 is still accepted and one
    // character more is refused.
    if (pathLength + std::strlen(kEndStackSuffix) > static_cast<size_t>(kMaxPathLength)) {
        *diag << "ERROR: the name of the phenology stack " << record.path
              << " is too long to add \"" << kEndStackSuffix << "\"; the stack is not written"
              << "[end-entry]";
        return;
    }
    const std::string endName = std::string(record.path) + kEndStackSuffix;
    // A failed write is only reported, so that the teardown that called this can go on releasing
    // memory.
    try {
        WriteStack(endName.c_str(), record.stack, phenologyStackLevels, WriteAsciiGrids,
                   WriteDoubleGrids);
    } catch (int) {
        *diag << "ERROR: could not write " << endName.c_str() << " (" << kCodeWriteError << ")"
              << "[end-entry]";
    }
}

void defaultini::DeleteModule() {
    if (couplingSwitch != 0) DeleteCouplingBuffers();
    DeleteParameterTables();
    DeleteLanduseParameterGrids();
    // Has to come before the record loop below, which frees the stack and the path this needs.
    WritePhenologyEndStack();
    std::free(variableReadFlags);
    variableReadFlags = nullptr;
    DeleteZonalStatistics();

    // every record set up here: the listed grids, the grids derived from them
    // and the region grid, which is not counted as a standard grid
    int32_t lastRecord = standardGridCount + 2;
    if (memoryGrids) {
        // The count can fall short when derived grids sit in higher records. With a count of 10
        // and a last set-up record of 15, the limit rises from 12 to 15; the next line keeps it
        // inside the table.
        if (lastSetupRecord > lastRecord) lastRecord = lastSetupRecord;
        if (lastRecord >= kMemoryGridFull) lastRecord = kMemoryGridFull - 1;
        for (int32_t r = 1; r <= lastRecord; ++r) {
            memorygrid& record = memoryGrids[r];
            // data and stack are freed with the record's own row range, which must still match the
            // one they were allocated with; savedgrid always spans rows 1 to nrows.
            if (record.data)
                free_matrix(record.data, record.firstrow, record.lastrow, 1, ncols, nrows);
            if (record.savedgrid)
                free_matrix(record.savedgrid, 1, nrows, 1, ncols, nrows);
            record.savedgrid = nullptr;
            if (record.stack) free_matrix_3d(record.stack, record.firstrow, record.lastrow);
            // Cleared before ReleaseGrid is called, so that it does not meet pointers to matrices
            // already freed.
            record.data = nullptr;
            record.stack = nullptr;
            // Read before ReleaseGrid, which may alter the record. A name owned by the record is
            // not freed again below.
            const bool outnameOwnedByRecord = record.ownsoutname == 1;
            ReleaseGrid(r);
            std::free(record.path);
            record.path = nullptr;
            std::free(record.name);
            record.name = nullptr;
            if (!outnameOwnedByRecord) std::free(record.outname);
            record.outname = nullptr;
            std::free(record.statfile);
            record.statfile = nullptr;
            std::free(record.periodunit);
            record.periodunit = nullptr;
            std::free(record.periodpath);
            record.periodpath = nullptr;
        }
    }

    std::free(validColumns);
    validColumns = nullptr;
    std::free(zoneIndexOfCode);
    zoneIndexOfCode = nullptr;
    std::free(zoneRecords);
    zoneRecords = nullptr;
    std::free(regionRankOfCode);
    regionRankOfCode = nullptr;
    std::free(regionCentroids);
    regionCentroids = nullptr;
    // The cast is needed because free takes a non-const pointer. The directory pointers given out
    // by GetModelSettings are invalid from here on.
    std::free(const_cast<char*>(InitialStateDirectory));
    InitialStateDirectory = nullptr;
    std::free(const_cast<char*>(DefaultOutputDirectory));
    DefaultOutputDirectory = nullptr;
    std::free(controlFileCopy);
    controlFileCopy = nullptr;
    if (controlFile) {
        // Closed directly and not through CloseControlFile, whose fatal report on a failed close
        // would interrupt the teardown.
        std::fclose(controlFile);
        controlFile = nullptr;
    }
    // The base class part comes last, after everything this class holds has been released.
    modelobject::DeleteModule();
}
