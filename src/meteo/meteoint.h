#pragma once
// meteointerpol: the interpolator of one meteorological input.
//
// One object per name of "[meteo_names]".  It reads its own control-file
// section, opens its station files, finds the row of the model's start date
// and then turns the current row into one grid per time step.  The grid is
// registered in the memory-grid table under the input's name; the process
// models find their forcing only by that name.
//
// The implementation is spread over several files by topic:
//   meteoint.cpp   construction, teardown, small operations
//   meteoctl.cpp   the control-file section
//   meteoread.cpp  advancing and rewinding the station files
//   meteostep.cpp  the interpolation step, result output and statistic
//   meteogroup.cpp the step of all inputs, their cells in one parallel region
//   meteocell.cpp  the per-cell interpolation and its kernels
//   meteoaudit.cpp what the input's data lack in the period: gaps, values
//                  beyond the limits, steps without any value
//   meteokept.cpp  the kept field in the saved state
//   meteotyped.cpp numbers the user typed that no weather makes
//   meteogeom.cpp  rotated frame, anisotropy and station mesh set-up
//   meteoregr.cpp  regression file, grid list and the elevation regression
//   meteoscen.cpp  scenario values and the point value
//   meteomesh.cpp  look-up stations of the bilinear methods, spline mesh
// The kernels themselves are pure functions in idw.h, nearest.h,
// regression.h, bilinear.h and stationmesh.h, and the TSplines object
// (splines.h); station files are read by stationfile (stations.h), regression
// files by regressionfile (regrfile.h) and grid lists by meteogridlist
// (meteogridlist.h).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/modobj.h"
#include "meteo/idw.h"
#include "meteo/meteogridlist.h"
#include "meteo/nearest.h"
#include "meteo/regression.h"
#include "meteo/regrfile.h"
#include "meteo/splines.h"
#include "meteo/stations.h"

class zonalstatistic;
struct statregistryrecord;
struct centroidrecord;

// Interpolation methods.
constexpr int kMethodIdw = 1;
constexpr int kMethodRegression = 2;
constexpr int kMethodIdwRegression = 3;
constexpr int kMethodThiessen = 4;
constexpr int kMethodBilinear = 5;
constexpr int kMethodBilinearRegression = 6;
constexpr int kMethodSpline = 7;
constexpr int kMethodSplineRegression = 8;
constexpr int kMethodGridList = 9;
constexpr int kMethodStationRegression = 10;
constexpr int kMethodStationRegressionIdw = 11;
constexpr int kMethodThiessenLapse = 12;
constexpr int kFirstMeteoMethod = 1;
constexpr int kLastMeteoMethod = 12;

// Methods that take their data from station files (and so have a station
// geometry): 1, 3 to 8, 10 to 12.
inline bool IsStationMethod(int method) {
    return method == kMethodIdw ||
           (method >= kMethodIdwRegression && method <= kMethodSplineRegression) ||
           (method >= kMethodStationRegression && method <= kMethodThiessenLapse);
}

// Error codes of the interpolator.
constexpr int kMeteoMethodError = 53;         // method outside 1..12
constexpr int kAnisotropyError = 54;          // anisotropy slope or ratio out of range
constexpr int kMeteoDateError = 52;           // the model's date differs from the input's
constexpr int kStationFilesDiffer = 73;       // two station files disagree
constexpr int kMeteoRelCellAreaMissing = 74;  // no grid "RelCellArea"
constexpr int kMeteoControlOpenError = 28;
constexpr int kMeteoControlCloseError = 11;
constexpr int kMeteoOtherFailure = 103;
constexpr int kScenarioRowError = 48;         // scenario rows unreadable or unusable
constexpr int kNoLastValidGrid = 1050;        // method 9: -9999 before any grid was read

// Scenario methods: 1 and 6 add, the others multiply; 5 and 6 take monthly
// grids, the others scenario rows; 3 gives the monthly values in percent.
constexpr int kScenarioAddRows = 1;
constexpr int kScenarioPercentRows = 3;
constexpr int kScenarioMultiplyGrids = 5;
constexpr int kScenarioAddGrids = 6;
inline bool ScenarioUsesGrids(int szenMeth) {
    return szenMeth == kScenarioMultiplyGrids || szenMeth == kScenarioAddGrids;
}
inline bool ScenarioAdds(int szenMeth) {
    return szenMeth == kScenarioAddRows || szenMeth == kScenarioAddGrids;
}
// Columns of a scenario row: 1 x, 2 y, 3..14 January..December, 15 the value
// of the current day.
constexpr int kScenarioColumns = 16;
constexpr int kScenarioFirstMonthColumn = 3;
constexpr int kScenarioDayColumn = 15;
constexpr int kMonths = 12;

// The date of a row of an input file.
struct RowDate {
    int64_t hour = 0, day = 0, month = 0, year = 0;
};
// "day.month.year hour. h", as the messages of the inputs show a date.
std::string RowDateText(const RowDate& date);

// Steps of the period with one fault of an input's data: how many, the
// first and the last.
struct StepTally {
    int64_t count = 0;
    RowDate first, last;
    void Add(const RowDate& date) {
        if (count == 0) first = date;
        last = date;
        ++count;
    }
};

// Values of an input beyond its limits over the period: the steps that had
// any, how many values (below the lower and above the upper limit), and the
// one furthest beyond its limit: its value, its date and where it lay.
struct ExcessTally {
    StepTally steps;
    int64_t values = 0;
    int64_t below = 0, above = 0;
    double largest = 0.0;   // how far the furthest value lay beyond its limit
    double largestValue = 0.0;  // that value, scaled
    RowDate largestDate;
    int largestStation = 0;  // its station (1..n), 0 for a cell
    int32_t largestRow = 0, largestCol = 0;  // its cell, for the cells' values
    // True when excess is the furthest so far: the caller records where.
    bool Add(const RowDate& date, int64_t countBelow, int64_t countAbove, double excess,
             double value) {
        if (countBelow + countAbove == 0) return false;
        steps.Add(date);
        values += countBelow + countAbove;
        below += countBelow;
        above += countAbove;
        if (!(excess > largest)) return false;
        largest = excess;
        largestValue = value;
        largestDate = date;
        return true;
    }
};

// Steps of the period in which a station's gap left cells without any
// valid station within the search radius, and the most cells of one such
// step.
struct BeyondRadiusTally {
    StepTally steps;
    int64_t mostCells = 0;
};

// Cells without any station within the search radius over the period: the
// steps that had any, the cells of all of them, the most of one step and
// the first such cell (in the kernels' frame, as the warning names it).
struct NoStationTally {
    StepTally steps;
    int64_t cells = 0;
    int64_t mostCells = 0;
    double firstX = 0.0, firstY = 0.0;
};

// At most two station files (methods 6 and 8).
constexpr int kMaxStationFiles = 2;
// Precision of the zone statistic (decimals).
constexpr int kMeteoStatisticPrecision = 3;
// Width of the name in the progress line.
constexpr int kMeteoProgressNameWidth = 20;

class meteointerpol : public modelobject {
public:
    meteointerpol(int& error, cDiagStream* diag, statregistryrecord* statisticsRegistry,
                  int32_t registryCount, const char* inputName, double min_to_int_end,
                  double xllcorner, double yllcorner, double cellsize, double nodata,
                  const char* controlFilePath, int32_t reportInterval, int32_t outputListCount,
                  int32_t* outputList, memorygrid* memoryGrids, int32_t resultGridIndex,
                  int32_t* zoneIndexOfCode, zonerecord* zoneRecords, columnrange* validColumns,
                  int32_t zoneCount, int32_t largestZoneCode, centroidrecord* regionCentroids,
                  int32_t regionCount, int32_t largestRegionCode, int32_t* regionRankOfCode,
                  int32_t ncols, int32_t nrows, int32_t firstRow, int32_t lastRow,
                  int64_t startHour, int64_t startDay, int64_t startMonth, int64_t startYear,
                  int64_t stopHour, int64_t stopDay, int64_t stopMonth, int64_t stopYear,
                  landuse_class* landuseTable, multilayer_landuse_class* multilayerTable,
                  bool writeAsciiGrids, bool writeDoubleGrids, const char* initialStateDirectory,
                  const char* defaultOutputDirectory, uint64_t* decompCellCounts,
                  processlist* decompList1, processlist* decompList2, int32_t spinUpSwitch,
                  HRU* hruList);
    ~meteointerpol() override;

    // ---- operations called by the application ----
    virtual void SetSearchWarnings(int32_t on);
    virtual void SetTimeStep(double hours);
    // The model's time step (minutes), once the sub-models are set up: every
    // input file delivers one row per step, so each row read from now on
    // must lie one such step after the row before.
    void FollowModelStep(double stepMinutes);
    virtual void GetCurrentDate(int64_t& hourOut, int64_t& dayOut, int64_t& monthOut,
                                int64_t& yearOut);
    virtual void InterpolateStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth,
                                 int64_t stepYear);
    virtual void ReadNextRows();
    virtual bool IsEndOfData();
    // True when the input's data end with the current row before the end of
    // the simulation period (or have ended already); looks ahead without
    // delivering a row.
    virtual bool EndsEarlyAfterCurrentRow();
    virtual void SetReferenceToCurrent();
    virtual void FlushStatistics();
    virtual void ResetInput();
    virtual void WriteResultGrid();
    void DeleteModule() override;

    // Once per row of the station files, before any use of its values: the
    // gaps are counted and every station's value is held against the
    // limits.  A value further beyond than weather can is taken as missing
    // (the run ends when no value of the step is left); for the methods
    // without an elevation term a value past a clamp takes the replacement
    // at the station.  The precipitation correction calls it for the
    // temperature and wind inputs it reads before their step.
    void ScreenStations();

    // ---- kernels, called from the per-cell loop ----
    double IdwValue(int file, double* scratch, double x, double y) const;
    double IdwAnisotropicValue(int file, double* scratch, double x, double y) const;
    // IDW of station file 0 at a cell: anisotropic when the ratio is below 1.
    double CellIdwValue(double* scratch, int32_t row, int32_t col) const;
    double ThiessenValue(int file, double* scratch, double x, double y) const;
    double ThiessenLapseValue(double x, double y, double e, double a, double h, double b) const;
    // Elevation regression of the step at (x, y) and elevation e.
    double RegressionValue(int32_t row, int32_t col, double x, double y, double e) const;
    // Bilinear value of station file f between the cell's four look-up
    // stations; IDW when they do not form a usable mesh cell.  With faults
    // given, a cell whose IDW finds no valid station within the search
    // radius takes the nearest beyond it (BeyondRadiusValue).
    double BilinearValue(int f, int32_t row, int32_t col, double* scratch, double x, double y,
                         unsigned char* faults = nullptr) const;
    // Scenario value at a cell: the monthly grid, or the day value of the
    // nearest scenario row.
    double ScenarioValue(int32_t row, int32_t col, double x, double y) const;
    // Fits the elevation regression to the current values of station file f
    // (methods 10 and 11, before every step).
    virtual void ComputeRegression(int file);
    // Post-processed value of the input at one point (x, y) with elevation e;
    // scratch holds at least StationCount[0] + 1 doubles.  In a step without
    // data, what the kept field holds at the point; under the methods that
    // make a field before the cells (splines, grid list), what the step's
    // field gives the point's cell (MakeStepFields first).  *valid (when
    // given) tells whether the result is a value: a grid list's values need
    // not lie above the station nodata bound.  Only reads the object, so the
    // cells of another input may ask it in parallel.
    double PointValue(double* scratch, double x, double y, double e, bool* valid = nullptr) const;
    // A cell of the model area (zone grid not nodata) of this process's
    // region, in the band.
    bool IsModelAreaCell(int32_t row, int32_t col) const;
    // The precipitation correction gives each cell its own factor for the
    // values the cells make from no gauge: a regression (methods 2, 3, 10,
    // 11, not the stations' part of 3 and 11, whose gauges it corrects) or
    // the grid of a grid list.
    bool TakesCellCorrection() const;
    // Those factors per cell of the band, (row - firstRow) * (ncols + 1) +
    // col, set before the step; empty when nothing corrects the cells.
    std::vector<double> CellCorrection;
    // The fields the splines or the grid list make before the cells, made
    // once per row: by the step, or earlier by the precipitation correction
    // that asks the input for points before the step.  Main thread.
    void MakeStepFields();

    // The per-cell body of a step, run inside one parallel region; its rows
    // are shared by `omp for ... nowait`, so that the loops of several inputs
    // can follow each other in one region.
    void InterpolateRows();

    // ---- a step in three parts (InterpolateStep runs all three) ----
    // Date check, progress line, scenarios, the fields made before the cells
    // and the start of the statistic's step.  Main thread; may throw.
    void BeginStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth, int64_t stepYear);
    // Response units and the zone statistic of the step.  Main thread.
    void FinishStep();
    // Cheap cell operations of the step's per-cell loop (after BeginStep).
    int64_t CellWork() const;
    // Whether the per-cell loop may write warnings.
    bool MayWarnInCells() const;
    // Whether FinishStep writes the statistic's buffer out (after BeginStep).
    bool FinishWritesStatistic() const;

    double InvalidMarker() const { return -StationNodata - 1.0; }

    // The file of the input whose data have ended (EndOfData), and the date
    // of its last row; false while every file has data.
    bool EndedFile(std::string& fileName, RowDate& lastRow) const;
    // The input's current date.
    RowDate CurrentDate() const { return {hour, day, month, year}; }
    // Ends the run (code 52) naming the file whose data have ended, the date
    // of its last row and needed, the date the run goes on with; nothing when
    // the input still has data.
    void RefuseEndedData(const RowDate& needed);

    // ---- input description ----
    int Method = 0;
    int StationFileCount = 1;
    std::string StationFileName[kMaxStationFiles];
    std::string StationFileLine[kMaxStationFiles];
    int AdditionalColumns[kMaxStationFiles] = {0, 0};
    std::unique_ptr<stationfile> Stations[kMaxStationFiles];
    // Views on the station files' arrays (entries 1..n).
    int StationCount[kMaxStationFiles] = {0, 0};
    double* StationAltitude[kMaxStationFiles] = {nullptr, nullptr};
    double* StationX[kMaxStationFiles] = {nullptr, nullptr};
    double* StationY[kMaxStationFiles] = {nullptr, nullptr};
    double* StationRadius[kMaxStationFiles] = {nullptr, nullptr};
    double* StationValues[kMaxStationFiles] = {nullptr, nullptr};
    double* StationXRot[kMaxStationFiles] = {nullptr, nullptr};
    double* StationYRot[kMaxStationFiles] = {nullptr, nullptr};
    short AllValuesEqual[kMaxStationFiles] = {0, 0};
    std::string RegressionFileName;
    double StationNodata = 0.0;
    int StationNodataInt = 0;
    bool EndOfData = false;

    // ---- result and statistic ----
    double** ResultGrid = nullptr;
    int32_t ResultGridIndex = 0;
    int32_t writecode = 0;
    char* ResultGridFile = nullptr;
    zonalstatistic* Statistic = nullptr;
    zonestatrecord* StatisticZones = nullptr;  // zone accumulators, 0..zoneCount
    char* StatisticFile = nullptr;
    int StatisticCode = 0;
    double ScalingFactor = 1.0;
    double LowerLimit = 0.0, LowerReplacement = 0.0;
    double UpperLimit = 0.0, UpperReplacement = 0.0;
    double** ScalingGrid = nullptr;
    int32_t ScalingGridIndex = 0;
    double** ElevationGrid = nullptr;
    double** ZoneGrid = nullptr;
    double** CoordX = nullptr;
    double** CoordY = nullptr;
    double** CellX = nullptr;
    double** CellY = nullptr;
    int32_t CoordXRotIndex = -1, CoordYRotIndex = -1;
    int SearchWarnings = 0;
    int64_t startHour = 0, startDay = 0, startMonth = 0, startYear = 0;

    // ---- response units: master cell of every unit (index = unit number) ----
    double** HruGrid = nullptr;
    double** MasterHruGrid = nullptr;
    std::vector<int32_t> HruMasterRow, HruMasterCol;

    // ---- method parameters ----
    double IdwWeight = 2.0;
    int IdwWeightMode = kIdwModeSquared;
    double IdwFraction = 0.0;
    double MaxDistance = 0.0;
    double AnisotropySlope = 0.0;
    double AnisotropyRatio = 1.0;
    double LowerInversion = 0.0, UpperInversion = kLapseNotGiven, Tolerance = 0.0,
           ClusterRange = 0.0;
    int Overlap = 0;
    double LapseRate = 0.0;
    double FixedUpperLapseRate = kLapseNotGiven;
    std::string LapseOptions;
    int PTypeLapse = 0;
    int SzenUse = 0;
    int SzenMeth = 0;
    int SzenNum = 0;
    // Scenario rows 1..SzenNum (entry 0 not used), columns 0..15.
    std::vector<std::vector<double>> ScenarioRows;
    std::string ScenarioGridFile[kMonths + 1];
    double** ScenarioGrid = nullptr;
    int32_t ScenarioGridIndex = 0;
    int ScenarioMonth = 0;
    double MeanDistanceX = kLapseNotGiven, MeanDistanceY = kLapseNotGiven, MeshTolerance = 0.0;

    // ---- regression (methods 2, 3, 10, 11) ----
    std::unique_ptr<regressionfile> RegressionFile;
    RegressionSet Regression;

    // ---- grid list (method 9) ----
    std::unique_ptr<meteogridlist> GridList;
    std::string LastValidGridFile;

    // ---- station mesh (methods 5 to 8) ----
    // Look-up stations of every cell, per station file: corners NE, NW, SW,
    // SE at LookupIndex(row, col, corner); 0 = no station.
    std::vector<int> LookupStations[kMaxStationFiles];
    int MeshRows = 0, MeshColumns = 0;
    // Mesh matrices, row-major (MeshRows + 1) x (MeshColumns + 1), from 1.
    std::vector<double> MeshStationIndex, MeshX, MeshY, MeshValues, MeshSecondDerivatives;
    std::unique_ptr<TSplines> Splines;
    double** SecondSplineGrid = nullptr;

    // ---- state of the step ----
    // Set on the main thread before the per-cell loop.
    bool RowHasValidValue = true;  // station file 0 holds at least one valid value
    bool KeepPreviousValues = false;  // no data this step: every cell keeps its value
    bool UseCommonValue = false;   // the shortcut gives every cell CommonValue
    double CommonValue = 0.0;
    // A raw cell value below this is no value (methods other than the grid
    // list): minus the station nodata bound, the kernels' invalid marker, or
    // minus infinity where the method makes a value in every cell.
    double MissingBelow = 0.0;
    // The valid stations of file 0 in station order (rotated coordinates when
    // the anisotropy is on), for the row-wise IDW.
    std::vector<double> ValidX, ValidY, ValidValues;
    // A step has computed the cells: a later step without data keeps them.
    bool FieldComputed = false;

    // ---- what the data lack in the period, reported once at its end ----
    // Per station file and station (index 1..n): steps without a valid
    // value.
    std::vector<StepTally> GapTally[kMaxStationFiles];
    // Station values of file 0 past a limit that were interpolated (clamped
    // at the station, or past a cut-off), and the cells' values past a limit
    // for the methods whose limits act on the cells' results.
    ExcessTally StationExcess, CellExcess;
    // Per station of file 0 (index 1..n): steps whose value lay further
    // beyond the limits than weather can, so that the station counted as
    // missing; and the first such value.
    std::vector<StepTally> NoWeatherTally;
    std::vector<double> NoWeatherFirstValue;
    // Per station file and station (index 1..n): the steps in which the
    // station's gap left cells without a valid station within the search
    // radius.
    std::vector<BeyondRadiusTally> BeyondRadius[kMaxStationFiles];
    // Cells without any station within the search radius (methods 1, 3
    // and 11 with warnings on).
    NoStationTally NoStation;
    // The furthest cell value past a limit came from a regression: its
    // gradient at the cell's elevation, and the elevation.
    bool CellExcessFitted = false;
    double CellExcessGradient = 0.0, CellExcessElevation = 0.0;
    // The station values of the current row have been screened.
    bool StationsScreened = false;
    // The fields of the current row (splines, the grid of the grid list)
    // have been made.
    bool StepFieldsMade = false;
    // The cells of the current row are done: the fields hold the results.
    bool StepCellsDone = false;
    // The lapse rates of the method line have been checked.
    bool ConstantsChecked = false;
    // The lowest and highest elevation of the computed cells.
    bool CellElevationsFound = false, HasCellElevation = false;
    double LowestCell = 0.0, HighestCell = 0.0;
    bool ReliefFound = false;
    double ReliefLow = 0.0, ReliefHigh = 0.0;
    StepTally KeptTally;        // steps that kept the field of the step before
    StepTally RegressionTally;  // method 3: steps without a regression row
    bool TalliesReported = false;

protected:
    // Construction steps.
    void ReadControlSection();
    void ReadStationDescription(int file);
    void FindStartStation(int file);
    void CheckSecondStationFile();
    void EstimateMeshAngle();
    void MakeRotatedCoordinates();
    void PrepareAnisotropy();
    void StationDistances();
    void MakeStatistic(statregistryrecord* statisticsRegistry, int32_t registryCount);
    void FindResponseUnits();
    std::string MethodDescription() const;
    void NextStationRow(int file);
    // One row of every station file; the files must agree on the date.
    void ReadNextStationRows();
    // ReadNextRows without the report at the end of the data.
    void AdvanceFiles();
    void CollectValidStations();
    // Regression file, grid list and scenarios at set-up.
    void FindStartRegression();
    void FindStartGridList();
    void ReadScenarioSection(char* rest);
    void LoadScenarioGrid(int month);
    // Work of the step before the per-cell loop: scenario day values, the
    // spline fields, the grid of the grid list, the station shortcuts and
    // what marks a missing value (MissingBelow).
    void PrepareStep();
    void UpdateScenarioDayValues();
    void ReadGridOfStep();
    void SplineFields();
    // Day value of one scenario row for the current date.
    double ScenarioDayValue(const std::vector<double>& row) const;
    // Nearest scenario row to (x, y); 0 when there is none.
    int NearestScenarioRow(double x, double y) const;
    // Raw value of a cell by the method (before post-processing); faults
    // receives kCellNoStation when the IDW part found no valid station in the
    // search radius and none beyond it was taken, and kCellBeyondRadius << f
    // when the cell took the nearest valid station of file f beyond it.
    double CellRawValue(double* scratch, int32_t row, int32_t col, unsigned char& faults) const;
    // IDW of station file f at a cell's (CellX, CellY), anisotropic when the
    // ratio is below 1.
    double FileIdwValue(int f, double* scratch, double x, double y) const;
    // For an IDW of file f that found no valid station within the search
    // radius at (x, y): when a station of the file lies within it (its gap
    // left the cell without a value), the value of the nearest valid
    // stations beyond the radius, with kCellBeyondRadius << f in faults;
    // otherwise (the radius reaches no station at all) the invalid marker.
    double BeyondRadiusValue(int f, double x, double y, unsigned char& faults) const;
    // IDW of file f, or the nearest valid stations beyond the radius when a
    // gap leaves the cell without one; kCellNoStation when neither gives a
    // value.
    double IdwOrBeyond(int f, double* scratch, double x, double y, unsigned char& faults) const;
    // The warning of the cells without a valid station in the search
    // radius, summed over the steps so far; nothing when there were none.
    void ReportNoStation();

    // What the step's data lack (main thread, after PrepareStep): ends the
    // run when a step without data has no field of an earlier step to keep,
    // and counts the steps without data.
    void AuditStep();
    void CountStationGaps(const RowDate& date);
    void ScreenStationLimits(const RowDate& date);
    // Methods 3, 6, 8, 10, 11 and 12: the cells' values depend on their
    // elevation, so the limits act on the cells' results, not on the
    // stations.
    bool HasElevationTerm() const;
    // The station values themselves are clamped to the limits.
    bool ClampsAtStations() const;
    // The replacement of the lower (or upper) limit lies beyond that limit:
    // a cut-off, not a clamp.
    bool IsCutOff(bool lower) const;
    // How far a scaled value lies beyond the limits (0 within them).
    double ExcessBeyondLimits(double scaled) const;
    // A scaled value further beyond a limit than half the range between the
    // limits: no reading of the input's unit has it (a file in another
    // unit, an outage mark).
    bool IsNoWeather(double excess) const;
    // The cells' values past a limit in the step (main thread, after the
    // loop), held by the limits and reported once at the end.
    void TallyCellExcess(const RowDate& date);
    // The methods whose values come from the regression of the step: a row
    // of the regression file or the lines fitted to the stations.
    bool UsesRegression() const;
    // The regression of the step has a value (its zone-1 intercept is
    // valid).
    bool RegressionGiven() const { return !(Regression.intercept[1] < -StationNodata); }
    // Numbers the user wrote that no weather makes end the run in the first
    // step that uses them (main thread, before the cells): the lapse rates
    // of the method line and the gradients of a regression row
    // (CheckTypedValues, as the step begins); the gradients of the second
    // station file and the altitudes of the stations a fit or a lapse rate
    // starts from (CheckTypedStationValues, as the row is screened, before
    // any value of it is used).  The values that the step's data make are
    // left to the limits.
    void CheckTypedValues();
    void CheckTypedStationValues();
    void CheckTypedConstants();
    void CheckRegressionRow();
    void CheckGradientFile();
    void CheckStationAltitudes();
    // reporting stations with a value lie from lowest to highest m: altitudes
    // that cannot be metres in the model's relief, and would be as km, end
    // the run.
    void CheckAltitudeUnit(int reporting, double lowest, double highest);
    // The lowest and highest elevation of the computed cells and of the
    // stations of file 0 (ReliefLow, ReliefHigh), found once.
    void FindRelief();
    // The input is a temperature (its name begins with "temperature").
    bool IsTemperature() const;
    // The steepest change with height that weather gives the input, per
    // metre after the scaling factor.
    double SteepestGradient() const;
    bool IsWeatherGradient(double gradient) const;
    // "scaled by .. to .. per metre, which changes .. faster with height
    // than any weather (..): is it given per km or per 100 m ...?"
    std::string GradientFix(double gradient) const;
    // The lowest and highest elevation of the computed cells, found once.
    void FindCellElevations();
    // The stations whose gaps left the step's cells without a valid station
    // within the search radius (main thread, after the loop): their steps
    // and most cells, reported with the station's gaps when the data end.
    void TallyBeyondRadius(const RowDate& date);
    // "<n> steps, from <date> to <date>, <lead> up to <m> cells in a step
    // without any valid station within the search radius of <r> m, which
    // took the nearest valid station(s) beyond it".
    std::string BeyondRadiusText(const BeyondRadiusTally& tally, const char* lead) const;
    // Station value of station k of file 0 as the input's quantity: the
    // value, or for the two-file methods the linear function of the elevation
    // at the station's own altitude.
    double StationReading(int station) const;
    // Station k counts as missing in this step, in every station file.
    void DropStation(int station);
    // The nearest station of file 0 with a valid value in this step to the
    // cell (at its CoordX, CoordY, as the nearest-station methods take it; the
    // earlier of equal distances), 0 when there is none.
    int NearestValidStation(int32_t row, int32_t col) const;
    // "column c, row r (x=.., y=..)" with the centre of the cell on the map.
    std::string CellText(int32_t row, int32_t col) const;
    // "station k of <name> (<file>, x=.., y=..) at <altitude> m".
    std::string StationWithAltitude(int station) const;
    void CheckFieldToKeep();
    // The kept field in the saved state (meteokept.cpp): its file's name,
    // whether the method may keep a field, the file planned at set-up,
    // written with the end state, and read back when the first steps of the
    // run keep a field that no step of it made.
    std::string KeptFieldFile() const;
    bool SavesKeptField() const;
    void PlanKeptField();
    void SaveKeptField();
    void LoadKeptField();
    // "station k of <name> (<file>, x=.., y=..)".
    std::string StationText(int file, int station) const;
    // The WARNINGs of the tallies, once, when the data end.
    void ReportTallies();
    // "FATAL: no value of <name> on <date> at column c, row r (x=.., y=..): ",
    // with the map coordinates of the cell's centre.
    std::string NoValueHead(int32_t row, int32_t col) const;
    // Station mesh set-up of methods 5 to 8.
    void ChooseLookupStations();
    void StationsToSplineGrid();
    size_t LookupIndex(int32_t row, int32_t col, int corner) const;
    double& MeshAt(std::vector<double>& m, int r, int c) const {
        return m[static_cast<size_t>(r) * (MeshColumns + 1) + c];
    }

    // Rotated frame with the origin at the grid's lower-left corner.
    RotatedFrame Frame() const;
    IdwParameters IdwSettings(bool anisotropic) const;

    // Reports a fatal message and throws the code.
    [[noreturn]] void Fatal(int code, const std::string& message);

    // Scaling and limits of one value; *excess (when given) is how far the
    // scaled value lay beyond the limit whose replacement was taken (0 when
    // none was).
    double PostProcess(double v, double* excess = nullptr) const;
    // A cell of the model area, of this process's region and the master of
    // its response unit.  Defined here so that the per-cell loop, which asks
    // it first for every cell of every step, inlines it instead of calling.
    bool IsComputedCell(int32_t row, int32_t col) const {
        if (ZoneGrid[row][col] == nodata) return false;
        if (processGrid1 != nullptr && processGrid1[row][col] != processNumber) return false;
        if (MasterHruGrid != nullptr && MasterHruGrid[row][col] == nodata) return false;
        return true;
    }
    bool IsInvalidResult(double v) const;
    // The first station of file 0 with a valid value in the current row, 0
    // when there is none (and for the methods without station values).
    int FirstValidStation() const;
    // The step's data give no value, so every cell keeps the field of the
    // step before; known once the row is read and screened (and the
    // regression fitted), before the step begins.
    bool StepKeepsField() const;
    // The cell of the model area whose field value a point takes: the
    // point's own cell (row, col), or the nearest cell of the model area
    // (the first in row order of equal distances) when the point lies
    // outside it; false when the band holds no such cell.
    bool FieldCellOfPoint(int32_t& row, int32_t& col) const;
    // The method of the step makes a value in every cell it computes (a
    // regression of the step's data, or a lapse rate from the nearest valid
    // station): a value however low, never the missing marker.
    bool StepMakesValues() const;
    // A raw cell value that is no value: the grid nodata value in the grid of
    // a grid list, else a value below MissingBelow.
    bool IsMissingValue(double v) const;
    // The search radius as given in the control file.
    double SearchRadius() const {
        return UsesSquaredDistance(IdwWeight) ? std::sqrt(MaxDistance) : MaxDistance;
    }

    // What the per-cell loop found wrong in a cell, kept per cell of the band
    // and per row (bits), and reported on the main thread after the loop.
    static constexpr unsigned char kCellSound = 0;
    static constexpr unsigned char kCellNoStationWarned = 1;  // no station in the radius: a warning
    static constexpr unsigned char kCellMissingValue = 2;     // the method gives no value
    static constexpr unsigned char kCellScalingNodata = 4;    // the scaling grid holds nodata
    static constexpr unsigned char kCellNoStation = 8;        // IDW: no station in the radius
    static constexpr unsigned char kCellBeyondRadius = 16;    // << f: took a station beyond it
    std::vector<unsigned char> CellFaults, RowFaults;
    // Per row of the band: the cells whose value took a limit's replacement
    // (below the lower and above the upper limit), the furthest beyond its
    // limit, its column and its value (scaled).
    std::vector<int64_t> RowBelowCells, RowAboveCells;
    std::vector<double> RowLargestExcess, RowLargestValue;
    std::vector<int32_t> RowLargestCol;
    unsigned char* CellFaultsOfRow(int32_t row) {
        return CellFaults.data() + static_cast<size_t>(row - firstRow) * (ncols + 1);
    }
    // Sizes the fault records for the band (set-up, main thread).
    void PrepareCellFaults();
    // The warnings of the step's cells in row order; a cell without a value
    // ends the run.  Main thread, after the loop.
    void ReportCellFaults();

    // Frees the grids this input registered and releases their records.
    void ReleaseRegisteredGrids();
    // Writes what the zone statistic still holds and deletes it.
    void DeleteStatisticTable();
    // Frees what the object owns; safe to call more than once.
    void ReleaseOwnData();

    std::vector<double> RotatedX[kMaxStationFiles], RotatedY[kMaxStationFiles];
    bool deleted = false;
};
