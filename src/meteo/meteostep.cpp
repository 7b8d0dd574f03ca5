// meteointerpol: the interpolation step, result output, statistic and teardown.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iomanip>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "frame/zonestat.h"
#include "meteo/meteoint.h"

namespace {

// Carries one model input through a time step and reports it. InterpolateStep runs BeginStep,
// which verifies the date and prepares the station data, then InterpolateRows for the cells, then
// FinishStep, which spreads values over response units and feeds the zone statistic. The phases
// share the result grid, the current row's date and the Statistic pointer, which is null until
// MakeStatistic has run; the steps and the flush then skip the statistic. Teardown is split
// between DeleteModule and DeleteStatisticTable.
constexpr const char* kDateRule =
    "-----------------------------------------------------------------------------\n";

std::string DateLine(int64_t d, int64_t m, int64_t y, int64_t h) {
    return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y) + " " +
           std::to_string(h) + ". h\n";
}

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Works in two passes: the first vsnprintf writes nothing and only returns the length needed, the
// second fills a string of that size. The first pass gets a copy of the argument list because a
// va_list that has been read through can't be used again.
std::string Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? size : 0, '\0');
    // The extra character is for the terminating zero, which lands on the string's own terminator.
    // A length of zero or a negative return for a format error skips this pass and yields an empty
    // string.
    if (size > 0) std::vsnprintf(&text[0], size + 1, format, args);
    va_end(args);
    return text;
}

}  // namespace

// Builds the text that MakeStatistic puts into the header of the statistic file. The arguments of
// each case must match its format in order and type, since they pass through a variable argument
// list.
std::string meteointerpol::MethodDescription() const {
    // A null pointer must not reach a %s conversion, so a zone grid without a path is shown as
    // empty text.
    const char* zones = memoryGrids[1].path != nullptr ? memoryGrids[1].path : "";
    const double radius = SearchRadius();
    const char* file = StationFileName[0].c_str();
    switch (Method) {
        case kMethodIdw:
            return Formatted(
                "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  "
                "maxentf = %8.0f, control file %s, additional columns: %d",
                name, file, zones, IdwWeight, radius, controlFilePath, AdditionalColumns[0]);
        case kMethodRegression:
            // The regression file follows "from " after one more blank.
            return Formatted(
                "%s interpolated with regression from  %s, zones from %s, control file: %s", name,
                RegressionFileName.c_str(), zones, controlFilePath);
        case kMethodIdwRegression:
            return Formatted(
                "%s interpolated with idw+regression from %s, zones from %s,weighting = %4.1f, "
                "fraction distance: = %4.1f max distance = %8.0f, control file %s, additional "
                "columns: %d",
                name, file, zones, IdwWeight, IdwFraction, radius, controlFilePath,
                AdditionalColumns[0]);
        case kMethodThiessen:
            return Formatted(
                "%s interpolated with Thiessen from %s, zones from %s, control file %s, "
                "additional columns: %d",
                name, file, zones, controlFilePath, AdditionalColumns[0]);
        case kMethodBilinear:
            return Formatted(
                "%s interpolated with bilinear interpolation from %s, zones from %s, control "
                "file %s, additional columns: %d",
                name, file, zones, controlFilePath, AdditionalColumns[0]);
        case kMethodBilinearRegression:
            return Formatted(
                "%s interpolated with bilinear interpolation from %s (additional columns: %d) "
                "and %s (additional columns: %d), linearly combined, zones from %s, control "
                "file %s",
                name, file, AdditionalColumns[0], StationFileName[1].c_str(), AdditionalColumns[1],
                zones, controlFilePath);
        case kMethodSpline:
            return Formatted(
                "%s interpolated with bicubic spline interpolation (%s, add. col.: %d), zones "
                "from %s, control file %s",
                name, file, AdditionalColumns[0], zones, controlFilePath);
        case kMethodSplineRegression:
            return Formatted(
                "%s interpolated with bicubic spline interpolation (%s, add. col.: %d and %s, "
                "add. col.: %d), linearly combined, zones from %s, control file %s",
                name, file, AdditionalColumns[0], StationFileName[1].c_str(), AdditionalColumns[1],
                zones, controlFilePath);
        case kMethodGridList:
            return Formatted(
                "%s read in from grids containing already interpolated data (%s, add. col.: %d) "
                "zones from %s, control file %s",
                name, file, AdditionalColumns[0], zones, controlFilePath);
        case kMethodStationRegression:
            return Formatted(
                "%s interpolated with elevation dependent regression for values taken from %s, "
                "control file %s",
                name, file, controlFilePath);
        case kMethodStationRegressionIdw:
            return Formatted(
                "%s interpolated with elevation dependent regression + idw, all values taken "
                "from %s, control file %s",
                name, file, controlFilePath);
        // A method without a case of its own, such as kMethodThiessenLapse, is described by the
        // input's name alone.
        default:
            return std::string(name);
    }
}

void meteointerpol::MakeStatistic(statregistryrecord* statisticsRegistry, int32_t registryCount) {
    const std::string description = MethodDescription();
    // Zone accumulators from the zone table: record 0 the total.
    StatisticZones = new zonestatrecord[zoneCount + 1];
    // The bound is inclusive because the total occupies record 0: with 3 zones the array has 4
    // records, 0 to 3. Code and share are copied from the zone table, while the sums start at
    // zero.
    for (int32_t z = 0; z <= zoneCount; ++z) {
        StatisticZones[z].count = 0.0;
        StatisticZones[z].sum = 0.0;
        StatisticZones[z].code = zoneRecords[z].zoneCode;
        StatisticZones[z].share = zoneRecords[z].zoneShare;
        StatisticZones[z].area = 0.0;
    }
    // The constructor reports failure through this variable. A nonzero code is thrown as an
    // int32_t before any header is written; Statistic and StatisticZones are already set then and
    // stay so until DeleteStatisticTable.
    int32_t result = 0;
    Statistic = new zonalstatistic(result, diag, statisticsRegistry, registryCount, relCellArea,
                                   nrows, ncols, StatisticZones, zoneCount, StatisticCode,
                                   kMeteoStatisticPrecision, StatisticFile, DefaultOutputDirectory,
                                   outputListCount, outputList);
    if (result != 0) throw result;
    Statistic->owner = std::string("[") + name + "] statistic file";
    Statistic->WriteStatHeader(description.c_str(), "", statisticsRegistry, registryCount);
}

void meteointerpol::InterpolateStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth,
                                    int64_t stepYear) {
    // Must finish before the threads start, since it prepares the station values and fields that
    // the cells read. The parallel region ends with a barrier, so FinishStep sees the rows of all
    // threads.
    BeginStep(stepHour, stepDay, stepMonth, stepYear);
    // The cells, in parallel over the rows when the work pays for the threads.
#pragma omp parallel if (WorthThreads(CellWork()))
    InterpolateRows();
    FinishStep();
}

int64_t meteointerpol::CellWork() const {
    // Every cell looks at each valid station.
    const int64_t cells = int64_t(lastRow - firstRow + 1) * ncols;
    // Without valid stations the factor stays 1, so the cells still count as work. For 100 rows of
    // 50 columns, 20 stations give 100000 and none give 5000. The product is formed in 64 bits.
    const int64_t stationWork = std::max<int64_t>(1, static_cast<int64_t>(ValidX.size()));
    return cells * stationWork;
}

bool meteointerpol::MayWarnInCells() const {
    return SearchWarnings == 1 && (Method == kMethodIdw || Method == kMethodIdwRegression ||
                                   Method == kMethodStationRegressionIdw);
}

bool meteointerpol::FinishWritesStatistic() const {
    return Statistic != nullptr && Statistic->StepWritesBuffer();
}

void meteointerpol::BeginStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth,
                              int64_t stepYear) {
    // 1. The current row must belong to the model's date.
    if (stepHour != hour || stepDay != day || stepMonth != month || stepYear != year) {
        const std::string inputName(name);
        Fatal(kMeteoDateError,
              std::string("FATAL: ") + kDateRule + "error in date columns of " + inputName +
                  "\n\nfirst Meteo data set (this is the set from which data is get:\n" +
                  DateLine(stepDay, stepMonth, stepYear, stepHour) + "\nbut in " + inputName +
                  ":\n" + DateLine(day, month, year, hour) + "\n" + kDateRule);
    }

    // 2. Progress line.
    if (!omp_in_parallel()) {
        // The first test reports every step for intervals up to 1 and also keeps a zero divisor
        // away from fmod. With an interval of 24 and a stepShift of 1, hour 23 is due because 23 +
        // 1 leaves no remainder.
        const bool due = reportInterval <= 1 ||
                         std::fmod(static_cast<double>(hour) + stepShift, reportInterval) == 0.0;
        if (due) {
            *diag << std::setw(kMeteoProgressNameWidth) << name << " "
                  << static_cast<long long>(day) << "." << static_cast<long long>(month) << "."
                  << static_cast<long long>(year) << " " << static_cast<long long>(hour) << ". h "
                  << (SzenUse == 1 ? "using scenarios!" : "") << "[end-entry]";
        }
    }

    // 7. The process regions, looked up once.
    if (processGrid1 == nullptr) {
        // Only an index above 0 counts as found. Otherwise processGrid1 stays null, and FinishStep
        // then takes cells without regard to their region.
        const int32_t regions = FindGrid("MPIRegions");
        if (regions > 0) processGrid1 = memoryGrids[regions].data;
    }

    // The station values of the row: gaps counted, values beyond the limits
    // screened before any kernel or field uses them.
    ScreenStations();
    // Numbers the user wrote that no weather makes end the run here, in the
    // first step that uses them.
    CheckTypedValues();
    // 3.-6. Scenarios and the fields made before the cells.
    PrepareStep();
    // What the step's data lack: tallies, and the end of the run when no
    // value can be given.
    AuditStep();

    // 8. The statistic starts its step.
    if (Statistic != nullptr) Statistic->StartStatStep();
}

void meteointerpol::FinishStep() {
    // 0. The cells' warnings, and the end of the run when a missing value
    //    would be taken as a value.
    ReportCellFaults();
    TallyCellExcess(CurrentDate());
    TallyBeyondRadius(CurrentDate());
    StepCellsDone = true;
    // 1. Response units and the zone statistic, on the main thread (nothing
    //    to do without either).
    const bool statisticActive = Statistic != nullptr && Statistic->IsActive();
    // The loop has two independent jobs, the copy within response units and the zone statistic, so
    // it is skipped only when neither is wanted.
    if (!statisticActive && MasterHruGrid == nullptr) return;
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
            if (ZoneGrid[row][col] == nodata) continue;
            if (processGrid1 != nullptr && processGrid1[row][col] != processNumber) continue;
            double v = ResultGrid[row][col];
            // A cell with nodata in MasterHruGrid takes its value from the master cell of its
            // unit. The copy comes before the statistic, so the zone means include the copied
            // value.
            if (MasterHruGrid != nullptr && MasterHruGrid[row][col] == nodata) {
                const double unit = HruGrid[row][col];
                // Unit numbers index the master tables from 1. With a table of 5 entries, units 1
                // to 4 pass, while 0, a negative mark or 5 leaves the cell unchanged and out of
                // the statistic.
                if (unit < 1 || unit >= static_cast<double>(HruMasterRow.size())) continue;
                const size_t u = static_cast<size_t>(unit);
                // A master row of 0 means that the unit has no master cell to copy from.
                if (HruMasterRow[u] == 0) continue;
                v = ResultGrid[HruMasterRow[u]][HruMasterCol[u]];
                ResultGrid[row][col] = v;
            }
            // Cells without a valid result stay out of the zone means; a
            // grid of a grid list marks them with the grid nodata value
            // alone.
            if (v == nodata || (Method != kMethodGridList && IsInvalidResult(v))) continue;
            if (statisticActive) {
                // The zone grid holds zone codes, which must be translated to indices before they
                // can address the accumulators.
                Statistic->AddZoneValue(
                    row, col, zoneIndexOfCode[static_cast<int32_t>(ZoneGrid[row][col])], v, 1.0);
            }
        }
    }

    // 2. The statistic ends its step.
    if (statisticActive) Statistic->FinishStatStep(year, month, day, hour);
}

void meteointerpol::WriteResultGrid() { WriteGridByCode(ResultGridIndex, 1, 0); }

void meteointerpol::FlushStatistics() {
    if (Statistic != nullptr) Statistic->WriteStatBuffer();
}

void meteointerpol::DeleteModule() {
    if (deleted) return;
    // Set before the work begins, so a repeated call returns at once and nothing is released
    // twice.
    deleted = true;
    *diag << "DEBUG: deleting interpolator for " << name << "[end-entry]";
    // Runs ahead of both release calls, while the grids and the module's own data still exist. The
    // base class is torn down last.
    SaveKeptField();
    ReleaseRegisteredGrids();
    ReleaseOwnData();
    modelobject::DeleteModule();
}

void meteointerpol::DeleteStatisticTable() {
    if (Statistic != nullptr) {
        Statistic->DeleteStatistic();
        delete Statistic;
        Statistic = nullptr;
    }
    // The statistic was given this array in MakeStatistic, so the array goes after it. Both
    // pointers end up null, which makes a second call harmless and turns FlushStatistics into a
    // no-op.
    delete[] StatisticZones;
    StatisticZones = nullptr;
}
