// precicorrclass: correction of measured precipitation for gauge undercatch.
#include "meteo/precicorr.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/parallel.h"
#include "meteo/meteoint.h"

namespace {

// Largest correction factor term (the constant, or the change per m/s of
// wind): a hundredfold catch is far beyond any gauge's undercatch.
constexpr double kMaxCorrectionFactor = 100.0;

// Names both the module, through SetName, and the control file section that ReadSection looks for,
// "[precipitation_correction]".
const char kPrecipitationCorrectionName[] = "precipitation_correction";
constexpr const char* kEnd = "[end-entry]";
constexpr const char* kPrecipitation = "precipitation";
constexpr const char* kTemperature = "temperature";
constexpr const char* kWindSpeed = "wind_speed";
// True for the methods whose gauge values this class leaves alone. SetUpStations then keeps a
// single station slot and CorrectStations skips its station loop; such an input can still get
// factors through CorrectCells when it takes them.
bool RegressionOnly(int method) {
    return method == kMethodRegression || method == kMethodStationRegression;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

precicorrclass::precicorrclass(int32_t& error, cDiagStream* diagStream, meteointerpol** inputs,
                               char** meteoNames, const char* controlFileCopy, double xll,
                               double yll, double cellSize, double nodataValue,
                               int32_t meteoInputCount, int32_t, memorygrid* memoryGridTable,
                               columnrange* columns, int32_t gridCols, int32_t gridRows,
                               int32_t bandFirstRow, int32_t bandLastRow, landuse_class* landuse,
                               multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                               bool writeDouble, const char* initialStateDirectory,
                               const char* defaultOutputDirectory, uint64_t* decompCounts,
                               processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                               HRU* hrus)
    : modelobject(diagStream, controlFileCopy, 0, writeAscii, writeDouble, initialStateDirectory,
                  defaultOutputDirectory, decompCounts, decompFirst, decompSecond, spinUp, hrus) {
    // Failures do not leave the constructor as exceptions. They are turned into a code in error,
    // so the caller has to test it before using the object.
    error = 0;
    try {
        // 1. name and settings
        SetName(kPrecipitationCorrectionName);
        // The tables, grids and input arrays are kept as plain pointers, not copied, so they must
        // outlive this object.
        xllcorner = xll;
        yllcorner = yll;
        cellsize = cellSize;
        nodata = nodataValue;
        memoryGrids = memoryGridTable;
        validColumns = columns;
        ncols = gridCols;
        nrows = gridRows;
        firstRow = bandFirstRow;
        lastRow = bandLastRow;
        landuseTable = landuse;
        multilayerTable = multilayerLanduse;
        interpolators = inputs;
        inputNames = meteoNames;
        inputCount = meteoInputCount;

        // 1.-3. the section
        ReadSection();
        // With do_it 0 nothing is looked up: the indices stay -1 and the grid pointers null, and
        // both correction methods return at once.
        if (doIt == 0) return;

        // 5. precipitation: without it there is nothing to correct
        if (!FindQuantity(kPrecipitation, precipIndex, precipGrid)) {
            // Turns the whole module off, so later calls of CorrectStations and CorrectGrid do
            // nothing. This is not an error: the run goes on with uncorrected values unless the
            // log cannot be written.
            doIt = 0;
            char line[2 * kPathBufferSize];
            std::snprintf(line, sizeof line,
                          "no precipitation correction will be done since %s was not found in "
                          "%s!\n\n",
                          kPrecipitation, controlFilePath);
            if (!AppendToLog(line, processNumber)) {
                // errno is copied first because the formatting and output calls that follow may
                // change it.
                const int error = errno;
                char logName[32];
                std::snprintf(logName, sizeof logName, kLogFileFormat, processNumber);
                *diag << "FATAL: error opening log-file " << logName
                      << FileFailureReason(logName, error) << kEnd;
                throw kPrecicorrLogError;
            }
            return;
        }
        // 6. temperature and wind speed
        double** grid = nullptr;
        // A missing temperature is no failure: everything then counts as rain. FindQuantity leaves
        // the grid pointer null in that case, which CorrectGrid tests for.
        if (!FindQuantity(kTemperature, tempIndex, grid)) tempMissing = 1;
        tempGrid = grid;
        grid = nullptr;
        // Without wind the speed is taken as 0, so the factor is just the rain or snow constant.
        if (!FindQuantity(kWindSpeed, windIndex, grid)) windMissing = 1;
        windGrid = grid;

        // 7. a quantity given only as a grid: no station correction
        if (gridOnly) return;
        // 8. the stations of the precipitation input
        SetUpStations();
    } catch (int code) {
        // Takes the integer codes thrown here and in ReadSection; other exceptions, such as a
        // failed allocation, end in the general code below.
        error = code;
    } catch (...) {
        error = kPrecicorrOtherFailure;
    }
    // Still open only when something threw between opening and closing in ReadSection, which sets
    // the pointer to null itself once it has closed the file.
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
}

// Reads the settings by position: do_it, threshold temperature, then constant and slope for rain,
// then the same pair for snow. The order of the calls is the order of the values in the section,
// so swapping two calls swaps their meaning. SetName must have run before, since the section title
// is built from name.
void precicorrclass::ReadSection() {
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << kEnd;
        throw kPrecicorrOpenError;
    }
    const std::string section = std::string("[") + name + "]";
    FindSection(section.c_str(), true);
    // The returned string is a temporary that lives until the end of the full call, so the c_str()
    // passed to each read stays valid while it is used.
    const auto prompt = [&](const char* text) { return std::string(text) + section; };
    ReadValue(controlFile, "%d", &doIt, prompt("do_it fuer ").c_str(), restOfLine);
    ReadValue(controlFile, "%lf", &thresholdTemp, prompt("Grenztemperatur fuer ").c_str(),
              restOfLine);
    // The factor is slope * wind speed + constant: a constant is the factor
    // at calm and a share of the precipitation, never below 0; neither term
    // comes near a hundredfold gauge catch in any basin (1e308 would make
    // every corrected value infinite).
    const ValueRange constantRange = ValueRange::NonNegative().UpTo(kMaxCorrectionFactor);
    const ValueRange slopeRange = ValueRange::Between(-kMaxCorrectionFactor, kMaxCorrectionFactor);
    ReadNumber(controlFile, rainConstant, prompt("Konstante Regen fuer ").c_str(), constantRange,
               restOfLine);
    ReadNumber(controlFile, rainSlope, prompt("Anstieg Regen fuer ").c_str(), slopeRange,
               restOfLine);
    ReadNumber(controlFile, snowConstant, prompt("Konstante Schnee fuer ").c_str(), constantRange,
               restOfLine);
    ReadNumber(controlFile, snowSlope, prompt("Anstieg Schnee fuer ").c_str(), slopeRange,
               restOfLine);
    const int closed = std::fclose(controlFile);
    // Cleared before the result is tested: the throw below leads to the constructor's cleanup,
    // which would otherwise close the same file a second time.
    controlFile = nullptr;
    if (closed != 0) {
        *diag << "FATAL: error closing" << controlFilePath << kEnd;
        throw kPrecicorrCloseError;
    }
}

// Searches the inputs first and the grid table second, so an input wins over a grid of the same
// name. For an input the grid is fetched too, because CorrectGrid works on grids even when
// stations exist. The name must match exactly, including case.
bool precicorrclass::FindQuantity(const char* quantity, int32_t& index, double**& grid) {
    for (int32_t i = 1; i <= inputCount; i++) {
        if (inputNames && inputNames[i] && std::strcmp(inputNames[i], quantity) == 0) {
            index = i;
            grid = memoryGrids[RequireGrid(quantity)].data;
            return true;
        }
    }
    const int32_t g = FindGrid(quantity);
    if (g > 0) {
        // Set by whichever of the three quantities has no input of its own. A wind speed given
        // only as a grid is therefore enough to switch off the station correction, even when
        // precipitation has gauges.
        gridOnly = true;
        index = inputCount;
        grid = memoryGrids[g].data;
        return true;
    }
    index = -1;
    grid = nullptr;
    return false;
}

// Needs a precipIndex of an existing input. The constructor ensures this by returning earlier when
// precipitation is absent or any quantity is grid-only.
void precicorrclass::SetUpStations() {
    const meteointerpol& input = *interpolators[precipIndex];
    precipMethod = input.Method;
    stationCount = RegressionOnly(precipMethod) ? 1 : input.StationCount[0];
    // One element more than the station count, because stations are numbered from 1. The 0.0 start
    // value matters for wind: it stays in place as calm when there is no wind input.
    stationTemp.assign(static_cast<size_t>(std::max(stationCount, 0)) + 1, 0.0);
    stationWind.assign(static_cast<size_t>(std::max(stationCount, 0)) + 1, 0.0);
}

void precicorrclass::SetMaxElevation(double elevation) { highestElevation = elevation; }

// ---------------------------------------------------------------------------
// factors and validity
// ---------------------------------------------------------------------------

double precicorrclass::Factor(bool rain, double u) const {
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // becomes 0 along with negative speeds. With a rain slope of 0.02 and a constant of 1.01, a
    // wind of 5 gives 0.02 * 5 + 1.01 = 1.11, and a wind of -3 gives 1.01.
    if (!(u > 0)) u = 0.0;
    return rain ? rainSlope * u + rainConstant : snowSlope * u + snowConstant;
}

// The NaN test has to stand before the index test: without an input there is no station limit, and
// any value that got this far passes. With an input the limit itself is valid: for a StationNodata
// of 9999, -9999 passes the last test and -10000 does not.
bool precicorrclass::IsValid(int32_t index, double v) const {
    if (v == nodata || std::isnan(v)) return false;
    if (index < 1 || index > inputCount || !interpolators || !interpolators[index]) return true;
    return v >= -interpolators[index]->StationNodata;
}

// The fallback is threshold + 1 rather than the threshold because callers test with a strict
// "greater than"; the threshold itself would count as snow.
double precicorrclass::TemperatureAt(double* scratch, double x, double y, double z) const {
    if (tempMissing) return thresholdTemp + 1;
    bool valid = false;
    const double t = interpolators[tempIndex]->PointValue(scratch, x, y, z, &valid);
    return valid ? t : thresholdTemp + 1;
}

// Like TemperatureAt, the result depends on the valid flag and not on the number returned, so an
// invalid code never enters the factor as a wind speed.
double precicorrclass::WindAt(double* scratch, double x, double y, double z) const {
    if (windMissing) return 0.0;
    bool valid = false;
    const double u = interpolators[windIndex]->PointValue(scratch, x, y, z, &valid);
    return valid ? u : 0.0;
}

// One buffer serves both companions, so it is sized for the largest station count plus one for
// numbering from 1. With 12 precipitation, 30 temperature and 8 wind stations it holds 31 doubles.
size_t precicorrclass::PointScratchSize() const {
    int32_t largest = stationCount;
    if (!tempMissing) largest = std::max(largest, interpolators[tempIndex]->StationCount[0]);
    if (!windMissing) largest = std::max(largest, interpolators[windIndex]->StationCount[0]);
    return static_cast<size_t>(std::max(largest, 0)) + 1;
}

// ---------------------------------------------------------------------------
// station correction
// ---------------------------------------------------------------------------

void precicorrclass::CorrectStations() {
    // Multiplies the gauge values in place, so a second call on the same values would apply the
    // factor twice. It has to run before the precipitation input interpolates.
    if (doIt == 0 || gridOnly || precipIndex < 1) return;
    meteointerpol& input = *interpolators[precipIndex];

    // 1. temperature and wind as their inputs take them in the step: a value
    //    no weather has counts as missing, a reading past a clamp takes its
    //    replacement, and the fields made before the cells (splines, the
    //    grid of a grid list) are there to be read
    for (const int32_t index : {tempMissing ? -1 : tempIndex, windMissing ? -1 : windIndex}) {
        // A missing companion appears in the list as -1 and is skipped. The preparation is done
        // here, ahead of the threads in CorrectCells, which only read the inputs.
        if (index < 1) continue;
        interpolators[index]->ScreenStations();
        interpolators[index]->MakeStepFields();
    }
    std::vector<double> scratch(PointScratchSize(), 0.0);

    // 2. the stations
    double* values = input.StationValues[0];
    const double* x = input.StationX[0];
    const double* y = input.StationY[0];
    const double* z = input.StationAltitude[0];
    // A regression-only input, or one lacking a station array, skips the gauges but still reaches
    // the cell factors below.
    if (!RegressionOnly(precipMethod) && values && x && y && z) {
        bool changed = false;
        for (int32_t s = 1; s <= stationCount; s++) {
            // Stored before the validity test, so the temperature and wind of a station are filled
            // in even when its precipitation is invalid.
            if (!tempMissing) stationTemp[s] = TemperatureAt(scratch.data(), x[s], y[s], z[s]);
            if (!windMissing) stationWind[s] = WindAt(scratch.data(), x[s], y[s], z[s]);
            if (!IsValid(precipIndex, values[s])) continue;
            // tempMissing is tested separately because stationTemp then still holds its initial
            // 0.0, which would count as snow for any threshold of 0 or more.
            const bool rain = tempMissing || stationTemp[s] > thresholdTemp;
            values[s] *= Factor(rain, stationWind[s]);
            changed = true;
        }
        // The interpolation takes a shortcut when all valid values of the row
        // are equal: different factors may have made them differ.
        if (changed) {
            // Two gauges of 2.0 with factors 1.1 and 1.3 become 2.2 and 2.6, so the flag must drop
            // to 0; left at 1, the shortcut would treat them as equal. A row without any valid
            // value counts as equal.
            bool any = false;
            double lowest = 0, highest = 0;
            for (int32_t s = 1; s <= stationCount; s++) {
                if (!IsValid(precipIndex, values[s])) continue;
                if (!any || values[s] < lowest) lowest = values[s];
                if (!any || values[s] > highest) highest = values[s];
                any = true;
            }
            input.AllValuesEqual[0] = (!any || lowest == highest) ? 1 : 0;
        }
    }

    // 3. the values the cells make from no gauge: each cell's own factor
    if (input.TakesCellCorrection()) CorrectCells(input);
}

void precicorrclass::CorrectCells(meteointerpol& input) {
    // The factors are stored in the precipitation input itself, which applies them later.
    // Refilling with 1.0 on each call drops those of the previous step and leaves cells outside
    // the model area unchanged.
    std::vector<double>& factors = input.CellCorrection;
    // One column more than the grid has, so that the column number can be used directly as an
    // offset. With firstRow 5 and ncols 10 the width is 11, and row 6, column 3 lies at 1 * 11 + 3
    // = 14.
    const int32_t width = input.ncols + 1;
    factors.assign(static_cast<size_t>(std::max(0, input.lastRow - input.firstRow + 1)) * width,
                   1.0);
    const size_t scratchSize = PointScratchSize();
    const int64_t cells = static_cast<int64_t>(input.lastRow - input.firstRow + 1) * input.ncols;
    // Each cell depends on its own place only, so any share of the rows among
    // the threads gives the same factors; a cell asks two inputs, each
    // looking at its stations.
#pragma omp parallel if (WorthThreads(cells, static_cast<int64_t>(scratchSize)))
    {
        // Declared inside the parallel region so that each thread has its own buffer; a shared one
        // would be overwritten by other threads during a point value.
        std::vector<double> scratch(scratchSize, 0.0);
#pragma omp for schedule(static)
        for (int32_t r = input.firstRow; r <= input.lastRow; r++) {
            double* rowFactors = factors.data() + static_cast<size_t>(r - input.firstRow) * width;
            for (int32_t c = input.validColumns[r].first; c <= input.validColumns[r].last; c++) {
                if (!input.IsModelAreaCell(r, c)) continue;
                const double x = input.CoordX[r][c], y = input.CoordY[r][c];
                const double z = input.ElevationGrid[r][c];
                const double t = TemperatureAt(scratch.data(), x, y, z);
                const double u = WindAt(scratch.data(), x, y, z);
                // No test of tempMissing is needed here, unlike at the stations, since
                // TemperatureAt already returns a rain temperature in that case.
                rowFactors[c] = Factor(t > thresholdTemp, u);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// grid correction
// ---------------------------------------------------------------------------

void precicorrclass::CorrectGrid() {
    // Works on the finished precipitation grid in place, so it must run once per step and after
    // the interpolation. It does not depend on gridOnly and so also serves quantities that have no
    // stations.
    if (doIt == 0 || precipGrid == nullptr) return;
    // 1. the process regions, once they exist
    if (processGrid1 == nullptr) {
        // Looked up here and not in the constructor, and tried again on each call until the grid
        // is found. Until then every cell of the row band is corrected.
        const int32_t regions = FindGrid("MPIRegions");
        if (regions > 0) processGrid1 = memoryGrids[regions].data;
    }
    // 2. every cell of this process
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            // Cells of the band that belong to another process are left to that process.
            if (processGrid1 && processGrid1[r][c] != processNumber) continue;
            const double p = precipGrid[r][c];
            if (!IsValid(precipIndex, p)) continue;
            // As at the stations: an invalid temperature is rain, an invalid wind calm.
            double t = thresholdTemp + 1;
            // Keeps the rain default when the grid is absent or its cell invalid, so a nodata
            // temperature cannot pass for deep frost and select the snow line.
            if (tempGrid && IsValid(tempIndex, tempGrid[r][c])) t = tempGrid[r][c];
            double u = 0.0;
            if (windGrid && IsValid(windIndex, windGrid[r][c])) u = windGrid[r][c];
            precipGrid[r][c] = Factor(t > thresholdTemp, u) * p;
        }
    }
}

void precicorrclass::DeleteModule() {
    // The flag makes repeated calls harmless for the vectors, while the base class method runs on
    // every call.
    if (!deleted) {
        deleted = true;
        if (doIt > 0) {
            // Swapping with an empty vector gives the memory back at once; clear() would keep the
            // capacity.
            std::vector<double>().swap(stationTemp);
            std::vector<double>().swap(stationWind);
        }
    }
    modelobject::DeleteModule();
}
