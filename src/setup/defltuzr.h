#pragma once
// defaultini: the settings object of one control file.
//
// It preprocesses the control file into the copy every part reads, reads the
// model-wide sections, loads and prepares the static grids in numbered set-up
// steps (one per InitStep call), ranks zones and regions and hands the
// model-wide settings to the application in one call.
//
// The implementation is spread over several files by topic:
//   defltuzr.cpp   construction, the step driver, settings hand-over, teardown
//   preproc.cpp    control-file preprocessor ($set symbols, comments, //)
//   settings.cpp   model-wide sections ([output_interval] ... [model_time])
//   gridlist.cpp   grid lists, zone-grid header, loading of the listed grids
//   zonetab.cpp    zone and region tables
//   procreg.cpp    process regions (MPIRegions, MPIHelper, MPIHalo)
//   derivgrd.cpp   cell sizes, coordinates, slope and aspect, maxima
//   regweigh.cpp   region weight grids
#include <cstdint>
#include <functional>
#include <cstdio>
#include <string>

#include "frame/modobj.h"
#include "tables/lugrids.h"

struct irrigation_rule;
struct statregistryrecord;
struct externalcoupling;
struct couplingwriteentry;
struct couplingstatentry;
class hrubuilder;
struct GridMeaning;

// One regression region of the region table: centroid (integer part and exact
// mean of the row and column indexes of its cells) and cell count.
struct centroidrecord {
    int32_t centroidRow;
    int32_t centroidCol;
    double meanRow;
    double meanCol;
    double regionCells;
};

// A growable list of the process decomposition: start, end and end of the
// reserved space.  With the one process of this program it stays empty.
struct processlist {
    int32_t* start;
    int32_t* finish;
    int32_t* reserved;
};

// Limits of the zone and region tables.
constexpr int32_t kMaxZones = 16000;
constexpr int32_t kMaxRegions = 30;
// Set-up steps: 0..22 do the work, 23 completes.
constexpr int32_t kCompletingSetupStep = 23;
// Longest meteorological input name.
constexpr int kMeteoNameLength = 200;

class defaultini : public modelobject {
public:
    defaultini(int32_t& error, cDiagStream* diagStream, const char* controlFile,
               statregistryrecord* statisticsRegistry, int32_t registryCount, int32_t variant,
               memorygrid** memoryGridTable);

    // A reading of the settings only (the command line's check of the
    // output folders): the preprocessed copy is never written.
    bool copyOnlyInMemory = false;

    // ---- set-up driver ----
    // Performs set-up step setupStep; sets done after the completing call.
    int32_t InitStep(bool& done);
    void GetModelSettings(
        char* controlFileOut, int32_t& reportIntervalOut, int32_t& searchWarningsOut,
        int32_t& routedDischargeUnitOut, double& minToIntEndOut, int32_t& meteoInputCountOut,
        double& latitudeOut, double& longitudeOut, double& referenceMeridianOut,
        double& timeShiftOut, char**& meteoNamesOut, int32_t& outputListCountOut,
        int32_t*& outputListOut, int32_t& standardGridCountOut, int32_t*& zoneIndexOfCodeOut,
        zonerecord*& zoneRecordsOut, columnrange*& validColumnsOut, int32_t& zoneCountOut,
        int32_t& largestZoneCodeOut, centroidrecord*& regionCentroidsOut,
        int32_t& regionCountOut, int32_t& largestRegionCodeOut, int32_t*& regionRankOfCodeOut,
        int32_t& ncolsOut, int32_t& nrowsOut, int32_t& firstRowOut, int32_t& lastRowOut,
        double& xllcornerOut, double& yllcornerOut, double& cellsizeOut, double& nodataOut,
        int64_t& startHourOut, int64_t& startDayOut, int64_t& startMonthOut,
        int64_t& startYearOut, int64_t& endHourOut, int64_t& endDayOut, int64_t& endMonthOut,
        int64_t& endYearOut, landuse_class*& landuseTableOut, soil_class*& soilTableOut,
        irrigation_rule*& irrigationTableOut, multilayer_landuse_class*& multilayerTableOut,
        bool& writeAsciiGridsOut, bool& writeDoubleGridsOut,
        const char*& initialStateDirectoryOut, const char*& defaultOutputDirectoryOut,
        uint64_t*& cellCountsOut, processlist*& list1Out, processlist*& list2Out);

    // ---- virtual operations, in slot order ----
    void DeleteModule() override;
    virtual void FreePreprocessorBuffers(void* b1, void* b2, void* b3, void* b4, void* b5,
                                         void* b6);
    virtual void CompileSymbols(const char* source, char* target);
    virtual void ReadGeneralSettings(const char* path, int32_t& reportIntervalOut,
                                     int32_t& searchWarningsOut,
                                     int32_t& routedDischargeUnitOut, double& minToIntEndOut,
                                     int32_t& meteoInputCountOut, double& latitudeOut,
                                     double& longitudeOut, double& referenceMeridianOut,
                                     double& timeShiftOut, char**& meteoNamesOut,
                                     int32_t& outputListCountOut, int32_t*& outputListOut);
    virtual char* ReplaceSymbols(char* line, int64_t lineNumber, char** names, char** values,
                                 int32_t symbolCount);
    virtual void ReadRadiationCorrection();
    virtual void ReadModelTime();
    virtual void ReadGridList();
    virtual void ReadGridHeader(int32_t& ncolsOut, int32_t& nrowsOut, double& xllOut,
                                double& yllOut, double& cellsizeOut, double& nodataOut);
    virtual void RankZones(memorygrid* table, double** weights, int32_t cols, int32_t rows,
                           double nodataValue);
    // Ends the run when a code of "[output_list]" is no zone of the zone grid
    // (the statistics of the listed zones could not be built).
    void CheckOutputListZones();
    virtual int32_t ReadVariableGrids();
    // The grids of "[standard_grids]" are written each by its own entry, so
    // two entries given one output name are refused.
    std::string GridOutputOwner(int32_t index) const override;
    virtual void FillFromNeighbours(int32_t row, int32_t col, double** grid);
    virtual void make_Slope_and_Aspect();
    virtual void check_ice_firn_grid();
    // Every model cell of the slope and aspect grids, the fixed heads and the
    // other grids of a known quantity lies in the range of its meaning, and
    // the grids a process computes with have no hole in the model area; the
    // first cell that fails ends the run (code 19), naming the file, the cell
    // and the value.
    void CheckGridMeanings();
    // The elevation model alone: its range, and no hole inside the model area.
    void CheckElevationModel();
    void CheckGridMeaning(const GridMeaning& meaning);
    // A grid read again during the run (a periodic grid, a grid of the
    // coupled program) gets the checks of its meaning that it got at set-up,
    // the messages naming path, the file read: a code grid is checked and
    // renumbered to table rows, a grid of a known quantity checked for its
    // range and holes.
    void CheckGridReadDuringRun(int32_t index, const char* path);
    // The checks of CheckGridMeanings for the one grid of the memory-grid
    // table at index, read from the file path (holes refused).
    void CheckMeaningOfGridFile(int32_t index, const char* path);
    // The model cells of a grid of the memory-grid table.
    GridCells ModelCellsOf(int32_t index) const;
    // The zone grid's path once the zone grid is read (the mask of
    // ModelCellsOf), else null.
    const char* ZoneGridPath() const;
    virtual void MakeRegionWeightGrids();
    virtual void GenerateRegionWeights();
    virtual centroidrecord* RankRegions(int32_t regionGridIndex);
    virtual void CheckCellSizes();
    virtual void MakeCoordinateGrids();
    virtual double GetMaxElevation();
    virtual double GridMaximum(int32_t index);

    // ---- not virtual ----
    // Writes the preprocessed copy that CompileSymbols made in memory to its
    // file; nothing when it is written already or none is pending.  The run
    // writes it only once it holds its output folder.
    void WritePreprocessedCopy();
    // Opens path for reading: the preprocessed copy still held in memory
    // when path is its file, else the file itself; null on failure.
    FILE* OpenControlText(const char* path);
    int32_t GetGroundwaterSubsteps();
    void MakeMPIRegions(uint64_t*& cellCounts, processlist*& list1, processlist*& list2,
                        int32_t& bandFirstRow, int32_t& bandLastRow);

    // ---- set-up steps, one per InitStep call ----
    void InitStepPreprocess();           // 0
    void InitStepGridList();             // 1
    void InitStepModelTime();            // 2
    void InitStepLanduseTable();         // 3, land-use tables (empty for now)
    void InitStepSoilTable();            // 4, soil table (empty for now)
    void InitStepIrrigationTable();      // part of 5, irrigation table (empty for now)
    void InitStepRadiationCorrection();  // 5
    void InitStepZoneGrid();             // 6
    void InitStepRankZones();            // 7
    void InitStepLoadGrids();            // 8
    void InitStepFindRelCellArea();      // 9
    void InitStepLanduseLayers();        // 13, land-use check and layer list (empty for now)
    void InitStepLanduseParameterGrids();  // 14 (empty for now)
    void InitStepIrrigationCodes();      // 15, irrigation code check (empty for now)
    void InitStepSoilCodes();            // 16, soil code check (empty for now)
    void InitStepCoupling();             // 22, coupling settings (empty for now)
    void InitStepComplete();             // 23

    // The land-use state of the storage content file (section
    // "[landuse_state]"), when the run carries any: read back at the set-up
    // of a restart (read modes as the soil model's: none for 2 and 4,
    // nothing to read for 0) and written at the end of the run.
    void ReadLanduseState(const char* fileName, int32_t readMode);
    // Appends to the file when append is set; true when the section was written.
    bool WriteLanduseState(bool append);
    std::string landuseStateFile;   // the file's name; empty: no section

    // ---- teardown hooks of the parts set up elsewhere (empty for now) ----
    void DeleteCouplingBuffers();
    void DeleteParameterTables();
    void DeleteLanduseParameterGrids();
    void DeleteZonalStatistics();
    void WritePhenologyEndStack();

    // ---- members ----
    int32_t setupStep = 0;
    int32_t modelVariant = 0;
    char* controlFileCopy = nullptr;   // owned, kPathBufferSize bytes, until GetModelSettings
    // The preprocessed copy and its path while it is not yet written.
    std::string pendingCopy;
    std::string pendingCopyPath;
    bool copyPending = false;
    statregistryrecord* statisticsRegistry = nullptr;   // not owned
    int32_t statisticsRegistryCount = 0;

    // model-wide settings
    int32_t reportIntervalSetting = 0;   // hours, first value of [output_interval]
    int32_t searchWarnings = 0;
    int32_t routedDischargeUnit = 0;
    int32_t meteoInputCount = 0;
    char** meteoNames = nullptr;         // entries 1..meteoInputCount, passed to the application
    double latitude = 0, longitude = 0, referenceMeridian = 0, timeShift = 0;
    int64_t startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    int64_t endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    int32_t radiationCorrectionSwitch = 0;
    int32_t groundwaterSubsteps = 1;

    // grid lists
    int32_t standardGridCount = 0;
    int32_t variableGridCount = 0;
    // entries of [variable_grids], known from the start of their reading on
    // (variableGridCount only once all are read)
    int32_t variableGridEntries = 0;
    int32_t firstVariableRecord = 0;
    int32_t* variableReadFlags = nullptr;

    // region table (the zone table lives in the modelobject members)
    centroidrecord* regionCentroids = nullptr;
    int32_t* regionRankOfCode = nullptr;
    int32_t regionCount = 0;
    int32_t largestRegionCode = 0;
    int32_t maxRegions = kMaxRegions;

    // parameter tables
    irrigation_rule* irrigationTable = nullptr;
    int32_t irrigationSwitch = 0;

    // grids kept by the set-up
    double** zoneGridData = nullptr;
    double** elevationData = nullptr;
    double maxElevation = 0;
    double** relCellAreaData = nullptr;
    double** soilStorageData = nullptr;
    // land-use layer list ("landuse1".."landuseN"), parameter and phenology grids
    LanduseGrids landuseGrids;
    int32_t riverLinksIndex = 0;

    // derived grids
    int32_t cellSizeXIndex = 0, cellSizeYIndex = 0, relCellAreaIndex = 0;
    double** cellSizeXData = nullptr;
    double** cellSizeYData = nullptr;
    int32_t cellSizeXSupplied = 0, cellSizeYSupplied = 0, relCellAreaSupplied = 0;
    int32_t coordXIndex = 0, coordYIndex = 0;
    double** coordXData = nullptr;
    double** coordYData = nullptr;
    int32_t elevationIndex = 0, slopeAngleIndex = 0, slopeAspectIndex = 0;
    double** slopeAngleData = nullptr;
    double** slopeAspectData = nullptr;
    double** iceFirnData = nullptr;

    // region weight grids
    double transitionDistance = 0;
    int32_t regionGridIndex = 0, weights1Index = 0, regions2Index = 0, weights2Index = 0,
            regions3Index = 0, weights3Index = 0;
    double** regionGridData = nullptr;
    double** weights1Data = nullptr;
    double** regions2Data = nullptr;
    double** weights2Data = nullptr;
    double** regions3Data = nullptr;
    double** weights3Data = nullptr;

    // process decomposition
    int32_t mpiRegionsIndex = 0, mpiHelperIndex = 0, mpiHaloIndex = 0;
    double** mpiRegionsData = nullptr;
    double** mpiHelperData = nullptr;
    double** mpiHaloData = nullptr;
    uint64_t* cellCountPerInstance = nullptr;   // passed to the application
    processlist* decompositionList1 = nullptr;  // passed to the application
    processlist* decompositionList2 = nullptr;  // passed to the application

    // coupling settings (read elsewhere)
    int32_t couplingSwitch = 0;
    int32_t couplingWaitInterval = 0;
    char couplingIntervalLetter = 0;

    // phenology start-time stack written at teardown (filled elsewhere)
    int32_t phenologyStackIndex = 0;
    int32_t phenologyStackLevels = 0;

    // highest record registered by the set-up
    int32_t lastSetupRecord = 0;
    // highest record of a grid read from a file (the elevation model, the
    // standard and the variable grids); the records after it are derived
    int32_t lastInputRecord = 0;

protected:
    // Reports a FATAL message (ended as one entry) and throws code.
    [[noreturn]] void Fatal(const char* message, int32_t code) { ReportFatal(message, code); }
    // First record among 1..999 whose path is not set; kMemoryGridFull when none.
    int32_t FirstFreeRecord() const;
    // Creates a derived grid in record index: registers it under path and name
    // with writecode 0 over rows 1..nrows, gives it a zeroed matrix and counts it
    // as a standard grid.  Returns the matrix.
    double** CreateDerivedGrid(int32_t index, const char* path, const char* gridName);
    // Creates a derived grid as CreateDerivedGrid does in the first free record
    // (stored in index), its path formed from source as FormDerivedPath does; a
    // full table is fatal.  Returns the matrix.
    double** CreateDerivedGridInFreeRecord(int32_t& index, const char* gridName, const char* source,
                                           const char* suffix, const char* suffixWithoutDot);
    // Writes a derived grid once under its own path.
    void WriteDerivedGridOnce(int32_t index);
    // Matrix over rows 1..nrows set to insideValue inside the model domain and
    // to nodata outside.
    double** DomainFilledMatrix(double insideValue);
    // Path of a derived grid file formed from source (see derivname.h) into
    // out (kPathBufferSize bytes); a path that would be too long is fatal.
    void FormDerivedPath(const char* source, const char* suffix, const char* suffixWithoutDot,
                         char* out);
    // The record that set-up registers last; the teardown releases up to it.
    void NoteSetupRecord(int32_t index);
    void CloseControlFile();
    void OpenControlFileCopy();

    // ==== periodic grids, per-step output, SpinUp classes and response
    // ==== units, external coupling (periodic.cpp, spinup.cpp, coupling.cpp)
public:
    void UpdatePeriodicGrids(int64_t h, int64_t d, int64_t m, int64_t y);
    // The standard grids (not the variable grids, which WriteVariableGrids
    // writes) and the variable grids by their writecodes.
    void WriteStandardGrids(int64_t h, int64_t d, int64_t m, int64_t y);
    void WriteVariableGrids(int64_t h, int64_t d, int64_t m, int64_t y);
    void InitZonalStatistics();
    void ResetZonalStatistics();
    void AddZonalStatistics();
    void WriteZonalStatistics(int64_t h, int64_t d, int64_t m, int64_t y);
    void FlushZonalStatistics();
    // Teardown of the zone statistics of the standard grids.
    void FreeZonalStatistics();

    // Reads "[SpinUp]" and builds the response units; list gets count records,
    // entry 0 the placeholder (freed with FreeHRUList).
    void InitSpinUp(int32_t& spinUpSwitchOut, int32_t& doTemperaturePreSpinUpOut,
                    int32_t& repeatCntOut, HRU*& list, int32_t& count);

    // Reads "[ExternalCoupling]" (set-up step 22; the control file stays open).
    void GetCouplingParameters();
    void ResolveCouplingNames(statregistryrecord* registry, int32_t count);
    // Once every part is built: refuses a section header of the control
    // file that no part read and that is a near miss of one a part read.
    void RefuseMisspeltSectionHeaders();
    bool IsCouplingOn();
    const char* GetSemaphoreFile();
    int64_t GetWaitInterval();
    char GetCouplingMode();
    int32_t ReadExternalGrids(int64_t y, int64_t m, int64_t d, int64_t h);
    bool HasExternalGWTable();
    int32_t GetExternalTimeStep();
    void AccumulateExternalOutput();
    void WriteExternalOutput(int d, int m, int y, bool dayEnd, bool monthEnd, bool yearEnd);
    const char* GetInformSemaphoreFile();
    const char* GetInformSemaphoreContent();
    // Teardown of the coupling lists and accumulators.
    void FreeCouplingLists();

    externalcoupling* coupling = nullptr;   // owned
    bool periodicCopiesTaken = false;

private:
    // Checked numbers of the model-wide sections (settingvalue.cpp).  Each
    // reads the first white-space separated word of the text or of the
    // control file's next line, integers as 64 bits, and ends the run (code 17) with a message
    // naming the section, the value's name and the word or value when the
    // word is not wholly a number ("12abc", "1,5", "0x10"), when it is not
    // finite or when it lies outside the range.  False when no word stands
    // there or the word does not begin like a number, so that the caller
    // reports the missing value as before.  end, when given, points behind
    // the word.
    bool TextInteger(const char* text, int32_t& target, const char* what,
                     const IntegerRange& range, const char** end = nullptr);
    bool TextNumber(const char* text, double& target, const char* what, const ValueRange& range,
                    const char** end = nullptr);
    // The same for the first word of the next line that holds a word, empty
    // lines before it skipped; the words after it are comment.
    bool LineInteger(int32_t& target, const char* what,
                     const IntegerRange& range = IntegerRange::Int32());
    bool LineNumber(double& target, const char* what, const ValueRange& range);

    // The option lines of [output_interval] after its fourth value
    // (settings.cpp).
    void ReadOutputOptions(const char* path);
    // Takes the value word of one option (nextWord: the word after it, the
    // first of the line's comment), or refuses it through refuse, which
    // names the line.
    void TakeOutputOption(int option, const std::string& value, const std::string& nextWord,
                          const std::function<void(const std::string&)>& refuse);

    bool IsVariableGridRecord(int32_t index) const;
    bool HasStandardStatistic(int32_t index) const;
    void ReadPeriodicGrid(int32_t index, int64_t h, int64_t d, int64_t m, int64_t y);
    void RenumberCodeGrid(int32_t index);
    void RefreshLanduseLayers(int32_t index);
    void TakeCodeGridCopies();
    void RestoreSavedGrid(int32_t index);
    void CloseControlFileOrFail();
    int32_t CreateUnitGrid(const char* path, const char* gridName, int32_t after,
                           const char* what);
    void BuildUnitsFromClasses(hrubuilder& units, int32_t numGrids);
    void BuildUnitsFromUnitGrid(hrubuilder& units);
    void ReadCouplingReadList();
    void ReadCouplingWriteList();
    void ReadCouplingStatList();
    void AddToAccumulator(couplingwriteentry& entry);
    void ResetAccumulator(couplingwriteentry& entry);
    void WriteDatedTotals(couplingwriteentry& entry, int d, int m, int y, bool dayEnd,
                          bool monthEnd, bool yearEnd);
    void WriteCouplingStatistic(couplingstatentry& entry, int32_t n);
    // The exchange grids, their dated totals and statistics in the run's files.
    void PlanCouplingOutputs();

public:
    // The daily update of the land-use parameter grids, called every step
    // with the evapotranspiration time step (landupdate.cpp).
    void UpdateActualParameters(int64_t h, int64_t d, int64_t m, int64_t y, int32_t stepMinutes);
    // ==== end of the block of periodic.cpp, spinup.cpp, coupling.cpp
};
